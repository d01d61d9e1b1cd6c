#!/usr/bin/python3
# A drag source of another program for the window tests: XDND version 5
# over python3-xlib. It enters a window, moves to a point of it until the
# window accepts (or the time is up), drops, and prints what it heard:
#   "status A" (the last status's accept bit, "status none" without one),
#   "finished A" (the finished message's accept bit, "finished none").
#   xdnd_source.py MODE WINDOW X Y
# MODE: files ("a b.txt" and "ü.png" in /tmp), png (a 1 x 1 PNG), http (only
# an http URI), many (1,001 types), silent (never gives its data), noenter
# (a position without an enter).
import select
import struct
import sys
import time
import zlib

from Xlib import X, Xatom, display
from Xlib.protocol import event

def png_of_one_pixel():
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00\xff\x88\x00"))
            + chunk(b"IEND", b""))


PNG = png_of_one_pixel()

mode, target_id, x, y = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3]), int(sys.argv[4])
d = display.Display()
root = d.screen().root
atom = d.intern_atom
source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
target = d.create_resource_object("window", target_id)

if mode == "png":
    types, data = ["image/png"], PNG
elif mode == "http":
    types, data = ["text/uri-list"], b"http://example.com/a.txt\r\n"
elif mode == "many":
    types = ["text/uri-list"] + ["x-kivo/type-%d" % i for i in range(1000)]
    data = b"file:///tmp/a%20b.txt\r\n"
else:
    types, data = ["text/uri-list"], b"file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%BC.png\r\n"
type_atoms = [atom(t) for t in types]
source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
if len(type_atoms) > 3:
    source.change_property(atom("XdndTypeList"), Xatom.ATOM, 32, type_atoms)
d.flush()


def send(name, values):
    values = list(values) + [0] * (5 - len(values))
    message = event.ClientMessage(window=target, client_type=atom(name), data=(32, values))
    target.send_event(message)
    d.flush()


def position():
    at = root.translate_coords(target, x, y)
    send("XdndPosition", [source.id, 0, (at.x << 16) | at.y, X.CurrentTime, atom("XdndActionCopy")])


heard = {"status": None, "finished": None}


def pump(seconds, until=None):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.SelectionRequest and mode == "silent":
                continue
            if e.type == X.SelectionRequest:
                answer = X.NONE
                if e.target in type_atoms:
                    e.requestor.change_property(e.property, e.target, 8, data)
                    answer = e.property
                notify = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                               target=e.target, property=answer)
                e.requestor.send_event(notify)
                d.flush()
            elif e.type == X.ClientMessage:
                values = e.data[1]
                if e.client_type == atom("XdndStatus"):
                    heard["status"] = values[1] & 1
                elif e.client_type == atom("XdndFinished"):
                    heard["finished"] = values[1] & 1
        if until and until():
            return
        select.select([d.fileno()], [], [], 0.05)


if mode == "noenter":
    position()
    pump(3, lambda: heard["status"] is not None)
    print("status %s" % ("none" if heard["status"] is None else heard["status"]), flush=True)
    sys.exit(0)

more = 1 if len(type_atoms) > 3 else 0
first = (type_atoms + [0, 0, 0])[:3]
send("XdndEnter", [source.id, (5 << 24) | more] + first)
# Positions until the window accepts; the refused ones are given 3 s (the
# silent source more than the window's 2 s wait).
end = time.monotonic() + (6 if mode in ("files", "png") else 3)
while time.monotonic() < end and heard["status"] != 1:
    position()
    pump(0.2)
print("status %s" % ("none" if heard["status"] is None else heard["status"]), flush=True)
send("XdndDrop", [source.id, 0, X.CurrentTime])
pump(5, lambda: heard["finished"] is not None)
print("finished %s" % ("none" if heard["finished"] is None else heard["finished"]), flush=True)

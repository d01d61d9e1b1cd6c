#!/usr/bin/env python3
"""The environment's end of the preview link, for tests.

Starts the headless device (kivo_device_runner) and holds one conversation
with it over TCP or an inherited socket, checking every packet it answers.
Standard library only: frames, items and packet types are written here from
the link's own tables, not taken from the device's code.

    link_peer.py --runner <kivo_device_runner> [--compiler <kivo_test_runner>]
                 [--fixtures <folder>] [--viewer <main.kivo>] <conversation>
"""

import argparse
import atexit
import functools
import hashlib
import json
import os
import shutil
import socket
import struct
import subprocess
import stat
import sys
import tempfile
import threading
import time
import zlib

TIMEOUT = 20.0
FRAME_PERIOD_NS = 16666667


class Failure(Exception):
    pass


def scratch():
    """A folder for the conversation's files, removed when the peer ends."""
    folder = tempfile.mkdtemp(prefix="link-peer-")
    atexit.register(shutil.rmtree, folder, True)
    return folder


def check(condition, what):
    if not condition:
        raise Failure(what)


# --- payload items: little-endian, each a multiple of 4 bytes ---------------

def i32(value):
    return struct.pack("<i", value)


def u64(value):
    return struct.pack("<Q", value)


def boolean(value):
    return i32(-1 if value else 0)


def string(text, wide=False):
    data = text.encode("utf-16-le") if wide else text.encode("latin-1")
    padding = (-len(data)) % 4
    return i32(len(text)) + boolean(wide) + data + b"\0" * padding


def debugger_values(items):
    """The values of a log record (packet 7) as texts: kind, location flag,
    [source, position], then the value by kind."""
    level, count = items.i32(), items.i32()
    texts = []
    for _ in range(count):
        kind, located = items.i32(), items.i32()
        if located == 1:
            items.string()
            items.i32()
        if kind == 0:
            texts.append("")
        elif kind == 1:
            texts.append("true" if items.i32() else "false")
        elif kind == 2:
            texts.append(str(items.i32()))
        elif kind == 3:
            named, number = items.i32(), items.i32()
            texts.append(items.string() if named else str(number))
        elif kind == 4:
            texts.append(repr(struct.unpack("<f", items.take(4))[0]))
        elif kind == 5:
            texts.append(repr(struct.unpack("<d", items.take(8))[0]))
        elif kind == 23:
            texts.append("%016x" % items.u64())
        else:
            texts.append(items.string())
    return level, texts


def frame(packet_type, payload=b""):
    """Length (4 plus the payload), type, both big-endian, then the payload."""
    return struct.pack(">II", 4 + len(payload), packet_type) + payload


class Items:
    """Reads items; a short read is a failure of the conversation."""

    def __init__(self, payload):
        self.payload = payload
        self.at = 0

    def take(self, count):
        check(self.at + count <= len(self.payload), "payload too short")
        data = self.payload[self.at:self.at + count]
        self.at += count
        return data

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def string(self):
        count = self.i32()
        wide = self.i32() != 0
        size = count * 2 if wide else count
        data = self.take((size + 3) & ~3)[:size]
        return data.decode("utf-16-le" if wide else "latin-1")

    def done(self):
        return self.at == len(self.payload)


# --- pack images: records of 8-byte aligned fields, little-endian -----------

def pack_record(name, data):
    """A plain record: size, name length, the MD5 of the data, the name and
    one type-0 section holding the data, each padded to 8 bytes."""
    encoded = name.encode("latin-1")
    padded_name = encoded + b"\0" * ((-len(encoded)) % 8)
    section = struct.pack("<II", 0, len(data)) + data
    size = 24 + len(padded_name) + len(section)
    record = struct.pack("<iI", size, len(encoded)) + hashlib.md5(data).digest() + padded_name + section
    return record + b"\0" * ((-len(record)) % 8)


def pack(files):
    return b"".join(pack_record(name, data) for name, data in files)


def png(width, height, rgba):
    """A picture of one colour: the PNG chunks by hand, rows unfiltered."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pack_names(image):
    """The record names of a pack image (plain Latin-1 names)."""
    names, at = [], 0
    while at + 24 <= len(image):
        size, name_word = struct.unpack("<iI", image[at:at + 8])
        check(size >= 24 and at + size <= len(image), "a pack record of %d bytes at %d" % (size, at))
        names.append(image[at + 24:at + 24 + (name_word & 0xFFFFFF)].decode("latin-1"))
        at += (size + 7) & ~7
    return names


def pixel(shot, x, y):
    width, height = struct.unpack("<ii", shot[:8])
    pixels = zlib.decompress(shot[12:])
    at = (y * width + x) * 4
    return pixels[at:at + 4].hex().upper()


def png_pixel(data, x, y):
    """One pixel of an 8-bit RGBA or RGB PNG, as hex text ("RRGGBBAA")."""
    channels, rows = png_rows(data)
    value = bytes(rows[y][x * channels:(x + 1) * channels])
    return (value + (b"\xff" if channels == 3 else b"")).hex().upper()


@functools.lru_cache(maxsize=4)
def png_rows(data):
    """The channel count and unfiltered rows of an 8-bit RGBA or RGB PNG.
    Kept for the last few pictures: the filters are undone in Python, some
    0.3 s of CPU time for a frame of the device, and a conversation reads a
    picture at hundreds of points."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[0], header[1], header[2], header[3]
    check(depth == 8 and colour in (2, 6) and header[6] == 0, "PNG form %r" % (header,))
    channels = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    previous, rows = bytearray(stride), []
    for row in range(height):
        kind, line = raw[row * (stride + 1)], bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return channels, rows


# --- the device process -----------------------------------------------------

class Device:
    def __init__(self, runner, arguments, pass_fds=(), env=None):
        self.process = subprocess.Popen(
            [runner, "-stepped"] + arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            pass_fds=pass_fds, text=True, env=env)
        self.output = []
        self.taken = set()
        self.changed = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=(stream,), daemon=True)
                        for stream in (self.process.stdout, self.process.stderr)]
        for reader in self.readers:
            reader.start()

    def command(self, line):
        """One line on the runner's standard input."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def _read(self, stream):
        for line in stream:
            with self.changed:
                self.output.append(line.rstrip("\n"))
                self.changed.notify_all()

    def line(self, prefix, timeout=TIMEOUT, whole=False):
        """The first output line not taken yet that starts with prefix (or
        that is prefix, when whole)."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for index, line in enumerate(self.output):
                    if index not in self.taken and (line == prefix if whole else line.startswith(prefix)):
                        self.taken.add(index)
                        return line
                left = deadline - time.monotonic()
                check(left > 0, "no line starting with %r in %r" % (prefix, self.output))
                self.changed.wait(left)

    def lines(self, prefix, settle=0.5):
        """Every line starting with prefix: the first within the time-out,
        then those that come within settle seconds of the last one."""
        found = [self.line(prefix)]
        while True:
            try:
                found.append(self.line(prefix, timeout=settle))
            except Failure:
                return found

    def exit_status(self, timeout=TIMEOUT):
        """Waits for the end of the process and of its output."""
        status = self.process.wait(timeout=timeout)
        for reader in self.readers:
            reader.join(timeout)
        return status

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# --- the link -----------------------------------------------------------------

# What the device sends on its own, between the answers: frame samples (5),
# log records (7) and the inspector's reports (47 tree, 48 instance changes,
# 51, 54 and 57 change reports of watches, 60 pick, 61 focus chain, 62 build
# check).
UNASKED = (5, 7, 47, 48, 51, 54, 57, 60, 61, 62)


class Link:
    # Every frame sent on any link, for the fuzz seeds (--seeds).
    sent = []

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.logs = []
        self.frames = []
        # The inspector's reports (47, 48, 61, 62), which the device sends
        # on its own: (type, payload) in arrival order.
        self.inspector = []

    @staticmethod
    def dial(port):
        return Link(socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT))

    def send(self, packet_type, payload=b""):
        data = frame(packet_type, payload)
        if packet_type != 1 and len(data) <= 65536:
            Link.sent.append(data)
        self.sock.sendall(data)

    def packet(self, timeout=TIMEOUT):
        """The next packet as (type, payload); None when the device closed."""
        deadline = time.monotonic() + timeout
        while True:
            if len(self.buffer) >= 8:
                length, packet_type = struct.unpack(">II", self.buffer[:8])
                if len(self.buffer) >= 4 + length:
                    payload = self.buffer[8:4 + length]
                    self.buffer = self.buffer[4 + length:]
                    return packet_type, payload
            left = deadline - time.monotonic()
            check(left > 0, "no packet from the device")
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                return None
            self.buffer += data

    def quiet_for(self, seconds):
        """True when nothing arrives (and the link stays) for that long."""
        self.sock.settimeout(seconds)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        self.buffer += data
        return False

    def expect(self, packet_type):
        """The next packet, which must be of that type; log records (7)
        between are kept in logs, and frame samples (5), which the device
        sends on its own clock, in frames."""
        got = self.packet()
        while got is not None and got[0] in UNASKED and got[0] != packet_type:
            self.keep(got)
            got = self.packet()
        check(got is not None, "the device closed the link; packet %d expected" % packet_type)
        check(got[0] == packet_type, "packet %d where %d was expected" % (got[0], packet_type))
        return got[1]

    def keep(self, got):
        if got[0] == 7:
            self.logs.append(got[1])
        elif got[0] == 5:
            self.frames.append(got[1])
        else:
            self.inspector.append(got)

    def inspector_until(self, wanted, timeout=TIMEOUT):
        """Reads until wanted(inspector reports) holds; logs and frame
        samples are kept on the way."""
        deadline = time.monotonic() + timeout
        while not wanted(self.inspector):
            left = deadline - time.monotonic()
            check(left > 0, "the inspector reports wanted did not come: %r" % [t for t, _ in self.inspector])
            got = self.packet(timeout=left)
            check(got is not None, "the device closed the link while inspector reports were awaited")
            check(got[0] in UNASKED, "packet %d while inspector reports were awaited" % got[0])
            self.keep(got)

    def logs_until(self, wanted, timeout=TIMEOUT):
        """Reads log records (and frame samples) until wanted(logs) holds:
        the device sends them on its link thread, after what the peer saw."""
        deadline = time.monotonic() + timeout
        while not wanted(self.logs):
            left = deadline - time.monotonic()
            check(left > 0, "the log records wanted did not come")
            got = self.packet(timeout=left)
            check(got is not None, "the device closed the link while log records were awaited")
            check(got[0] in UNASKED, "packet %d while log records were awaited" % got[0])
            self.keep(got)

    def close(self):
        self.sock.close()


def expect_greeting(link, device_version=b"internal"):
    """The device's first packets: 1 (its version text, raw), 3, 67."""
    version = link.expect(1)
    check(version == device_version, "device version %r" % version)
    info = Items(link.expect(3))
    kind, platform, model, system = info.i32(), info.string(), info.string(), info.string()
    check(kind == 0 and platform and model == "generic" and system == "1.0" and info.done(),
          "device information %r" % ((kind, platform, model, system),))
    timing = Items(link.expect(67))
    reference, period = timing.u64(), timing.u64()
    check(reference > 0 and period == FRAME_PERIOD_NS and timing.done(), "display timing %r" % ((reference, period),))


def hello(version, name="peer", code=None):
    payload = string(version) + string(name)
    if code is not None:
        payload += string(code)
    return payload


def listening_device(runner):
    device = Device(runner, ["-listen", "127.0.0.1:0"])
    port = int(device.line("port ").split()[1])
    code = device.line("startup pairingCode=").split("=", 1)[1]
    check(len(code) == 6 and code.isdigit(), "pairing code %r" % code)
    return device, port, code


def greeted(port, code):
    link = Link.dial(port)
    expect_greeting(link)
    link.send(1, hello("internal", code=code))
    link.send(22)
    check(link.expect(6) == b"", "packet 6 of a device without a program is not empty")
    return link


# --- conversations --------------------------------------------------------------

def greeting(runner):
    device, port, code = listening_device(runner)
    try:
        device.line("startup active=true")
        # (environment version, accepted)
        versions = [("internal", True), ("2.0", False), ("", False)]
        for version, accepted in versions:
            link = Link.dial(port)
            expect_greeting(link)
            link.send(1, hello(version, code=code))
            link.send(22)
            if accepted:
                check(link.expect(6) == b"", "packet 6 not empty")
                device.line("startup connected_name=peer")
            else:
                device.line("startup connectionError=true")
                check(link.quiet_for(0.5), "a device with a version mismatch answered")
            link.close()
            device.line("startup connected_ip=", whole=True)
        # A wrong pairing code closes the link.
        link = Link.dial(port)
        expect_greeting(link)
        link.send(1, hello("internal", code="000000" if code != "000000" else "000001"))
        check(link.packet() is None, "a wrong pairing code was accepted")
        link.close()
        # 64 with the current value answers nothing; a change answers 4.
        link = greeted(port, code)
        link.send(64, boolean(True))
        check(link.quiet_for(0.3), "an unchanged 64 answered")
        link.send(64, boolean(False))
        link.expect(4)
        # 39 ends the device with status 0.
        link.send(39)
        check(device.exit_status() == 0, "packet 39 did not exit 0")
    finally:
        device.stop()

def debug_device(runner, size, extra=()):
    """A device listening on a free port with a scratch cache and data
    folder, printing its debug data to a file: (device, the file's path)."""
    folder = scratch()
    debug = os.path.join(folder, "debug.json")
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", size] + list(extra) + ["-print-debug", debug],
                    env=env)
    return device, debug


def debug_print(path, build):
    """The device's debug print of the program with the given build id. The
    device writes it (through a rename) when the program is shown, which may
    come a moment after the inspector's packets about that program."""
    deadline = time.time() + 10
    while True:
        try:
            with open(path, "rb") as f:
                data = json.loads(f.read().decode("utf-8"))
            if data.get("buildId") == build or time.time() > deadline:
                return data
        except FileNotFoundError:
            if time.time() > deadline:
                raise
        time.sleep(0.05)


def connected(device):
    """A greeted link to a device that has just started: its port and
    pairing code read from its first lines."""
    port = int(device.line("port ").split()[1])
    code = device.line("startup pairingCode=").split("=", 1)[1]
    return greeted(port, code)



def agent(runner):
    # An inherited stream socket: greets without a pairing code; the peer's
    # close ends the device with status 0.
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    device = Device(runner, ["-fd", str(theirs.fileno())], pass_fds=(theirs.fileno(),))
    theirs.close()
    try:
        link = Link(ours)
        expect_greeting(link)
        link.send(1, hello("internal"))
        link.send(22)
        check(link.expect(6) == b"", "packet 6 not empty")
        link.close()
        check(device.exit_status() == 0, "the peer's close did not exit 0")
    finally:
        device.stop()
    # A sequenced-packet pair is refused: one line, a non-zero status.
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    device = Device(runner, ["-fd", str(theirs.fileno())], pass_fds=(theirs.fileno(),))
    theirs.close()
    try:
        status = device.exit_status()
        check(status != 0, "a SEQPACKET descriptor was served")
        check(len([line for line in device.output if "not a stream socket" in line]) == 1,
              "output %r" % device.output)
    finally:
        ours.close()
        device.stop()


def transport(runner):
    device, port, code = listening_device(runner)
    try:
        link = greeted(port, code)
        # One frame a byte at a time.
        for byte in frame(22):
            link.sock.sendall(bytes([byte]))
            time.sleep(0.002)
        check(link.expect(6) == b"", "packet 6 not empty")
        # 1,000 frames in one write, with frames of lengths 0 to 3 between.
        stray = [struct.pack(">I", n) + b"z" * n for n in range(4)]
        burst = b"".join(frame(22) + stray[i % 4] for i in range(1000))
        link.sock.sendall(burst)
        for i in range(1000):
            link.expect(6)
        # A close in the middle of a frame leaves the device up.
        link.sock.sendall(frame(22)[:5])
        link.close()
        device.line("startup connected_ip=", whole=True)
        link = greeted(port, code)
        link.close()
    finally:
        device.stop()


def screenshot(runner):
    # 40 answers 8: width and height at the device's pixel scale, the count
    # of RGBA bytes (big-endian) and their zlib stream.
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "100x80", "-scale", "2"])
    try:
        link = connected(device)
        link.send(40)
        shot = link.expect(8)
        width, height = struct.unpack("<ii", shot[:8])
        check((width, height) == (200, 160), "screenshot of %d x %d" % (width, height))
        (count,) = struct.unpack(">I", shot[8:12])
        check(count == width * height * 4, "count %d" % count)
        pixels = zlib.decompress(shot[12:])
        check(len(pixels) == count, "%d bytes inflated" % len(pixels))
        # The startup program: a white rectangle over the whole root.
        check(pixels == b"\xff\xff\xff\xff" * (width * height), "the startup program is not white")
        # 43 prints the main root's render graph, 44 the optimised one, in
        # which the white rectangle has become the background.
        link.send(43)
        device.line("-- Graph (#transparent)", whole=True)
        device.line("        -- Rect (0, 0, 100x80) opaque #FFFFFF", whole=True)
        link.send(44)
        device.line("-- Graph (#white)", whole=True)
        link.close()
    finally:
        device.stop()


def bundle(runner, options):
    folder = scratch()
    module_file = os.path.join(folder, "app.kobj")
    compiled = subprocess.run([options.compiler, "-module-out", module_file,
                               os.path.join(options.fixtures, "link", "bundle", "App.kivo")],
                              capture_output=True, text=True, timeout=TIMEOUT)
    check(compiled.returncode == 0, "the fixture does not compile: %s" % compiled.stdout + compiled.stderr)
    with open(module_file, "rb") as f:
        module = f.read()
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "200x200"], env=env)
    try:
        port = int(device.line("port ").split()[1])
        code = device.line("startup pairingCode=").split("=", 1)[1]
        link = greeted(port, code)

        def send_bundle(image):
            third = len(image) // 3 + 1
            for at in range(0, len(image), third):
                link.send(18, image[at:at + third])
            link.send(19)
            link.send(20)

        send_bundle(pack([("kivo.kobj", module)]))
        device.line("startup active=false")
        link.send(40)
        shot = link.expect(8)
        check(pixel(shot, 50, 50) == "FF0000FF", "centre %s" % pixel(shot, 50, 50))
        check(pixel(shot, 110, 110) == "0000FFFF", "square %s" % pixel(shot, 110, 110))
        link.send(22)
        check(link.expect(6) == module, "packet 6 is not the running module")
        bundle_file = os.path.join(folder, "kivo", ".kivo.fs")
        mode = stat.S_IMODE(os.lstat(bundle_file).st_mode)
        check(mode == 0o600, "the bundle file has mode %o" % mode)
        # 28 answers 4 and runs the program again.
        link.send(28)
        link.expect(4)
        device.line("startup active=false")
        # 45 clears the stored settings, answers 4 and starts it afresh.
        link.send(45)
        link.expect(4)
        device.line("startup active=false")
        # 29 stops it: the white startup program is back.
        link.send(29)
        device.line("startup active=true")
        link.send(40)
        check(pixel(link.expect(8), 50, 50) == "FFFFFFFF", "the startup program is not back")
        # A truncated module is refused by the verifier; the startup stays.
        send_bundle(pack([("kivo.kobj", module[:len(module) // 2])]))
        device.line("startup hasError=true")
        link.send(22)
        check(link.expect(6) == b"", "a refused module runs")
        # 20 with no bundle file changes nothing and answers nothing.
        os.unlink(bundle_file)
        link.send(20)
        link.send(22)
        check(link.expect(6) == b"", "packet 20 without a bundle ran something")
        check(not [line for line in device.output if line == "startup active=false"][3:],
              "a program became active after the stop")
        # A close while a program runs stops it; the next link greets anew.
        send_bundle(pack([("kivo.kobj", module)]))
        device.line("startup active=false")
        link.close()
        device.line("startup active=true")
        device.line("startup connected_ip=", whole=True)
        link = greeted(port, code)
        link.send(40)
        check(pixel(link.expect(8), 50, 50) == "FFFFFFFF", "the program survived the close")
        link.close()
    finally:
        device.stop()


def runaway(runner, options):
    """A program that loops for ever, then one that recurses for ever: each is
    halted, the startup program comes back, and 28 halts it again."""
    folder = scratch()

    def compile_fixture(name):
        out = os.path.join(folder, name + ".kobj")
        subprocess.run([options.compiler, "-time-limit", "300", "-module-out", out,
                        os.path.join(options.fixtures, "link", name, "App.kivo")],
                       capture_output=True, text=True, timeout=TIMEOUT)
        check(os.path.exists(out), "the %s fixture does not compile" % name)
        with open(out, "rb") as f:
            return f.read()

    loop, recursion = compile_fixture("runaway"), compile_fixture("recursion")
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "200x200"], env=env)
    try:
        link = connected(device)

        def halted(message):
            """Waits for the log record of the halt; the call stack came first."""
            deadline = time.monotonic() + TIMEOUT
            records = []
            while time.monotonic() < deadline:
                got = link.packet()
                check(got is not None, "the device closed the link")
                if got[0] != 7:
                    continue
                records.append(debugger_values(Items(got[1]))[1])
                if any(message in text for text in records[-1]):
                    check(len(records) > 1, "no call stack before the halt: %r" % records)
                    return
            raise Failure("no %r in %r" % (message, records))

        for module, message in ((loop, "The preview was halted as it had not responded for 2500ms"),
                                (recursion, "The preview was halted due to a stack overflow")):
            link.send(18, pack([("kivo.kobj", module)]))
            link.send(19)
            link.send(20)
            device.line("startup active=false")
            halted(message)
            device.line("startup active=true")
            link.send(40)
            check(pixel(link.expect(8), 50, 50) == "FFFFFFFF", "the startup program is not back")
            # The saved program survives the halt: 28 starts it, and it is
            # halted again.
            link.send(28)
            link.expect(4)
            device.line("startup active=false")
            halted(message)
            device.line("startup active=true")
        link.close()
    finally:
        device.stop()


def fixture_text(options, name):
    with open(os.path.join(options.fixtures, "link", name, "App.kivo"), "rb") as f:
        return f.read()


def serve_project(link, app, build="build:1", others=()):
    """The environment's project start: root, fonts, language, record, the
    changed files and the load."""
    link.send(30, string("/proj"))
    link.send(23, pack([("/proj/fonts/.keep", b"")]))
    link.send(65, string("en"))
    link.send(31, b"")
    link.send(23, pack([("/proj/App.kivo", app)] + list(others)))
    link.send(17, string(build) + string("/proj/App.kivo"))
    link.expect(4)


def shot_until(link, wanted, timeout=TIMEOUT):
    """Screenshots until every (x, y): colour of wanted holds; the last one."""
    deadline = time.monotonic() + timeout
    while True:
        link.send(40)
        shot = link.expect(8)
        seen = {at: pixel(shot, *at) for at in wanted}
        if all(seen[at] == colour for at, colour in wanted.items()):
            return shot
        check(time.monotonic() < deadline, "pixels %r, wanted %r" % (seen, wanted))
        time.sleep(0.1)


def project(runner, options):
    """A project from the link drive: the device compiles it, asks once for
    the picture both images show, and shows it once it has come."""
    folder = scratch()
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "200x200", "-scale", "2"], env=env)
    try:
        port = int(device.line("port ").split()[1])
        code = device.line("startup pairingCode=").split("=", 1)[1]
        link = greeted(port, code)
        serve_project(link, fixture_text(options, "project"))
        device.line("startup hasError=false")
        device.line("startup active=false")
        asked = Items(link.expect(10))
        tag, count = asked.i32(), asked.i32()
        paths = [asked.string() for _ in range(count)]
        check(tag == 0 and paths == ["/proj/logo.png"] and asked.done(), "packet 10 asked %r" % ((tag, paths),))
        link.send(27, pack([("/proj/logo.png", png(4, 4, (0, 255, 0, 255)))]))
        shot = shot_until(link, {(100, 100): "FF0000FF", (220, 220): "0000FFFF", (40, 40): "00FF00FF",
                                 (100, 40): "00FF00FF"})
        width, height = struct.unpack("<ii", shot[:8])
        check((width, height) == (400, 400), "screenshot of %d x %d" % (width, height))
        # A changed file that was asked for comes unasked: both pictures
        # follow (the drive tells the watchers).
        link.send(27, pack([("/proj/logo.png", png(4, 4, (255, 255, 0, 255)))]))
        shot_until(link, {(40, 40): "FFFF00FF", (100, 40): "FFFF00FF", (100, 100): "FF0000FF"})
        check(struct.unpack(">I", shot[8:12])[0] == width * height * 4, "pixel count")
        # The running program's image is its compiled module.
        link.send(22)
        check(len(link.expect(6)) > 0, "packet 6 of a running program is empty")
        # 41 answers the application bundle: records named from "/".
        link.send(41)
        names = pack_names(link.expect(11))
        check(all(name.startswith("/") for name in names), "bundle names %r" % names)

        # A syntax error: the errors are logged, the program keeps running.
        link.logs.clear()
        link.send(23, pack([("/proj/App.kivo", b"Rectangle {\n    color: #00FF00\n    width: \n")]))
        link.send(17, string("build:2") + string("/proj/App.kivo"))
        link.expect(4)
        device.line("startup hasError=true")
        shot_until(link, {(100, 100): "FF0000FF"})

        def texts_of(logs):
            return [debugger_values(Items(record))[1] for record in logs]

        def error_lines(logs):
            texts = texts_of(logs)
            return ["Errors:"] in texts and texts.index(["Errors:"]) + 1 < len(texts)

        link.logs_until(error_lines)
        texts = texts_of(link.logs)
        check(["Errors:"] in texts, "no \"Errors:\" record in %r" % texts)
        at = texts.index(["Errors:"])
        check(at + 1 < len(texts) and texts[at + 1][0].startswith("    App.kivo:"), "error records %r" % texts)

        # Reconnect: the program stops, the next link greets anew and its
        # drive is a new one, which asks for the picture again.
        link.close()
        device.line("startup active=true")
        device.line("startup connected_ip=", whole=True)
        link = greeted(port, code)
        serve_project(link, fixture_text(options, "project"), build="build:3")
        asked = Items(link.expect(10))
        check(asked.i32() == 0 and asked.i32() == 1 and asked.string() == "/proj/logo.png", "no new packet 10")
        link.close()
    finally:
        device.stop()


def live(runner, options):
    """Packet 24 on the live table the device prints: a colour changes on
    screen, a cell the program assigned keeps its value, rows of a for each
    take it, also one made after it; bad packets change nothing."""
    folder = scratch()
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "200x200"], env=env)
    try:
        link = connected(device)
        serve_project(link, fixture_text(options, "live"))
        device.line("startup active=false")
        lines = device.lines("live ")
        table = {}
        for line in lines:
            _, index, _, kind, where = line.split()
            check(where.startswith("App.kivo:"), "live value in %r" % where)
            table.setdefault((int(where.split(":")[1]), int(kind)), []).append(int(index))

        def entry(line, kind):
            found = table.get((line, kind), [])
            check(len(found) == 1, "live values of line %d, type %d: %r in %r" % (line, kind, found, table))
            return found[0]

        square, kept, row, count = entry(9, 7), entry(10, 7), entry(13, 7), entry(7, 1)
        shot_until(link, {(110, 110): "0000FFFF", (20, 110): "FFFFFFFF", (20, 20): "FFFF00FF"})
        # Colours travel as 64-bit words whose top byte is the inverted alpha.
        link.send(24, i32(square) + u64(0x0000FF00))
        link.send(24, i32(kept) + u64(0x0000FF00))
        link.send(24, i32(row) + u64(0x00FF00FF))
        shot_until(link, {(110, 110): "00FF00FF", (20, 110): "FFFFFFFF", (20, 20): "FF00FFFF"})
        # A row made after the write takes it.
        link.send(24, i32(count) + i32(2))
        shot_until(link, {(50, 20): "FF00FFFF", (20, 20): "FF00FFFF"})
        # An index past the table, a short value, a negative index: nothing.
        link.send(24, i32(len(lines) + 100000) + u64(0x00FFFFFF))
        link.send(24, i32(square) + b"\0\0\0")
        link.send(24, i32(-1) + u64(0))
        link.send(24)
        shot_until(link, {(110, 110): "00FF00FF"})
        # Tracking off (the program starts again): only the root's own
        # objects change; the rows keep their colour.
        link.send(64, boolean(False))
        link.expect(4)
        device.lines("live ")
        shot_until(link, {(110, 110): "0000FFFF", (20, 20): "FFFF00FF"})
        link.send(24, i32(row) + u64(0x00FF00FF))
        link.send(24, i32(square) + u64(0x0000FF00))
        shot_until(link, {(110, 110): "00FF00FF", (20, 20): "FFFF00FF"})

        # Values frozen into the image (a state's literals): the root's own
        # width is re-evaluated on the program's root, the square's declared
        # flag (one byte) on the child that declares it, and the bar's own
        # visibility and width, built-in cells without a binding word, by the
        # state's binding that reads them.
        with open(os.path.join(options.fixtures, "link", "frozen", "App.states.kivo"), "rb") as f:
            states = f.read()
        serve_project(link, fixture_text(options, "frozen"), build="build:2",
                      others=[("/proj/App.states.kivo", states)])
        table = {}
        for line in device.lines("live "):
            _, index, _, kind, where = line.split()
            table.setdefault((int(where.split(":")[1]), int(kind)), []).append(int(index))

        def number(line):
            found = [(kind, index) for (at, kind), indexes in table.items() if at == line and kind in (5, 6)
                     for index in indexes]
            check(len(found) == 1, "number live values of line %d: %r in %r" % (line, found, table))
            kind, index = found[0]
            return lambda value: i32(index) + (struct.pack("<f", value) if kind == 5 else struct.pack("<d", value))

        width, shown, bar_width, bar_shown = number(5), entry(11, 4), number(16), entry(18, 4)
        before = shot_until(link, {(50, 50): "FF0000FF", (50, 110): "FF0000FF", (20, 160): "FF0000FF"})
        check(pixel(before, 150, 150) != "FF0000FF", "the root is not 100 wide")
        link.send(24, width(200.0))
        link.send(24, i32(shown) + boolean(True))
        link.send(24, i32(bar_shown) + boolean(True))
        shot_until(link, {(150, 50): "FF0000FF", (50, 110): "0000FFFF", (20, 160): "00FF00FF",
                          (70, 160): "FF0000FF"})
        link.send(24, i32(shown) + boolean(False))
        link.send(24, bar_width(150.0))
        shot_until(link, {(150, 50): "FF0000FF", (50, 110): "FF0000FF", (120, 160): "00FF00FF",
                          (170, 160): "FF0000FF"})
        link.close()
    finally:
        device.stop()


def tree_nodes(items):
    """One node of packet 47: (compound, instance, [(owner index, [nodes])])."""
    compound, instance, count = items.i32(), items.i32(), items.i32()
    groups = []
    for _ in range(count):
        owner, children = items.i32(), items.i32()
        groups.append((owner, [tree_nodes(items) for _ in range(children)]))
    return compound, instance, groups


def tree(runner, options):
    """The inspector's tree of a program with a nested component and a for
    each of three rows, checked against the device's debug print; then the
    rows made and gone are reported in 48 after a collection."""
    device, debug = debug_device(runner, "200x200")
    try:
        link = connected(device)
        # Before any program: an empty build id and no roots.
        empty = [Items(payload) for kind, payload in link.inspector if kind == 47]
        check(empty and empty[0].string() == "" and empty[0].i32() == 0 and empty[0].done(),
              "the first tree is not empty")
        link.inspector = []
        with open(os.path.join(options.fixtures, "link", "tree", "Badge.kivo"), "rb") as f:
            badge = f.read()
        serve_project(link, fixture_text(options, "tree"), build="build:7", others=[("/proj/Badge.kivo", badge)])
        device.line("startup active=false")
        link.inspector_until(lambda got: any(kind == 62 for kind, _ in got))
        trees = [payload for kind, payload in link.inspector if kind == 47]
        check(len(trees) == 1, "%d trees after the load" % len(trees))
        items = Items(trees[0])
        check(items.string() == "build:7", "the tree's build id")
        roots = [tree_nodes(items) for _ in range(items.i32())]
        check(items.done(), "bytes after the tree")
        data = debug_print(debug, "build:7")
        check(data["buildId"] == "build:7", "the debug print's build id %r" % data["buildId"])
        compounds = {c["id"]: c for c in data["compounds"]}
        check(len(roots) == 1, "roots %r" % (roots,))
        root_compound, root_instance, groups = roots[0]
        check(root_compound in compounds, "root compound %d not in the debug print" % root_compound)
        objects = compounds[root_compound]["objects"]
        index_of = {o["name"]: o["index"] for o in objects if o["name"]}
        # The badge is laid out inside the root's instance: a slot of the
        # nested component, no instance of its own.
        badge = [o for o in objects if o["name"] == "badge"]
        check(badge and badge[0]["nested"] in compounds, "the badge's slot %r" % badge)
        # One owner, the for each inside the rows item, holds the three rows.
        check(len(groups) == 1, "groups %r" % (groups,))
        owner, rows = groups[0]
        check(owner > index_of["rows"] and all(o["name"] == "" for o in objects if o["index"] == owner),
              "the rows' owner %d, objects %r" % (owner, objects))
        check(len(rows) == 3, "%d rows" % len(rows))
        row_compound = rows[0][0]
        check(compounds[row_compound]["flags"] & 4, "the rows' compound is no for each delegate")
        check(all(r[0] == row_compound and r[2] == [] for r in rows), "rows %r" % (rows,))
        row_ids = [r[1] for r in rows]
        check(len(set(row_ids + [root_instance])) == 4 and min(row_ids) > 0, "instance ids %r" % row_ids)

        # The rows change twice: the rows made and gone come in packets 48
        # after collections, each once, in the order they happened (a row
        # goes only after it was made).
        def changes(got):
            records = []
            for kind, payload in got:
                if kind != 48:
                    continue
                items = Items(payload)
                check(items.string() == "build:7", "packet 48's build id")
                for _ in range(items.i32()):
                    added = items.i32() != 0
                    records.append((added, items.i32(), items.i32(), items.i32(), items.i32()))
                check(items.done(), "bytes after the changes")
            return records

        def settled(got):
            records = changes(got)
            alive = set(row_ids)
            for added, _, _, _, instance in records:
                (alive.add if added else alive.discard)(instance)
            return not alive & set(row_ids) and len(alive) == 2

        link.inspector = []
        link.inspector_until(settled)
        records = changes(link.inspector)
        made = set()
        for added, parent, index, compound, instance in records:
            check((parent, index, compound) == (root_instance, owner, row_compound), "change %r" % (records,))
            if added:
                check(instance not in made and instance not in row_ids, "a row made twice in %r" % (records,))
                made.add(instance)
            else:
                check(instance in made or instance in row_ids, "an unknown row gone in %r" % (records,))
                made.discard(instance)
                if instance in row_ids:
                    row_ids.remove(instance)

        # Watches: a stale build id, instance 0, an unknown instance, an
        # index past the compound and a request cut short answer zeros or the
        # watch id and 0; the root's declared count reports its value.
        def watch(watch_id, build, objects, cut=0):
            payload = i32(watch_id) + string(build) + i32(len(objects))
            for compound, instance, index in objects:
                payload += i32(compound) + i32(instance) + i32(index) + i32(compound) + i32(1)
            link.send(49, payload[:len(payload) - cut])
            return Items(link.expect(51))

        got = watch(5, "build:8", [(root_compound, root_instance, 0)])
        check(got.i32() == 5 and got.i32() == 0 and got.done(), "a stale build id was answered")
        got = watch(6, "build:7", [(root_compound, 0, 0), (root_compound, root_instance + 99999, 0),
                                   (root_compound, root_instance, 100000), (root_compound, root_instance, 0)])
        check(got.i32() == 6 and got.i32() == 4, "four entries expected")
        for _ in range(3):
            check([got.i32() for _ in range(4)] == [0, 0, 0, 0], "an object not found gave an entry")
        check(got.i32() == root_compound and got.i32() == 0 and got.i32() == 0, "the root's entry")
        properties = got.i32()
        check(properties == 1, "%d declared properties of the root" % properties)
        index, status = got.i32(), got.i32()
        kind, located = got.i32(), got.i32()
        if located == 1:
            got.string()
            got.i32()
        check(status in (1, 3) and kind == 2 and got.i32() in (1, 2, 3) and got.done(), "the count's report")
        got = watch(7, "build:7", [(root_compound, root_instance, 0)], cut=8)
        check(got.i32() == 7 and got.i32() == 0 and got.done(), "a cut request gave entries")
        link.send(50, i32(12345))
        link.send(50, i32(6))
        link.send(50)
        link.close()
    finally:
        device.stop()


def share(runner, options):
    """A shared project from a fake share service: shown with its download
    progress, remembered across a restart, forgotten, and refused while a
    link is connected."""
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
    folder = scratch()
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder, XDG_CONFIG_HOME=folder)
    project = pack([("App.kivo", b"Rectangle {\n    width: 200; height: 200\n    color: #00FF00\n}\n"),
                    ("project.kivometa", b'Project {\n    main: "App.kivo"\n}\n')])
    md5 = hashlib.md5(project).hexdigest()
    share_id = "Sh4re" + "x" * 59
    asked = []

    class Service(BaseHTTPRequestHandler):
        def do_GET(self):
            asked.append(self.path)
            if self.path == "/share/%s?query=info" % share_id:
                status, body = 200, json.dumps({"size": len(project), "md5": md5, "share_name": "Demo"}).encode()
            elif self.path == "/api/share/blob/%s/%s" % (md5, share_id):
                status, body = 200, project
            else:
                status, body = 404, b"none"
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *arguments):
            pass

    service = ThreadingHTTPServer(("127.0.0.1", 0), Service)
    threading.Thread(target=service.serve_forever, daemon=True).start()
    arguments = ["-listen", "127.0.0.1:0", "-size", "200x200",
                 "-share-service", "http://127.0.0.1:%d" % service.server_address[1]]
    shot = os.path.join(folder, "frame.png")

    def state_path():
        for root, _, files in os.walk(folder):
            if "share-state.json" in files:
                return os.path.join(root, "share-state.json")
        return None

    def state():
        path = state_path()
        if not path:
            return None
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))

    def green():
        device.command("frame " + shot)
        device.line("frame ")
        with open(shot, "rb") as f:
            return png_pixel(f.read(), 100, 100) == "00FF00FF"

    device = Device(runner, arguments, env=env)
    try:
        device.line("port ")
        device.line("startup availableShareName=", whole=True)
        device.command("share " + share_id)
        device.line("startup share=true")
        device.line("startup availableShareName=Demo", whole=True)
        device.line("startup active=false")
        progress = [float(line.split("=", 1)[1]) for line in device.lines("startup downloadProgress=")]
        check(progress == sorted(progress) and progress[-1] == 1.0, "download progress %r" % progress)
        check(asked == ["/share/%s?query=info" % share_id, "/api/share/blob/%s/%s" % (md5, share_id)],
              "requests %r" % asked)
        device.command("frame " + shot)
        device.line("frame saved")
        with open(shot, "rb") as f:
            check(png_pixel(f.read(), 100, 100) == "00FF00FF", "the share is not shown")
        check(state() == {"downloadShareId": share_id, "downloadShareName": "Demo"}, "share state %r" % state())

        # A refresh fetches the share again and shows it anew.
        before = len(asked)
        device.command("refreshShare")
        device.line("startup share=true")
        deadline = time.monotonic() + TIMEOUT
        while len(asked) < before + 2 or not green():
            check(time.monotonic() < deadline, "the refresh asked %r" % asked[before:])
            time.sleep(0.1)
        check(asked[before:] == asked[:2], "the refresh asked %r" % asked[before:])
    finally:
        device.stop()

    # A new process, with the viewer's own startup program, offers the
    # remembered share; its Delete button forgets it; refresh then asks
    # nothing.
    check(options.viewer_pack and os.path.isfile(options.viewer_pack), "no built viewer pack")
    device = Device(runner, arguments + ["-viewer", options.viewer_pack], env=env)
    try:
        port = int(device.line("port ").split()[1])
        code = device.line("startup pairingCode=").split("=", 1)[1]
        device.line("startup availableShareName=Demo", whole=True)
        time.sleep(0.2)
        device.command("tap 160 146")
        device.line("tapped ")
        device.line("startup availableShareName=", whole=True)
        check(state() == {"downloadShareId": "", "downloadShareName": ""}, "share state %r" % state())
        before = len(asked)
        device.command("refreshShare")
        device.command("frame " + shot)
        device.line("frame saved")
        check(len(asked) == before, "refresh without a share asked %r" % asked[before:])
        # With a link connected: refused (the inspector control shows the
        # message), and nothing starts.
        link = greeted(port, code)
        device.command("share " + share_id)
        device.line("share refused")
        message = ["To view a shared project, disconnect from Kivo Darove."]
        link.logs_until(lambda logs: message in [debugger_values(Items(record))[1] for record in logs])
        time.sleep(0.3)
        check(len(asked) == before, "a connected device asked %r" % asked[before:])
        link.close()
    finally:
        device.stop()

    # A broken state file, and one whose id is no share id, read as no share.
    path = state_path()
    for broken in (b'{"downloadShareId": "' + share_id.encode(), b'{"downloadShareId": "../x", '
                   b'"downloadShareName": "Demo"}'):
        with open(path, "wb") as f:
            f.write(broken)
        device = Device(runner, arguments, env=env)
        try:
            device.line("port ")
            device.line("startup availableShareName=", whole=True)
            device.command("restartShare")
            device.command("frame " + shot)
            device.line("frame saved")
            check(len(asked) == before, "a broken state asked %r" % asked[before:])
        finally:
            device.stop()
    service.shutdown()


def viewer(runner, options):
    """A viewer pack: its main.kivo is the startup program, its linkVersion
    the device's version, and the startup properties reach its root."""
    folder = scratch()
    with open(options.viewer, "rb") as f:
        main = f.read()
    viewer_pack = os.path.join(folder, "kivoviewer.kfs")
    with open(viewer_pack, "wb") as f:
        f.write(pack([("main.kivo", main), ("linkVersion", b"7.1")]))
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "200x200", "-viewer", viewer_pack], env=env)
    try:
        port = int(device.line("port ").split()[1])
        code = device.line("startup pairingCode=").split("=", 1)[1]
        # (environment version, accepted): the device's own text or
        # "internal", nothing else.
        for version, accepted in (("7.0", False), ("7.1", True), ("internal", True)):
            link = Link.dial(port)
            expect_greeting(link, b"7.1")
            link.send(1, hello(version, code=code))
            if accepted:
                device.line("startup connected_name=peer")
                # Connected: the band is green.
                shot_until(link, {(100, 10): "30A040FF", (100, 150): "FFFFFFFF"})
            else:
                device.line("startup connectionError=true")
                check(link.quiet_for(0.5), "a device with a version mismatch answered")
            link.close()
            device.line("startup connected_ip=", whole=True)
        # A program that does not compile: "hasError" turns the band red.
        link = Link.dial(port)
        expect_greeting(link, b"7.1")
        link.send(1, hello("internal", code=code))
        link.send(30, string("/proj"))
        link.send(23, pack([("/proj/App.kivo", b"Rectangle {\n")]))
        link.send(17, string("build:1") + string("/proj/App.kivo"))
        link.expect(4)
        device.line("startup hasError=true")
        shot_until(link, {(100, 10): "D03030FF"})
        link.close()
    finally:
        device.stop()


def packed(runner, options):
    """The viewer pack the build makes: its main.kivo is the startup
    program, and without a linkVersion record the device greets as
    "internal"."""
    check(options.viewer_pack and os.path.isfile(options.viewer_pack), "no built viewer pack")
    folder = scratch()
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "200x200", "-viewer", options.viewer_pack], env=env)
    try:
        port = int(device.line("port ").split()[1])
        code = device.line("startup pairingCode=").split("=", 1)[1]
        link = Link.dial(port)
        expect_greeting(link, b"internal")
        link.send(1, hello("internal", code=code))
        device.line("startup connected_name=peer")
        shot_until(link, {(100, 10): "30A040FF", (100, 150): "FFFFFFFF"})
        link.close()
    finally:
        device.stop()


def clock(runner, options):
    """42 pins the programs' clock to the demonstration time and unpins it."""
    folder = scratch()
    env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
    device = Device(runner, ["-listen", "127.0.0.1:0", "-size", "200x200"], env=env)
    try:
        link = connected(device)

        def logged_time():
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                for record in link.logs:
                    for text in debugger_values(Items(record))[1]:
                        if text.startswith("now "):
                            link.logs.clear()
                            return text[4:]
                got = link.packet()
                check(got is not None, "the device closed the link")
                if got[0] == 7:
                    link.logs.append(got[1])
            raise Failure("no time logged")

        link.send(42, boolean(True))
        serve_project(link, fixture_text(options, "clock"))
        pinned = logged_time()
        check(pinned == "2017-6-6 11:52:17", "the pinned clock is %r" % pinned)
        link.send(42, boolean(False))
        link.send(28)
        link.expect(4)
        check(logged_time() != "2017-6-6 11:52:17", "the clock stayed pinned")
        link.close()
    finally:
        device.stop()


def limits(runner):
    """Before the hello: frames of at most 4 KiB, and 10 s to send it; five
    wrong pairing codes stop the accepting."""
    device, port, code = listening_device(runner)
    try:
        link = Link.dial(port)
        expect_greeting(link)
        link.sock.sendall(struct.pack(">I", 5000))
        check(link.packet() is None, "a 5000-byte frame before the hello was taken")
        link.close()
        device.line("startup connected_ip=", whole=True)
        # An idle peer is let go after 10 s.
        link = Link.dial(port)
        expect_greeting(link)
        started = time.monotonic()
        check(link.packet(timeout=15) is None, "an idle peer kept the link")
        waited = time.monotonic() - started
        check(9 <= waited <= 13, "the idle link closed after %.1f s" % waited)
        link.close()
        device.line("startup connected_ip=", whole=True)
        wrong = "000000" if code != "000000" else "000001"
        for attempt in range(5):
            link = Link.dial(port)
            expect_greeting(link)
            link.send(1, hello("internal", code=wrong))
            check(link.packet() is None, "a wrong pairing code was accepted")
            link.close()
            device.line("startup connected_ip=", whole=True)
        device.line("KCServer: 5 wrong pairing codes")
        # The link thread closes its listening socket just after that line:
        # within 2 s connections are refused.
        refused = False
        deadline = time.monotonic() + 2
        while not refused and time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=2).close()
                time.sleep(0.05)
            except OSError:
                refused = True
        check(refused, "the device still accepts after five wrong codes")
    finally:
        device.stop()


def highlight(runner, options):
    """58 on two items: the device's frame shows the program in the inspector
    control's screen with an outline over each item where it is painted and
    the label in the bottom-right corner; 58 off gives the plain picture
    back. Then find mode (59 bit 0): a tap on an item in the control's
    screen picks it, first, then its container (60)."""
    check(options.viewer_pack and os.path.isfile(options.viewer_pack), "no built viewer pack")
    device, debug = debug_device(runner, "200x150", ["-viewer", options.viewer_pack])
    folder = os.path.dirname(debug)
    try:
        link = connected(device)
        link.inspector = []
        serve_project(link, fixture_text(options, "highlight"), build="build:3")
        link.inspector_until(lambda got: any(kind == 62 for kind, _ in got))
        items = Items([payload for kind, payload in link.inspector if kind == 47][-1])
        check(items.string() == "build:3", "the tree's build id")
        check(items.i32() == 1, "one root")
        root_compound, root_instance, _ = tree_nodes(items)
        data = debug_print(debug, "build:3")
        objects = {c["id"]: c for c in data["compounds"]}[root_compound]["objects"]
        index_of = {o["name"]: o["index"] for o in objects if o["name"]}

        def frame_of(name):
            path = os.path.join(folder, name + ".png")
            device.command("frame " + path)
            device.line("frame saved " + path)
            with open(path, "rb") as f:
                return f.read()

        # A request reaches the device over the link, the frame command over
        # its input: frames are taken again until the request shows (the
        # checks below then say what is wrong if it never does).
        def frame_once(name, shows):
            frame = frame_of(name)
            deadline = time.monotonic() + TIMEOUT
            while not shows(frame) and time.monotonic() < deadline:
                time.sleep(0.1)
                frame = frame_of(name)
            return frame

        def highlight_request(on):
            payload = i32(2)
            for name in ("first", "second"):
                payload += i32(root_compound) + i32(root_instance) + i32(index_of[name])
            link.send(58, payload + boolean(on))

        samples = [(x, y) for x in range(5, 200, 15) for y in range(5, 150, 15)]
        plain = frame_of("plain")
        before = [png_pixel(plain, x, y) for x, y in samples]
        check(png_pixel(plain, 30, 40) == "3366CCFF", "the plain picture at the first item: %s"
              % png_pixel(plain, 30, 40))

        highlight_request(True)
        shown = frame_once("highlighted", lambda frame: int(png_pixel(frame, 195, 145)[0:2], 16) < 90)
        # The screen is inset 12 units in the 200 by 150 root: 176 by 126.
        sx, sy = 176.0 / 200, 126.0 / 150

        def reddish(value):
            r, g = int(value[0:2], 16), int(value[2:4], 16)
            return r > 180 and g < 140

        for name, x, y, w, h in (("first", 20, 30, 100, 40), ("second", 40, 90, 60, 40)):
            left, top = 12 + x * sx, 12 + y * sy
            middle_y = int(top + h * sy / 2)
            edge = [png_pixel(shown, int(left) + d, middle_y) for d in (-1, 0, 1)]
            check(any(reddish(v) for v in edge), "no outline at the left edge of %s: %r" % (name, edge))
            inside = png_pixel(shown, int(left + w * sx / 2), middle_y)
            check(not reddish(inside) or name == "second", "an outline inside %s: %s" % (name, inside))
        # The label: dark, its corner 2 units inside the bottom-right corner.
        corner = png_pixel(shown, 195, 145)
        check(int(corner[0:2], 16) < 90, "no label at the bottom-right corner: %s" % corner)
        check(png_pixel(shown, 5, 5) != before[0] or png_pixel(shown, 5, 5) == "2B2B30FF",
              "the control's frame is missing")

        highlight_request(False)
        again = frame_once("plain-again", lambda frame: png_pixel(frame, 195, 145) == png_pixel(plain, 195, 145))
        after = [png_pixel(again, x, y) for x, y in samples]
        check(after == before, "58 off left the picture changed")

        # Find mode: the control takes the taps and picks what lies under
        # them in the program.
        link.send(59, i32(1))
        time.sleep(0.3)
        x, y = 12 + 70 * sx, 12 + 110 * sy
        link.inspector = []
        device.command("tap %g %g" % (x, y))
        device.line("tapped ")
        link.inspector_until(lambda got: any(kind == 60 for kind, _ in got))
        pick = Items([payload for kind, payload in link.inspector if kind == 60][0])
        check(pick.string() == "build:3", "the pick's build id")
        count = pick.i32()
        picked = [(pick.i32(), pick.i32(), pick.i32()) for _ in range(count)]
        check(pick.done(), "bytes after the pick")
        check(picked and picked[0] == (root_compound, root_instance, index_of["second"]),
              "the pick %r, second is %d" % (picked, index_of["second"]))
        check(len(picked) == 2 and picked[1][2] == 0, "the pick's containers %r" % (picked,))
        link.send(59, i32(0))
        link.close()
    finally:
        device.stop()


def focus(runner, options):
    """61, the focus chain: after the load nothing has the focus (the build
    id and 0); a tap on a text field gives it the focus and 61 names it,
    then its container, then the root; a tap on the other field moves the
    focus and 61 names the new chain."""
    device, debug = debug_device(runner, "200x200")
    try:
        link = connected(device)
        link.inspector = []
        serve_project(link, fixture_text(options, "focus"), build="build:4")
        link.inspector_until(lambda got: any(kind == 62 for kind, _ in got))
        items = Items([payload for kind, payload in link.inspector if kind == 47][-1])
        check(items.string() == "build:4" and items.i32() == 1, "the tree")
        root_compound, root_instance, _ = tree_nodes(items)
        data = debug_print(debug, "build:4")
        objects = {c["id"]: c for c in data["compounds"]}[root_compound]["objects"]
        index_of = {o["name"]: o["index"] for o in objects if o["name"]}

        def chain_of(payload):
            chain = Items(payload)
            build = chain.string()
            references = [(chain.i32(), chain.i32(), chain.i32()) for _ in range(chain.i32())]
            check(chain.done(), "bytes after the focus chain")
            return build, references

        # The program's chain follows its tree and build check.
        link.inspector_until(lambda got: any(kind == 61 and chain_of(payload)[0] == "build:4" for kind, payload in got))
        chains = [chain_of(payload) for kind, payload in link.inspector if kind == 61]
        check(chains[-1] == ("build:4", []), "the chain with nothing focused: %r" % (chains,))

        def tap_until_chain(x, y, names):
            wanted = [(root_compound, root_instance, index_of[name]) for name in names]
            link.inspector = []
            device.command("tap %g %g" % (x, y))
            device.line("tapped ")
            link.inspector_until(lambda got: any(kind == 61 for kind, _ in got))
            got = [chain_of(payload) for kind, payload in link.inspector if kind == 61]
            check(got[-1] == ("build:4", wanted), "the chain after a tap at %g, %g: %r, wanted %r"
                  % (x, y, got, wanted))

        tap_until_chain(100, 40, ["first", "fields", "root"])
        tap_until_chain(100, 120, ["second", "fields", "root"])
        tap_until_chain(100, 40, ["first", "fields", "root"])
        link.close()
    finally:
        device.stop()


def watches(runner, options):
    """49 with flags 3 on a root with a state machine: its slots and its
    declared values; the program's later write gives 51 reports of the value
    and of the new state. 52 reports the compound's static property, 55 the
    root's properties by name ending with 0; 50, 53 and 56 end them."""
    device, debug = debug_device(runner, "200x200")
    try:
        link = connected(device)
        link.inspector = []
        with open(os.path.join(options.fixtures, "link", "watches", "App.states.kivo"), "rb") as f:
            states = f.read()
        serve_project(link, fixture_text(options, "watches"), build="build:5",
                      others=[("/proj/App.states.kivo", states)])
        link.inspector_until(lambda got: any(kind == 62 for kind, _ in got))
        items = Items([payload for kind, payload in link.inspector if kind == 47][-1])
        check(items.string() == "build:5" and items.i32() == 1, "the tree")
        root_compound, root_instance, _ = tree_nodes(items)

        def value(got):
            """One debugger value: numbers as numbers, an enumeration's as
            (number, key), others read past."""
            kind, located = got.i32(), got.i32()
            if located == 1:
                got.string()
                got.i32()
            if kind == 0:
                return None
            if kind in (1, 2):
                return got.i32()
            if kind == 3:
                named = got.i32() != 0
                number = got.i32()
                return (number, got.string()) if named else number
            if kind == 4:
                return struct.unpack("<f", got.take(4))[0]
            if kind == 5:
                return struct.unpack("<d", got.take(8))[0]
            if kind == 23:
                return got.u64()
            return got.string()

        link.send(49, i32(9) + string("build:5") + i32(1) + i32(root_compound) + i32(root_instance) + i32(0) +
                  i32(root_compound) + i32(3))
        got = Items(link.expect(51))
        check(got.i32() == 9 and got.i32() == 1, "the watch's answer")
        check(got.i32() == root_compound and got.i32() == 0, "the entry's compounds")
        slots = [got.i32() for _ in range(got.i32())]
        check(len(slots) >= 1 and slots[0] > 0, "the machine's slots %r" % slots)
        reported = {}
        for _ in range(got.i32()):
            index, status = got.i32(), got.i32()
            check(status in (1, 2, 3), "status %d" % status)
            reported[index] = value(got)
        check(got.done(), "bytes after the entry")
        check((1, "On") in reported.values(), "the enumeration's value %r" % reported)
        # The reported properties are the compound's declared instance
        # properties of the device's debug print.
        printed = {c["id"]: c for c in debug_print(debug, "build:5")["compounds"]}[root_compound]
        declared = {p["index"]: p["source"] for p in printed["properties"] if not p["static"]}
        check(sorted(reported) == sorted(declared), "reported %r, declared %r" % (reported, declared))
        amount = [index for index, source in declared.items() if "amount" in source]
        check(len(amount) == 1 and reported[amount[0]] == 0, "the amount's report %r" % reported)

        # The program's write: the value's report and the new state's.
        def changes(got_all):
            values, states = [], []
            for kind, payload in got_all:
                if kind != 51:
                    continue
                entry = Items(payload)
                check(entry.i32() == 9 and entry.i32() == 1 and entry.i32() == root_compound and entry.i32() == 0,
                      "a change report's head")
                count = entry.i32()
                new_slots = [entry.i32() for _ in range(count)]
                if new_slots:
                    states.append(new_slots)
                for _ in range(entry.i32()):
                    entry.i32()
                    entry.i32()
                    values.append(value(entry))
            return values, states

        # The write also makes three rows: their 48 comes after a collection,
        # and the one report of the value before it.
        def rows_made(got_all):
            for at, (kind, payload) in enumerate(got_all):
                if kind != 48:
                    continue
                records = Items(payload)
                records.string()
                for _ in range(records.i32()):
                    added, _, _, compound, _ = [records.i32() for _ in range(5)]
                    if added and compound != root_compound:
                        return at
            return None

        link.inspector_until(lambda got_all: all(changes(got_all)) and rows_made(got_all) is not None)
        values, states = changes(link.inspector)
        check(3 in values, "the written amount %r" % values)
        check(states[-1][0] != slots[0], "the state did not change: %r then %r" % (slots, states))
        reports = [at for at, (kind, payload) in enumerate(link.inspector) if kind == 51 and 3 in
                   changes([(kind, payload)])[0]]
        check(len(reports) == 1 and reports[0] < rows_made(link.inspector),
              "the amount's reports at %r, the rows' 48 at %r" % (reports, rows_made(link.inspector)))

        link.send(52, i32(10) + string("build:5") + i32(root_compound))
        got = Items(link.expect(54))
        check(got.i32() == 10 and got.i32() == 1 and got.i32() == 0 and got.i32() == root_compound and
              got.i32() == 0, "the compound watch's head")
        check(got.i32() == 1, "one static property")
        got.i32()
        check(got.i32() in (1, 2, 3) and value(got) == 5 and got.done(), "the static total")

        link.send(55, i32(11) + string("build:5") + i32(root_compound) + i32(root_instance) + i32(0))
        got = Items(link.expect(57))
        check(got.i32() == 11, "the list's watch id")
        names = {}
        # Pairs, then the closing int32 0.
        while len(got.payload) - got.at > 4:
            name = got.string()
            names[name] = value(got)
        check(got.i32() == 0 and got.done(), "the list's closing 0")
        check(names.get("amount") == 3 and names.get("total") == 5 and names.get("mode") == (1, "On"),
              "the listed values %r" % {k: names[k] for k in ("amount", "total", "mode") if k in names})
        link.send(50, i32(9))
        link.send(53, i32(10))
        link.send(56, i32(11))
        link.close()
    finally:
        device.stop()


CONVERSATIONS = {"greeting": greeting, "limits": limits, "agent": agent, "transport": transport, "screenshot": screenshot,
                 "bundle": bundle, "runaway": runaway, "project": project,
                 "live": live, "viewer": viewer, "packed": packed, "clock": clock, "tree": tree,
                 "share": share, "highlight": highlight,
                 "watches": watches, "focus": focus}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--compiler", help="kivo_test_runner, which compiles fixtures to modules")
    parser.add_argument("--fixtures", help="the fixtures folder")
    parser.add_argument("--viewer", help="the viewer's main.kivo, which the peer packs with a link version")
    parser.add_argument("--viewer-pack", help="the viewer pack the build made")
    parser.add_argument("--seeds", help="a folder where the frames sent are saved as seeds of the link fuzz target")
    parser.add_argument("conversation", choices=sorted(CONVERSATIONS))
    arguments = parser.parse_args()
    try:
        conversation = CONVERSATIONS[arguments.conversation]
        if conversation in (bundle, runaway, project, live, viewer, packed, clock, tree, share, highlight, watches,
                            focus):
            conversation(arguments.runner, arguments)
        else:
            conversation(arguments.runner)
    except Failure as failure:
        print("FAIL %s: %s" % (arguments.conversation, failure))
        return 1
    if arguments.seeds:
        save_seeds(arguments.seeds, arguments.conversation)
    print("ok %s" % arguments.conversation)
    return 0


def save_seeds(folder, conversation):
    """The conversation's frames (after the hello) as one seed of the link
    target's stream reader: 2, eight piece sizes, the frames."""
    os.makedirs(folder, exist_ok=True)
    stream = b"".join(Link.sent)
    if stream:
        with open(os.path.join(folder, "peer-" + conversation), "wb") as f:
            f.write(b"\x02" + bytes([255, 3, 16, 0, 64, 7, 255, 1]) + stream)


if __name__ == "__main__":
    sys.exit(main())

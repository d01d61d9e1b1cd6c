#!/usr/bin/env python3
"""A number scrubbed in the code editor changes the running program on a
device: the live value writer compiles the fixture, scrubs the inner
square's width in a code editor panel and writes the packets it sends; the
link's headless device runs the same file, takes those packets and its next
screenshots show the wider square.

Usage: live_value_peer.py --writer W --runner R --fixture F --peer DIR
(DIR holds the link's peer, link_peer.py, whose link and device it uses).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys


def frames_of(data):
    """The (type, payload) pairs of frames stored back to back."""
    out = []
    at = 0
    while at < len(data):
        if at + 8 > len(data):
            raise ValueError("a frame head ends early at byte %d" % at)
        length, packet_type = struct.unpack(">II", data[at:at + 8])
        if length < 4 or at + 4 + length > len(data):
            raise ValueError("a frame of length %d at byte %d" % (length, at))
        out.append((packet_type, data[at + 8:at + 4 + length]))
        at += 4 + length
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--peer", required=True)
    options = parser.parse_args()
    sys.path.insert(0, options.peer)
    import link_peer as peer

    folder = peer.scratch()
    app = os.path.join(folder, "App.kivo")
    shutil.copyfile(options.fixture, app)
    with open(app, "rb") as f:
        text = f.read()
    frames_file = os.path.join(folder, "frames")
    written = subprocess.run([options.writer, app, "y: 100; width: 2", "30", frames_file],
                             capture_output=True, text=True, timeout=peer.TIMEOUT)
    try:
        peer.check(written.returncode == 0, "the writer failed: %s" % written.stdout + written.stderr)
        lines = dict(line.split(" ", 1) for line in written.stdout.splitlines())
        index, line = (int(part) for part in lines["record"].split())
        peer.check("width: 30; height: 20" in lines["text"], "the scrubbed text: %r" % lines["text"])
        with open(frames_file, "rb") as f:
            frames = frames_of(f.read())
        peer.check([packet_type for packet_type, _ in frames] == [24], "the editor sent %r" % frames)
        peer.check(struct.unpack("<i", frames[0][1][:4])[0] == index, "packet 24 for another record")

        env = dict(os.environ, XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder)
        device = peer.Device(options.runner, ["-listen", "127.0.0.1:0", "-size", "200x200"], env=env)
        try:
            link = peer.connected(device)
            peer.serve_project(link, text)
            device.line("startup active=false")
            # The device's own compile numbers the file's live values as the
            # editor's build did.
            table = {}
            for entry in device.lines("live "):
                _, number, _, _, where = entry.split()
                table.setdefault(int(where.split(":")[1]), []).append(int(number))
            peer.check(index in table.get(line, []), "live value %d of line %d not in %r" % (index, line, table))
            peer.shot_until(link, {(110, 110): "0000FFFF", (125, 110): "FF0000FF"})
            for packet_type, payload in frames:
                link.send(packet_type, payload)
            peer.shot_until(link, {(110, 110): "0000FFFF", (125, 110): "0000FFFF", (135, 110): "FF0000FF"})
            link.close()
        finally:
            device.stop()
    except peer.Failure as failure:
        print("FAIL live value on a device: %s" % failure)
        return 1
    print("ok live value on a device")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Decodes preview-link frames that the environment sends to a running
program, from the link's frame layout and packet table alone.

Usage: link_packets.py FILE [VALUE_TYPE ...]

FILE holds frames back to back: a big-endian length (4 plus the payload's
bytes), a big-endian packet type, the payload. Each VALUE_TYPE gives, in
order, the live value's type code of the next packet 24 (1 uint32, 2 and 3
int32, 4 bool, 5 float bits, 6 double, 7 uint64, 0 no value). One line is
printed per frame:

  24 <id> <value>       a live value set ("true"/"false" for a bool, the
                        number as Python's repr for float and double)
  58 <on> <k1,k2,k3>... objects highlighted on or off (object references)
  <type> <hex payload>  any other packet
"""

import struct
import sys


class Payload:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, size):
        if self.at + size > len(self.data):
            raise ValueError("payload ends early at byte %d" % self.at)
        chunk = self.data[self.at:self.at + size]
        self.at += size
        return chunk

    def int32(self):
        return struct.unpack("<i", self.take(4))[0]

    def uint32(self):
        return struct.unpack("<I", self.take(4))[0]

    def boolean(self):
        return self.int32() != 0

    def float32(self):
        return struct.unpack("<f", self.take(4))[0]

    def double(self):
        return struct.unpack("<d", self.take(8))[0]

    def uint64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def done(self):
        if self.at != len(self.data):
            raise ValueError("%d bytes left over" % (len(self.data) - self.at))


def value_of(payload, code):
    if code == 1:
        return str(payload.uint32())
    if code in (2, 3):
        return str(payload.int32())
    if code == 4:
        return "true" if payload.boolean() else "false"
    if code == 5:
        return repr(payload.float32())
    if code == 6:
        return repr(payload.double())
    if code == 7:
        return "%016X" % payload.uint64()
    return "-"


def main():
    data = open(sys.argv[1], "rb").read()
    codes = [int(c) for c in sys.argv[2:]]
    at = 0
    while at < len(data):
        if at + 8 > len(data):
            raise ValueError("frame header cut at byte %d" % at)
        length, kind = struct.unpack(">II", data[at:at + 8])
        if length < 4 or at + 4 + length > len(data):
            raise ValueError("bad frame length %d at byte %d" % (length, at))
        payload = Payload(data[at + 8:at + 4 + length])
        at += 4 + length
        if kind == 24:
            code = codes.pop(0) if codes else 0
            ident = payload.int32()
            print("24 %d %s" % (ident, value_of(payload, code)))
            payload.done()
        elif kind == 58:
            count = payload.int32()
            keys = ["%d,%d,%d" % (payload.int32(), payload.int32(), payload.int32()) for _ in range(count)]
            on = payload.boolean()
            payload.done()
            print(" ".join(["58", "true" if on else "false"] + keys))
        else:
            print("%d %s" % (kind, payload.data.hex()))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A preview device's side of picking, for the find panel's tests.

  pick_peer.py pick BUILD_ID COUNT C,T,I ...   prints a packet 60 payload (hex)
  pick_peer.py cut BUILD_ID COUNT C,T,I ... N   the same, cut to N bytes
  pick_peer.py read HEX                        reads a packet 58 payload and
                                               prints "count c,t,i ... on"
Payload items are little-endian 32-bit words; a string is its length, a
wide flag (0 or -1), its bytes and padding to 4 bytes; a bool is 0 or -1.
"""
import struct
import sys


def string(text):
    data = text.encode("latin-1")
    pad = (4 - len(data) % 4) % 4
    return struct.pack("<Ii", len(data), 0) + data + b"\0" * pad


def pick(args):
    build, count, keys = args[0], int(args[1]), args[2:]
    out = string(build) + struct.pack("<i", count)
    for key in keys:
        out += struct.pack("<iii", *(int(v) for v in key.split(",")))
    return out


def main():
    verb, args = sys.argv[1], sys.argv[2:]
    if verb == "pick":
        print(pick(args).hex())
    elif verb == "cut":
        print(pick(args[:-1])[: int(args[-1])].hex())
    elif verb == "read":
        data = bytes.fromhex(args[0])
        (count,) = struct.unpack_from("<i", data, 0)
        keys = [struct.unpack_from("<iii", data, 4 + 12 * i) for i in range(count)]
        (on,) = struct.unpack_from("<i", data, 4 + 12 * count)
        print(count, " ".join("%d,%d,%d" % k for k in keys), "true" if on == -1 else "false" if on == 0 else on)
    else:
        sys.exit("unknown verb " + verb)


if __name__ == "__main__":
    main()

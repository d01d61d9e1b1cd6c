#!/usr/bin/env python3
"""An independent reader and writer of packs and image side files.

check PACK      validates every record of a pack and prints one line per
                record: name, storage mode, digest check, then its parts as
                id=length:md5 (or id->target for a reference). Exits 1, with
                the reason on standard error, for a malformed pack.
md5 FILE        the lower-case hexadecimal MD5 digest of a file.
side VERSION OUT [is2x]
                writes a side file of that version (width 40, height 20,
                every flag the version has set, a keyed list and ranges).
hostile KIND OUT
                writes a hostile input: pack-truncated, pack-size-past-end,
                pack-huge-count (a part length of 2^31), side-version-11,
                side-truncated, side-huge-count (a range count of 2^31).
"""

import hashlib
import struct
import sys
import zlib

UTF16_NAME = 1 << 31
MASKED = 1 << 30
COMPRESSED = 1 << 29
SHIFTED = 1 << 28
RESERVED = 0x0F000000
ALIAS = 0x10000


class Malformed(Exception):
    pass


def round8(n):
    return (n + 7) & ~7


def decode_content(stored, mode, digest):
    if mode == 1:
        return bytes(b ^ digest[i % 16] for i, b in enumerate(stored))
    if mode == 2:
        return bytes((b - 0x5B) & 0xFF for b in stored)
    if mode == 3:
        if len(stored) < 4:
            raise Malformed("compressed record without its length")
        length = struct.unpack(">I", stored[:4])[0]
        data = zlib.decompress(stored[4:])
        if len(data) != length:
            raise Malformed("compressed record of the wrong length")
        return data
    return stored


def parse_parts(content):
    parts = []
    at = 0
    while at + 8 <= len(content):
        word, length = struct.unpack_from("<II", content, at)
        if at + 8 + length > len(content):
            raise Malformed("part %d runs past its record" % (word & 0xFFFF))
        data = content[at + 8:at + 8 + length]
        parts.append((word, data))
        at += 8 + round8(length)
    if at < len(content) and any(content[at:]):
        raise Malformed("bytes after the last part")
    return parts


def read_pack(image):
    records = []
    at = 0
    while at < len(image):
        if at + 24 > len(image):
            raise Malformed("record header cut short at %d" % at)
        size, name_word = struct.unpack_from("<II", image, at)
        digest = image[at + 8:at + 24]
        if name_word & RESERVED:
            raise Malformed("reserved bits at %d" % at)
        modes = name_word & (MASKED | COMPRESSED | SHIFTED)
        if modes & (modes - 1):
            raise Malformed("two storage modes at %d" % at)
        utf16 = bool(name_word & UTF16_NAME)
        length = name_word & 0x00FFFFFF
        name_bytes = length * (2 if utf16 else 1)
        stored_at = at + 24 + round8(name_bytes)
        if size < 24 or at + size > len(image) or stored_at > at + size:
            raise Malformed("record size %d at %d does not fit" % (size, at))
        raw = image[at + 24:at + 24 + name_bytes]
        name = raw.decode("utf-16-le") if utf16 else raw.decode("latin-1")
        mode = {0: 0, MASKED: 1, SHIFTED: 2, COMPRESSED: 3}[modes]
        stored = image[stored_at:at + size]
        records.append((at, name, mode, digest, stored))
        at += round8(size)
    return records


def check(path):
    image = open(path, "rb").read()
    lines = []
    for offset, name, mode, digest, stored in read_pack(image):
        content = decode_content(stored, mode, digest)
        parts = parse_parts(content)
        # The digest covers the record's content; plain records holding one
        # part 0 may carry the digest of that part's bytes instead.
        ok = hashlib.md5(content).digest() == digest or (
            mode == 0 and len(parts) == 1 and parts[0][0] == 0 and hashlib.md5(parts[0][1]).digest() == digest)
        if not ok:
            raise Malformed("digest of %s does not match" % name)
        if name == "__kivo_exportHash":
            expected = hashlib.md5(image[:offset]).hexdigest().encode()
            if parts[0][1] != expected:
                raise Malformed("export hash does not cover the bytes before it")
        texts = []
        for word, data in parts:
            if word & ALIAS:
                if len(data) != 4:
                    raise Malformed("reference of %d bytes in %s" % (len(data), name))
                texts.append("%d->%d" % (word & 0xFFFF, struct.unpack("<I", data)[0]))
            else:
                texts.append("%d=%d:%s" % (word & 0xFFFF, len(data), hashlib.md5(data).hexdigest()))
        lines.append("%s\t%d\t%s" % (name, mode, " ".join(texts)))
    sys.stdout.write("".join(line + "\n" for line in lines))


def side_file(version, is2x=False):
    out = struct.pack(">iii", version, 40, 20)
    if version >= 10:
        out += b"\x01"  # forceTinyTiles
    if version >= 5:
        out += b"\x01"  # opaque
    if version >= 4:
        out += struct.pack(">i", 1)  # mode
    if version >= 3:
        out += b"\x01"  # mipmap
    if version >= 2:
        out += b"\x01" if is2x else b"\x00"
    if version in (7, 8):
        out += b"\x01"  # read and dropped
    out += struct.pack(">i", 1) + struct.pack(">ii", 7, 1) + struct.pack(">ii", 2, 3)
    if version >= 6:
        out += struct.pack(">i", 1) + struct.pack(">ii", 4, 5)
        out += struct.pack(">i", 1) + struct.pack(">ii", 6, 7)
    return out


def pack_record(name, content, mode=0):
    digest = hashlib.md5(content).digest()
    stored = content
    flag = {0: 0, 1: MASKED, 2: SHIFTED, 3: COMPRESSED}[mode]
    if mode == 1:
        stored = bytes(b ^ digest[i % 16] for i, b in enumerate(content))
    elif mode == 2:
        stored = bytes((b + 0x5B) & 0xFF for b in content)
    elif mode == 3:
        stored = struct.pack(">I", len(content)) + zlib.compress(content)
    raw = name.encode("latin-1")
    size = 24 + round8(len(raw)) + len(stored)
    record = struct.pack("<II", size, len(raw) | flag) + digest + raw + b"\0" * (round8(len(raw)) - len(raw)) + stored
    return record + b"\0" * (round8(size) - size)


def part(part_id, data):
    return struct.pack("<II", part_id, len(data)) + data + b"\0" * (round8(len(data)) - len(data))


def hostile(kind):
    good = pack_record("App.kivo", part(0, b"Item { }"), 1) + pack_record("data.json", part(0, b"{}"), 3)
    if kind == "pack-truncated":
        return good[:-5]
    if kind == "pack-size-past-end":
        image = bytearray(good)
        struct.pack_into("<I", image, 0, len(good) + 64)
        return bytes(image)
    if kind == "pack-huge-count":
        return pack_record("big.json", struct.pack("<II", 0, 1 << 31) + b"abcd")
    if kind == "side-version-11":
        return side_file(10)[:12].replace(struct.pack(">i", 10), struct.pack(">i", 11), 1) + side_file(10)[12:]
    if kind == "side-truncated":
        return side_file(10)[:15]
    if kind == "side-huge-count":
        # Version 6: opaque, mode, mipmap, is2x, then 2^31 - 1 keyed lists
        # whose first claims 2^31 - 1 pairs, and nothing behind them.
        return (struct.pack(">iii", 6, 4, 4) + b"\x00" + struct.pack(">i", 0) + b"\x00\x00" +
                struct.pack(">iii", 0x7FFFFFFF, 3, 0x7FFFFFFF) + struct.pack(">ii", 1, 2))
    raise SystemExit("unknown hostile kind " + kind)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command = argv[1]
    try:
        if command == "check":
            check(argv[2])
        elif command == "md5":
            print(hashlib.md5(open(argv[2], "rb").read()).hexdigest())
        elif command == "side":
            open(argv[3], "wb").write(side_file(int(argv[2]), len(argv) > 4 and argv[4] == "is2x"))
        elif command == "hostile":
            open(argv[3], "wb").write(hostile(argv[2]))
        else:
            raise SystemExit(__doc__)
    except Malformed as error:
        sys.stderr.write("malformed: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

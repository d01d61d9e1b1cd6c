#!/usr/bin/env python3
"""A peer of the text undo stack's stored record, written from its format
alone: every integer a 32-bit unsigned big-endian word; version 8; the mode;
with mode 1 the compressed history (a big-endian length of the block, then a
zlib stream); the extension's length and its UTF-8 JSON text, which ends the
record. The history block: the document count, one MD5 digest (16 bytes) of
each document's text, the unit count, the undo count, per unit and document
a step record (position, count, text length, cursor before, cursor after,
text), and the cursor.

  undo_record.py decode RECORD          prints the record as JSON
  undo_record.py hostile TEXT_FILE DIR  writes hostile records (and one good
                                        one) for a document holding TEXT_FILE
"""

import hashlib
import json
import os
import struct
import sys
import zlib


class RecordError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def word(self):
        if len(self.data) - self.at < 4:
            raise RecordError("a word past the end at %d" % self.at)
        (value,) = struct.unpack_from(">I", self.data, self.at)
        self.at += 4
        return value

    def bytes(self, count):
        if len(self.data) - self.at < count:
            raise RecordError("%d bytes past the end at %d" % (count, self.at))
        value = self.data[self.at:self.at + count]
        self.at += count
        return value

    def remaining(self):
        return len(self.data) - self.at


def decode(record, document_count=None):
    r = Reader(record)
    out = {"version": r.word(), "mode": r.word()}
    if out["version"] != 8:
        raise RecordError("version %d" % out["version"])
    if out["mode"] not in (0, 1):
        raise RecordError("mode %d" % out["mode"])
    compressed = r.bytes(r.word()) if out["mode"] == 1 else b""
    length = r.word()
    if length != r.remaining():
        raise RecordError("extension length %d, %d bytes left" % (length, r.remaining()))
    out["extension"] = r.bytes(length).decode("utf-8")
    if out["mode"] == 0:
        return out
    head = Reader(compressed)
    stated = head.word()
    block = zlib.decompress(compressed[4:])
    if len(block) != stated:
        raise RecordError("block of %d bytes, %d stated" % (len(block), stated))
    b = Reader(block)
    count = b.word()
    if document_count is not None and count != document_count:
        raise RecordError("%d documents" % count)
    out["digests"] = [b.bytes(16).hex() for _ in range(count)]
    units = b.word()
    undo = b.word()
    if undo > units:
        raise RecordError("undo count %d above %d units" % (undo, units))
    out["unitCount"] = units
    out["undoCount"] = undo
    out["units"] = []
    for _ in range(units):
        steps = []
        for _ in range(count):
            position, other, size, before, after = (b.word() for _ in range(5))
            steps.append({"position": position, "count": other, "cursorBefore": before,
                          "cursorAfter": after, "text": b.bytes(size).decode("utf-8")})
        out["units"].append(steps)
    out["cursor"] = b.word()
    if b.remaining():
        raise RecordError("%d bytes after the cursor" % b.remaining())
    return out


def word(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def step(position, count, text, before=0, after=0):
    data = text.encode("utf-8")
    return word(position) + word(count) + word(len(data)) + word(before) + word(after) + data


def history(text, units, undo, steps, cursor=0, documents=1):
    block = word(documents) + hashlib.md5(text.encode("utf-8")).digest() * documents
    return block + word(units) + word(undo) + steps + word(cursor)


def compress(block, stated=None):
    return word(len(block) if stated is None else stated) + zlib.compress(block)


def record(version, mode, compressed, extension):
    ext = extension.encode("utf-8")
    body = word(version) + word(mode)
    if mode == 1:
        body += word(len(compressed)) + compressed
    return body + word(len(ext)) + ext


def hostile(text):
    """Records that must restore to an empty history: (name, bytes)."""
    view = json.dumps({"extendedValues": {"k": 1}}, separators=(",", ":"))
    one = step(1, 0, "x")
    good = record(8, 1, compress(history(text, 1, 1, one)), view)
    cases = {
        "truncated": good[:-3],
        "too_long": good + b"z",
        "version_7": record(7, 1, compress(history(text, 1, 1, one)), view),
        "mode_2": record(8, 2, b"", view),
        "more_undo_units_than_steps": record(8, 1, compress(history(text, 1, 2, one)), view),
        "step_outside_the_text": record(8, 1, compress(history(text, 1, 1, step(len(text), 2, "x"))), view),
        "wrong_extension_length": good[:-len(view) - 4] + word(len(view) + 1) + view.encode("utf-8"),
        "uncompressed_length_ffffffff": record(8, 1, compress(history(text, 1, 1, one), 0xFFFFFFFF), view),
        "above_64_mib": record(8, 1, compress(history(text, 1, 1, one), 64 * 1024 * 1024 + 1), view),
        "two_documents": record(8, 1, compress(history(text, 1, 1, one + one, documents=2)), view),
        "changed_text": record(8, 1, compress(history(text + "!", 1, 1, one)), view),
    }
    return good, cases


def main(argv):
    if len(argv) == 3 and argv[1] == "decode":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            print(json.dumps(decode(data)))
        except (RecordError, zlib.error, UnicodeDecodeError) as error:
            print("invalid record: %s" % error, file=sys.stderr)
            return 1
        return 0
    if len(argv) == 4 and argv[1] == "hostile":
        with open(argv[2], "rb") as f:
            text = f.read().decode("utf-8")
        good, cases = hostile(text)
        os.makedirs(argv[3], exist_ok=True)
        with open(os.path.join(argv[3], "good.bin"), "wb") as f:
            f.write(good)
        for name, data in cases.items():
            with open(os.path.join(argv[3], name + ".bin"), "wb") as f:
                f.write(data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

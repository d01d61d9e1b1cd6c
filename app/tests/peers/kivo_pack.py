"""A pack file reader and writer of its own, the tests' peer of the pack tools.

A pack is a run of records, each starting at a multiple of 8: the record size
(u32, header, name and body), the name word (u32: length in the low 16 bits,
bit 28 shifted, bit 29 compressed, bit 30 masked, bit 31 UTF-16 name), the MD5
of the content, the name padded to 8 bytes, then the body. The content is a
list of sections (u32 type, u32 length, data padded to 8); a compressed body
is the content's length (big-endian u32) and its zlib stream, a masked one is
XORed with the digest, a shifted one has 0x5B added to every byte.
"""

import hashlib
import struct
import zlib

PLAIN, MASKED, SHIFTED, COMPRESSED = 0, 1, 2, 3
MODE_BITS = {MASKED: 1 << 30, SHIFTED: 1 << 28, COMPRESSED: 1 << 29}


def pad8(data):
    return data + b"\0" * (-len(data) % 8)


def sections(streams):
    """The content of a record from a list of (type, bytes)."""
    out = b""
    for kind, data in streams:
        out += struct.pack("<II", kind, len(data)) + pad8(data)
    return out


def parse_sections(content):
    streams = []
    at = 0
    while at + 8 <= len(content):
        kind, length = struct.unpack_from("<II", content, at)
        if at + 8 + length > len(content):
            raise ValueError("section runs past its content")
        streams.append((kind & 0xFFFF, content[at + 8:at + 8 + length]))
        at += 8 + length + (-length % 8)
    return streams


def record(name, streams, storage=PLAIN, raw_name=None):
    """One record's bytes; raw_name gives the name's bytes as they are (hostile names)."""
    content = sections(streams)
    digest = hashlib.md5(content).digest()
    if storage == COMPRESSED:
        body = struct.pack(">I", len(content)) + zlib.compress(content)
    elif storage == MASKED:
        body = bytes(c ^ digest[k % 16] for k, c in enumerate(content))
    elif storage == SHIFTED:
        body = bytes((c + 0x5B) & 0xFF for c in content)
    else:
        body = content
    name_bytes = raw_name if raw_name is not None else name.encode("latin-1")
    word = len(name_bytes) | MODE_BITS.get(storage, 0)
    size = 24 + len(pad8(name_bytes)) + len(body)
    return pad8(struct.pack("<II", size, word) + digest + pad8(name_bytes) + body)


def with_export_hash(image):
    return image + record("__kivo_exportHash", [(0, hashlib.md5(image).hexdigest().encode())])


def read(image):
    """The records of an image: dicts with name, storage, streams, digest."""
    records = []
    at = 0
    while at < len(image):
        if at + 24 > len(image):
            raise ValueError("truncated record header")
        size, word = struct.unpack_from("<II", image, at)
        digest = image[at + 8:at + 24]
        length = word & 0xFFFF
        utf16 = bool(word & (1 << 31))
        nbytes = length * (2 if utf16 else 1)
        padded = nbytes + (-nbytes % 8)
        if size < 24 + padded or at + size > len(image):
            raise ValueError("record size out of range")
        raw = image[at + 24:at + 24 + nbytes]
        name = raw.decode("utf-16-le") if utf16 else raw.decode("latin-1")
        body = image[at + 24 + padded:at + size]
        storage = PLAIN
        if word & (1 << 30):
            storage = MASKED
            content = bytes(c ^ digest[k % 16] for k, c in enumerate(body))
        elif word & (1 << 28):
            storage = SHIFTED
            content = bytes((c - 0x5B) & 0xFF for c in body)
        elif word & (1 << 29):
            storage = COMPRESSED
            (expected,) = struct.unpack_from(">I", body, 0)
            content = zlib.decompress(body[4:])
            if len(content) != expected:
                raise ValueError("compressed length mismatch")
        else:
            content = body
        records.append({"name": name, "storage": storage, "digest": digest,
                        "streams": parse_sections(content), "offset": at})
        at += size + (-size % 8)
    return records


def files(image):
    """Name to stream 0 of the first record of that name."""
    out = {}
    for r in read(image):
        streams = dict(r["streams"])
        out.setdefault(r["name"], streams.get(0, b""))
    return out

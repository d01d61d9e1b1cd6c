#!/usr/bin/env python3
"""Runs the pack export runner on a fixture project and checks its result.

pack_export_check.py RUNNER PROJECT OUT
    The project exports; the pack reads record by record (pack_peer.py),
    its last record is its only "__kivo_exportHash" and holds the MD5 of
    every byte before it, and every component file of the project is a
    record holding the file's bytes.
pack_export_check.py RUNNER PROJECT OUT --fails EXPECTED
    The export fails with "Compile error:" and the lines of the file
    EXPECTED, each after the project's folder and "/".
"""

import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pack_peer  # noqa: E402


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def main(argv):
    runner, project, out = argv[1], os.path.realpath(argv[2]), argv[3]
    run = subprocess.run([runner, project, out], capture_output=True, text=True, timeout=600)
    if len(argv) > 5 and argv[4] == "--fails":
        expected = ["Compile error:"] + [project + "/" + line for line in open(argv[5]).read().splitlines()]
        said = run.stderr.rstrip("\n").split("\n")
        if run.returncode != 1 or said != expected:
            fail("expected the failure\n%s\ngot (status %d)\n%s" % ("\n".join(expected), run.returncode, run.stderr))
        return 0
    if run.returncode != 0:
        fail("the export failed (status %d): %s" % (run.returncode, run.stderr))
    image = open(out, "rb").read()
    records = pack_peer.read_pack(image)
    names = [name for _, name, _, _, _ in records]
    if names.count("__kivo_exportHash") != 1 or names[-1] != "__kivo_exportHash":
        fail("the export hash is not the one last record: %s" % names)
    offset, _, mode, digest, stored = records[-1]
    parts = pack_peer.parse_parts(pack_peer.decode_content(stored, mode, digest))
    if parts[0][1] != hashlib.md5(image[:offset]).hexdigest().encode():
        fail("the export hash does not cover the bytes before it")
    texts = {}
    for _, name, mode, digest, stored in records:
        content = pack_peer.decode_content(stored, mode, digest)
        texts[name] = b"".join(data for _, data in pack_peer.parse_parts(content))
    for file in sorted(os.listdir(project)):
        if not file.endswith(".kivo"):
            continue
        source = open(os.path.join(project, file), "rb").read()
        if texts.get(file) != source:
            fail("the record %s does not hold the file's text (records: %s)" % (file, names))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

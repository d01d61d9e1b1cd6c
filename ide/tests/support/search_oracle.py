#!/usr/bin/env python3
"""The project search's expected counts, worked out independently.

Usage: search_oracle.py ROOT TEXT

Walks ROOT breadth first (each folder's entries by the bytes of their names,
names starting with "." left out, folders queued first in first out), takes
the files whose suffix after the last "." is "kivo" except "*.states.kivo"
and "project.*", skips a file whose text begins with an "__editor" directive,
and counts TEXT in the file's text: exactly when TEXT holds an ASCII capital,
else with ASCII letters compared without case; each search starts one
character after the previous hit, so overlapping occurrences all count.
Prints "relative-path<TAB>count" for every file with a count above 0, in
walk order.
"""
import os
import re
import sys
from collections import deque

DIRECTIVE = re.compile(r"^\ufeff?[ \t\r\n]*__editor[ \t]+[A-Za-z_][A-Za-z0-9_]*")


def fold(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def count(text, needle):
    if not any("A" <= c <= "Z" for c in needle):
        text, needle = fold(text), fold(needle)
    n, at = 0, text.find(needle)
    while at >= 0:
        n += 1
        at = text.find(needle, at + 1)
    return n


def searched(name):
    return name.rsplit(".", 1)[-1] == "kivo" and "." in name and \
        not name.endswith(".states.kivo") and not name.startswith("project.")


def walk(root, needle):
    real_root = os.path.realpath(root)
    queue = deque([root])
    seen = {os.stat(root).st_ino}
    while queue:
        folder = queue.popleft()
        try:
            names = sorted(os.listdir(folder), key=lambda n: n.encode())
        except OSError:
            continue
        for name in names:
            if name.startswith("."):
                continue
            path = os.path.join(folder, name)
            real = os.path.realpath(path)
            if real != real_root and not real.startswith(real_root + os.sep):
                continue
            if os.path.isdir(path):
                st = os.stat(path)
                if st.st_ino not in seen:
                    seen.add(st.st_ino)
                    queue.append(path)
                continue
            if not searched(name) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    text = f.read().decode("utf-8", errors="replace")
            except OSError:
                continue
            if DIRECTIVE.match(text):
                continue
            n = count(text, needle)
            if n:
                yield os.path.relpath(path, root), n


def main():
    root, needle = sys.argv[1], sys.argv[2]
    for rel, n in walk(root, needle):
        print("%s\t%d" % (rel, n))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The quick open's substring list, walked the slow way.

Usage: quick_open_oracle.py ROOT TEXT

Breadth first from ROOT: each folder's entries (names starting with "." left
out) sorted by their key, the name less ".kivo" when the suffix is "kivo",
ASCII capitals as small letters, ties by the name; a folder is queued and
then matched like a file. TEXT (ASCII letters without case) is sought in "/"
and the entry's own name. Stops at 20 hits; prints each hit's path relative
to ROOT, one a line.
"""
import os
import sys
from collections import deque


def fold(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def key(name):
    base = name[:-5] if name.rsplit(".", 1)[-1] == "kivo" and "." in name else name
    return (fold(base).encode(), name.encode())


def main():
    root, text = sys.argv[1], fold(sys.argv[2])
    queue, found = deque([root]), []
    while queue and len(found) < 20:
        folder = queue.popleft()
        names = sorted((n for n in os.listdir(folder) if not n.startswith(".")), key=key)
        for name in names:
            if len(found) >= 20:
                break
            path = os.path.join(folder, name)
            if os.path.isdir(path) and not os.path.islink(path):
                queue.append(path)
            if text in fold("/" + name):
                found.append(os.path.relpath(path, root))
    for path in found:
        print(path)


if __name__ == "__main__":
    main()

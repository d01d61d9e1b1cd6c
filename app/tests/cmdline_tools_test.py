"""The command-line tools run as a user runs them, checked by peers of our own
(kivo_pack.py reads and writes packs) and by Python's own libraries.

Environment: KIVO (the executable), FIXTURES (fixtures/cmdline).
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers"))
import kivo_pack as kp  # noqa: E402

KIVO = os.environ["KIVO"]
FIXTURES = os.environ["FIXTURES"]


def kivo(*args, cwd=None, user=None):
    env = dict(os.environ)
    return subprocess.run([KIVO, *args], capture_output=True, cwd=cwd, env=env, user=user)


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def listing_pack():
    """A pack with every kind of line the listing writes."""
    image = b""
    image += kp.record("a.png", [(0, b"\x89PNG-a" * 3)])
    image += kp.record("a.png.kivopatch", [(0, struct.pack("<I", 0x20))])
    image += kp.record("b@2x.png", [(0, b"b" * 40)], kp.SHIFTED)
    image += kp.record("b.png.kivopatch", [(0, struct.pack("<I", 0x04))])
    image += kp.record("c.png", [(0, b"no patch")], kp.MASKED)
    image += kp.record("dir/sub/text.txt", [(0, b"hello " * 200)], kp.COMPRESSED)
    image += kp.record("multi.bin", [(0, b"first"), (3, b"third stream!"), (7, b"")])
    return kp.with_export_hash(image)


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kivo-cmdline-")
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertOneLine(self, result, *words):
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        for w in words:
            self.assertIn(w, lines[0])


class PackListing(Base):
    def test_listing_matches_golden(self):
        pack = self.write("p.kfs", listing_pack())
        for args, golden in ((["-listpack", pack], "listing.expected"),
                             (["-listpack", "-la", pack], "listing-la.expected")):
            r = kivo(*args)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(FIXTURES, golden), "rb") as f:
                self.assertEqual(r.stdout.decode(), f.read().decode())

    def test_bad_packs_fail_with_one_line(self):
        garbage = self.write("garbage.kfs", b"\x01\x02\x03 not a pack at all, just text\n" * 5)
        missing = self.path("missing.kfs")
        folder = self.path("folder.kfs")
        os.mkdir(folder)
        for path in (garbage, missing, folder):
            for args in (["-listpack", path], ["-listpack", "-la", path], ["-extractpack", path, self.path("o")],
                         ["-linkversion", path, "1.0"]):
                r = kivo(*args)
                self.assertEqual(r.returncode, 1, args)
                self.assertOneLine(r, path)
                self.assertEqual(r.stdout, b"")
        self.assertFalse(os.path.exists(self.path("o", "x")))

    def test_oversized_pack_is_refused_before_reading(self):
        big = self.path("big.kfs")
        with open(big, "wb") as f:
            f.truncate((1 << 30) + 1)
        r = kivo("-listpack", big)
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, big, "1 GiB")

    def test_la_must_be_the_option(self):
        pack = self.write("p.kfs", listing_pack())
        self.assertEqual(kivo("-listpack", "-lx", pack).returncode, 255)


class PackExtraction(Base):
    def test_extraction_makes_subfolders_and_writes_stream_zero(self):
        image = listing_pack()
        pack = self.write("p.kfs", image)
        out = self.path("out", "deeper")
        r = kivo("-extractpack", pack, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in kp.files(image).items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_hostile_names_are_refused_and_nothing_lands_outside(self):
        outside = self.path("outside")
        os.mkdir(outside)
        victim = self.write("outside/victim", b"keep")
        out = self.path("a", "b", "out")
        os.makedirs(out)
        # Links planted in the output folder: a folder and a file.
        os.symlink(outside, os.path.join(out, "dirlink"))
        os.symlink(victim, os.path.join(out, "filelink"))
        hostile = [b"../../x", b"../outside/victim", self.path("abs").encode(), b"a\\b", b"a\0b", b"a//b",
                   b"a/./b", b"", b"trailing/", b"dirlink/x", b"filelink"]
        image = b"".join(kp.record("", [(0, b"evil")], raw_name=n) for n in hostile)
        image += kp.record("good/file.txt", [(0, b"fine")])
        pack = self.write("hostile.kfs", image)
        before = sorted(os.path.join(d, f) for d, ds, fs in os.walk(self.dir) for f in fs + ds)
        r = kivo("-extractpack", pack, out)
        self.assertEqual(r.returncode, 1)
        lines = r.stderr.decode().splitlines()
        self.assertEqual(len(lines), len(hostile), r.stderr)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        after = sorted(os.path.join(d, f) for d, ds, fs in os.walk(self.dir) for f in fs + ds)
        added = sorted(set(after) - set(before))
        self.assertEqual(added, [os.path.join(out, "good"), os.path.join(out, "good", "file.txt")])
        self.assertEqual(os.listdir(outside), ["victim"])

    def test_read_only_output_folder(self):
        pack = self.write("p.kfs", kp.record("x.txt", [(0, b"x")]))
        out = self.path("ro")
        os.mkdir(out)
        os.chmod(out, 0o555)
        os.chmod(pack, 0o644)
        r = kivo("-extractpack", pack, out, user=65534 if os.getuid() == 0 else None)
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, os.path.join(out, "x.txt") + ": cannot write: Permission denied")


class LinkVersion(Base):
    def test_second_link_version_fails_and_leaves_the_pack(self):
        pack = self.write("p.kfs", listing_pack())
        r = kivo("-linkversion", pack, "3.1-next")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"Write linkVersion '3.1-next'\n", b""))
        with open(pack, "rb") as f:
            records = kp.read(f.read())
        self.assertEqual(records[-1]["name"], "linkVersion")
        self.assertEqual(records[-1]["streams"], [(0, b"3.1-next")])
        digest = md5(pack)
        r = kivo("-linkversion", pack, "4")
        self.assertEqual((r.returncode, r.stderr), (1, b"Pack already contains linkVersion file\n"))
        self.assertEqual(md5(pack), digest)


class ColourSolve(unittest.TestCase):
    def test_source_agrees_with_a_least_squares_solve(self):
        source, alpha = (200, 90, 30), 0.6
        backgrounds = [(0, 0, 0), (255, 255, 255), (40, 160, 90)]
        words = []
        for b in backgrounds:
            result = tuple(round(alpha * s + (1 - alpha) * c) for s, c in zip(source, b))
            words += ["#%02X%02X%02X" % result, "#%02X%02X%02X" % b]
        r = kivo("-solvecolor", *words)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(backgrounds) + 2)
        self.assertEqual(lines[-2], "")
        computed = lines[-1].removeprefix("Computed source: #")
        got = [int(computed[i:i + 2], 16) for i in (0, 2, 4, 6)]
        # Least squares over every channel of every pair: result - b = a * (s - b),
        # with k = a * s: result = k + (1 - a) * b.
        rows, rhs = [], []
        for (res_hex, bg_hex) in zip(words[0::2], words[1::2]):
            res = [int(res_hex[i:i + 2], 16) for i in (1, 3, 5)]
            bg = [int(bg_hex[i:i + 2], 16) for i in (1, 3, 5)]
            for c in range(3):
                rows.append([1 if k == c else 0 for k in range(3)] + [bg[c]])
                rhs.append(res[c])
        import fractions  # exact normal equations, no numpy needed
        n = 4
        ata = [[sum(fractions.Fraction(r[i] * r[j]) for r in rows) for j in range(n)] for i in range(n)]
        atb = [sum(fractions.Fraction(r[i] * y) for r, y in zip(rows, rhs)) for i in range(n)]
        for i in range(n):
            pivot = ata[i][i]
            for j in range(n):
                if j != i:
                    f = ata[j][i] / pivot
                    ata[j] = [a - f * b for a, b in zip(ata[j], ata[i])]
                    atb[j] -= f * atb[i]
        x = [atb[i] / ata[i][i] for i in range(n)]
        a = 1 - float(x[3])
        expected = [float(x[c]) / a for c in range(3)] + [a * 255]
        for g, e in zip(got, expected):
            self.assertLessEqual(abs(g - e), 2, (got, expected))
        # Each line composites the source over its background.
        for line, bg in zip(lines, words[1::2]):
            self.assertTrue(line.startswith("#" + computed + " + " + bg + " -> #"), line)


if __name__ == "__main__":
    unittest.main()

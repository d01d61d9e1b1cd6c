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
import png_peer as png  # noqa: E402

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


def solid(colour):
    return lambda x, y: colour


class ImageScaling(Base):
    def test_descriptions_and_flags(self):
        w101x50 = png.write(self.path("101x50.png"), 101, 50, lambda x, y: (x * 2 % 256, y * 5, 90, 255))
        w101x51 = png.write(self.path("101x51.png"), 101, 51, solid((1, 2, 3, 255)))
        cases = [
            # input, description, flags, status, size, stdout, stderr
            (w101x50, "2x", [], 0, (202, 100), "", ""),
            (w101x50, "0.5x", [], 0, (50, 26), "Rounded from 50x25 to 50x26\n", ""),
            (w101x50, "0.5x", ["noround"], 0, (50, 25), "", ""),
            (w101x50, "100w", [], 0, (100, 50), "Rounded from 100x49 to 100x50\n", ""),
            (w101x50, "26h", [], 0, (52, 26), "", ""),
            (w101x51, "round", [], 0, (100, 50), "", ""),
            (w101x50, "5x", [], 1, None, "", "Unknown scale description '5x'\n"),
            (w101x50, "0x", [], 1, None, "", "Unknown scale description '0x'\n"),
            (w101x50, "-2w", [], 1, None, "", "Unknown scale description '-2w'\n"),
            (w101x50, "x", [], 1, None, "", "Unknown scale description 'x'\n"),
            (w101x50, "half", [], 1, None, "", "Unknown scale description 'half'\n"),
            (w101x50, "2x", ["bogus", "noround", "odd"], 1, None, "",
             "Unknown scale flag 'bogus'\nUnknown scale flag 'odd'\n"),
            (self.path("missing.png"), "2x", [], 1, None, "", None),
        ]
        for i, (source, description, flags, status, size, out, err) in enumerate(cases):
            target = self.path("out%d.png" % i)
            r = kivo("-imgscale", target, source, description, *flags)
            what = (description, flags)
            self.assertEqual(r.returncode, status, (what, r.stderr))
            self.assertEqual(r.stdout.decode(), out, what)
            if err is not None:
                self.assertEqual(r.stderr.decode(), err, what)
            else:
                self.assertOneLine(r, "Cannot open image '%s'" % source)
            if size:
                self.assertEqual(png.read_file(target)[:2], size, what)
            else:
                self.assertFalse(os.path.exists(target), what)

    def test_quantised_output_is_a_palette_png(self):
        source = png.write(self.path("in.png"), 64, 64, lambda x, y: (x * 4, y * 4, 128, 255))
        r = kivo("-imgscale", self.path("q.png"), source, "1x", "quant")
        self.assertEqual(r.returncode, 0, r.stderr)
        width, height, ctype, _ = png.read_file(self.path("q.png"))
        self.assertEqual((width, height, ctype), (64, 64, 3))

    def test_a_failing_quantiser_writes_nothing(self):
        # The bundle folder beside the executable holds the quantiser: a copy
        # of the executable there finds a stand-in that fails or says nothing.
        os.makedirs(self.path("bin"))
        shutil.copy(KIVO, self.path("bin", "kivo"))
        os.makedirs(self.path("share", "kivo"))
        source = png.write(self.path("in.png"), 8, 8, solid((9, 9, 9, 255)))
        for script in ("#!/bin/sh\nexit 3\n", "#!/bin/sh\ncat >/dev/null\n"):
            with open(self.path("share", "kivo", "pngquant"), "w") as f:
                f.write(script)
            os.chmod(self.path("share", "kivo", "pngquant"), 0o755)
            r = subprocess.run([self.path("bin", "kivo"), "-imgscale", self.path("q.png"), source, "1x", "quant"],
                               capture_output=True)
            self.assertEqual(r.returncode, 1, script)
            self.assertOneLine(r, "quantiser", "nothing written")
            self.assertFalse(os.path.exists(self.path("q.png")))

    def test_crushed_and_quantised_output_is_the_same_picture(self):
        source = png.write(self.path("in.png"), 32, 32, lambda x, y: (x * 8, y * 8, 40, 255))
        for flags in (["crush"], ["quant", "crush"]):
            r = kivo("-imgscale", self.path("c.png"), source, "1x", *flags)
            self.assertEqual(r.returncode, 0, r.stderr)
            width, height, ctype, rows = png.read_file(self.path("c.png"))
            self.assertEqual((width, height), (32, 32))
            if flags == ["crush"]:
                self.assertEqual(rows[5][7][:3], (56, 40, 40))

    def test_oversized_images_are_refused_with_one_line(self):
        huge = png.header_only(self.path("huge.png"), 30000, 30000)
        sparse = self.path("sparse.png")
        with open(sparse, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.truncate(2 << 30)
        for source in (huge, sparse):
            for args in (["-imgscale", self.path("o.png"), source, "1x"], ["-spritesheet", self.path("o.png"), source],
                         ["-poster", self.path("o.png"), source, "#FFFFFF"]):
                r = kivo(*args)
                self.assertEqual(r.returncode, 1, args)
                self.assertOneLine(r, source)
                self.assertFalse(os.path.exists(self.path("o.png")))


class SpriteSheets(Base):
    def test_ten_images_300_wide_make_6_columns_and_2_rows(self):
        images = [png.write(self.path("s%d.png" % i), 300, 3, solid((i * 20, 0, 0, 255))) for i in range(10)]
        r = kivo("-spritesheet", self.path("sheet.png"), *images)
        self.assertEqual(r.returncode, 0, r.stderr)
        width, height, _, rows = png.read_file(self.path("sheet.png"))
        self.assertEqual((width, height), (1800, 6))
        self.assertEqual(rows[4][300 * 1 + 5][:3], (7 * 20, 0, 0))  # image 7: column 1, row 1
        self.assertEqual(rows[4][300 * 5][:3], (0, 0, 0))  # the empty cell after the last image

    def test_a_cell_wider_than_the_sheet_and_a_missing_image(self):
        wide = png.write(self.path("wide.png"), 2049, 1, solid((1, 1, 1, 255)))
        r = kivo("-spritesheet", self.path("sheet.png"), wide)
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, "2049")
        r = kivo("-spritesheet", self.path("sheet.png"), self.path("nothing.png"))
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, "Couldn't load " + self.path("nothing.png"))
        self.assertFalse(os.path.exists(self.path("sheet.png")))


class Posters(Base):
    def test_poster_of_a_portrait_screenshot(self):
        shot = png.write(self.path("shot.png"), 750, 1334, solid((10, 200, 30, 255)))
        r = kivo("-poster", self.path("poster.png"), shot, "#FF0000")
        self.assertEqual(r.returncode, 0, r.stderr)
        width, height, _, rows = png.read_file(self.path("poster.png"))
        self.assertEqual((width, height), (500, 500))
        self.assertEqual(rows[74][64][:3], (10, 200, 30))
        # The shot runs past the poster's bottom edge.
        self.assertEqual(rows[499][64 + 371][:3], (10, 200, 30))
        for x, y in ((63, 74), (64, 73), (64 + 372, 74), (64 + 372, 499), (0, 0), (499, 0)):
            self.assertEqual(rows[y][x][:3], (255, 0, 0), (x, y))

    def test_landscape_screenshot_and_bad_colour(self):
        landscape = png.write(self.path("land.png"), 1334, 750, solid((0, 0, 0, 255)))
        r = kivo("-poster", self.path("p.png"), landscape, "#FFFFFF")
        self.assertEqual((r.returncode, r.stderr.decode()), (1, "'%s' is not an iPhone 6 screenshot\n" % landscape))
        shot = png.write(self.path("shot.png"), 750, 1334, solid((0, 0, 0, 255)))
        r = kivo("-poster", self.path("p.png"), shot, "notacolour")
        self.assertEqual((r.returncode, r.stderr.decode()), (1, "Invalid color: 'notacolour'\n"))
        self.assertFalse(os.path.exists(self.path("p.png")))


class IconsAndCursors(Base):
    def test_icon_and_cursor_files_read_back(self):
        a = png.write(self.path("16.png"), 16, 16, solid((255, 0, 0, 255)))
        b = png.write(self.path("32.png"), 32, 32, solid((0, 0, 255, 128)))
        for option, kind in (("-makeico", 1), ("-makecur", 2)):
            out = self.path("out" + option)
            r = kivo(option, out, a, b)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, "rb") as f:
                got_kind, entries = png.icon_entries(f.read())
            self.assertEqual(got_kind, kind)
            self.assertEqual(sorted((w, h) for w, h, *_ in entries), [(16, 16), (32, 32)])
            for w, h, fx, fy, data in entries:
                self.assertEqual(png.read(data)[:2], (w, h))
                if kind == 2:
                    self.assertEqual((fx, fy), (0, 0))

    def test_unreadable_images_fail(self):
        a = png.write(self.path("16.png"), 16, 16, solid((255, 0, 0, 255)))
        missing = self.path("missing.png")
        r = kivo("-makeico", self.path("only.ico"), missing, self.path("also-missing.png"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines()[-1], "Error making ico file")
        self.assertEqual(len(r.stderr.decode().splitlines()), 3)
        self.assertFalse(os.path.exists(self.path("only.ico")))
        # Some images missing: the file holds the others, and the status says a part failed.
        r = kivo("-makecur", self.path("part.cur"), a, missing)
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, "Couldn't open '%s'" % missing)
        with open(self.path("part.cur"), "rb") as f:
            self.assertEqual(len(png.icon_entries(f.read())[1]), 1)

    def test_cursor_from_a_pdf(self):
        out = self.path("arrow.cur")
        r = kivo("-makepdfcur", out, os.path.join(FIXTURES, "arrow.pdf"), "0.25", "0.5")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            kind, entries = png.icon_entries(f.read())
        self.assertEqual(kind, 2)
        self.assertEqual(sorted((w, fx, fy) for w, h, fx, fy, _ in entries),
                         [(32, 8, 16), (48, 12, 24), (64, 16, 32), (128, 32, 64)])
        for w, h, fx, fy, data in entries:
            width, height, _, rows = png.read(data)
            self.assertEqual((width, height), (w, w))
            s = w / 100.0  # the page is 100 points square
            self.assertEqual(rows[1][1][3], 0, w)  # outside the drawing: transparent
            self.assertEqual(rows[int(55 * s)][int(20 * s)], (0, 0, 0, 255), w)  # inside the black triangle
            self.assertEqual(rows[int(80 * s)][int(80 * s)], (255, 0, 0, 255), w)  # inside the red square
        for args in (["-makepdfcur", out, self.path("none.pdf"), "0", "0"],
                     ["-makepdfcur", out, png.write(self.path("x.png"), 2, 2, solid((0, 0, 0, 255))), "0", "0"],
                     ["-makepdfcur", out, os.path.join(FIXTURES, "arrow.pdf"), "half", "0"]):
            r = kivo(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(len(r.stderr.decode().splitlines()), 1, r.stderr)


class Vibrancy(Base):
    def shot(self, name, colour):
        return png.write(self.path("shots", name), 12, 2436, solid(colour))

    def test_series_and_a_first_screen_that_is_not_black(self):
        os.makedirs(self.path("shots"))
        self.shot("1.png", (0, 0, 0, 255))
        self.shot("2.png", (100, 110, 120, 255))
        self.shot("3.png", (2, 3, 1, 255))
        self.shot("4.png", (50, 60, 70, 255))
        work = self.path("work")
        os.makedirs(work)
        r = kivo("-vibrancy", self.path("shots"), "phone", cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "Reset: %s default\nReset: %s secondarylabel\n" % (
            self.path("shots", "1.png"), self.path("shots", "3.png")))
        with open(os.path.join(work, "phone.data")) as f:
            self.assertEqual(f.read(), "0 0 0 -> 0 0 0\n100 110 120 -> 100 110 120\n")
        with open(os.path.join(work, "vibrancy.phone.secondarylabel.data")) as f:
            self.assertEqual(f.read(), "2 3 1 -> 2 3 1\n50 60 70 -> 50 60 70\n")
        os.remove(self.path("shots", "1.png"))
        r = kivo("-vibrancy", self.path("shots"), "phone", cwd=work)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "Non-black initiating screen: %s\n" % self.path("shots", "2.png")))


class Bundles(Base):
    """The bundle tools of a copy of the program installed in a folder of its
    own: <prefix>/bin/kivo, the bundle in <prefix>/share/kivo, the desktop
    files in <prefix>/share/applications."""

    def setUp(self):
        super().setUp()
        os.makedirs(self.path("bin"))
        shutil.copy(KIVO, self.path("bin", "kivo"))
        self.source = self.path("src")
        shutil.copytree(os.path.join(FIXTURES, "source_tree"), self.source)
        os.makedirs(os.path.join(self.source, "app"))
        app = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        for name in ("kivo.desktop.in", "kivo-simulator-agent.desktop.in"):
            shutil.copy(os.path.join(app, name), os.path.join(self.source, "app"))
        viewer = (kp.record("main.kivo", [(0, b"Item {}")]) + kp.record("tools_dev.kivo", [(0, b"dev")]) +
                  kp.record("images/panel_dev.png", [(0, b"dev")]) + kp.record("notes_dev", [(0, b"kept")]))
        self.write("src/startup/kivoviewer.kfs", viewer)

    def run_kivo(self, *args, source=True):
        env = dict(os.environ)
        env.pop("KIVO_SOURCE_ROOT", None)
        if source:
            env["KIVO_SOURCE_ROOT"] = self.source
        return subprocess.run([self.path("bin", "kivo"), *args], capture_output=True, env=env)

    def bundle(self):
        with open(self.path("share", "kivo", "kivo.fs"), "rb") as f:
            return kp.read(f.read())

    def desktop(self):
        with open(self.path("share", "applications", "kivo.desktop")) as f:
            return f.read()

    def test_build_stamp_and_refresh(self):
        r = self.run_kivo("-buildbundle", "next")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "Excluding: /lab/images/button_win@2x.png", "Excluding: /docimages/pic_win.png"])
        records = self.bundle()
        names = [r["name"] for r in records]
        files = {r["name"]: dict(r["streams"]).get(0) for r in records}
        version = files["version"].decode()
        self.assertRegex(version, r"^[0-9.]+-[0-9]+-g[0-9a-f]{9}-next$")
        self.assertEqual(files["linkVersion"], b"42.7")
        for kept in ("/lab/IDE.x86.obj", "/lab/images/winner.png", "/lab/images/notes.txt",
                     "/docexamples/Hello.kivo", "/docprojects/demo/App.kivo", "/modules/Extra/Extra.kivo"):
            self.assertIn(kept, names)
        # HelpData needs the help engine: the environment does not load it.
        for dropped in ("/lab/App.kivo", "/lab/HelpData.x86.obj", "/lab/images/button_win@2x.png",
                        "/docimages/pic_win.png"):
            self.assertNotIn(dropped, names)
        with open(self.path("share", "kivo", "kivoviewer.kfs"), "rb") as f:
            self.assertEqual([r["name"] for r in kp.read(f.read())], ["main.kivo", "notes_dev"])
        desktop = self.desktop()
        self.assertIn("X-Kivo-Version=%s\n" % version, desktop)
        self.assertIn("Copyright %d" % __import__("time").localtime().tm_year, desktop)
        with open(self.path("share", "applications", "kivo-simulator-agent.desktop")) as f:
            self.assertIn("X-Kivo-Version=%s\n" % version, f.read())
        # The program reads its version from the bundle beside it.
        self.assertEqual(self.run_kivo("-version").stdout.decode(), version + "\n")

        release = version[:-5]
        r = self.run_kivo("-stampbundle", self.path("share", "kivo", "kivo.fs"))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        files = {r["name"]: dict(r["streams"]).get(0) for r in self.bundle()}
        self.assertEqual(files["version"].decode(), release)
        self.assertIn("X-Kivo-Version=%s\n" % release, self.desktop())
        self.assertEqual(self.run_kivo("-version").stdout.decode(), release + "\n")
        digest = md5(self.path("share", "kivo", "kivo.fs"))
        r = self.run_kivo("-stampbundle", self.path("share", "kivo", "kivo.fs"))
        self.assertEqual((r.returncode, r.stderr.decode()), (1, "Not beta version '%s'\n" % release))
        self.assertEqual(md5(self.path("share", "kivo", "kivo.fs")), digest)

        # "obj" refreshes the module objects only: the changed one is the one read.
        with open(os.path.join(self.source, "ide/ui/App.kivo"), "w") as f:
            f.write("Item {\n    width: 20\n}\n")
        before = {r["name"]: r["streams"] for r in self.bundle()}
        r = self.run_kivo("-buildbundle", "obj")
        self.assertEqual(r.returncode, 0, r.stderr)
        after = self.bundle()
        self.assertEqual([r["name"] for r in after].count("/lab/IDE.x86.obj"), 1)
        after = {r["name"]: r["streams"] for r in after}
        self.assertNotEqual(after["/lab/IDE.x86.obj"], before["/lab/IDE.x86.obj"])
        self.assertEqual(after["version"], before["version"])

    def test_failures(self):
        env_root = self.source
        self.source = self.path("no-such-tree")
        r = self.run_kivo("-buildbundle")
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, "no-such-tree", "KIVO_SOURCE_ROOT")
        self.source = env_root
        r = self.run_kivo("-buildbundle", "obj")
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, "Failed to read existing " + self.path("share", "kivo", "kivo.fs"))
        os.remove(os.path.join(self.source, "startup/kivoviewer.kfs"))
        r = self.run_kivo("-buildbundle")
        self.assertEqual((r.returncode, r.stderr.decode()), (1, "Failed to open kivoviewer.kfs\n"))
        self.assertTrue(os.path.exists(self.path("share", "kivo", "kivo.fs")))  # the bundle stays
        self.assertFalse(os.path.exists(self.path("share", "applications", "kivo.desktop")))
        os.remove(os.path.join(self.source, "ide/ui/App.kivo"))
        r = self.run_kivo("-buildbundle")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines()[-1], "Unable to load IDE Module")
        for content, message in ((b"", "No content in '%s'"), (kp.record("a", [(0, b"x")]), "Version not found in '%s'")):
            path = self.write("b.fs", content)
            r = self.run_kivo("-stampbundle", path)
            self.assertEqual((r.returncode, r.stderr.decode()), (1, message % path + "\n"))


class OpenGLReport(unittest.TestCase):
    def test_report_and_no_context(self):
        r = kivo("-openglversion")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual([line.split(":")[0] for line in lines],
                         ["Vendor", "Renderer", "Version", "Shading Language Version", "Extensions"])
        self.assertTrue(lines[1].startswith("Renderer: llvmpipe"), lines[1])
        env = dict(os.environ, __EGL_VENDOR_LIBRARY_FILENAMES="/nonexistent/egl_vendor.json")
        r = subprocess.run([KIVO, "-openglversion"], capture_output=True, env=env)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertEqual(len(r.stderr.decode().splitlines()), 1, r.stderr)


class PackWriters(Base):
    def project(self):
        self.write("project/App.kivo", b"Item { }\n")
        self.write("project/data/list.json", b"[1, 2]")
        return self.path("project")

    def pack_of(self, path):
        with open(path, "rb") as f:
            return kp.read(f.read())

    def test_pack_prefixes_and_the_web_form(self):
        project = self.project()
        r = kivo("-pack", self.path("plain.kfs"), project)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), 'Packaging "%s"...\nSaving "%s"\n' % (project, self.path("plain.kfs")))
        plain = self.pack_of(self.path("plain.kfs"))
        names = [rec["name"] for rec in plain]
        self.assertIn("App.kivo", names)
        self.assertIn("data/list.json", names)
        self.assertEqual(names[-1], "__kivo_exportHash")
        for prefix in ("a", "a/"):
            out = self.path("prefixed-%d.kfs" % len(prefix))
            r = kivo("-pack", out, project, prefix)
            self.assertEqual(r.returncode, 0, r.stderr)
            prefixed = self.pack_of(out)
            self.assertEqual([rec["name"] for rec in prefixed], ["a/" + n for n in names])
            self.assertEqual([rec["streams"] for rec in prefixed], [rec["streams"] for rec in plain])
        r = kivo("-webpack", self.path("web.js"), project)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("web.js"), "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b'kivo_wasm_pack("') and text.endswith(b'")'), text[:40])
        import base64
        web = kp.read(base64.b64decode(text[len(b'kivo_wasm_pack("'):-2], validate=True))
        self.assertEqual([(rec["name"], rec["streams"]) for rec in web], [(rec["name"], rec["streams"]) for rec in plain])
        r = kivo("-fullpack", self.path("full.kfs"), project)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("App.kivo", [rec["name"] for rec in self.pack_of(self.path("full.kfs"))])

    def test_unwritable_output_and_missing_project(self):
        project = self.project()
        out = self.path("ro")
        os.mkdir(out)
        os.chmod(out, 0o555)
        r = kivo("-pack", os.path.join(out, "out.kfs"), project, user=65534 if os.getuid() == 0 else None)
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, os.path.join(out, "out.kfs") + ": cannot write: Permission denied")
        r = kivo("-pack", self.path("x.kfs"), self.path("no-such-project"))
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, "no-such-project")
        self.assertFalse(os.path.exists(self.path("x.kfs")))


class PackExport(Base):
    def project(self, name="cards"):
        project = self.path(name)
        shutil.copytree(os.path.join(FIXTURES, "..", "build", name), project)
        os.makedirs(os.path.join(project, "images"))
        png.write(os.path.join(project, "images", "dot.png"), 2, 2, lambda x, y: (255, 0, 0, 255))
        self.write(name + "/data/list.json", b"[1, 2]")
        return project

    def export(self, *words):
        out = self.path("out-%d.kfs" % len(os.listdir(self.dir)))
        r = kivo("-exportpack", out, *words)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            image = f.read()
        records = kp.read(image)
        last = records[-1]
        self.assertEqual([rec["name"] for rec in records].count("__kivo_exportHash"), 1)
        self.assertEqual(last["name"], "__kivo_exportHash")
        # The hash covers every byte before its record.
        self.assertEqual(dict(last["streams"])[0], hashlib.md5(image[:last["offset"]]).hexdigest().encode())
        return r, out, records

    def test_rules_filter_and_rehash(self):
        project = self.project()
        r, out, whole = self.export(project)
        self.assertEqual(r.stdout.decode(), 'Packaging "%s"...\nSaving "%s"\n' % (project, out))
        names = [rec["name"] for rec in whole]
        for name in ("App.kivo", "Card.kivo", "project.kivometa", "images/dot.png", "data/list.json"):
            self.assertIn(name, names)
        # The main file named instead of the folder exports the same records.
        _, _, by_main = self.export(os.path.join(project, "App.kivo"))
        self.assertEqual([rec["name"] for rec in by_main], names)
        # Everything out, then the PNG files back in: sources and side files
        # stay whatever the rules say.
        _, _, png_only = self.export("-exclude", ".", "-include", r"\.png$", project)
        kept = [rec for rec in whole[:-1]
                if rec["name"].endswith((".kivo", ".kivometa", ".png"))]
        self.assertEqual([(rec["name"], rec["streams"]) for rec in png_only[:-1]],
                         [(rec["name"], rec["streams"]) for rec in kept])
        self.assertNotEqual(png_only[-1]["streams"], whole[-1]["streams"])
        # An exclude that matches nothing keeps every record, under a new hash
        # record over the same bytes.
        _, _, same = self.export("-exclude", "^nothing$", project)
        self.assertEqual([rec["name"] for rec in same], names)

    def test_failures(self):
        project = self.project()
        out = self.path("ro")
        os.mkdir(out)
        os.chmod(out, 0o555)
        r = kivo("-exportpack", os.path.join(out, "out.kfs"), project, user=65534 if os.getuid() == 0 else None)
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, os.path.join(out, "out.kfs") + ": cannot write: Permission denied")
        for missing, message in ((self.path("none"), "Path does not exist"),
                                 (self.path("none.kivo"), "File does not exist")):
            r = kivo("-exportpack", self.path("x.kfs"), missing)
            self.assertEqual(r.returncode, 1)
            self.assertOneLine(r, missing + ": " + message)
        self.assertFalse(os.path.exists(self.path("x.kfs")))
        r = kivo("-exportpack", self.path("x.kfs"), "-exclude", "(", project)
        self.assertEqual(r.returncode, 1)
        self.assertOneLine(r, "kivo: -exportpack: (")
        # A word that is no rule gives the full usage; an even count the short.
        r = kivo("-exportpack", self.path("x.kfs"), "-only", "x", project)
        self.assertEqual(r.returncode, 255)
        self.assertIn("-imgscale", r.stderr.decode())
        r = kivo("-exportpack", self.path("x.kfs"), "-exclude", project)
        self.assertEqual(r.returncode, 255)
        self.assertNotIn("-imgscale", r.stderr.decode())
        # Compile errors are the failure, one "file:line:column" line each.
        broken = self.project("broken")
        r = kivo("-exportpack", self.path("x.kfs"), broken)
        self.assertEqual(r.returncode, 1)
        with open(os.path.join(FIXTURES, "..", "build", "broken.errors")) as f:
            expected = [broken + "/" + line for line in f.read().splitlines()]
        self.assertEqual(r.stderr.decode().splitlines(), expected)
        self.assertFalse(os.path.exists(self.path("x.kfs")))


class Help(unittest.TestCase):
    def test_readme_lists_what_help_lists(self):
        r = subprocess.run(["kivo", "-help"], executable=KIVO, capture_output=True)
        self.assertEqual(r.returncode, 0)
        listed = [line.strip() for line in r.stdout.decode().splitlines()[1:]]
        readme = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                              "README.md")
        with open(readme) as f:
            text = f.read()
        block = text[text.index("`kivo -help` lists:"):]
        block = block[block.index("```") + 3:]
        block = block[:block.index("```")]
        self.assertEqual([line.strip() for line in block.strip().splitlines()], listed)


if __name__ == "__main__":
    unittest.main()

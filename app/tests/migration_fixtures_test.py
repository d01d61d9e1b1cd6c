"""kivo -foreach over the migration fixtures: each case's before/ tree is copied,
the command runs, and the tree must equal after/ byte for byte, with the
untouched files keeping their modification times and the originals of the
written ones in the backup folder.

Environment: KIVO (the executable), FIXTURES (fixtures/migrations).
"""

import os
import shutil
import subprocess
import tempfile
import unittest

KIVO = os.environ["KIVO"]
FIXTURES = os.environ["FIXTURES"]
OLD_TIME = 1_000_000_000


def tree(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class Workspace:
    def __init__(self, case):
        self.base = tempfile.mkdtemp(prefix="kivo-mig-")
        os.chmod(self.base, 0o755)
        self.project = os.path.join(self.base, "Project")
        self.data = os.path.join(self.base, "data")
        shutil.copytree(os.path.join(FIXTURES, case, "before"), self.project)
        os.makedirs(self.data)
        for folder, _, names in os.walk(self.project):
            for name in names:
                os.utime(os.path.join(folder, name), (OLD_TIME, OLD_TIME))

    def run(self, *args, user=None):
        env = dict(os.environ, XDG_DATA_HOME=self.data, HOME=self.base)
        return subprocess.run([KIVO, "-foreach", *args], capture_output=True, env=env, user=user)

    def backups(self):
        root = os.path.join(self.data, "kivo", "migration-backups")
        return [os.path.join(root, name) for name in os.listdir(root)] if os.path.isdir(root) else []

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)


class FixtureTable(unittest.TestCase):
    def test_every_case(self):
        cases = sorted(os.listdir(FIXTURES))
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(case=case):
                space = Workspace(case)
                try:
                    result = space.run(space.project, case)
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                    before = tree(os.path.join(FIXTURES, case, "before"))
                    after = tree(os.path.join(FIXTURES, case, "after"))
                    got = tree(space.project)
                    self.assertEqual(sorted(got), sorted(after))
                    for name, data in after.items():
                        self.assertEqual(got[name], data, name)
                    changed = [n for n in after if before.get(n) != after[n]]
                    for name in after:
                        mtime = os.stat(os.path.join(space.project, name)).st_mtime
                        if name in changed:
                            self.assertNotEqual(mtime, OLD_TIME, name)
                        else:
                            self.assertEqual(mtime, OLD_TIME, name)
                    backups = space.backups()
                    if changed:
                        self.assertEqual(len(backups), 1)
                        self.assertTrue(os.path.basename(backups[0]).startswith("Project-9564-"))
                        # Files the command creates have no original.
                        self.assertEqual(tree(backups[0]), {n: before[n] for n in changed if n in before})
                    else:
                        self.assertEqual(backups, [])
                    removed = [n for n in before if n not in after]
                    if removed:
                        trash = os.path.join(space.data, "Trash")
                        trashed = sorted(os.listdir(os.path.join(trash, "files")))
                        self.assertEqual(trashed, sorted(os.path.basename(n) for n in removed))
                        for name in trashed:
                            self.assertTrue(os.path.isfile(os.path.join(trash, "info", name + ".trashinfo")))
                    # A second run finds nothing more to do.
                    again = space.run(space.project, case)
                    self.assertEqual(again.returncode, 0)
                    self.assertEqual(tree(space.project), after)
                finally:
                    space.close()


FOREACH = os.path.join(os.path.dirname(FIXTURES), "foreach")


class DeveloperCommands(unittest.TestCase):
    def run_on(self, folder, command):
        base = tempfile.mkdtemp(prefix="kivo-dev-")
        try:
            project = os.path.join(base, "Project")
            shutil.copytree(os.path.join(FOREACH, folder), project)
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(base, "data"), HOME=base)
            result = subprocess.run([KIVO, "-foreach", project, command], capture_output=True, env=env)
            self.assertEqual(tree(project), tree(os.path.join(FOREACH, folder)))
            return project, result
        finally:
            shutil.rmtree(base, ignore_errors=True)

    def test_compile_counts_and_mismatch(self):
        for command in ("compile", "compileuser"):
            with self.subTest(command=command):
                project, result = self.run_on("compile", command)
                self.assertEqual(result.returncode, 1)
                lines = result.stdout.decode().split("\n")
                self.assertEqual(lines[-3:], ["", "8 ok, 2 failed", ""])
                self.assertIn(project + "/Mismatch.kivo: Error mismatch", lines)
                self.assertIn(project + "/UsesWidget.kivo:2:5:Element contains errors", lines)
                widget = [line for line in lines if line.startswith(project + "/Widget.kivo:")]
                self.assertEqual(widget, [project + "/Widget.kivo:3:5:Unknown property; did you mean 'clip'?"])

    def test_json_model_test_set(self):
        base = tempfile.mkdtemp(prefix="kivo-json-")
        try:
            project = os.path.join(base, "Project")
            shutil.copytree(os.path.join(FOREACH, "jsonmodel"), project)
            misc = os.path.join(base, "root", "fixtures", "json_model", "misc")
            os.makedirs(misc)
            # A known text is not written again; used names are skipped.
            with open(os.path.join(misc, "misc1.txt"), "w") as f:
                f.write('// an older case\n{"a": 1}\n\nDatum1 data\n')
            with open(os.path.join(misc, "misc2.txt"), "w") as f:
                f.write("// another\n[]\n")
            env = dict(os.environ, KIVO_SOURCE_ROOT=os.path.join(base, "root"), XDG_DATA_HOME=base, HOME=base)
            command = [KIVO, "-foreach", project, "updatejsonmodeltestset"]
            result = subprocess.run(command, capture_output=True, env=env)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(result.stdout, b"")
            self.assertEqual(sorted(os.listdir(misc)), ["misc1.txt", "misc2.txt", "misc3.txt", "misc4.txt"])
            with open(os.path.join(misc, "misc3.txt")) as f:
                lines = f.read().split("\n")
            self.assertEqual(lines[0], "// " + project + "/App.kivo")
            self.assertTrue(lines[1].startswith('{"name": "Ann"'))
            self.assertEqual(lines[2], "")
            self.assertIn("    Datum3[] tags: tags", lines)
            self.assertIn("    Float weight: weight", lines)
            with open(os.path.join(misc, "misc4.txt")) as f:
                self.assertEqual(f.read(), "// " + project + "/pages/Page.kivo\n[1, 2.5]\n\nDatum1[] data\nDatum1 {\n}\n")
            # A second run finds every text known.
            subprocess.run(command, capture_output=True, env=env, check=True)
            self.assertEqual(len(os.listdir(misc)), 4)
        finally:
            shutil.rmtree(base, ignore_errors=True)

    def test_findargb_prints_eight_digit_literals(self):
        project, result = self.run_on("findargb", "findargb")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(
            result.stdout.decode(),
            f"{project}/App.kivo:3:12: #80FF0000\n{project}/App.kivo:6:27: #7fab00cd\n",
        )


class CommandLine(unittest.TestCase):
    def test_words_and_names(self):
        space = Workspace("remapscrollarea")
        try:
            wrong = space.run(space.project)
            self.assertEqual(wrong.returncode, 255)
            self.assertIn(b"-foreach <project folder> <command>", wrong.stdout + wrong.stderr)
            unknown = space.run(space.project, "RemapScrollArea")
            self.assertEqual(unknown.returncode, 1)
            self.assertEqual(unknown.stdout, b"Unknown test\n")
            self.assertEqual(tree(space.project), tree(os.path.join(FIXTURES, "remapscrollarea", "before")))
        finally:
            space.close()

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run as another user")
    def test_read_only_project_reports_each_file(self):
        space = Workspace("remapscrollarea")
        try:
            for folder, dirs, names in os.walk(space.project):
                os.chmod(folder, 0o755)
                for name in names:
                    os.chmod(os.path.join(folder, name), 0o644)
            os.chmod(space.data, 0o777)
            result = space.run(space.project, "remapscrollarea", user=65534)
            self.assertEqual(result.returncode, 1)
            lines = result.stderr.decode().splitlines()
            self.assertIn("pages/Home.kivo: cannot write: Permission denied", lines)
            self.assertIn("App.kivo: cannot write: Permission denied", lines)
            self.assertEqual(tree(space.project), tree(os.path.join(FIXTURES, "remapscrollarea", "before")))
            self.assertEqual(len(space.backups()), 1)
        finally:
            space.close()

    def test_links_outside_and_loops(self):
        space = Workspace("remapscrollarea")
        outside = tempfile.mkdtemp(prefix="kivo-other-")
        try:
            with open(os.path.join(outside, "Other.kivo"), "w") as f:
                f.write("ScrollArea { }\n")
            os.symlink(outside, os.path.join(space.project, "elsewhere"))
            os.symlink(os.path.join(outside, "Other.kivo"), os.path.join(space.project, "Linked.kivo"))
            os.symlink(space.project, os.path.join(space.project, "pages", "loop"))
            result = space.run(space.project, "remapscrollarea")
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            with open(os.path.join(outside, "Other.kivo")) as f:
                self.assertEqual(f.read(), "ScrollArea { }\n")
            lines = result.stderr.decode().splitlines()
            self.assertIn("elsewhere: outside the project, left out", lines)
            self.assertIn("Linked.kivo: outside the project, left out", lines)
            self.assertIn("pages/loop: already on the walk, not entered again", lines)
        finally:
            space.close()
            shutil.rmtree(outside, ignore_errors=True)

    def test_large_file_is_a_failure(self):
        space = Workspace("remapscrollarea")
        try:
            with open(os.path.join(space.project, "big.kivo"), "wb") as f:
                f.truncate(2 * 1024 * 1024 * 1024)
            result = space.run(space.project, "remapscrollarea")
            self.assertEqual(result.returncode, 1)
            self.assertIn("big.kivo: too large to migrate", result.stderr.decode().splitlines())
            # The other files are still migrated.
            with open(os.path.join(space.project, "pages", "Home.kivo")) as f:
                self.assertEqual(f.read(), "ScrollView {\n    ScrollView { }\n}\n")
        finally:
            space.close()


if __name__ == "__main__":
    unittest.main()

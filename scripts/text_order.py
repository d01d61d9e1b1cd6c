#!/usr/bin/env python3
"""Writes the order in which the kivo executable's functions are laid out.

    text_order.py <kivo> <main file> <edited file> <text> <replacement> [<out>]

Runs three `kivo -compile` processes of the project under callgrind, each over
the cache the one before left: a cold compile, then an edit (the first
<text> in <edited file> replaced by <replacement>), then the same project
unchanged. The functions of the executable that each ran are written one a
line, the edit's first, then those only the unchanged project's run added,
then the cold compile's, each group sorted by link name (<out>,
app/kivo_text_order.txt by default). The edited file is restored.

The link places these functions at the start of the text in this order
(app/CMakeLists.txt), so that a short process touches a few megabytes of
contiguous code instead of pages spread over the whole text. For the
generated benchmark project:

    scripts/text_order.py build/release/kivo p500/Main.kivo p500/C250.kivo \\
        $' + 1\\n        }\\n        return total' $' + 2\\n        }\\n        return total'
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAME_LINE = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")


def executed_functions(profile, executable):
    """The functions of executable with a cost in a callgrind profile."""
    objects, functions, names = {}, {}, []
    current_object = callee_object = None
    seen = set()
    with open(profile, errors="replace") as lines:
        for line in lines:
            match = NAME_LINE.match(line.rstrip("\n"))
            if not match:
                continue
            kind, number, name = match.groups()
            if kind in ("ob", "cob"):
                if name:
                    objects[number] = name
                if kind == "ob":
                    current_object = callee_object = objects.get(number)
                else:
                    callee_object = objects.get(number)
                continue
            if name:
                functions[number] = (name, current_object if kind == "fn" else callee_object)
            if kind == "cfn":
                callee_object = current_object
                continue
            name, owner = functions.get(number, (None, None))
            if not name or owner != executable:
                continue
            # A recursion's marks name the same function.
            name = re.sub(r"'\d+$", "", name)
            if name not in seen and not name.startswith("0x") and " " not in name:
                seen.add(name)
                names.append(name)
    return names


def profile(kivo, main_file, cache, out):
    environment = dict(os.environ, XDG_CACHE_HOME=cache)
    command = ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out, kivo,
               "-compile", main_file]
    result = subprocess.run(command, env=environment, capture_output=True, text=True)
    if result.returncode != 0 or result.stdout != "Compile OK\n":
        sys.exit("text_order.py: the compile failed:\n" + result.stdout + result.stderr)


def main():
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    kivo, main_file, edited, text, replacement = sys.argv[1:6]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[6] if len(sys.argv) == 7 else os.path.join(root, "app", "kivo_text_order.txt")
    kivo = os.path.realpath(kivo)
    with open(edited) as source:
        original = source.read()
    if text not in original:
        sys.exit("text_order.py: the text to replace is not in " + edited)
    work = tempfile.mkdtemp(prefix="text-order-")
    try:
        cache = os.path.join(work, "cache")
        os.makedirs(cache)
        runs = {}
        for run in ("cold", "edit", "unchanged"):
            if run == "edit":
                with open(edited, "w") as target:
                    target.write(original.replace(text, replacement, 1))
            runs[run] = os.path.join(work, run + ".out")
            profile(kivo, main_file, cache, runs[run])
    finally:
        with open(edited, "w") as target:
            target.write(original)
    # Each run's own functions sorted by link name: a class's or a
    # namespace's functions lie together, and the list written again
    # changes only where the code did.
    names, seen = [], set()
    for run in ("edit", "unchanged", "cold"):
        added = sorted(set(executed_functions(runs[run], kivo)) - seen)
        seen.update(added)
        names.extend(added)
    shutil.rmtree(work, ignore_errors=True)
    with open(out, "w") as target:
        target.write("".join(name + "\n" for name in names))
    print(f"{out}: {len(names)} functions")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A model of the text transform between a source and a display document.

Usage: transform_model.py RUN...

Each RUN file holds one random run, written by the transform's tests: a
"seed N" line, then one line per step and, after each step, one line of
results ("=" and tab-separated fields). The model replays the steps on its
own source, display, folds and insertions, and compares after every step the
display text, both position mappings at every position, which source
positions lie folded, every transform's state and the batches each document
heard. The first difference of a run is printed with its seed and step; the
exit status is 1 when any run differs. Runs are checked in parallel.

Step lines (texts escaped: \\\\ \\n \\t \\s, the empty text as \\e):
    fold ID START LENGTH ok|refused    a new fold (collapsed) in the one group
    ins ID POSITION                    a new insertion
    text ID TEXT                       an insertion's text set
    toggle ID                          a fold enabled or disabled
    delete ID                          a fold or an insertion deleted by its owner
    src FROM REMOVED TEXT              the source edited
    dsp FROM REMOVED TEXT              the display edited
    begin src|dsp, end src|dsp         an edit block opened or closed
    removegroup                        the group's transforms all deleted

The display keeps the source's text but shows every enabled fold as one
ellipsis and every insertion's own text before the source character at its
place. The transforms are kept in one list, by position; folds nest or are
disjoint, and a fold crossing another is refused. Mappings walk that list.

Where the plain rules leave the documents out of step, the model takes the
sound course, each marked "Sound:" below.
"""
import multiprocessing
import sys

ELLIPSIS = "\u2026"


class Fold:
    __slots__ = ("id", "folded", "enabled", "first", "last")
    is_fold = True

    def __init__(self, ident, first, last):
        self.id, self.folded, self.enabled, self.first, self.last = ident, False, False, first, last

    def position(self):
        return self.first

    def empty(self):
        return self.last < self.first

    def length(self):
        return 0 if self.empty() else self.last - self.first + 1


class Insertion:
    __slots__ = ("id", "folded", "pos", "length", "stored")
    is_fold = False

    def __init__(self, ident, pos):
        self.id, self.folded, self.pos, self.length, self.stored = ident, False, pos, 0, ""

    def position(self):
        return self.pos


def contains(a, b):
    """Range (first, last) a holds all of b; both not empty."""
    return a[1] >= a[0] and b[1] >= b[0] and a[0] <= b[0] and b[1] <= a[1]


def intersects(a, b):
    return a[1] >= a[0] and b[1] >= b[0] and b[0] <= a[1] and b[1] >= a[0]


def overlap(start, count, first, last):
    """How many of the positions [start, start + count) lie in (first, last)."""
    if count <= 0 or last < first:
        return 0
    return max(0, min(start + count - 1, last) - max(start, first) + 1)


def span(t):
    return (t.first, t.last)


class Model:
    def __init__(self, text):
        self.source = text
        self.display = text
        self.transforms = []
        self.detached = []
        self.ids = {}
        # The batch starts each document should have heard since the last
        # step, when a block is being checked.
        self.expected_batches = None
        self.in_block = False

    # Mappings: walks over the list.

    def to_display(self, p):
        offset = 0
        for t in self.transforms:
            if t.folded:
                continue
            if t.is_fold:
                if not t.enabled or t.last < t.first:
                    continue
                if t.first <= p <= t.last:
                    return t.first + offset
                if t.last < p:
                    offset += t.first - t.last
            else:
                if t.pos >= p:
                    break
                offset += t.length
        return p + offset

    def to_source(self, d):
        x = d
        for t in self.transforms:
            if t.folded:
                continue
            if t.is_fold:
                if not t.enabled or t.last < t.first:
                    continue
                if x <= t.first:
                    return x
                x += t.last - t.first
            else:
                if x < t.pos:
                    return x
                if x < t.pos + t.length:
                    return t.pos
                x -= t.length
        return x

    def is_folded(self, p):
        for t in self.transforms:
            if not t.is_fold or not t.enabled or t.last < t.first:
                continue
            if t.first <= p <= t.last:
                return True
            if t.first > p:
                return False
        return False

    def insertion_start(self, ins):
        """Where its text begins: after the texts of the insertions at its
        place that come before it."""
        d = self.to_display(ins.pos)
        for t in self.transforms:
            if t is ins:
                break
            if not t.is_fold and not t.folded and t.pos == ins.pos:
                d += t.length
        return d

    def fold_start(self, fold):
        """Sound: where a fold's text (or ellipsis) begins in the display.
        Mapping its first position lands on the texts of insertions there
        that come before it in the list, which show before the fold."""
        d = self.to_display(fold.first)
        for t in self.transforms:
            if t is fold:
                break
            if not t.is_fold and not t.folded and t.pos == fold.first:
                d += t.length
        return d

    def insertion_text(self, ins):
        if ins.pos == -1:
            return ""
        if ins.folded:
            return ins.stored
        d = self.insertion_start(ins)
        return self.display[d:d + ins.length]

    def replace_display(self, start, end, text):
        self.display = self.display[:start] + text + self.display[end:]

    # Transforms.

    def add_insertion(self, ident, pos):
        ins = Insertion(ident, pos)
        ins.folded = self.is_folded(pos)
        # After every transform at or before its place (an empty fold has none).
        at = len(self.transforms)
        for i, t in enumerate(self.transforms):
            if t.is_fold and t.empty():
                continue
            if t.position() > pos:
                at = i
                break
        self.transforms.insert(at, ins)
        self.ids[ident] = ins

    def add_fold(self, ident, start, length):
        rng = (start, start + length - 1) if length > 0 else (0, -1)
        if length > 0:
            for t in self.transforms:
                if t.is_fold and intersects(span(t), rng) and not contains(span(t), rng) \
                        and not contains(rng, span(t)):
                    return False
        # Sound: a fold goes after every fold that holds it (and is folded
        # when one of them is enabled). Placed only by the rules, a fold could
        # land before an enabled fold holding it (when an insertion shown
        # before that fold stood at its start) and stay unfolded inside it.
        begin, folded = 0, False
        for i, t in enumerate(self.transforms):
            if t.is_fold and contains(span(t), rng):
                begin = i + 1
                folded = folded or t.enabled
        at = len(self.transforms)
        for i in range(begin, len(self.transforms)):
            t = self.transforms[i]
            if t.is_fold:
                if length > 0 and not t.empty() and (t.first > rng[1] or contains(rng, span(t))):
                    at = i
                    break
            elif t.pos >= start:
                at = i
                break
        fold = Fold(ident, rng[0], rng[1])
        fold.folded = folded
        self.transforms.insert(at, fold)
        self.ids[ident] = fold
        self.set_enabled(fold, True)
        return True

    def set_enabled(self, fold, enabled):
        if fold.enabled == enabled:
            return
        if fold.empty() or fold.folded:
            fold.enabled = enabled
            return
        i = self.transforms.index(fold)
        later = self.transforms[i + 1:]
        first, last = fold.first, fold.last
        if enabled:
            ds = self.fold_start(fold)
            de = self.to_display(last + 1)
            for t in later:
                if not t.is_fold and not t.folded and first <= t.pos <= last:
                    t.stored = self.insertion_text(t)
            for t in later:
                if t.is_fold:
                    if contains((first, last), span(t)):
                        t.folded = True
                elif first <= t.pos <= last:
                    t.folded = True
                    t.length = 0
            fold.enabled = True
            self.replace_display(ds, de, ELLIPSIS)
            return
        ds = self.fold_start(fold)
        text = self.source[first:last + 1]
        k, inner = 0, None
        for t in later:
            if t.is_fold:
                if inner is not None and contains(span(inner), span(t)):
                    continue
                if not contains((first, last), span(t)):
                    continue
                t.folded = False
                if t.enabled:
                    at = t.first - first + k
                    text = text[:at] + ELLIPSIS + text[at + t.length():]
                    k += 1 - t.length()
                    inner = t
            else:
                if inner is not None and inner.first <= t.pos <= inner.last:
                    continue
                if not first <= t.pos <= last:
                    continue
                t.folded = False
                t.length = len(t.stored)
                at = t.pos - first + k
                text = text[:at] + t.stored + text[at:]
                t.stored = ""
                k += t.length
        fold.enabled = False
        self.replace_display(ds, ds + 1, text)

    def set_text(self, ins, text):
        if ins.pos == -1:
            return
        if ins.folded:
            ins.stored = text
            return
        d = self.insertion_start(ins)
        self.replace_display(d, d + ins.length, text)
        ins.length = len(text)

    def unlink(self, t):
        for lst in (self.transforms, self.detached):
            if t in lst:
                lst.remove(t)
                return

    def delete(self, t):
        if t.is_fold:
            self.set_enabled(t, False)
        else:
            self.set_text(t, "")
        self.unlink(t)
        del self.ids[t.id]

    def remove_group(self):
        for t in list(self.transforms) + list(self.detached):
            self.delete(t)

    def detach(self, t):
        if t.is_fold:
            t.first, t.last = 0, -1
        else:
            t.pos, t.length, t.stored = -1, 0, ""
        self.transforms.remove(t)
        self.detached.append(t)

    def resort(self):
        # The list stays in order of position: an edit at a fold's first
        # position moves the fold past an insertion that stays. Ties keep
        # their order.
        self.transforms.sort(key=lambda t: t.position())

    # Edits.

    def source_edit(self, p, r, added):
        a = len(added)
        self.source = self.source[:p] + added + self.source[p + r:]
        dA, dB = self.to_display(p), self.to_display(p + r)
        # Insertions whose place is removed go with their texts, each from
        # where it stood before the change.
        gone = [t for t in self.transforms if not t.is_fold and r > 0 and p < t.pos <= p + r]
        starts = [(t, self.insertion_start(t)) for t in gone]
        for t, start in reversed(starts):
            if not t.folded and t.length > 0:
                self.replace_display(start, start + t.length, "")
                if t.pos <= p + r - 1:
                    dB -= t.length
        for t in gone:
            self.detach(t)
        removed = (p, p + r - 1)
        for t in list(self.transforms):
            if not t.is_fold:
                q = t.pos
                if r > 0 and q > p + r:
                    t.pos -= r
                elif q == p:
                    dA += t.length
                    if r == 0:
                        dB = dA
                continue
            if r == 0 or t.empty():
                continue
            if contains(removed, span(t)):
                self.detach(t)
            elif intersects(removed, span(t)):
                before = min(r, max(0, t.first - p))
                inside = overlap(p, r, t.first, t.last)
                reaches = p + r - 1 >= t.last
                length = t.length() - inside
                t.first -= before
                t.last = t.first + length - 1
                if t.enabled and not t.folded and reaches:
                    dA += 1
            elif p + r - 1 < t.first:
                t.first -= r
                t.last -= r
        # Sound: a hidden insertion at the edit that no enabled fold before
        # it holds any more (its fold gone or cut short before it) was inside
        # the removed text: it goes with it, as those after it do.
        if r > 0:
            hiding, gone = False, []
            for t in self.transforms:
                if t.is_fold:
                    hiding = hiding or (t.enabled and not t.empty() and t.first <= p <= t.last)
                elif t.folded and t.pos == p and not hiding:
                    gone.append(t)
            for t in gone:
                self.detach(t)
        hidden = any(t.is_fold and t.enabled and not t.empty() and t.first < p <= t.last
                     for t in self.transforms)
        if a > 0:
            for t in self.transforms:
                if t.is_fold:
                    if t.empty():
                        continue
                    if t.first >= p:
                        t.first += a
                        t.last += a
                    elif p <= t.last:
                        t.last += a
                # Sound: a hidden insertion at the edit moves with it, as the
                # fold that hides it does, and stays inside that fold.
                elif t.pos > p or (t.folded and t.pos == p):
                    t.pos += a
        self.resort()
        if hidden:
            self.replace_display(dA, max(dA, dB), "")
        else:
            self.replace_display(dA, max(dA, dB), added)

    def display_edit(self, d, r, added):
        a = len(added)
        self.display = self.display[:d] + added + self.display[d + r:]
        sA, sB = self.to_source(d), self.to_source(d + r)
        removed = max(0, sB - sA)
        S = (sA, sB - 1) if removed > 0 else (0, -1)
        DR = (d, d + r - 1) if r > 0 else (0, -1)
        o = 0
        starts = {}
        for t in list(self.transforms):
            if t.is_fold:
                if t.empty():
                    continue
                if t.folded:
                    if contains(S, span(t)):
                        self.detach(t)
                    elif removed > 0 and sB - 1 < t.first:
                        t.first -= removed
                        t.last -= removed
                elif t.enabled:
                    ellipsis, shift = t.first + o, t.first - t.last
                    if DR[0] <= ellipsis <= DR[1]:
                        self.detach(t)
                    elif r > 0 and d + r - 1 < ellipsis:
                        t.first -= removed
                        t.last -= removed
                    o += shift
                else:
                    if contains(DR, (t.first + o, t.last + o)):
                        self.detach(t)
                    elif removed > 0:
                        before = max(0, min(sB, t.first) - sA)
                        length = t.length() - overlap(sA, removed, t.first, t.last)
                        t.first -= before
                        t.last = t.first + length - 1
                        # Sound: a fold whose whole text left the source is
                        # gone, as when the edit covers its shown text.
                        if length <= 0:
                            self.detach(t)
                continue
            q = t.pos
            if t.folded:
                if removed > 0 and sA <= q <= sB - 1:
                    self.detach(t)
                elif removed > 0 and sB - 1 < q:
                    t.pos -= removed
                continue
            length = t.length
            start = q + o
            if length > 0 and contains(DR, (start, start + length - 1)):
                self.detach(t)
            else:
                starts[t.id] = start
                if a > 0 and start < d <= start + length - 1:
                    t.length += a
                    a = 0
                if removed > 0:
                    t.pos -= max(0, min(sB, q) - sA)
                t.length -= overlap(d, r, start, start + length - 1)
            o += length
        if a > 0:
            for t in self.transforms:
                if t.is_fold:
                    if t.empty():
                        continue
                    if t.first >= sA:
                        t.first += a
                        t.last += a
                    elif sA <= t.last:
                        t.last += a
                elif t.folded:
                    if t.pos >= sA:
                        t.pos += a
                elif starts.get(t.id, -1) >= d:
                    t.pos += a
        self.resort()
        self.source = self.source[:sA] + (added if a > 0 else "") + self.source[sA + removed:]


    # Results.

    def results(self):
        src = self.source
        to_display = ",".join(str(self.to_display(p)) for p in range(len(src) + 1))
        to_source = ",".join(str(self.to_source(d)) for d in range(len(self.display) + 1))
        folded = "".join("1" if self.is_folded(p) else "0" for p in range(len(src)))
        states = []
        for ident in sorted(self.ids):
            t = self.ids[ident]
            if t.is_fold:
                states.append("F%d:%d,%d,%d%d" % (ident, t.first, t.last, t.enabled, t.folded))
            else:
                states.append("I%d:%d,%d,%d,%s" % (ident, t.pos, t.length, t.folded,
                                                   escape(self.insertion_text(t))))
        return [escape(self.display), to_display, to_source, folded, " ".join(states)]

    def check(self):
        """Every transform is folded exactly when an enabled fold before it
        in the list holds it."""
        around = []
        for t in self.transforms:
            inside = any(f.enabled and (contains(span(f), span(t)) if t.is_fold else f.first <= t.pos <= f.last)
                         for f in around)
            if inside != t.folded:
                return "transform %d is %s but %s an enabled fold" % (
                    t.id, "folded" if t.folded else "unfolded", "inside" if inside else "outside")
            if t.is_fold and not t.empty():
                around.append(t)
        return None


FIELDS = ["display", "source to display", "display to source", "folded positions", "transforms"]


def escape(text):
    if not text:
        return "\\e"
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace(" ", "\\s")


def unescape(text):
    if text == "\\e":
        return ""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "s": " ", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def first_difference(ours, theirs):
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            return i
    return min(len(ours), len(theirs))


def apply(model, words):
    kind = words[0]
    if kind == "fold":
        ok = model.add_fold(int(words[1]), int(words[2]), int(words[3]))
        if ok != (words[4] == "ok"):
            return "the fold was %s here, %s by the transform" % ("taken" if ok else "refused", words[4])
    elif kind == "ins":
        model.add_insertion(int(words[1]), int(words[2]))
    elif kind == "text":
        model.set_text(model.ids[int(words[1])], unescape(words[2]))
    elif kind == "toggle":
        fold = model.ids[int(words[1])]
        model.set_enabled(fold, not fold.enabled)
    elif kind == "delete":
        model.delete(model.ids[int(words[1])])
    elif kind == "src":
        model.source_edit(int(words[1]), int(words[2]), unescape(words[3]))
    elif kind == "dsp":
        model.display_edit(int(words[1]), int(words[2]), unescape(words[3]))
    elif kind == "begin":
        model.in_block = True
        model.expected_batches = (1, 1)
    elif kind == "end":
        model.in_block = False
        model.expected_batches = (0, 0)
    elif kind == "removegroup":
        model.remove_group()
    else:
        return "unknown step"
    return None


def check_run(path):
    """Replays one run; answers None or the first difference."""
    seed, model, step, last, previous = "?", None, 0, "", (0, 0)
    with open(path, encoding="utf-8") as run:
        for line in run:
            line = line.rstrip("\n")
            if line.startswith("seed "):
                seed = line[5:]
            elif line.startswith("text0 "):
                model = Model(unescape(line[6:]))
            elif line.startswith("="):
                theirs = line[1:].split("\t")
                ours = model.results()
                # An edit block opened on one document opens one on the
                # other; the edits inside it and its end start none.
                batches = tuple(int(n) for n in theirs[-1].split(","))
                if model.expected_batches is not None:
                    heard = (batches[0] - previous[0], batches[1] - previous[1])
                    if heard != model.expected_batches:
                        return "seed %s step %d (%s): the documents heard %s batch starts, not %s" % (
                            seed, step, last, heard, model.expected_batches)
                model.expected_batches = (0, 0) if model.in_block else None
                previous = batches
                for name, a, b in zip(FIELDS, ours, theirs):
                    if a != b:
                        at = first_difference(a, b)
                        return "seed %s step %d (%s): %s differ at character %d\n  model:     %s\n" \
                               "  transform: %s" % (seed, step, last, name, at, a[max(0, at - 60):at + 60],
                                                    b[max(0, at - 60):at + 60])
                problem = model.check()
                if problem:
                    return "seed %s step %d (%s): %s" % (seed, step, last, problem)
                step += 1
            elif line:
                last = line
                problem = apply(model, line.split(" "))
                if problem:
                    return "seed %s step %d (%s): %s" % (seed, step, line, problem)
    if model is None:
        return "%s: no run" % path
    return None


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    with multiprocessing.Pool(min(len(sys.argv) - 1, 6)) as pool:
        problems = pool.map(check_run, sys.argv[1:])
    failed = False
    for path, problem in zip(sys.argv[1:], problems):
        if problem:
            failed = True
            print(problem)
        else:
            print("%s: same" % path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

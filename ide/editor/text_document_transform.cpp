/*
 * Keeps a display document in step with a source document while folds show source text as an
 * ellipsis and insertions add text of their own. An edit on either side arrives through a
 * Notifier, is mapped before anything moves, adjusts the transforms it touches, shifts the later
 * ones in one step and is then written to the other side. While a document is written to, its
 * notifier's suppress counter is raised so that the write does not return as an edit. Transforms
 * stand in a treap by source position; a stored position is true only with the shifts waiting
 * above it added.
 */
#include "ide/editor/text_document_transform.h"

#include "core/log/klog.h"
#include "core/text/text_document.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

const KChar Ellipsis(char16_t(0x2026));

using Span = TextDocument::FormatSpan;

// The formats of base with those of top laid over them: where a span of top
// lies, its format replaces the ones under it. Both sorted, not overlapping.
std::vector<Span> overlay(const std::vector<Span>& base, const std::vector<Span>& top)
{
    if (top.empty())
        return base;
    std::vector<Span> kept;
    // j only moves forward: both lists are sorted, so a top span that ends before s cannot touch a
    // later base span either.
    size_t j = 0;
    for (const Span& span : base) {
        // s is the first position of the span not yet dealt with. With base 0-9 and top 3-5, 0-2
        // is kept, s jumps to 6, and 6-9 is kept on the next turn.
        int s = span.start;
        while (s <= span.end) {
            while (j < top.size() && top[j].end < s)
                ++j;
            if (j < top.size() && top[j].start <= span.end) {
                if (top[j].start > s)
                    kept.push_back({s, top[j].start - 1, span.format});
                s = top[j].end + 1;
            } else {
                kept.push_back({s, span.end, span.format});
                break;
            }
        }
    }
    std::vector<Span> out;
    out.reserve(kept.size() + top.size());
    // The kept pieces and the top spans no longer share a position, so ordering them by start
    // alone gives a valid list: 0-2, 3-5, 6-9 in the example above.
    std::merge(kept.begin(), kept.end(), top.begin(), top.end(), std::back_inserter(out),
        [](const Span& a, const Span& b) { return a.start < b.start; });
    return out;
}

// Removes the positions [from, from + count) from the spans: the ones after
// move back by count.
void cutSpans(std::vector<Span>& spans, int from, int count)
{
    if (count <= 0)
        return;
    const int to = from + count - 1;
    std::vector<Span> out;
    out.reserve(spans.size());
    for (Span span : spans) {
        if (span.end < from) {
            out.push_back(span);
            continue;
        }
        if (span.start > to) {
            span.start -= count;
            span.end -= count;
            out.push_back(span);
            continue;
        }
        // Overlaps the cut: what is left before it and after it joins.
        const int before = std::max(0, from - int(span.start));
        const int after = std::max(0, int(span.end) - to);
        // The span lies wholly inside the cut and disappears.
        if (before + after == 0)
            continue;
        // Span 2-9 with 4-6 cut has 2 positions before and 3 after, and becomes 2-6. A span that
        // starts inside the cut, such as 5-9, starts where the cut began and becomes 4-6.
        span.start = std::min(int(span.start), from);
        span.end = span.start + before + after - 1;
        out.push_back(span);
    }
    spans = std::move(out);
}

// Opens count positions at the position: spans at or after it move on by
// count, a span across it is split.
void openGap(std::vector<Span>& spans, int at, int count)
{
    if (count <= 0)
        return;
    std::vector<Span> out;
    out.reserve(spans.size() + 1);
    for (Span span : spans) {
        if (span.end < at) {
            out.push_back(span);
        } else if (span.start >= at) {
            span.start += count;
            span.end += count;
            out.push_back(span);
        } else {
            // Only a span that starts before the position and reaches it comes here: 2-9 opened by
            // 3 at 5 becomes 2-4 and 8-12, and the new positions 5-7 have no format.
            out.push_back({span.start, at - 1, span.format});
            out.push_back({at + count, span.end + count, span.format});
        }
    }
    spans = std::move(out);
}

// Puts the span at its sorted place. The caller must have opened a gap for it with openGap, since
// overlaps are not looked for.
void insertSpan(std::vector<Span>& spans, const Span& span)
{
    const auto it = std::lower_bound(
        spans.begin(), spans.end(), span, [](const Span& a, const Span& b) { return a.start < b.start; });
    spans.insert(it, span);
}

// Whether the position lies between the two halves of a surrogate pair.
bool splitsPair(const TextDocument* document, int position)
{
    // Neither end of the text can split a pair, and testing for them first keeps both calls of
    // at() inside the text.
    return position > 0 && position < document->length() && document->at(position).isLowSurrogate() &&
        document->at(position - 1).isHighSurrogate();
}

// How many of the positions [from, from + count) lie in range.
int overlap(int from, int count, const TextDocumentTransform::Range& range)
{
    if (count <= 0 || range.isEmpty())
        return 0;
    // Both ranges are inclusive, hence the + 1: positions 3-7 and range 6-10 share 7 - 6 + 1 = 2.
    // Disjoint ranges give zero or less, which becomes 0.
    return std::max(0, std::min(from + count - 1, range.last) - std::max(from, range.first) + 1);
}

} // namespace

// The tree of transforms: a treap in list order. Each node keeps its
// subtree's size, the display offset of its transforms in effect and the
// largest keys the searches descend by; a shift of every position in a
// subtree is kept at the subtree's root until a walk down passes it on.

namespace {

// Stands for a key that does not exist. As the smallest int it loses to every real position in
// std::max, so update can start from it.
constexpr int None = std::numeric_limits<int>::min();

int plus(int value, int by)
{
    // None is passed through unshifted: moved, it would turn into a number that the searches take
    // for a position, and a negative shift would overflow.
    return value == None ? None : value + by;
}

} // namespace

// A transform may be in one chain at a time only, since the loose and the detached chain link
// through the same m_prev and m_next.
void TextDocumentTransform::chainAppend(Chain& chain, Transform* t)
{
    t->m_prev = chain.tail;
    t->m_next = nullptr;
    (chain.tail ? chain.tail->m_next : chain.head) = t;
    chain.tail = t;
}

void TextDocumentTransform::chainRemove(Chain& chain, Transform* t)
{
    (t->m_prev ? t->m_prev->m_next : chain.head) = t->m_next;
    (t->m_next ? t->m_next->m_prev : chain.tail) = t->m_prev;
    t->m_prev = t->m_next = nullptr;
}

// True when the transform itself changes what the display shows. A folded one lies inside an
// enabled fold that already accounts for its text, so it must not count again.
bool TextDocumentTransform::inEffect(const Transform* t)
{
    if (t->m_folded)
        return false;
    if (const Fold* fold = foldOf(t))
        return fold->m_enabled && !fold->m_range.isEmpty();
    return static_cast<const Insertion*>(t)->m_length > 0;
}

int TextDocumentTransform::deltaOf(const Transform* t)
{
    if (!inEffect(t))
        return 0;
    // A fold of 5-9 gives 5 - 9 = -4: five characters are replaced by one ellipsis.
    if (const Fold* fold = foldOf(t))
        return fold->m_range.first - fold->m_range.last;
    return static_cast<const Insertion*>(t)->m_length;
}

void TextDocumentTransform::shiftOwn(Transform* t, int by)
{
    if (Fold* fold = foldOf(t)) {
        if (!fold->m_range.isEmpty()) {
            fold->m_range.first += by;
            fold->m_range.last += by;
        }
    } else {
        static_cast<Insertion*>(t)->m_position += by;
    }
}

// Moves a whole subtree by changing its root alone. The position and keys of t already include the
// move; m_shift records what its children still have to be told.
void TextDocumentTransform::applyShift(Transform* t, int by)
{
    shiftOwn(t, by);
    t->m_ownSource = plus(t->m_ownSource, by);
    t->m_ownDisplay = plus(t->m_ownDisplay, by);
    t->m_maxSource = plus(t->m_maxSource, by);
    t->m_maxDisplay = plus(t->m_maxDisplay, by);
    t->m_maxFoldLast = plus(t->m_maxFoldLast, by);
    t->m_maxEnabledLast = plus(t->m_maxEnabledLast, by);
    t->m_shift += by;
}

// Hands the waiting shift one level down. It has to run before t's children are relinked, or the
// shift would reach the wrong nodes.
void TextDocumentTransform::push(Transform* t)
{
    if (t->m_shift == 0)
        return;
    if (t->m_left)
        applyShift(t->m_left, t->m_shift);
    if (t->m_right)
        applyShift(t->m_right, t->m_shift);
    t->m_shift = 0;
}

// Recomputes all that t derives from its own state and its children, whose values must be right
// already. It also sets the children's parent links, which is how split, merge and reorder get
// them repaired after relinking.
void TextDocumentTransform::update(Transform* t)
{
    Transform* left = t->m_left;
    Transform* right = t->m_right;
    // The children have not heard of a shift still waiting at t, so it is added to each of their
    // keys here.
    const int s = t->m_shift;
    const int leftSum = sumOf(left);
    const int delta = deltaOf(t);
    t->m_size = 1 + sizeOf(left) + sizeOf(right);
    t->m_sum = leftSum + delta + sumOf(right);
    int source = None;
    int display = None;
    int foldLast = None;
    int enabledLast = None;
    t->m_ownSource = None;
    t->m_ownDisplay = None;
    t->m_ownDelta = delta;
    if (inEffect(t)) {
        if (const Fold* fold = foldOf(t)) {
            // The source key is the last source position the transform has a say in, the display
            // key its last shown position less the offset in front of it. A fold of 5-9 gives 9
            // and 5 (its ellipsis); an insertion of 3 characters at 5 gives 5 and 7.
            t->m_ownSource = fold->m_range.last;
            t->m_ownDisplay = fold->m_range.first;
        } else {
            const Insertion* insertion = static_cast<const Insertion*>(t);
            t->m_ownSource = insertion->m_position;
            t->m_ownDisplay = insertion->m_position + insertion->m_length - 1;
        }
        source = t->m_ownSource;
        // The subtree's display maximum is counted from the subtree's left edge, so the offsets of
        // the left part are added.
        display = t->m_ownDisplay + leftSum;
    }
    // Kept apart from the keys above: a disabled or hidden fold has no effect on the mapping but
    // still counts for nesting and for edits.
    if (const Fold* fold = foldOf(t); fold && !fold->m_range.isEmpty()) {
        foldLast = fold->m_range.last;
        if (fold->m_enabled)
            enabledLast = foldLast;
    }
    for (Transform* child : {left, right}) {
        if (!child)
            continue;
        child->m_parent = t;
        source = std::max(source, plus(child->m_maxSource, s));
        foldLast = std::max(foldLast, plus(child->m_maxFoldLast, s));
        enabledLast = std::max(enabledLast, plus(child->m_maxEnabledLast, s));
    }
    if (left)
        display = std::max(display, plus(left->m_maxDisplay, s));
    // The right part lies behind both the left part and t, so both of their offsets are added to
    // its maximum.
    if (right)
        display = std::max(display, plus(right->m_maxDisplay, s + leftSum + delta));
    t->m_maxSource = source;
    t->m_maxDisplay = display;
    t->m_maxFoldLast = foldLast;
    t->m_maxEnabledLast = enabledLast;
}

// Joins two trees where everything in a comes before everything in b. The root with the higher
// priority stays on top and takes the other tree in on the side that keeps the order. The parent
// link of the result is left for the caller to set.
TextDocumentTransform::Transform* TextDocumentTransform::merge(Transform* a, Transform* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->m_priority > b->m_priority) {
        // A shift left waiting here would also move whatever comes in from b.
        push(a);
        a->m_right = merge(a->m_right, b);
        update(a);
        return a;
    }
    push(b);
    b->m_left = merge(a, b->m_left);
    update(b);
    return b;
}

// Cuts the tree so that left gets the first count transforms and right the rest, both in order.
// The two results come back without a parent, ready to serve as roots.
void TextDocumentTransform::split(Transform* t, int count, Transform*& left, Transform*& right)
{
    if (!t) {
        left = right = nullptr;
        return;
    }
    push(t);
    if (count <= sizeOf(t->m_left)) {
        // The left child is handed in by value and its slot by reference, so t keeps only the part
        // of its left subtree past the cut, and update then sees the new child.
        split(t->m_left, count, left, t->m_left);
        update(t);
        right = t;
    } else {
        // t and its left subtree belong to the left result, so they are taken off the count:
        // cutting after 5 with 3 on the left leaves 5 - 3 - 1 = 1 to find on the right.
        split(t->m_right, count - sizeOf(t->m_left) - 1, t->m_right, right);
        update(t);
        left = t;
    }
    if (left)
        left->m_parent = nullptr;
    if (right)
        right->m_parent = nullptr;
}

// Sums the shifts waiting above t. Its own m_shift is left out because applyShift has already
// moved t itself.
int TextDocumentTransform::pending(const Transform* t)
{
    if (t->m_where != Transform::Where::Tree)
        return 0;
    int sum = 0;
    for (const Transform* up = t->m_parent; up; up = up->m_parent)
        sum += up->m_shift;
    return sum;
}

int TextDocumentTransform::placeOf(const Transform* t)
{
    const int stored =
        t->m_isFold ? static_cast<const Fold*>(t)->m_range.first : static_cast<const Insertion*>(t)->m_position;
    return stored + pending(t);
}

// Passes all shifts above t down to it, starting at the root, so that the position stored in t is
// true and may be overwritten. The shift waiting at t itself stays, as it concerns only t's
// children.
void TextDocumentTransform::touch(Transform* t)
{
    Transform* path[128];
    int depth = 0;
    for (Transform* up = t->m_parent; up; up = up->m_parent) {
        if (depth == 128) {
            // Deeper than a treap gets: pass the shifts on from the top.
            std::vector<Transform*> all;
            for (Transform* x = t->m_parent; x; x = x->m_parent)
                all.push_back(x);
            for (auto it = all.rbegin(); it != all.rend(); ++it)
                push(*it);
            return;
        }
        path[depth++] = up;
    }
    while (depth > 0)
        push(path[--depth]);
}

// Needed after any change to t's own state: the sums and maxima of its ancestors include t's, so
// each is recomputed from t up to the root.
void TextDocumentTransform::refresh(Transform* t)
{
    for (Transform* up = t; up; up = up->m_parent)
        update(up);
}

// Counts the transforms in front of t: its left subtree, and at each step up from a right child
// the parent and the parent's left subtree.
int TextDocumentTransform::rankOf(const Transform* t) const
{
    int rank = sizeOf(t->m_left);
    for (const Transform* x = t; x->m_parent; x = x->m_parent) {
        if (x == x->m_parent->m_right)
            rank += sizeOf(x->m_parent->m_left) + 1;
    }
    return rank;
}

// The next transform in list order: the leftmost node of the right subtree, or else the first
// ancestor reached from its left side. Null after the last one.
TextDocumentTransform::Transform* TextDocumentTransform::nextOf(Transform* t)
{
    if (t->m_right) {
        t = t->m_right;
        while (t->m_left)
            t = t->m_left;
        return t;
    }
    while (t->m_parent && t == t->m_parent->m_right)
        t = t->m_parent;
    return t->m_parent;
}

TextDocumentTransform::Transform* TextDocumentTransform::previousOf(Transform* t)
{
    if (t->m_left) {
        t = t->m_left;
        while (t->m_right)
            t = t->m_right;
        return t;
    }
    while (t->m_parent && t == t->m_parent->m_left)
        t = t->m_parent;
    return t->m_parent;
}

// Gives null for a rank past the end, which syncFormats relies on when no transform starts at or
// after its range.
TextDocumentTransform::Transform* TextDocumentTransform::atRank(int rank) const
{
    Transform* t = m_root;
    while (t) {
        const int left = sizeOf(t->m_left);
        if (rank < left) {
            t = t->m_left;
        } else if (rank == left) {
            return t;
        } else {
            rank -= left + 1;
            t = t->m_right;
        }
    }
    return nullptr;
}

// The same climb as in rankOf, with offsets in place of counts. Shifts play no part, since moving
// transforms changes no offset.
int TextDocumentTransform::offsetBefore(const Transform* t) const
{
    int sum = sumOf(t->m_left);
    for (const Transform* x = t; x->m_parent; x = x->m_parent) {
        if (x == x->m_parent->m_right)
            sum += sumOf(x->m_parent->m_left) + deltaOf(x->m_parent);
    }
    return sum;
}

// Counts the transforms placed before the position, with orAt also those at it. The answer doubles
// as the rank where a new transform goes in. It holds only while the tree is in order of place,
// which is what reorder restores after an edit.
int TextDocumentTransform::countBelow(int position, bool orAt) const
{
    int count = 0;
    int acc = 0;
    for (const Transform* t = m_root; t;) {
        const int stored =
            t->m_isFold ? static_cast<const Fold*>(t)->m_range.first : static_cast<const Insertion*>(t)->m_position;
        const int place = stored + acc;
        // place is taken before this shift is added, because the shift applies to the children and
        // not to t.
        acc += t->m_shift;
        if (place < position || (orAt && place == position)) {
            count += sizeOf(t->m_left) + 1;
            t = t->m_right;
        } else {
            t = t->m_left;
        }
    }
    return count;
}

int TextDocumentTransform::subtreeReach(const Transform* t, bool enabledOnly)
{
    return enabledOnly ? t->m_maxEnabledLast : t->m_maxFoldLast;
}

int TextDocumentTransform::ownReach(const Transform* t, bool enabledOnly)
{
    const Fold* fold = foldOf(t);
    if (!fold || fold->m_range.isEmpty() || (enabledOnly && !fold->m_enabled))
        return None;
    return fold->m_range.last;
}

// Gives the first fold among the first count transforms that ends at or after the position. With
// count from countBelow(p, true) and position p, that is the outermost fold holding p, since an
// outer fold comes before the ones in it.
TextDocumentTransform::Transform* TextDocumentTransform::firstReaching(int count, int position, bool enabledOnly) const
{
    const auto most = [enabledOnly](const Transform* t) { return subtreeReach(t, enabledOnly); };
    const auto own = [enabledOnly](const Transform* t) { return ownReach(t, enabledOnly); };
    int acc = 0;
    int base = 0;
    for (Transform* t = m_root; t;) {
        const int below = acc + t->m_shift;
        Transform* left = t->m_left;
        const int rank = base + sizeOf(left);
        // t lies past the limit, and its right subtree with it.
        if (rank >= count) {
            t = left;
            acc = below;
            continue;
        }
        // The left subtree is wholly within the limit here, so a maximum that reaches the position
        // proves that the answer lies in it.
        if (left && most(left) != None && most(left) + below >= position) {
            t = left;
            acc = below;
            continue;
        }
        if (own(t) != None && own(t) + acc >= position)
            return t;
        base = rank + 1;
        t = t->m_right;
        acc = below;
    }
    return nullptr;
}

// Works like firstReaching from the other end: the last fold among the first count that reaches
// the position, which is the innermost one when count stops at the position.
TextDocumentTransform::Transform* TextDocumentTransform::lastReaching(int count, int position, bool enabledOnly) const
{
    const auto most = [enabledOnly](const Transform* t) { return subtreeReach(t, enabledOnly); };
    const auto own = [enabledOnly](const Transform* t) { return ownReach(t, enabledOnly); };
    const auto find = [&](const auto& self, Transform* t, int acc, int base) -> Transform* {
        if (!t || most(t) == None || most(t) + acc < position || base >= count)
            return nullptr;
        const int below = acc + t->m_shift;
        const int rank = base + sizeOf(t->m_left);
        if (rank < count) {
            // The right part is tried first because the later match wins. It can come back empty
            // although its maximum reaches the position, when the fold with that maximum lies past
            // count; then t and the left part are still open.
            if (Transform* found = self(self, t->m_right, below, rank + 1))
                return found;
            if (own(t) != None && own(t) + acc >= position)
                return t;
        }
        return self(self, t->m_left, below, base);
    };
    return find(find, m_root, 0, 0);
}

// Collects in list order the transforms placed between the two positions, both included, and
// enters only subtrees that can hold such places.
std::vector<TextDocumentTransform::Transform*> TextDocumentTransform::placesWithin(int from, int to) const
{
    std::vector<Transform*> out;
    const auto collect = [&](const auto& self, Transform* t, int acc) -> void {
        if (!t)
            return;
        const int stored =
            t->m_isFold ? static_cast<const Fold*>(t)->m_range.first : static_cast<const Insertion*>(t)->m_position;
        const int place = stored + acc;
        const int below = acc + t->m_shift;
        // Equal places can lie on both sides of t, so a place equal to an end still sends the
        // search into that side.
        if (place >= from)
            self(self, t->m_left, below);
        if (from <= place && place <= to)
            out.push_back(t);
        if (place <= to)
            self(self, t->m_right, below);
    };
    collect(collect, m_root, 0);
    return out;
}

// Gives the folds that start before the position and end at or after it, outermost first. One
// starting exactly at the position is left out; placesWithin finds it, so an edit that uses both
// lists handles no fold twice.
std::vector<TextDocumentTransform::Fold*> TextDocumentTransform::foldsAround(int position) const
{
    std::vector<Fold*> out;
    for (Transform* t = lastReaching(countBelow(position, false), position, false); t;
         t = lastReaching(rankOf(t), position, false))
        out.push_back(static_cast<Fold*>(t));
    std::reverse(out.begin(), out.end());
    return out;
}

void TextDocumentTransform::insertAt(int rank, Transform* t)
{
    t->m_left = t->m_right = t->m_parent = nullptr;
    t->m_shift = 0;
    // An xorshift step draws the next priority from the last one. Priorities unrelated to the
    // order of insertion keep the tree shallow; a seed of 0 would stay 0.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    t->m_priority = m_seed;
    t->m_where = Transform::Where::Tree;
    update(t);
    Transform* left = nullptr;
    Transform* right = nullptr;
    split(m_root, rank, left, right);
    m_root = merge(merge(left, t), right);
    m_root->m_parent = nullptr;
}

void TextDocumentTransform::removeFromTree(Transform* t)
{
    // Both calls are needed: touch makes t's own position true before it loses its ancestors, and
    // push gives t's children the shift that would otherwise leave with t.
    touch(t);
    push(t);
    Transform* joined = merge(t->m_left, t->m_right);
    Transform* parent = t->m_parent;
    if (joined)
        joined->m_parent = parent;
    if (!parent)
        m_root = joined;
    else if (parent->m_left == t)
        parent->m_left = joined;
    else
        parent->m_right = joined;
    // Sizes, sums and maxima above still include t.
    if (parent)
        refresh(parent);
    t->m_left = t->m_right = t->m_parent = nullptr;
    t->m_where = Transform::Where::Nowhere;
}

// Moves every transform from the rank on by splitting the tree there and marking only the root of
// the right part, so no later transform is visited one by one. The early return makes sure that
// the right part has a root.
void TextDocumentTransform::shiftFrom(int rank, int by)
{
    if (by == 0 || rank >= sizeOf(m_root))
        return;
    Transform* left = nullptr;
    Transform* right = nullptr;
    split(m_root, rank, left, right);
    applyShift(right, by);
    m_root = merge(left, right);
    m_root->m_parent = nullptr;
}

// Puts a run back in order of place after an edit moved some of its transforms and not others.
// Those still in the tree must stand next to each other, since they are cut out as one block of
// kept.size() ranks.
void TextDocumentTransform::reorder(const std::vector<Transform*>& run)
{
    std::vector<Transform*> kept;
    for (Transform* t : run) {
        if (t->m_where == Transform::Where::Tree)
            kept.push_back(t);
    }
    const auto before = [](const Transform* a, const Transform* b) { return placeOf(a) < placeOf(b); };
    if (std::is_sorted(kept.begin(), kept.end(), before))
        return;
    // The nodes are about to lose their links, so the shifts above and at them have to be worked
    // off first.
    for (Transform* t : kept) {
        touch(t);
        push(t);
    }
    const int from = rankOf(kept.front());
    // Stable, so that transforms at one place keep their order: it decides whether an insertion at
    // a fold's start lies before the fold or in it.
    std::stable_sort(kept.begin(), kept.end(), before);
    Transform* left = nullptr;
    Transform* rest = nullptr;
    Transform* middle = nullptr;
    Transform* right = nullptr;
    split(m_root, from, left, rest);
    split(rest, int(kept.size()), middle, right);
    // The block is rebuilt node by node. Merging each one in at the end keeps the sorted order,
    // and the priorities are reused.
    middle = nullptr;
    for (Transform* t : kept) {
        t->m_left = t->m_right = t->m_parent = nullptr;
        update(t);
        middle = merge(middle, t);
        middle->m_parent = nullptr;
    }
    m_root = merge(merge(left, middle), right);
    m_root->m_parent = nullptr;
}

// Loose folds come first, then the tree in order. The list of pointers is a copy, so the
// transforms may leave the tree while a caller walks it.
std::vector<TextDocumentTransform::Transform*> TextDocumentTransform::transforms() const
{
    std::vector<Transform*> out;
    for (Transform* t = m_loose.head; t; t = t->m_next)
        out.push_back(t);
    Transform* t = m_root;
    while (t && t->m_left)
        t = t->m_left;
    for (; t; t = nextOf(t))
        out.push_back(t);
    return out;
}

std::vector<TextDocumentTransform::Transform*> TextDocumentTransform::detached() const
{
    std::vector<Transform*> out;
    for (Transform* t = m_detached.head; t; t = t->m_next)
        out.push_back(t);
    return out;
}

std::vector<TextDocumentTransform::Transform*> TextDocumentTransform::transformsAt(int position) const
{
    return placesWithin(position, position);
}
// Transforms.

TextDocumentTransform::Transform::~Transform()
{
    if (m_owner)
        m_owner->unlink(this);
}

// A fold or insertion leaves the tree while it is still whole: taking it
// out passes pending shifts on to its own positions.
TextDocumentTransform::Fold::~Fold()
{
    // Disabled first, so that text collapsed by this fold shows again while the fold still knows
    // its range.
    setEnabled(false);
    if (m_owner)
        m_owner->unlink(this);
}

TextDocumentTransform::Range TextDocumentTransform::Fold::range() const
{
    if (m_range.isEmpty())
        return m_range;
    // The stored range lacks the shifts still waiting above the fold.
    const int shift = pending(this);
    return {m_range.first + shift, m_range.last + shift};
}

TextDocumentTransform::Insertion::Insertion(TextDocumentTransform* owner, int group) : Transform(owner, group)
{
    m_format.tag = TextFormat::newTag();
}

TextDocumentTransform::Insertion::~Insertion()
{
    // Takes the shown text out of the display while the insertion can still tell where it stands.
    setText(KString());
    if (m_owner)
        m_owner->unlink(this);
}

int TextDocumentTransform::Insertion::position() const
{
    return m_position + pending(this);
}

void TextDocumentTransform::Insertion::applyFormat()
{
    // Without text on show there is nothing to write now. A hidden insertion gets its format when
    // its fold opens, through syncFormats.
    if (m_where != Where::Tree || m_length == 0 || m_folded || !m_owner)
        return;
    const int start = displayPosition();
    ++m_owner->m_displayNotifier.suppress;
    m_owner->m_display->replaceFormats(start, m_length, {{start, start + m_length - 1, m_format}});
    --m_owner->m_displayNotifier.suppress;
}

void TextDocumentTransform::Insertion::setColor(const Color& color)
{
    m_format.color = color;
    m_format.flags |= TextFormat::ColorSet;
    applyFormat();
}

void TextDocumentTransform::Insertion::clearColor()
{
    m_format.color = Color();
    m_format.flags &= ~uint32_t(TextFormat::ColorSet);
    applyFormat();
}

void TextDocumentTransform::Insertion::setFloats(std::pair<float, float> floats)
{
    m_format.offsetX = floats.first;
    m_format.offsetY = floats.second;
    applyFormat();
}

// Collapses or opens the fold in the display; the source text stays as it is. Folds and insertions
// inside are marked m_folded, which takes them out of the offsets, and the insertions keep their
// text in m_storedText until they show again.
void TextDocumentTransform::Fold::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    TextDocumentTransform* owner = m_owner;
    // A fold without a range, hidden in another or outside the tree has nothing on show to change,
    // so only the flag is set. In the tree that flag still feeds m_maxEnabledLast, hence the
    // refresh.
    if (m_range.isEmpty() || m_folded || m_where != Where::Tree) {
        m_enabled = enabled;
        if (m_where == Where::Tree)
            owner->refresh(this);
        return;
    }
    const Range range = this->range();
    // The transforms inside the fold follow it in the list.
    std::vector<Transform*> inside;
    for (Transform* t = nextOf(this); t && placeOf(t) <= range.last; t = nextOf(t))
        inside.push_back(t);
    if (enabled) {
        // Both ends are taken while the offsets still describe the open text. A lone fold of 5-9
        // gives 5 and 10, and these five characters become one.
        const int ds = owner->foldDisplayStart(this);
        const int de = owner->mapToDisplay(range.last + 1);
        // All texts are read before the next loop sets any length to 0, because text() finds its
        // place through the offsets of the transforms before it.
        for (Transform* t : inside) {
            Insertion* insertion = insertionOf(t);
            if (insertion && !insertion->m_folded && range.holds(insertion->position()))
                insertion->m_storedText = insertion->text();
        }
        for (Transform* t : inside) {
            if (Fold* fold = foldOf(t)) {
                // A nested fold keeps its own m_enabled, so it shows collapsed or open as before
                // once this one opens.
                if (range.contains(fold->range()))
                    fold->m_folded = true;
            } else if (Insertion* insertion = insertionOf(t)) {
                if (range.holds(insertion->position())) {
                    insertion->m_folded = true;
                    insertion->m_length = 0;
                }
            }
            owner->refresh(t);
        }
        m_enabled = true;
        owner->refresh(this);
        ++owner->m_displayNotifier.suppress;
        owner->m_display->replace(ds, de, KString(Ellipsis));
        owner->syncFormats(range.first, range.length());
        owner->syncDisplayCursor();
        --owner->m_displayNotifier.suppress;
        return;
    }
    const int ds = owner->foldDisplayStart(this);
    ++owner->m_displayNotifier.suppress;
    // The text to show is rebuilt from the source, with an ellipsis for each outermost nested
    // enabled fold and the stored texts of the insertions. k is how much longer the rebuilt text
    // is so far than the source text it stands for.
    KString text = textOf(owner->m_source, range.first, range.length());
    int k = 0;
    Range inner;
    for (Transform* t : inside) {
        if (Fold* fold = foldOf(t)) {
            const Range folded = fold->range();
            // inner is the last nested enabled fold passed; whatever lies in it stays hidden.
            if (inner.contains(folded) || !range.contains(folded))
                continue;
            fold->m_folded = false;
            if (fold->m_enabled) {
                // In a fold of 10-19 with a nested one of 12-14, the ellipsis goes to index 2 and
                // k becomes -2; an insertion at 16 then goes to index 16 - 10 - 2 = 4.
                const int at = folded.first - range.first + k;
                text = text.left(at) + KString(Ellipsis) + text.mid(at + folded.length());
                k += 1 - folded.length();
                inner = folded;
            }
        } else if (Insertion* insertion = insertionOf(t)) {
            const int q = insertion->position();
            if (inner.holds(q) || !range.holds(q))
                continue;
            insertion->m_folded = false;
            insertion->m_length = insertion->m_storedText.length();
            text.insert(q - range.first + k, insertion->m_storedText);
            insertion->m_storedText = KString();
            k += insertion->m_length;
        }
        owner->refresh(t);
    }
    m_enabled = false;
    owner->refresh(this);
    // Up to here the display holds a single ellipsis for the whole fold.
    owner->m_display->replace(ds, ds + 1, text);
    owner->syncFormats(range.first, range.length());
    --owner->m_displayNotifier.suppress;
}

int TextDocumentTransform::Insertion::displayPosition() const
{
    if (m_where != Where::Tree)
        return -1;
    const int q = position();
    if (!m_folded)
        return q + m_owner->offsetBefore(this);
    // Hidden: where its fold's ellipsis stands, after the texts of the
    // insertions at its place before it.
    int start = m_owner->mapToDisplay(q);
    for (Transform* t = previousOf(const_cast<Insertion*>(this)); t && placeOf(t) == q; t = previousOf(t)) {
        const Insertion* other = insertionOf(t);
        if (other && !other->m_folded)
            start += other->m_length;
    }
    return start;
}

void TextDocumentTransform::Insertion::setText(const KString& text)
{
    if (m_where != Where::Tree || !m_owner)
        return;
    // The text of a hidden insertion waits in m_storedText; the display and m_length are left
    // alone until the fold opens.
    if (m_folded) {
        m_storedText = text;
        return;
    }
    TextDocumentTransform* owner = m_owner;
    ++owner->m_displayNotifier.suppress;
    const int start = displayPosition();
    owner->m_display->replace(start, start + m_length, text);
    // Set after the replace, which still needs the old length, and before refresh, which builds
    // the offsets from the new one.
    m_length = text.length();
    owner->refresh(this);
    if (m_length != 0)
        owner->m_display->replaceFormats(start, m_length, {{start, start + m_length - 1, m_format}});
    // Selection changes were ignored during the write, so the source's cursor is brought in line
    // afterwards, unless an outer write is still going on.
    if (--owner->m_displayNotifier.suppress == 0)
        owner->syncSourceCursor();
}

KString TextDocumentTransform::Insertion::text() const
{
    if (m_where != Where::Tree)
        return KString();
    if (m_folded)
        return m_storedText;
    return textOf(m_owner->m_display, displayPosition(), m_length);
}

// The transform.

TextDocumentTransform::Notifier::Notifier(TextDocumentTransform* owner, TextDocument* document)
    : owner(owner), document(document)
{
    document->addNotifierFirst(this);
}

TextDocumentTransform::Notifier::~Notifier()
{
    document->removeNotifier(this);
}

void TextDocumentTransform::Notifier::contentsChange(TextDocument* changed, int position, int removed, int added)
{
    // The change is the transform's own write to this document, made by code that adjusts the
    // folds and insertions itself.
    if (suppress > 0)
        return;
    if (changed == owner->m_source)
        owner->sourceTextChanged(position, removed, added);
    else
        owner->displayTextChanged(position, removed, added);
}

// Does not look at suppress: syncFormats writes to the display only, so a format change cannot go
// round in a circle.
void TextDocumentTransform::Notifier::formatChanged(TextDocument* changed, int position, int length)
{
    // The display's formats are the transform's to write.
    if (changed == owner->m_source)
        owner->syncFormats(position, length);
}

void TextDocumentTransform::Notifier::batchBegan(TextDocument* changed)
{
    owner->batchStarted(changed);
}

void TextDocumentTransform::Notifier::batchEnded(TextDocument* changed, unsigned)
{
    owner->batchFinished(changed);
}

void TextDocumentTransform::Notifier::selectionChanged(TextDocument* changed, int)
{
    if (suppress > 0)
        return;
    if (changed == owner->m_source)
        owner->syncDisplayCursor();
    else
        owner->syncSourceCursor();
}

TextDocumentTransform::TextDocumentTransform(TextDocument* source, TextDocument* display)
    : m_source(source), m_display(display), m_sourceNotifier(this, source), m_displayNotifier(this, display)
{
}

TextDocumentTransform::~TextDocumentTransform()
{
    // Taken out and emptied first, so that their destructors leave the
    // display alone.
    for (Transform* transform : transforms()) {
        transform->m_where = Transform::Where::Nowhere;
        if (Fold* fold = foldOf(transform))
            fold->m_range = Range();
        else if (Insertion* insertion = insertionOf(transform))
            insertion->m_position = -1;
    }
    const std::vector<Transform*> all = transforms();
    m_root = nullptr;
    m_loose = Chain();
    for (Transform* transform : all)
        delete transform;
    // Each destructor unlinks its transform, which moves the chain's head on.
    while (m_detached.head)
        delete m_detached.head;
    // A batch opened on behalf of the other document would otherwise never be ended.
    if (m_displayBatchHeld) {
        m_displayBatchHeld = false;
        m_display->endEdit();
    }
    if (m_sourceBatchHeld) {
        m_sourceBatchHeld = false;
        m_source->endEdit();
    }
}

int TextDocumentTransform::foldDisplayStart(const Fold* fold) const
{
    // Insertions at the fold's start that come before it show before it.
    return fold->range().first + offsetBefore(fold);
}

// Takes the transform out of whichever container m_where names; a second call finds Nowhere and
// does nothing. m_insertions counts insertions in the tree only, so only that case lowers it.
void TextDocumentTransform::unlink(Transform* transform)
{
    switch (transform->m_where) {
    case Transform::Where::Tree:
        removeFromTree(transform);
        if (!transform->m_isFold)
            --m_insertions;
        break;
    case Transform::Where::Loose:
        chainRemove(m_loose, transform);
        break;
    case Transform::Where::Detached:
        chainRemove(m_detached, transform);
        break;
    case Transform::Where::Nowhere:
        break;
    }
    transform->m_where = Transform::Where::Nowhere;
}

// The place of the transform is gone, but the object lives on in m_detached, where removeGroup and
// the destructor still find it. A fold loses its range, so a later setEnabled changes only its
// flag.
void TextDocumentTransform::detach(Transform* transform)
{
    unlink(transform);
    if (Fold* fold = foldOf(transform))
        fold->m_range = Range();
    chainAppend(m_detached, transform);
    transform->m_where = Transform::Where::Detached;
}

void TextDocumentTransform::detachInsertion(Insertion* insertion, bool dropStored)
{
    detach(insertion);
    // Reset only after detach, when no sum or key in the tree depends on these values any more.
    insertion->m_position = -1;
    insertion->m_length = 0;
    if (dropStored)
        insertion->m_storedText = KString();
}

// Takes true source positions. The shifts above are passed down first, or they would be added to
// the new range as well.
void TextDocumentTransform::setRange(Fold* fold, int first, int last)
{
    touch(fold);
    fold->m_range = {first, last};
    refresh(fold);
}

void TextDocumentTransform::setPlace(Insertion* insertion, int position, int length)
{
    touch(insertion);
    insertion->m_position = position;
    insertion->m_length = length;
    refresh(insertion);
}

KString TextDocumentTransform::textOf(const TextDocument* document, int position, int length)
{
    if (length <= 0)
        return KString();
    // A snapshot shares the document's chunks: no joined text is made.
    const TextDocument::Snapshot snapshot = document->snapshot();
    return snapshot.data()->text.mid(position, length);
}

void TextDocumentTransform::removeGroup(int group)
{
    // Gathered first and deleted afterwards, since each deletion takes a transform out of the
    // lists being walked.
    std::vector<Transform*> doomed;
    for (Transform* transform : transforms()) {
        if (transform->m_group == group)
            doomed.push_back(transform);
    }
    for (Transform* transform : detached()) {
        if (transform->m_group == group)
            doomed.push_back(transform);
    }
    for (Transform* transform : doomed)
        delete transform;
}

TextDocumentTransform::Insertion* TextDocumentTransform::addInsertion(int group, int position)
{
    if (splitsPair(m_source, position)) {
        KLog() << "TextDocumentTransform: an insertion inside a surrogate pair goes before the pair";
        --position;
    }
    // An insertion starts without text, so adding it changes neither the display nor any offset;
    // setText does that later.
    Insertion* insertion = new Insertion(this, group);
    insertion->m_position = position;
    // A fold starting exactly here counts as holding the insertion, and the rank below puts the
    // insertion after that fold in the list.
    insertion->m_folded = isFolded(position);
    // After every transform at or before the position.
    insertAt(countBelow(position, true), insertion);
    ++m_insertions;
    return insertion;
}

TextDocumentTransform::Fold* TextDocumentTransform::addFold(int group, int start, int length)
{
    if (length <= 0) {
        // Without a range a fold changes nothing and has no place in the order.
        Fold* fold = new Fold(this, group);
        chainAppend(m_loose, fold);
        fold->m_where = Transform::Where::Loose;
        fold->setEnabled(true);
        return fold;
    }
    const Range range{start, start + length - 1};
    if (splitsPair(m_source, range.first) || splitsPair(m_source, range.last + 1)) {
        KLog() << "TextDocumentTransform: a fold that would end inside a surrogate pair is refused";
        return nullptr;
    }
    // Folds nest or are disjoint: refused when the innermost fold around its
    // start ends inside it, or a fold starting inside it ends after it.
    const int before = countBelow(range.first, false);
    // Next to a fold of 5-9 a new 7-12 is refused, as 9 < 12. Next to one of 8-15 a new 5-10 is
    // refused, as that fold reaches 11 and its rank is not below atStart. A fold with the same
    // start passes both tests, since one of the two then holds the other.
    const int atStart = countBelow(range.first, true);
    if (const Transform* around = lastReaching(before, range.first, false);
        around && lastOf(static_cast<const Fold*>(around)) < range.last)
        return nullptr;
    if (const Transform* inside = lastReaching(countBelow(range.last, true), range.last + 1, false);
        inside && rankOf(inside) >= atStart)
        return nullptr;
    // After every fold that holds it (folded when one of those is enabled),
    // before the transforms that start at or after its start.
    const Transform* holder = lastReaching(atStart, range.last, false);
    // Of two folds with one start the longer comes first. When the new fold shares its start with
    // a longer one, before lies in front of that one and from behind it, so the larger rank is
    // used.
    const int from = holder ? rankOf(holder) + 1 : 0;
    Fold* fold = new Fold(this, group);
    fold->m_range = range;
    fold->m_folded = firstReaching(atStart, range.last, true) != nullptr;
    insertAt(std::max(from, before), fold);
    // m_folded is known by now, so a fold inside a collapsed one only gets its flag set and the
    // display stays as it is.
    fold->setEnabled(true);
    return fold;
}

// With an enabled fold of 5-9, 3 stays 3, 7 becomes 5 and 12 becomes 8. With 3 characters inserted
// at 5, 5 stays 5, in front of the inserted text, and 6 becomes 9.
int TextDocumentTransform::mapToDisplay(int p) const
{
    // The first transform in effect that reaches p: a fold holding it shows
    // it as its ellipsis; otherwise p moves by the offset in front of it.
    int acc = 0;
    int offset = 0;
    for (const Transform* t = m_root; t;) {
        // acc holds the shifts waiting above t, which t's own keys lack; below adds the one at t,
        // which its children lack as well.
        const int below = acc + t->m_shift;
        const Transform* left = t->m_left;
        if (left && left->m_maxSource != None && left->m_maxSource + below >= p) {
            t = left;
            acc = below;
            continue;
        }
        const int at = offset + sumOf(left);
        if (t->m_ownSource != None && t->m_ownSource + acc >= p) {
            if (!t->m_isFold)
                return p + at;
            const int first = t->m_ownDisplay + acc;
            return first <= p ? first + at : p + at;
        }
        offset = at + t->m_ownDelta;
        t = t->m_right;
        acc = below;
    }
    return p + offset;
}

// The way back, where all positions in an insertion's text give its place. With 3 characters
// inserted at 5, display 5 to 8 give 5 and 9 gives 6. With an enabled fold of 5-9, display 5 gives
// 5 and 6 gives 10.
int TextDocumentTransform::mapToSource(int d) const
{
    int acc = 0;
    int offset = 0;
    for (const Transform* t = m_root; t;) {
        const int below = acc + t->m_shift;
        const Transform* left = t->m_left;
        // m_maxDisplay counts from the left edge of its own subtree, so the offset gathered in
        // front of that subtree is added.
        if (left && left->m_maxDisplay != None && left->m_maxDisplay + below + offset >= d) {
            t = left;
            acc = below;
            continue;
        }
        const int at = offset + sumOf(left);
        // For an insertion, min holds the positions in its text to its place and leaves those in
        // front of it unchanged.
        if (t->m_ownDisplay != None && t->m_ownDisplay + acc + at >= d)
            return t->m_isFold ? d - at : std::min(d - at, t->m_ownSource + acc);
        offset = at + t->m_ownDelta;
        t = t->m_right;
        acc = below;
    }
    return d - offset;
}

bool TextDocumentTransform::isFolded(int p) const
{
    return firstReaching(countBelow(p, true), p, true) != nullptr;
}
TextCursor TextDocumentTransform::cursorToDisplay(const TextCursor& cursor) const
{
    const int anchor = mapToDisplay(cursor.selectionStart());
    const int position = mapToDisplay(cursor.selectionEnd());
    TextCursor result(m_display, position);
    result.setValues(position, anchor, -1);
    return result;
}

TextCursor TextDocumentTransform::cursorToSource(const TextCursor& cursor) const
{
    const int anchor = mapToSource(cursor.selectionStart());
    const int position = mapToSource(cursor.selectionEnd());
    TextCursor result(m_source, position);
    result.setValues(position, anchor, -1);
    return result;
}

void TextDocumentTransform::syncSourceCursor()
{
    const TextCursor display = m_display->cursor();
    const TextCursor mapped = cursorToDisplay(m_source->cursor());
    // The mapping is not one to one: every position in a collapsed fold shows at its ellipsis. The
    // source's cursor therefore stays where it is as long as it already maps to the display's, and
    // moves only when the two disagree.
    if (mapped.position() != display.position() || mapped.anchor() != display.anchor())
        m_source->setCursor(cursorToSource(display));
}

void TextDocumentTransform::syncDisplayCursor()
{
    const TextCursor source = m_source->cursor();
    const TextCursor mapped = cursorToSource(m_display->cursor());
    if (mapped.position() != source.position() || mapped.anchor() != source.anchor())
        m_display->setCursor(cursorToDisplay(source));
}

// Opens a batch on the other document too, so that the writes an edit causes there are grouped
// with it. The flag goes up before beginEdit, whose own notification would otherwise open a batch
// back on the first document. At most one of the two flags is set at a time.
void TextDocumentTransform::batchStarted(TextDocument* document)
{
    if (document == m_source) {
        if (!m_sourceBatchHeld && !m_displayBatchHeld) {
            m_displayBatchHeld = true;
            m_display->beginEdit();
        }
    } else if (!m_displayBatchHeld && !m_sourceBatchHeld) {
        m_sourceBatchHeld = true;
        m_source->beginEdit();
    }
}

void TextDocumentTransform::batchFinished(TextDocument* document)
{
    if (document == m_source) {
        if (m_displayBatchHeld) {
            m_displayBatchHeld = false;
            m_display->endEdit();
        }
    } else if (m_sourceBatchHeld) {
        m_sourceBatchHeld = false;
        m_source->endEdit();
    }
}

// Brings an edit of the source, r characters removed at p and a put in, to the display. Insertions
// in the removed text go first, then the later transforms shift. The first pass takes the removal
// out of the touched ranges, the second makes room for the new text, and only then is the display
// written between dA and dB.
void TextDocumentTransform::sourceTextChanged(int p, int r, int a)
{
    // Mapped before anything changes.
    int dA = mapToDisplay(p);
    int dB = mapToDisplay(p + r);
    ++m_displayNotifier.suppress;
    const Range removed = r > 0 ? Range{p, p + r - 1} : Range();
    // Only the folds around the edit and the transforms in the removed text
    // (or at its ends) change one by one; every later one moves by a - r.
    const std::vector<Fold*> around = foldsAround(p);
    const std::vector<Transform*> run = placesWithin(p, p + r);
    const int after = countBelow(p + r, true);

    // Insertions whose place is removed go with their texts, last first so
    // that the earlier display positions stay.
    std::vector<std::pair<Insertion*, int>> gone;
    if (r > 0) {
        for (Transform* transform : run) {
            Insertion* insertion = insertionOf(transform);
            const int q = insertion ? insertion->position() : 0;
            // For p = 4 and r = 3, insertions at 5, 6 and 7 go, while one at 4 stays in front of
            // the edit.
            if (insertion && p < q && q <= p + r)
                gone.emplace_back(insertion, q);
        }
    }
    std::vector<int> starts;
    // -1 marks an insertion with nothing on show, for which the display needs no removal.
    for (const auto& [insertion, q] : gone)
        starts.push_back(!insertion->m_folded && insertion->m_length > 0 ? insertion->displayPosition() : -1);
    for (size_t i = gone.size(); i-- > 0;) {
        Insertion* insertion = gone[i].first;
        if (starts[i] >= 0) {
            m_display->remove(starts[i], starts[i] + insertion->m_length);
            // dB is where p + r shows, which is in front of an insertion at p + r itself, so only
            // texts before that place move it back.
            if (gone[i].second <= p + r - 1)
                dB -= insertion->m_length;
        }
    }
    // Detaching resets m_length, which the loop above still needed.
    for (const auto& entry : gone)
        detachInsertion(entry.first, true);
    // The insertions just detached all ranked below after, so the rank drops by their number. The
    // shift comes before the first pass, which can detach folds and so change the ranks again.
    shiftFrom(after - int(gone.size()), a - r);

    const auto firstPass = [&](Transform* transform) {
        if (transform->m_where != Transform::Where::Tree)
            return;
        if (Insertion* insertion = insertionOf(transform)) {
            if (insertion->position() == p) {
                // New text goes behind the texts of insertions shown at p, so its start moves past
                // them. With nothing removed, the end has to follow.
                dA += insertion->m_folded ? 0 : insertion->m_length;
                if (r == 0)
                    dB = dA;
            }
            return;
        }
        Fold* fold = static_cast<Fold*>(transform);
        const Range range = fold->range();
        if (r == 0 || range.isEmpty())
            return;
        if (removed.contains(range)) {
            detach(fold);
        } else if (removed.intersects(range)) {
            // Removing 15-22 from a fold of 10-19 takes 0 before it and 5 inside, which leaves
            // 10-14. Removing 5-12 takes 5 before and 3 inside, which leaves 5-11.
            const int before = std::min(r, std::max(0, range.first - p));
            const int inside = overlap(p, r, range);
            const bool reachesEnd = p + r - 1 >= range.last;
            const int first = range.first - before;
            setRange(fold, first, first + range.length() - inside - 1);
            // The fold lost its end but kept its start, so its ellipsis, where dA points, has to
            // stay: the replaced range begins behind it.
            if (fold->m_enabled && !fold->m_folded && reachesEnd)
                dA += 1;
        } else if (p + r - 1 < range.first) {
            // The fold starts right behind the removed text. It is part of the run, below the rank
            // from which shiftFrom moved the others, so it is moved here.
            setRange(fold, range.first - r, range.last - r);
        }
    };
    for (Fold* fold : around)
        firstPass(fold);
    for (Transform* transform : run)
        firstPass(transform);

    // A hidden insertion at the edit that no enabled fold before it holds any
    // more (its fold gone or cut short before it) was inside the removed
    // text: it goes with it, as those after it do.
    if (r > 0) {
        bool held = false;
        for (const Fold* fold : around)
            held = held || (fold->m_enabled && fold->range().holds(p));
        std::vector<Insertion*> hiddenThere;
        for (Transform* transform : run) {
            if (transform->m_where != Transform::Where::Tree)
                continue;
            if (const Fold* fold = foldOf(transform))
                held = held || (fold->m_enabled && fold->range().holds(p));
            else if (transform->m_folded && placeOf(transform) == p && !held)
                hiddenThere.push_back(insertionOf(transform));
        }
        for (Insertion* insertion : hiddenThere)
            detachInsertion(insertion, true);
    }
    // Whether the edit lies strictly inside an enabled fold, as the first pass left the ranges.
    bool hidden = false;
    for (const Fold* fold : around) {
        const Range range = fold->range();
        if (fold->m_where == Transform::Where::Tree && fold->m_enabled && !range.isEmpty() && range.first < p &&
            p <= range.last)
            hidden = true;
    }
    if (a > 0) {
        // A fold starting at p moves on whole, and one that began earlier and still reaches p
        // grows. A shown insertion at p stays, with the new text behind it.
        const auto secondPass = [&](Transform* transform) {
            if (transform->m_where != Transform::Where::Tree)
                return;
            if (Fold* fold = foldOf(transform)) {
                const Range range = fold->range();
                if (range.isEmpty())
                    return;
                if (range.first >= p)
                    setRange(fold, range.first + a, range.last + a);
                else if (p <= range.last)
                    setRange(fold, range.first, range.last + a);
            } else {
                // A hidden insertion at the edit stays inside its fold.
                Insertion* insertion = static_cast<Insertion*>(transform);
                const int q = insertion->position();
                if (q > p || (insertion->m_folded && q == p))
                    setPlace(insertion, q + a, insertion->m_length);
            }
        };
        for (Fold* fold : around)
            secondPass(fold);
        for (Transform* transform : run)
            secondPass(transform);
    }
    // A shown insertion that stayed at p can now follow a fold that moved on to p + a. The order
    // has to be right again before syncFormats searches by position.
    reorder(run);
    // Inside a collapsed fold the new text does not show; only what the removal took from the
    // display goes.
    if (hidden)
        m_display->remove(dA, std::max(dA, dB));
    else if (!m_root && !m_loose.head && p == 0 && a == m_source->length() && dA == 0 && dB == m_display->length())
        m_display->setTextSharedWith(*m_source); // a whole new text shares the source's chunks
    else
        m_display->replace(dA, std::max(dA, dB), textOf(m_source, p, a));
    // The transform's own formats are kept by source position and have to follow the edit before
    // syncFormats reads them.
    m_formats.adjustForEdit(p, r, a);
    // The display's own run adjustment can differ from the source's beside
    // an insertion or an ellipsis: the new text, and the character after it
    // (which may now be a fold's first, shown by the ellipsis), take the
    // source's formats.
    syncFormats(p, a + 1);
    if (--m_displayNotifier.suppress == 0)
        syncSourceCursor();
}

// The reverse of sourceTextChanged: r characters left the display at d and a came in. Each touched
// transform is compared with what it showed before the edit, using the offset that held then.
// Typed text can fall to an insertion instead of the source, in which case a becomes 0 on the way.
void TextDocumentTransform::displayTextChanged(int d, int r, int a)
{
    // Mapped before anything changes.
    const int sA = mapToSource(d);
    const int sB = mapToSource(d + r);
    ++m_sourceNotifier.suppress;
    // Deleting the ellipsis of a fold of 5-9 means d = 5 and r = 1, which map to sA = 5 and sB =
    // 10, so all five characters behind it leave the source.
    const int sLength = std::max(0, sB - sA);
    const Range removedSource = sLength > 0 ? Range{sA, sB - 1} : Range();
    const Range removedDisplay = r > 0 ? Range{d, d + r - 1} : Range();
    const int typed = a;
    // Only the folds around the edit and the transforms in the removed text
    // (or at its ends) change one by one; every later one moves by the
    // typed length less the removed one.
    const std::vector<Fold*> around = foldsAround(sA);
    const std::vector<Transform*> run = placesWithin(sA, sB);
    const int after = countBelow(sB, true);
    // The running display offset o (display minus source) before each.
    std::vector<int> aroundOffsets;
    // Read before the first pass, whose changes to ranges and lengths alter the offsets of
    // everything behind them.
    for (const Fold* fold : around)
        aroundOffsets.push_back(offsetBefore(fold));
    int o = run.empty() ? 0 : offsetBefore(run.front());
    int gone = 0;
    // The display start of each unfolded insertion before the edit.
    std::vector<std::pair<Insertion*, int>> starts;
    const auto firstPass = [&](Transform* transform, int& o) {
        if (Fold* fold = foldOf(transform)) {
            const Range range = fold->range();
            if (range.isEmpty())
                return;
            if (fold->m_folded) {
                // A hidden fold has no place of its own in the display, so it is judged by its
                // source range.
                if (removedSource.contains(range)) {
                    detach(fold);
                    ++gone;
                } else if (sLength > 0 && sB - 1 < range.first) {
                    setRange(fold, range.first - sLength, range.last - sLength);
                }
            } else if (fold->m_enabled) {
                const int ellipsis = range.first + o;
                // The ellipsis stands for all of the fold's text, so the fold goes with it.
                if (removedDisplay.holds(ellipsis)) {
                    detach(fold);
                    ++gone;
                } else if (r > 0 && d + r - 1 < ellipsis) {
                    setRange(fold, range.first - sLength, range.last - sLength);
                }
                // o moves on by what the fold took away before the edit, whatever has become of
                // the fold since.
                o += range.first - range.last;
            } else {
                const Range shown{range.first + o, range.last + o};
                if (removedDisplay.contains(shown)) {
                    detach(fold);
                    ++gone;
                } else if (sLength > 0) {
                    // The fold moves back by the removed characters in front of it and shrinks by
                    // those inside: removing 3-6 from 5-9 takes 2 and 2, which leaves 3-5.
                    const int before = std::max(0, std::min(sB, range.first) - sA);
                    const int newLength = range.length() - overlap(sA, sLength, range);
                    if (newLength <= 0) {
                        detach(fold);
                        ++gone;
                    } else {
                        setRange(fold, range.first - before, range.first - before + newLength - 1);
                    }
                }
            }
            return;
        }
        Insertion* insertion = static_cast<Insertion*>(transform);
        const int q = insertion->position();
        if (insertion->m_folded) {
            if (sLength > 0 && sA <= q && q <= sB - 1) {
                detachInsertion(insertion, true);
                ++gone;
            } else if (sLength > 0 && sB - 1 < q) {
                setPlace(insertion, q - sLength, insertion->m_length);
            }
            return;
        }
        const int length = insertion->m_length;
        const Range shown = length > 0 ? Range{q + o, q + o + length - 1} : Range();
        if (length > 0 && removedDisplay.contains(shown)) {
            detachInsertion(insertion, false);
            ++gone;
        } else {
            starts.emplace_back(insertion, q + o);
            int newLength = length;
            // Text typed between two characters of an insertion belongs to it: one showing at 5-7
            // takes it at 6 and 7, while at 5 or 8 it goes to the source. Setting a to 0 keeps it
            // out of all later steps.
            if (a > 0 && q + o < d && d <= q + o + length - 1) {
                newLength += a;
                a = 0;
            }
            const int newPlace = sLength > 0 ? q - std::max(0, std::min(sB, q) - sA) : q;
            setPlace(insertion, newPlace, newLength - overlap(d, r, shown));
        }
        o += length;
    };
    for (size_t i = 0; i < around.size(); ++i)
        firstPass(around[i], aroundOffsets[i]);
    for (Transform* transform : run)
        firstPass(transform, o);
    // Done after the first pass, which settles whether a still counts. All transforms detached so
    // far ranked below after, hence the subtraction.
    shiftFrom(after - gone, a - sLength);
    if (a > 0) {
        const auto secondPass = [&](Transform* transform) {
            if (transform->m_where != Transform::Where::Tree)
                return;
            if (Fold* fold = foldOf(transform)) {
                const Range range = fold->range();
                if (range.isEmpty())
                    return;
                if (range.first >= sA)
                    setRange(fold, range.first + a, range.last + a);
                else if (sA <= range.last)
                    setRange(fold, range.first, range.last + a);
            } else if (transform->m_folded) {
                Insertion* insertion = static_cast<Insertion*>(transform);
                if (insertion->position() >= sA)
                    setPlace(insertion, insertion->position() + a, insertion->m_length);
            }
        };
        for (Fold* fold : around)
            secondPass(fold);
        for (Transform* transform : run)
            secondPass(transform);
        for (const auto& [insertion, start] : starts) {
            // An insertion that showed at or behind the typing place moves on with the source text
            // behind it; one that began earlier stays in front of the new text.
            if (insertion->m_where == Transform::Where::Tree && start >= d)
                setPlace(insertion, insertion->position() + a, insertion->m_length);
        }
    }
    reorder(run);
    // The display already holds the typed text, so it is read back from there.
    m_source->replace(sA, sA + sLength, a > 0 ? textOf(m_display, d, typed) : KString());
    m_formats.adjustForEdit(sA, sLength, a);
    syncFormats(sA, a + 1);
    if (--m_sourceNotifier.suppress == 0)
        syncDisplayCursor();
}
// Rewrites the display's formats for n source positions from p out of three layers: the source's
// formats, the transform's own over them, and those of shown insertions. Callers may ask for more
// than there is, such as a + 1 positions at the end of the text, so the range is clamped first.
void TextDocumentTransform::syncFormats(int p, int n)
{
    const int sourceLength = m_source->length();
    p = std::clamp(p, 0, sourceLength);
    n = std::clamp(n, 0, sourceLength - p);
    if (n == 0)
        return;
    // A range that starts or ends inside a collapsed fold takes in the whole
    // fold, so that its ellipsis is written with the fold's first format
    // (the first enabled fold holding a position is the collapsed one).
    int last = p + n - 1;
    if (const Transform* fold = firstReaching(countBelow(p, true), p, true))
        p = firstOf(static_cast<const Fold*>(fold));
    if (const Transform* fold = firstReaching(countBelow(last, true), last, true))
        last = lastOf(static_cast<const Fold*>(fold));
    n = last - p + 1;

    const TextFormatList* sourceFormats = m_source->formats();
    // Nothing formatted anywhere and no insertion to format: nothing to write.
    const TextFormatList* shown = m_display->formats();
    if ((!sourceFormats || sourceFormats->isEmpty()) && m_formats.isEmpty() && (!shown || shown->isEmpty()) &&
        m_insertions == 0)
        return;
    // The source's formats over the range, the own ones laid over them.
    auto clipped = [&](const TextFormatList* list) {
        std::vector<Span> spans;
        if (!list)
            return spans;
        for (const TextFormatRange* node = list->findFrom(p); node && node->start() <= last; node = node->next)
            spans.push_back({std::max(int(node->start()), p), std::min(int(node->end()), last), node->format});
        return spans;
    };
    std::vector<Span> spans = overlay(clipped(sourceFormats), clipped(&m_formats));

    // To display positions: the transforms before the range move it by their
    // offset; in it, collapsed folds cut their text after the first
    // character (the ellipsis keeps its format), insertions open a gap of
    // their length, which gets their format.
    const int before = countBelow(p, false);
    const Transform* first = atRank(before);
    // With no transform at or after p the whole tree lies in front of the range, and its total is
    // the offset.
    int o = first ? offsetBefore(first) : sumOf(m_root);
    for (Span& span : spans) {
        span.start += o;
        span.end += o;
    }
    for (const Transform* transform : placesWithin(p, last)) {
        // A hidden transform shows nothing and adds nothing to o.
        if (transform->m_folded)
            continue;
        if (const Fold* fold = foldOf(transform)) {
            if (!fold->m_enabled || fold->m_range.isEmpty())
                continue;
            const Range range = fold->range();
            // The first character's position is left for the ellipsis. A format over 0-12 with a
            // fold of 5-9 loses 6-9 and ends as 0-8.
            cutSpans(spans, range.first + o + 1, range.last - range.first);
            // The spans behind the fold have just moved, and o follows so that the next transform
            // is found at its display place.
            o += range.first - range.last;
        } else if (const Insertion* insertion = insertionOf(transform)) {
            const int q = insertion->position();
            const int length = insertion->m_length;
            openGap(spans, q + o, length);
            // The gap just opened carries no format, so the insertion's span fits in without an
            // overlap.
            if (length > 0 && q >= p && !insertion->m_format.isEmpty())
                insertSpan(spans, {q + o, q + o + length - 1, insertion->m_format});
            o += length;
        }
    }
    const int dA = mapToDisplay(p);
    const int dB = mapToDisplay(p + n);
    int end = dB;
    // The rewritten range also takes in a last span that ends past dB.
    if (!spans.empty())
        end = std::max(end, int(spans.back().end) + 1);
    ++m_displayNotifier.suppress;
    m_display->replaceFormats(dA, end - dA, spans);
    --m_displayNotifier.suppress;
}

// Changes the transform's own formats where the range lies in the text, then brings the display up
// to date. a and b are both inclusive: position 8 and length 5 in a text of 10 give 8 and 9. An
// empty range gives b < a and changes nothing.
template <class Apply>
void TextDocumentTransform::changeOwnFormats(int position, int length, bool clear, Apply apply)
{
    const int a = std::clamp(position, 0, m_source->length());
    const int b = std::min(m_source->length(), position + length) - 1;
    if (b >= a)
        m_formats.changeFormats(a, b, clear, apply);
    syncFormats(position, length);
}

void TextDocumentTransform::setColor(int position, int length, const Color& color)
{
    changeOwnFormats(position, length, false, [&](TextFormat& f) {
        f.color = color;
        f.flags |= TextFormat::ColorSet;
    });
}

void TextDocumentTransform::clearColor(int position, int length)
{
    changeOwnFormats(position, length, true, [](TextFormat& f) {
        f.color = Color();
        f.flags &= ~uint32_t(TextFormat::ColorSet);
    });
}

void TextDocumentTransform::setFloats(int position, int length, std::pair<float, float> floats)
{
    changeOwnFormats(position, length, false, [&](TextFormat& f) {
        f.offsetX = floats.first;
        f.offsetY = floats.second;
    });
}

void TextDocumentTransform::clearFloats(int position, int length)
{
    changeOwnFormats(position, length, true, [](TextFormat& f) { f.offsetX = f.offsetY = 0; });
}

void TextDocumentTransform::setDecoration(int position, int length, int decoration)
{
    // The decoration number is held in the flags shifted up by one bit, so 3 is stored as 6. Of
    // the earlier flags only ColorSet is kept, which clears the old decoration.
    changeOwnFormats(position, length, false,
        [&](TextFormat& f) { f.flags = (f.flags & TextFormat::ColorSet) | (uint32_t(decoration) << 1); });
}

void TextDocumentTransform::clearDecoration(int position, int length)
{
    changeOwnFormats(position, length, true, [](TextFormat& f) { f.flags &= TextFormat::ColorSet; });
}

// Takes away only formats set through the transform; the source's formats show again once
// syncFormats has run.
void TextDocumentTransform::clearFormats(int position, int length)
{
    const int a = std::clamp(position, 0, m_source->length());
    const int b = std::min(m_source->length(), position + length) - 1;
    if (b >= a) {
        m_formats.split(a, b, false);
        m_formats.removeRange(a, b);
    }
    syncFormats(position, length);
}

void TextDocumentTransform::clearFormats()
{
    // Without own formats there is nothing to take back, and rewriting the whole document's
    // formats is spared.
    if (m_formats.isEmpty())
        return;
    m_formats.clear();
    syncFormats(0, m_source->length());
}

// Follows the order of transforms(): folds without a range first, then the tree. Detached
// transforms are left out.
std::string TextDocumentTransform::dumpText() const
{
    std::string out = "TextDocumentTransform::dump()\n=============================\n";
    for (const Transform* transform : transforms()) {
        if (const Fold* fold = foldOf(transform)) {
            out += "fold " + std::to_string(fold->range().first) + "-" + std::to_string(fold->length()) + " " +
                (fold->m_enabled ? "enabled " : "disabled ") + (fold->m_folded ? "folded" : "unfolded") + "\n";
        } else if (const Insertion* insertion = insertionOf(transform)) {
            out += "insertion " + std::to_string(insertion->position()) + " ";
            // Only a hidden insertion prints its text, as it cannot be read in the display.
            if (insertion->m_folded) {
                out += "folded '";
                const KString& text = insertion->m_storedText;
                for (int i = 0; i < text.length(); ++i) {
                    // One byte goes out for each UTF-16 unit: a unit below 256 as that byte, a
                    // larger one as a question mark.
                    const uint16_t u = text.at(i).unicode();
                    out += u < 256 ? char(u) : '?';
                }
                out += "'";
            } else {
                out += "unfolded";
            }
            out += "\n";
        }
    }
    return out;
}

void TextDocumentTransform::dump() const
{
    const std::string text = dumpText();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

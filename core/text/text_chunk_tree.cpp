/*
 * Keeps a text in a balanced tree of reference-counted chunks, so that an edit or a lookup follows
 * a path from the root instead of touching the whole text. Edits start in replace, which makes the
 * root private; removeFrom and insertInto then call own on a child before entering it, so a node
 * shared with another tree is not written. On the way back each parent refreshes its record of the
 * child, overfull nodes hand new siblings up through extra, and mergeAround joins small ones.
 * Lookups descend by the lengths and terminator counts that parents hold for their children.
 */
#include "core/text/text_chunk_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Leaves split above kMaxLeaf units and are built (and split) at about
// kBuildLeaf, leaving room for typing; neighbours below kMinLeaf merge.
constexpr int kMaxLeaf = 1024;
// A split starts at 1025 units, which gives two pieces of 512 and 513, so a freshly split leaf is
// well above kMinLeaf and is not merged back at once.
constexpr int kBuildLeaf = 768;
constexpr int kMinLeaf = 256;
// Children of an inner node: at most kFan, built with kBuildFan.
constexpr int kFan = 32;
// Building over 25 nodes gives groups of 12 and 13, both above kMinFan. A smaller group arises
// when all the nodes fit in a single one.
constexpr int kBuildFan = 24;
constexpr int kMinFan = 8;

// Terminators that end at the units [a, b) of u[0, n), the unit after the
// last being `next` (0 when none).
template <class U>
int countTerminators(const U* u, int n, int a, int b, uint16_t next = 0)
{
    int count = 0;
    // The loop looks one unit ahead, so it stops before the last unit of u; that unit is counted
    // separately, with next standing in for the unit after it.
    const int inner = std::min(b, n - 1);
    // A CR directly before LF adds nothing, because the LF ends the pair: "a\r\nb" counts 1, at
    // the LF.
    for (int i = a; i < inner; ++i)
        count += (u[i] == '\n') | ((u[i] == '\r') & (u[i + 1] != '\n'));
    if (b == n && a < n)
        count += (u[n - 1] == '\n') | ((u[n - 1] == '\r') & (next != '\n'));
    return count;
}

} // namespace

struct TextChunkTree::Node {
    explicit Node(bool isLeaf) : leaf(isLeaf) { }
    // A new node starts with one reference, which belongs to whoever created it and passes to the
    // parent or the tree that stores the pointer.
    std::atomic<int32_t> refs{1};
    // Node has no virtual functions, so this flag decides which static_cast is valid and how
    // release destroys the node.
    const bool leaf;
    Summary summary;
};

namespace {

using Node = TextChunkTree::Node;
using Summary = TextChunkTree::Summary;

// A leaf holds its units in the same block, room for kMaxLeaf of them: the
// edit's units are then one cache line away from the leaf's header instead
// of behind a string's own buffer. Units are 8-bit until UTF-16 text comes
// in that needs 16 bits; the tree says whether a joined text is UTF-16.
struct Leaf : Node {
    explicit Leaf(bool isWide) : Node(true), wide(isWide) { }
    int32_t length = 0;
    const bool wide;

    // The units start right behind the header, whatever their width. Code that moves raw memory
    // uses this pointer with offsets multiplied by 2 for a wide leaf.
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    uint16_t* units16() { return reinterpret_cast<uint16_t*>(this + 1); }
    const uint16_t* units16() const { return reinterpret_cast<const uint16_t*>(this + 1); }
    uint16_t at(int i) const { return wide ? units16()[i] : bytes()[i]; }

    // Calls f with a pointer of the leaf's real unit type, so a loop inside f tests the width once
    // rather than per unit. f must return the same type for both pointers.
    template <class F>
    auto withUnits(F f) const
    {
        if (wide)
            return f(units16());
        return f(bytes());
    }
    // Passes no following unit, so a CR at the very end of the leaf counts as a terminator. The
    // parents rely on that when they take off a CR LF pair cut between two children.
    int terminatorsIn(int a, int b) const
    {
        return withUnits([&](auto* u) { return countTerminators(u, length, a, b); });
    }
    // Reads the whole leaf, so it serves freshly filled leaves; insertInto and removeFrom adjust
    // the summary from the few units around the edit instead.
    void summarize()
    {
        summary.length = length;
        summary.terminators = terminatorsIn(0, length);
        summary.first = length ? at(0) : 0;
        summary.last = length ? at(length - 1) : 0;
    }
    // Writes count units of text from `from` at position `to`, room made.
    void put(int to, const KString& text, int from, int count)
    {
        if (count <= 0)
            return;
        if (!wide && text.isUtf16()) {
            // Latin-1 units of UTF-16 text (the caller checked).
            const auto* u = reinterpret_cast<const uint16_t*>(text.constUtf16Data()) + from;
            for (int i = 0; i < count; ++i)
                bytes()[to + i] = static_cast<unsigned char>(u[i]);
        } else if (!wide) {
            std::memcpy(bytes() + to, text.constData() + from, size_t(count));
        } else if (text.isUtf16()) {
            std::memcpy(
                units16() + to, reinterpret_cast<const uint16_t*>(text.constUtf16Data()) + from, size_t(count) * 2);
        } else {
            const auto* b = reinterpret_cast<const unsigned char*>(text.constData()) + from;
            for (int i = 0; i < count; ++i)
                units16()[to + i] = b[i];
        }
    }
    // Opens count units of room at position.
    void open(int position, int count)
    {
        const int w = wide ? 2 : 1;
        std::memmove(
            bytes() + size_t(position + count) * w, bytes() + size_t(position) * w, size_t(length - position) * w);
        length += count;
    }
    void close(int position, int count)
    {
        const int w = wide ? 2 : 1;
        std::memmove(bytes() + size_t(position) * w, bytes() + size_t(position + count) * w,
            size_t(length - position - count) * w);
        length -= count;
    }
    KString toString(int from, int count) const
    {
        if (wide)
            return KString::fromUtf16(reinterpret_cast<const char16_t*>(units16() + from), count);
        return KString(reinterpret_cast<const char*>(bytes() + from), count);
    }
};

// True when units [from, from + count) of text need 16 bits.
bool needsWide(const KString& text, int from, int count)
{
    if (!text.isUtf16())
        return false;
    const auto* u = reinterpret_cast<const uint16_t*>(text.constUtf16Data()) + from;
    // Collects the bits of all units and tests them once: 0x0041 and 0x20AC give 0x20ED, which is
    // above 0xFF, so the text needs 16 bits.
    uint16_t high = 0;
    for (int i = 0; i < count; ++i)
        high |= u[i];
    return high > 0xFF;
}

Leaf* newLeaf(bool wide)
{
    // Room for kMaxLeaf units is reserved whatever the first length, so an edit that stays within
    // the limit never reallocates. The block comes from raw operator new and has to go back
    // through deleteLeaf.
    void* block = ::operator new(sizeof(Leaf) + size_t(kMaxLeaf) * (wide ? 2 : 1));
    return new (block) Leaf(wide);
}

void deleteLeaf(Leaf* leaf)
{
    leaf->~Leaf();
    ::operator delete(static_cast<void*>(leaf));
}

// A leaf of count units of text from `from`, count at most kMaxLeaf.
Leaf* makeLeaf(const KString& text, int from, int count)
{
    Leaf* leaf = newLeaf(needsWide(text, from, count));
    leaf->put(0, text, from, count);
    leaf->length = count;
    leaf->summarize();
    return leaf;
}

// The leaf with 16-bit units, in place of a private 8-bit one.
Leaf* widened(Leaf* leaf)
{
    Leaf* wide = newLeaf(true);
    for (int i = 0; i < leaf->length; ++i)
        wide->units16()[i] = leaf->bytes()[i];
    wide->length = leaf->length;
    // The summary holds unit values and counts, which do not depend on the width.
    wide->summary = leaf->summary;
    deleteLeaf(leaf);
    return wide;
}

// Entries [0, count) of the arrays are in use and must equal the children's own summaries; code
// that changes a child has to follow with setSum or updateOne. Children are never empty, which is
// why looking at the ends of direct neighbours is enough to find a cut CR LF.
struct Inner : Node {
    Inner() : Node(false) { }
    int32_t count = 0;
    // Whether the children are leaves (all children are of one kind), known
    // without reading a child.
    bool leafKids = false;
    // The children's summaries, one array per field, so that a descent by
    // position reads only the lengths.
    int32_t lengths[kFan];
    int32_t terminatorCounts[kFan];
    uint16_t firsts[kFan];
    uint16_t lasts[kFan];
    Node* kids[kFan];

    Summary sum(int i) const { return {lengths[i], terminatorCounts[i], firsts[i], lasts[i]}; }
    void setSum(int i, const Summary& s)
    {
        lengths[i] = s.length;
        terminatorCounts[i] = s.terminators;
        firsts[i] = s.first;
        lasts[i] = s.last;
    }

    void summarize()
    {
        Summary s;
        for (int i = 0; i < count; ++i) {
            s.length += lengths[i];
            s.terminators += terminatorCounts[i];
            // Children "a\r" and "\nb" each report one terminator, but together they hold one, so
            // the sum 2 is lowered to 1.
            if (i + 1 < count && lasts[i] == '\r' && firsts[i + 1] == '\n')
                --s.terminators;
        }
        s.first = count ? firsts[0] : 0;
        s.last = count ? lasts[count - 1] : 0;
        summary = s;
    }

    // Takes a new summary for child i, the others unchanged, without reading
    // more than the neighbours' ends.
    void updateOne(int i, const Summary& now)
    {
        auto pair = [](uint16_t last, uint16_t first) { return int(last == '\r' && first == '\n'); };
        // Starts from the change in the child's own count, then replaces the old pair corrections
        // at both of its ends by the new ones. If the left neighbour ends in CR and the child now
        // begins with a typed LF, the child gains 1 and the new pair takes 1 off, so the node's
        // count stays the same.
        int delta = now.terminators - terminatorCounts[i];
        if (i > 0)
            delta -= pair(lasts[i - 1], now.first) - pair(lasts[i - 1], firsts[i]);
        if (i + 1 < count)
            delta -= pair(now.last, firsts[i + 1]) - pair(lasts[i], firsts[i + 1]);
        summary.length += now.length - lengths[i];
        summary.terminators += delta;
        if (i == 0)
            summary.first = now.first;
        if (i + 1 == count)
            summary.last = now.last;
        // Must come last: the lines above still need the old entry of child i.
        setSum(i, now);
    }
};

Leaf* asLeaf(Node* n)
{
    return static_cast<Leaf*>(n);
}
const Leaf* asLeaf(const Node* n)
{
    return static_cast<const Leaf*>(n);
}
Inner* asInner(Node* n)
{
    return static_cast<Inner*>(n);
}
const Inner* asInner(const Node* n)
{
    return static_cast<const Inner*>(n);
}

// The terminators of a child as they count in place: a trailing CR is no
// terminator of its own when the unit after it is LF.
int effective(const Summary& s, uint16_t next)
{
    return s.terminators - (s.last == '\r' && next == '\n');
}

void retain(Node* n)
{
    // Relaxed order is enough, since the caller already reaches n through an existing reference
    // that keeps it alive.
    n->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(Node* n)
{
    // A count of 1 means the caller is the sole holder, so the atomic write is skipped. Otherwise
    // the decrement decides: whoever sees the old value 1 was last and destroys the node.
    if (n->refs.load(std::memory_order_acquire) != 1 && n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (n->leaf) {
        deleteLeaf(asLeaf(n));
        return;
    }
    Inner* in = asInner(n);
    // Gives up this node's reference to each child, so subtrees that another tree still uses
    // survive.
    for (int i = 0; i < in->count; ++i)
        release(in->kids[i]);
    delete in;
}

// Makes n private to this tree, copying it when it is shared.
void own(Node*& n)
{
    if (n->refs.load(std::memory_order_acquire) == 1)
        return;
    Node* copy;
    if (n->leaf) {
        const Leaf* from = asLeaf(n);
        Leaf* leaf = newLeaf(from->wide);
        std::memcpy(leaf->bytes(), from->bytes(), size_t(from->length) * (from->wide ? 2 : 1));
        leaf->length = from->length;
        copy = leaf;
    } else {
        const Inner* from = asInner(n);
        Inner* in = new Inner;
        in->count = from->count;
        in->leafKids = from->leafKids;
        for (int i = 0; i < from->count; ++i) {
            in->setSum(i, from->sum(i));
            in->kids[i] = from->kids[i];
            // The copy and the original now both refer to the child. The next own on the path
            // therefore finds a count above 1 and copies that child too, while its siblings stay
            // shared.
            retain(in->kids[i]);
        }
        copy = in;
    }
    copy->summary = n->summary;
    // Done after the children were retained: if the other holders let go meanwhile, this call
    // destroys the original and drops its references to them.
    release(n);
    n = copy;
}

// Takes over the references in kids without retaining them, so the caller must not release them
// afterwards. Needs at most kFan nodes of one height whose summaries are up to date.
Inner* makeInner(Node* const* kids, int count)
{
    Inner* in = new Inner;
    in->count = count;
    in->leafKids = count > 0 && kids[0]->leaf;
    for (int i = 0; i < count; ++i) {
        in->kids[i] = kids[i];
        in->setSum(i, kids[i]->summary);
    }
    in->summarize();
    return in;
}

// Parents over nodes of one height, level by level, until one is left.
Node* buildUp(std::vector<Node*> nodes)
{
    while (nodes.size() > 1) {
        const size_t groups = (nodes.size() + kBuildFan - 1) / kBuildFan;
        std::vector<Node*> parents;
        parents.reserve(groups);
        size_t at = 0;
        for (size_t g = 0; g < groups; ++g) {
            // Dividing what is left by the groups left spreads the remainder: 50 nodes make 3
            // groups of 16, 17 and 17, not 24, 24 and 2.
            const size_t take = (nodes.size() - at) / (groups - g);
            parents.push_back(makeInner(nodes.data() + at, int(take)));
            at += take;
        }
        nodes = std::move(parents);
    }
    // An empty list gives null; a single node is returned as it is, without a parent above it.
    return nodes.empty() ? nullptr : nodes[0];
}

// Refills a leaf with whole, too long for one leaf, cut into pieces of
// about kBuildLeaf: the leaf takes the first, the others go to extra.
void splitInto(Leaf* leaf, const KString& whole, std::vector<Node*>& extra)
{
    const int n = whole.length();
    const int pieces = (n + kBuildLeaf - 1) / kBuildLeaf;
    int at = 0;
    for (int p = 0; p < pieces; ++p) {
        const int take = (n - at) / (pieces - p);
        if (p == 0) {
            leaf->length = 0;
            // The leaf keeps its width. insertInto has already widened it if the inserted text
            // needs 16 bits, so the first piece fits here, while the later pieces choose their
            // width by their own content.
            leaf->put(0, whole, 0, take);
            leaf->length = take;
            leaf->summarize();
        } else {
            extra.push_back(makeLeaf(whole, at, take));
        }
        at += take;
    }
}

// Puts the nodes of `added` after child i; what does not fit becomes new
// inner nodes in extra.
void insertKids(Inner* in, int i, std::vector<Node*>& added, std::vector<Node*>& extra)
{
    if (in->count + int(added.size()) <= kFan) {
        const int k = int(added.size());
        // Runs from the right so that an entry is moved before its slot is overwritten.
        for (int j = in->count - 1; j > i; --j) {
            in->kids[j + k] = in->kids[j];
            in->setSum(j + k, in->sum(j));
        }
        for (int j = 0; j < k; ++j) {
            in->kids[i + 1 + j] = added[size_t(j)];
            in->setSum(i + 1 + j, added[size_t(j)]->summary);
        }
        in->count += k;
        return;
    }
    // With 32 children and one added, the 33 are dealt out as 16 and 17: in keeps the first group
    // and a new sibling takes the second. The references move along with the pointers, so none is
    // retained or released.
    std::vector<Node*> all(in->kids, in->kids + i + 1);
    all.insert(all.end(), added.begin(), added.end());
    all.insert(all.end(), in->kids + i + 1, in->kids + in->count);
    const size_t groups = (all.size() + kBuildFan - 1) / kBuildFan;
    size_t at = 0;
    for (size_t g = 0; g < groups; ++g) {
        const size_t take = (all.size() - at) / (groups - g);
        if (g == 0) {
            in->count = int(take);
            for (size_t j = 0; j < take; ++j) {
                in->kids[j] = all[j];
                in->setSum(j, all[j]->summary);
            }
        } else {
            extra.push_back(makeInner(all.data() + at, int(take)));
        }
        at += take;
    }
}

// Asks for the lines the descent into child i reads next, so that they
// come in together: a leaf's header and its units at position (in either
// width), or an inner node's header and lengths.
void prefetchKid(const Inner* in, int i, int position)
{
    const char* base = reinterpret_cast<const char*>(in->kids[i]);
    __builtin_prefetch(base);
    // leafKids tells the layout of the child without reading it, as that read is the wait the
    // prefetch is meant to shorten.
    if (in->leafKids) {
        __builtin_prefetch(base + sizeof(Leaf) + position);
        __builtin_prefetch(base + sizeof(Leaf) + size_t(position) * 2);
    } else {
        __builtin_prefetch(base + 64);
        __builtin_prefetch(base + 128);
    }
}

// Needs n private, position within [0, length] and a text that is not empty. Nodes put in extra
// are siblings of n at the same height, in text order, and belong directly to the right of it.
void insertInto(Node*& n, int position, const KString& text, std::vector<Node*>& extra)
{
    if (n->leaf) {
        Leaf* leaf = asLeaf(n);
        const int k = text.length();
        // Must precede every write of the new text, because put cuts units down to 8 bits in a
        // narrow leaf. The slot n is updated as well, since the old leaf is gone.
        if (!leaf->wide && needsWide(text, 0, k))
            n = leaf = widened(leaf);
        if (leaf->length + k > kMaxLeaf) {
            KString whole = leaf->toString(0, leaf->length);
            whole.insert(position, text);
            splitInto(leaf, whole, extra);
            return;
        }
        // The count starts one unit early because the edit can change what a CR before it means.
        // For "a\rb" with "\n" inserted at 2, before counts the CR as 1 and after counts the LF as
        // 1, so the total does not change.
        const int a = std::max(0, position - 1);
        const int before = leaf->terminatorsIn(a, position);
        // Taken before open, which changes length.
        const bool atEnd = position == leaf->length;
        leaf->open(position, k);
        leaf->put(position, text, 0, k);
        const int after = leaf->terminatorsIn(a, position + k);
        leaf->summary.length = leaf->length;
        leaf->summary.terminators += after - before;
        // The ends are read only where the edit moved them: each read is a
        // cache line of its own in a large document.
        if (position == 0)
            leaf->summary.first = leaf->at(0);
        if (atEnd)
            leaf->summary.last = leaf->at(leaf->length - 1);
        return;
    }
    Inner* in = asInner(n);
    int i = 0;
    // A position on a boundary goes to the end of the left child: with lengths 500 and 500,
    // position 500 appends to the first child and 501 becomes 1 in the second. The last child
    // takes whatever remains.
    while (i < in->count - 1 && position > in->lengths[i])
        position -= in->lengths[i++];
    prefetchKid(in, i, position);
    own(in->kids[i]);
    std::vector<Node*> added;
    insertInto(in->kids[i], position, text, added);
    if (added.empty()) {
        in->updateOne(i, in->kids[i]->summary);
        return;
    }
    // Child i shrank when it was split, and insertKids can leave its entry as recorded, so the
    // entry is brought up to date first. With several entries changed, the node is then summed
    // afresh instead of by updateOne.
    in->setSum(i, in->kids[i]->summary);
    insertKids(in, i, added, extra);
    in->summarize();
}

// Joins child i + 1 into child i (both of one kind) and drops it.
void mergeKids(Inner* in, int i)
{
    // Just the left child is written, so just that one is made private. The right one is read and
    // then released, and may stay in use by another tree.
    own(in->kids[i]);
    Node* left = in->kids[i];
    Node* right = in->kids[i + 1];
    if (left->leaf) {
        const Leaf* r = asLeaf(right);
        if (r->wide && !asLeaf(left)->wide)
            in->kids[i] = left = widened(asLeaf(left));
        Leaf* l = asLeaf(left);
        // The terminator counts are taken from the summaries, so the joined units need not be
        // scanned again; a CR LF pair that the boundary had cut is taken off below.
        const Summary a = l->summary, b = r->summary;
        const int at = l->length;
        l->open(at, r->length);
        if (l->wide && r->wide)
            std::memcpy(l->units16() + at, r->units16(), size_t(r->length) * 2);
        else if (l->wide)
            for (int j = 0; j < r->length; ++j)
                l->units16()[at + j] = r->bytes()[j];
        else
            std::memcpy(l->bytes() + at, r->bytes(), size_t(r->length));
        l->summary.length = a.length + b.length;
        l->summary.terminators = a.terminators + b.terminators - (a.last == '\r' && b.first == '\n');
        l->summary.last = b.last;
    } else {
        Inner* l = asInner(left);
        const Inner* r = asInner(right);
        for (int j = 0; j < r->count; ++j) {
            l->kids[l->count] = r->kids[j];
            l->setSum(l->count, r->sum(j));
            // Retained before right is released: if that was its last reference, its children
            // would otherwise be destroyed with it.
            retain(r->kids[j]);
            ++l->count;
        }
        l->summarize();
    }
    release(right);
    in->setSum(i, left->summary);
    for (int j = i + 1; j + 1 < in->count; ++j) {
        in->kids[j] = in->kids[j + 1];
        in->setSum(j, in->sum(j + 1));
    }
    --in->count;
}

bool small(const Node* n, const Summary& s)
{
    return n->leaf ? s.length < kMinLeaf : asInner(n)->count < kMinFan;
}

bool fitsTogether(const Inner* in, int i)
{
    const Node* a = in->kids[i];
    const Node* b = in->kids[i + 1];
    // Both children are of one kind, so testing the left one settles it. Leaves are compared by
    // the lengths held in the parent, inner nodes by their own child counts.
    if (a->leaf)
        return in->lengths[i] + in->lengths[i + 1] <= kMaxLeaf;
    return asInner(a)->count + asInner(b)->count <= kFan;
}

// Small children next to child i join a neighbour when both fit one.
void mergeAround(Inner* in, int i)
{
    // Looks at the pairs from (i - 1, i) to (i + 1, i + 2), because a removal across children can
    // leave both i and i + 1 small. Children of 200 and 900 units stay apart, since 1100 exceeds
    // kMaxLeaf.
    for (int j = std::max(0, i - 1); j < std::min(in->count - 1, i + 2); ++j) {
        if ((small(in->kids[j], in->sum(j)) || small(in->kids[j + 1], in->sum(j + 1))) && fitsTogether(in, j)) {
            mergeKids(in, j);
            // The joined child has a new right neighbour, so the same index is tried again; the
            // loop bound rereads in->count, which just shrank.
            --j;
        }
    }
}

// Needs n private and from < to within it. It can leave n itself empty, which is why replace
// checks the root afterwards.
void removeFrom(Node* n, int from, int to)
{
    if (n->leaf) {
        Leaf* leaf = asLeaf(n);
        // Starts one unit early, as the removal can bring a CR next to an LF. Removing the x of
        // "\rx\n" counts 1 before and 0 after, which turns two terminators into one.
        const int a = std::max(0, from - 1);
        const int before = leaf->terminatorsIn(a, to);
        const bool atEnd = to == leaf->length;
        leaf->close(from, to - from);
        const int after = leaf->terminatorsIn(a, from);
        const int length = leaf->length;
        leaf->summary.length = length;
        leaf->summary.terminators += after - before;
        if (from == 0)
            leaf->summary.first = length ? leaf->at(0) : 0;
        if (atEnd)
            leaf->summary.last = length ? leaf->at(length - 1) : 0;
        return;
    }
    Inner* in = asInner(n);
    // The common case: the range lies inside one child, which stays.
    {
        int i = 0, start = 0;
        // Unlike an insertion, a range that starts on a boundary belongs to the right child, where
        // its first unit lies.
        while (i + 1 < in->count && from >= start + in->lengths[i])
            start += in->lengths[i++];
        const int end = start + in->lengths[i];
        // The second condition makes sure the child keeps at least one unit. A child covered
        // entirely goes to the loop below, which drops it, so no empty child stays in the tree.
        if (to <= end && (from > start || to < end)) {
            prefetchKid(in, i, from - start);
            own(in->kids[i]);
            removeFrom(in->kids[i], from - start, to - start);
            const Summary now = in->kids[i]->summary;
            if (!small(in->kids[i], now)) {
                in->updateOne(i, now);
                return;
            }
            in->setSum(i, now);
            mergeAround(in, i);
            in->summarize();
            return;
        }
    }
    // Compacts the children in place: kept never passes i, so entries still to be read are not
    // overwritten. touched is the index, after compaction, where the removal began, and merging
    // starts from there.
    int start = 0, kept = 0, touched = -1;
    for (int i = 0; i < in->count; ++i) {
        Node* kid = in->kids[i];
        const int length = in->lengths[i];
        const int end = start + length;
        const bool overlaps = from < end && to > start;
        if (overlaps && touched < 0)
            touched = kept;
        if (from <= start && end <= to) {
            // A child that lies wholly in the range is let go as a whole subtree, without copying
            // or entering it.
            release(kid);
            kid = nullptr;
        } else if (overlaps) {
            own(in->kids[i]);
            kid = in->kids[i];
            removeFrom(kid, std::max(from, start) - start, std::min(to, end) - start);
        }
        if (kid) {
            // Untouched children keep the summary held here.
            const Summary now = overlaps ? kid->summary : in->sum(i);
            in->kids[kept] = kid;
            in->setSum(kept, now);
            ++kept;
        }
        start = end;
    }
    in->count = kept;
    if (touched >= 0)
        mergeAround(in, touched);
    in->summarize();
}

template <class F>
void forEachLeaf(const Node* n, int from, int to, int offset, F& f)
{
    if (n->leaf) {
        f(*asLeaf(n), std::max(from - offset, 0), std::min(to - offset, n->summary.length));
        return;
    }
    const Inner* in = asInner(n);
    for (int i = 0; i < in->count && offset < to; ++i) {
        const int end = offset + in->lengths[i];
        if (end > from)
            forEachLeaf(in->kids[i], from, to, offset, f);
        offset = end;
    }
}

} // namespace

TextChunkTree::TextChunkTree(const KString& text) : m_utf16(text.isUtf16())
{
    const int n = text.length();
    // An empty text has no root at all, though the tree still remembers whether the text was
    // UTF-16.
    if (n == 0)
        return;
    if (n <= kMaxLeaf) {
        m_root = makeLeaf(text, 0, n);
    } else {
        std::vector<Node*> leaves;
        const int pieces = (n + kBuildLeaf - 1) / kBuildLeaf;
        leaves.reserve(size_t(pieces));
        int at = 0;
        for (int p = 0; p < pieces; ++p) {
            const int take = (n - at) / (pieces - p);
            leaves.push_back(makeLeaf(text, at, take));
            at += take;
        }
        m_root = buildUp(std::move(leaves));
    }
    m_summary = m_root->summary;
}

TextChunkTree::TextChunkTree(const TextChunkTree& other) noexcept
    : m_root(other.m_root), m_summary(other.m_summary), m_utf16(other.m_utf16)
{
    if (m_root)
        retain(m_root);
}

TextChunkTree::TextChunkTree(TextChunkTree&& other) noexcept
    : m_root(other.m_root), m_summary(other.m_summary), m_utf16(other.m_utf16)
{
    other.m_root = nullptr;
    other.m_summary = Summary();
}

TextChunkTree& TextChunkTree::operator=(const TextChunkTree& other) noexcept
{
    // Retaining first keeps the nodes alive on self-assignment, where releasing first could
    // destroy the root about to be stored.
    if (other.m_root)
        retain(other.m_root);
    if (m_root)
        release(m_root);
    m_root = other.m_root;
    m_summary = other.m_summary;
    m_utf16 = other.m_utf16;
    return *this;
}

TextChunkTree& TextChunkTree::operator=(TextChunkTree&& other) noexcept
{
    if (this != &other) {
        if (m_root)
            release(m_root);
        m_root = other.m_root;
        m_summary = other.m_summary;
        m_utf16 = other.m_utf16;
        // The source ends up empty, so its destructor does not release the root that moved here.
        other.m_root = nullptr;
        other.m_summary = Summary();
    }
    return *this;
}

TextChunkTree::~TextChunkTree()
{
    if (m_root)
        release(m_root);
}

int TextChunkTree::terminatorEnd(int k) const
{
    // Also covers the empty tree, which has no terminators, so m_root is not null below.
    if (k <= 0 || k > m_summary.terminators)
        return length();
    const Node* n = m_root;
    uint16_t next = 0;
    int offset = 0;
    while (!n->leaf) {
        const Inner* in = asInner(n);
        int i = 0;
        for (;; ++i) {
            // The unit after child i is the next sibling's first one, or, for the last child, the
            // one that follows this whole node. Without next, a CR at the end of a subtree would
            // count although its LF opens the next one.
            const uint16_t after = i + 1 < in->count ? in->firsts[i + 1] : next;
            const int here = effective(in->sum(i), after);
            if (k <= here || i + 1 == in->count) {
                next = after;
                break;
            }
            // With leaves "a\r" and "\nb" and k = 1, the first child counts 1 - 1 = 0, so the
            // search goes on with offset 2. It finds the LF at index 0 and returns 3, the position
            // after the pair.
            k -= here;
            offset += in->lengths[i];
        }
        n = in->kids[i];
    }
    const Leaf* leaf = asLeaf(n);
    return leaf->withUnits([&](auto* u) {
        const int len = leaf->length;
        for (int i = 0; i < len; ++i) {
            const uint16_t following = i + 1 < len ? uint16_t(u[i + 1]) : next;
            if ((u[i] == '\n' || (u[i] == '\r' && following != '\n')) && --k == 0)
                return offset + i + 1;
        }
        return offset + len;
    });
}

int TextChunkTree::terminatorsBefore(int position) const
{
    if (position <= 0 || !m_root)
        return 0;
    if (position >= length())
        return m_summary.terminators;
    const Node* n = m_root;
    uint16_t next = 0;
    int count = 0;
    while (!n->leaf) {
        const Inner* in = asInner(n);
        int i = 0;
        for (;; ++i) {
            const uint16_t after = i + 1 < in->count ? in->firsts[i + 1] : next;
            // A position on a boundary moves on to the next child, so the child before it is
            // counted whole. Between the CR and the LF of a cut pair the result does not include
            // that pair yet.
            if (position < in->lengths[i] || i + 1 == in->count) {
                next = after;
                break;
            }
            count += effective(in->sum(i), after);
            position -= in->lengths[i];
        }
        n = in->kids[i];
    }
    const Leaf* leaf = asLeaf(n);
    position = std::min(position, leaf->length);
    return count + leaf->withUnits([&](auto* u) { return countTerminators(u, leaf->length, 0, position, next); });
}

KChar TextChunkTree::at(int position) const
{
    // Positions outside the text, and any position in an empty tree, give a zero unit.
    if (position < 0 || position >= length())
        return KChar(uint16_t(0));
    const Node* n = m_root;
    while (!n->leaf) {
        const Inner* in = asInner(n);
        int i = 0;
        while (i + 1 < in->count && position >= in->lengths[i])
            position -= in->lengths[i++];
        n = in->kids[i];
    }
    return KChar(asLeaf(n)->at(position));
}

KString TextChunkTree::mid(int position, int count) const
{
    const int n = length();
    position = std::clamp(position, 0, n);
    // A negative count means up to the end. Limiting count by n - position before adding keeps a
    // huge count from overflowing.
    const int end = count < 0 ? n : position + std::min(count, n - position);
    if (end <= position)
        return KString();
    int leaves = 0;
    const bool utf16 = m_utf16;
    const Leaf* single = nullptr;
    int singleFrom = 0;
    auto survey = [&](const Leaf& leaf, int a, int) {
        ++leaves;
        single = &leaf;
        singleFrom = a;
    };
    // The first pass finds which leaves the range touches. If there is one, and its width is that
    // of the result, the string is made from it directly without the second pass.
    forEachLeaf(m_root, position, end, 0, survey);
    if (leaves == 1 && single->wide == utf16)
        return single->toString(singleFrom, end - position);
    // The string starts with one unit of the wanted width and is then resized; the copy below
    // overwrites all of its units.
    KString out = utf16 ? KString::fromUtf16(u" ", 1) : KString(1, ' ');
    out.resize(end - position);
    char* bytes = out.data();
    int at = 0;
    auto copy = [&](const Leaf& leaf, int a, int b) {
        const int k = b - a;
        if (utf16) {
            uint16_t* wide = reinterpret_cast<uint16_t*>(bytes) + at;
            if (leaf.wide)
                std::memcpy(wide, leaf.units16() + a, size_t(k) * 2);
            else
                for (int i = 0; i < k; ++i)
                    wide[i] = leaf.bytes()[a + i];
        } else {
            // Leaves are 8-bit here: a wide leaf comes from UTF-16 text, and such text sets
            // m_utf16.
            std::memcpy(bytes + at, leaf.bytes() + a, size_t(k));
        }
        at += k;
    };
    forEachLeaf(m_root, position, end, 0, copy);
    return out;
}

KString TextChunkTree::toString() const
{
    return mid(0, length());
}

void TextChunkTree::replace(int from, int to, const KString& text)
{
    from = std::clamp(from, 0, length());
    to = std::clamp(to, from, length());
    if (from < to) {
        own(m_root);
        removeFrom(m_root, from, to);
        // A tree without text holds no root, so lookups need not deal with an empty leaf.
        if (m_root->summary.length == 0) {
            release(m_root);
            m_root = nullptr;
        }
        // Removal can leave a root with a single child. Dropping such levels keeps the descent
        // short; the child is retained first because releasing the old root gives up its reference
        // to it.
        while (m_root && !m_root->leaf && asInner(m_root)->count == 1) {
            Node* only = asInner(m_root)->kids[0];
            retain(only);
            release(m_root);
            m_root = only;
        }
        m_summary = m_root ? m_root->summary : Summary();
    }
    if (text.isEmpty())
        return;
    // The text stays UTF-16 once it was, as a string does.
    const bool utf16 = m_utf16 || text.isUtf16();
    if (!m_root) {
        *this = TextChunkTree(text);
        // The assignment took the flag from the new text alone, so the earlier UTF-16 state is put
        // back.
        m_utf16 = utf16;
        return;
    }
    m_utf16 = utf16;
    // Needed even after a removal, since the loop above may have made a node shared with another
    // tree the root.
    own(m_root);
    std::vector<Node*> extra;
    insertInto(m_root, from, text, extra);
    if (!extra.empty()) {
        // The old root holds the start of the text, so it goes in front of its new siblings. All
        // are of one height, and buildUp adds the level above them.
        extra.insert(extra.begin(), m_root);
        m_root = buildUp(std::move(extra));
    }
    m_summary = m_root->summary;
}

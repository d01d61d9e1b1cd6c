#include "core/text/text_chunk_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Leaves split above kMaxLeaf units and are built (and split) at about
// kBuildLeaf, leaving room for typing; neighbours below kMinLeaf merge.
constexpr int kMaxLeaf = 1024;
constexpr int kBuildLeaf = 768;
constexpr int kMinLeaf = 256;
// Children of an inner node: at most kFan, built with kBuildFan.
constexpr int kFan = 32;
constexpr int kBuildFan = 24;
constexpr int kMinFan = 8;

template <class F>
auto withUnits(const KString& s, F f)
{
    if (s.isUtf16())
        return f(reinterpret_cast<const uint16_t*>(s.constUtf16Data()));
    return f(reinterpret_cast<const unsigned char*>(s.constData()));
}

// Terminators that end at the units [a, b) of u[0, n), the unit after the
// last being `next` (0 when none).
template <class U>
int countTerminators(const U* u, int n, int a, int b, uint16_t next = 0)
{
    int count = 0;
    const int inner = std::min(b, n - 1);
    for (int i = a; i < inner; ++i)
        count += (u[i] == '\n') | ((u[i] == '\r') & (u[i + 1] != '\n'));
    if (b == n && a < n)
        count += (u[n - 1] == '\n') | ((u[n - 1] == '\r') & (next != '\n'));
    return count;
}

int countTerminators(const KString& s, int a, int b)
{
    return withUnits(s, [&](auto* u) { return countTerminators(u, s.length(), a, b); });
}

} // namespace

struct TextChunkTree::Node {
    explicit Node(bool isLeaf) : leaf(isLeaf) { }
    std::atomic<int32_t> refs{1};
    const bool leaf;
    Summary summary;
};

namespace {

using Node = TextChunkTree::Node;
using Summary = TextChunkTree::Summary;

struct Leaf : Node {
    Leaf() : Node(true) { }
    KString text;

    void summarize()
    {
        const int n = text.length();
        summary.length = n;
        summary.terminators = countTerminators(text, 0, n);
        summary.first = n ? text.at(0).ucs : 0;
        summary.last = n ? text.at(n - 1).ucs : 0;
    }
};

struct Inner : Node {
    Inner() : Node(false) { }
    int32_t count = 0;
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
    n->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(Node* n)
{
    if (n->refs.load(std::memory_order_acquire) != 1 && n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (n->leaf) {
        delete asLeaf(n);
        return;
    }
    Inner* in = asInner(n);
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
        Leaf* leaf = new Leaf;
        leaf->text = asLeaf(n)->text;
        copy = leaf;
    } else {
        const Inner* from = asInner(n);
        Inner* in = new Inner;
        in->count = from->count;
        for (int i = 0; i < from->count; ++i) {
            in->setSum(i, from->sum(i));
            in->kids[i] = from->kids[i];
            retain(in->kids[i]);
        }
        copy = in;
    }
    copy->summary = n->summary;
    release(n);
    n = copy;
}

Leaf* makeLeaf(KString text)
{
    Leaf* leaf = new Leaf;
    leaf->text = std::move(text);
    leaf->summarize();
    return leaf;
}

Inner* makeInner(Node* const* kids, int count)
{
    Inner* in = new Inner;
    in->count = count;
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
            const size_t take = (nodes.size() - at) / (groups - g);
            parents.push_back(makeInner(nodes.data() + at, int(take)));
            at += take;
        }
        nodes = std::move(parents);
    }
    return nodes.empty() ? nullptr : nodes[0];
}

// Cuts an overlong leaf into pieces of about kBuildLeaf; the leaf keeps the
// first, the others go to extra.
void splitLeaf(Leaf* leaf, std::vector<Node*>& extra)
{
    const int n = leaf->text.length();
    const int pieces = (n + kBuildLeaf - 1) / kBuildLeaf;
    int at = 0;
    KString whole = std::move(leaf->text);
    for (int p = 0; p < pieces; ++p) {
        const int take = (n - at) / (pieces - p);
        KString piece = whole.mid(at, take);
        if (p == 0) {
            leaf->text = std::move(piece);
            leaf->summarize();
        } else {
            extra.push_back(makeLeaf(std::move(piece)));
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

void insertInto(Node* n, int position, const KString& text, std::vector<Node*>& extra)
{
    if (n->leaf) {
        Leaf* leaf = asLeaf(n);
        const int a = std::max(0, position - 1);
        const int before = countTerminators(leaf->text, a, position);
        const bool atEnd = position == leaf->text.length();
        leaf->text.insert(position, text);
        const int after = countTerminators(leaf->text, a, position + text.length());
        const int length = leaf->text.length();
        leaf->summary.length = length;
        leaf->summary.terminators += after - before;
        // The ends are read only where the edit moved them: each read is a
        // cache line of its own in a large document.
        if (position == 0)
            leaf->summary.first = leaf->text.at(0).ucs;
        if (atEnd)
            leaf->summary.last = leaf->text.at(length - 1).ucs;
        if (length > kMaxLeaf)
            splitLeaf(leaf, extra);
        return;
    }
    Inner* in = asInner(n);
    int i = 0;
    while (i < in->count - 1 && position > in->lengths[i])
        position -= in->lengths[i++];
    own(in->kids[i]);
    std::vector<Node*> added;
    insertInto(in->kids[i], position, text, added);
    if (added.empty()) {
        in->updateOne(i, in->kids[i]->summary);
        return;
    }
    in->setSum(i, in->kids[i]->summary);
    insertKids(in, i, added, extra);
    in->summarize();
}

// Joins child i + 1 into child i (both of one kind) and drops it.
void mergeKids(Inner* in, int i)
{
    own(in->kids[i]);
    Node* left = in->kids[i];
    Node* right = in->kids[i + 1];
    if (left->leaf) {
        Leaf* l = asLeaf(left);
        const Summary a = l->summary, b = right->summary;
        l->text += asLeaf(right)->text;
        l->summary.length = a.length + b.length;
        l->summary.terminators = a.terminators + b.terminators - (a.last == '\r' && b.first == '\n');
        l->summary.last = b.last;
    } else {
        Inner* l = asInner(left);
        const Inner* r = asInner(right);
        for (int j = 0; j < r->count; ++j) {
            l->kids[l->count] = r->kids[j];
            l->setSum(l->count, r->sum(j));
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
    if (a->leaf)
        return in->lengths[i] + in->lengths[i + 1] <= kMaxLeaf;
    return asInner(a)->count + asInner(b)->count <= kFan;
}

// Small children next to child i join a neighbour when both fit one.
void mergeAround(Inner* in, int i)
{
    for (int j = std::max(0, i - 1); j < std::min(in->count - 1, i + 2); ++j) {
        if ((small(in->kids[j], in->sum(j)) || small(in->kids[j + 1], in->sum(j + 1))) && fitsTogether(in, j)) {
            mergeKids(in, j);
            --j;
        }
    }
}

void removeFrom(Node* n, int from, int to)
{
    if (n->leaf) {
        Leaf* leaf = asLeaf(n);
        const int a = std::max(0, from - 1);
        const int before = countTerminators(leaf->text, a, to);
        const bool atEnd = to == leaf->text.length();
        leaf->text.remove(from, to - from);
        const int after = countTerminators(leaf->text, a, from);
        const int length = leaf->text.length();
        leaf->summary.length = length;
        leaf->summary.terminators += after - before;
        if (from == 0)
            leaf->summary.first = length ? leaf->text.at(0).ucs : 0;
        if (atEnd)
            leaf->summary.last = length ? leaf->text.at(length - 1).ucs : 0;
        return;
    }
    Inner* in = asInner(n);
    // The common case: the range lies inside one child, which stays.
    {
        int i = 0, start = 0;
        while (i + 1 < in->count && from >= start + in->lengths[i])
            start += in->lengths[i++];
        const int end = start + in->lengths[i];
        if (to <= end && (from > start || to < end)) {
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
    int start = 0, kept = 0, touched = -1;
    for (int i = 0; i < in->count; ++i) {
        Node* kid = in->kids[i];
        const int length = in->lengths[i];
        const int end = start + length;
        const bool overlaps = from < end && to > start;
        if (overlaps && touched < 0)
            touched = kept;
        if (from <= start && end <= to) {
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
        f(asLeaf(n)->text, std::max(from - offset, 0), std::min(to - offset, n->summary.length));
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

TextChunkTree::TextChunkTree(const KString& text)
{
    const int n = text.length();
    if (n == 0)
        return;
    if (n <= kMaxLeaf) {
        KString owned = text;
        owned.ensureOwned();
        m_root = makeLeaf(std::move(owned));
    } else {
        std::vector<Node*> leaves;
        const int pieces = (n + kBuildLeaf - 1) / kBuildLeaf;
        leaves.reserve(size_t(pieces));
        int at = 0;
        for (int p = 0; p < pieces; ++p) {
            const int take = (n - at) / (pieces - p);
            leaves.push_back(makeLeaf(text.mid(at, take)));
            at += take;
        }
        m_root = buildUp(std::move(leaves));
    }
    m_summary = m_root->summary;
}

TextChunkTree::TextChunkTree(const TextChunkTree& other) noexcept : m_root(other.m_root), m_summary(other.m_summary)
{
    if (m_root)
        retain(m_root);
}

TextChunkTree::TextChunkTree(TextChunkTree&& other) noexcept : m_root(other.m_root), m_summary(other.m_summary)
{
    other.m_root = nullptr;
    other.m_summary = Summary();
}

TextChunkTree& TextChunkTree::operator=(const TextChunkTree& other) noexcept
{
    if (other.m_root)
        retain(other.m_root);
    if (m_root)
        release(m_root);
    m_root = other.m_root;
    m_summary = other.m_summary;
    return *this;
}

TextChunkTree& TextChunkTree::operator=(TextChunkTree&& other) noexcept
{
    if (this != &other) {
        if (m_root)
            release(m_root);
        m_root = other.m_root;
        m_summary = other.m_summary;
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
    if (k <= 0 || k > m_summary.terminators)
        return length();
    const Node* n = m_root;
    uint16_t next = 0;
    int offset = 0;
    while (!n->leaf) {
        const Inner* in = asInner(n);
        int i = 0;
        for (;; ++i) {
            const uint16_t after = i + 1 < in->count ? in->firsts[i + 1] : next;
            const int here = effective(in->sum(i), after);
            if (k <= here || i + 1 == in->count) {
                next = after;
                break;
            }
            k -= here;
            offset += in->lengths[i];
        }
        n = in->kids[i];
    }
    const KString& text = asLeaf(n)->text;
    return withUnits(text, [&](auto* u) {
        const int len = text.length();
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
            if (position < in->lengths[i] || i + 1 == in->count) {
                next = after;
                break;
            }
            count += effective(in->sum(i), after);
            position -= in->lengths[i];
        }
        n = in->kids[i];
    }
    const KString& text = asLeaf(n)->text;
    position = std::min(position, text.length());
    return count + withUnits(text, [&](auto* u) { return countTerminators(u, text.length(), 0, position, next); });
}

KChar TextChunkTree::at(int position) const
{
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
    return asLeaf(n)->text.at(position);
}

KString TextChunkTree::mid(int position, int count) const
{
    const int n = length();
    position = std::clamp(position, 0, n);
    const int end = count < 0 ? n : position + std::min(count, n - position);
    if (end <= position)
        return KString();
    int leaves = 0;
    bool utf16 = false;
    const KString* single = nullptr;
    int singleFrom = 0;
    auto survey = [&](const KString& text, int a, int) {
        ++leaves;
        utf16 |= text.isUtf16();
        single = &text;
        singleFrom = a;
    };
    forEachLeaf(m_root, position, end, 0, survey);
    if (leaves == 1)
        return single->mid(singleFrom, end - position);
    KString out = utf16 ? KString::fromUtf16(u" ", 1) : KString(1, ' ');
    out.resize(end - position);
    char* bytes = out.data();
    int at = 0;
    auto copy = [&](const KString& text, int a, int b) {
        const int k = b - a;
        if (utf16) {
            uint16_t* wide = reinterpret_cast<uint16_t*>(bytes) + at;
            if (text.isUtf16())
                std::memcpy(wide, reinterpret_cast<const uint16_t*>(text.constUtf16Data()) + a, size_t(k) * 2);
            else
                for (int i = 0; i < k; ++i)
                    wide[i] = static_cast<unsigned char>(text.constData()[a + i]);
        } else {
            std::memcpy(bytes + at, text.constData() + a, size_t(k));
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
        if (m_root->summary.length == 0) {
            release(m_root);
            m_root = nullptr;
        }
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
    if (!m_root) {
        *this = TextChunkTree(text);
        return;
    }
    own(m_root);
    std::vector<Node*> extra;
    insertInto(m_root, from, text, extra);
    if (!extra.empty()) {
        extra.insert(extra.begin(), m_root);
        m_root = buildUp(std::move(extra));
    }
    m_summary = m_root->summary;
}

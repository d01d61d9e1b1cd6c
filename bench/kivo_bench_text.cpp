// Text documents and layout against their peers, in the same run:
// - single-character edits at random positions of documents of 1,000 to
//   1,000,000 lines, each followed by reading the line count, against a
//   piece table in a balanced tree that keeps its line-break counts, as a
//   text editor keeps its text;
// - full layout of 1,000 wrapped paragraphs in DejaVu Sans at 12 px and
//   400 px against Pango, one PangoLayout per paragraph as an editor keeps
//   them, each measured with pango_layout_get_extents.
// Before timing, each pair is checked for the same result (the same text and
// line starts after a run of edits, the same number of laid-out lines); a
// mismatch ends the run with a message.
// After the run, prints microseconds per operation and the ratio of the
// medians: Kivo time / peer time.

#include "core/text/text_document.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <pango/pangoft2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRepetitions = 5;

const char16_t* kWords[] = {u"lorem", u"ipsum", u"dolor", u"sit", u"amet", u"consectetur", u"adipiscing", u"elit",
    u"sed", u"do", u"eiusmod", u"tempor", u"incididunt", u"ut", u"labore", u"et", u"dolore", u"magna", u"aliqua",
    u"caf\u00e9"};

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::u16string makeText(int lines, int wordsPerLine, uint32_t seed)
{
    std::u16string text;
    uint32_t state = seed;
    for (int i = 0; i < lines; ++i) {
        for (int w = 0; w < wordsPerLine; ++w) {
            if (w)
                text += u' ';
            text += kWords[nextRandom(state) % 20];
        }
        if (i + 1 < lines)
            text += u'\n';
    }
    return text;
}

// The editing peer: a piece table as text editors keep one. The text is the
// original buffer and an append-only buffer of inserted text; the document
// is a sequence of pieces (spans of either buffer) in a balanced tree (a
// treap in document order) whose nodes sum their subtree's length and line
// breaks, so that an edit and the line count cost O(log pieces). Each
// buffer keeps the positions of its CRs, LFs and CR LF pairs, so a piece's
// breaks are counted by binary search. A break is an LF, or a CR not
// followed by an LF, as the document counts them.
class PieceTable {
public:
    explicit PieceTable(const std::u16string& text)
    {
        m_buffers[0].append(text.data(), text.size());
        m_root = text.empty() ? Nil : makeNode(0, 0, int32_t(text.size()));
    }

    int32_t length() const { return m_root == Nil ? 0 : m_nodes[size_t(m_root)].sumLength; }
    int32_t lineCount() const { return (m_root == Nil ? 0 : m_nodes[size_t(m_root)].sumBreaks) + 1; }

    void insert(int32_t at, const char16_t* text, size_t count)
    {
        if (count == 0)
            return;
        Buffer& added = m_buffers[1];
        const int32_t start = int32_t(added.text.size());
        added.append(text, count);
        auto [left, right] = split(m_root, at);
        m_root = merge(merge(left, makeNode(1, start, int32_t(count))), right);
    }

    void remove(int32_t from, int32_t to)
    {
        auto [left, rest] = split(m_root, from);
        auto [middle, right] = split(rest, to - from);
        release(middle);
        m_root = merge(left, right);
    }

    std::u16string text() const
    {
        std::u16string out;
        out.reserve(size_t(length()));
        appendText(m_root, out);
        return out;
    }

private:
    static constexpr int32_t Nil = -1;

    struct Buffer {
        std::u16string text;
        std::vector<int32_t> lf, cr, crlf; // positions of LFs, CRs, and of the CR of each CR LF pair

        void append(const char16_t* p, size_t count)
        {
            for (size_t i = 0; i < count; ++i) {
                const int32_t at = int32_t(text.size());
                text.push_back(p[i]);
                if (p[i] == u'\n') {
                    lf.push_back(at);
                    if (at > 0 && text[size_t(at) - 1] == u'\r')
                        crlf.push_back(at - 1);
                } else if (p[i] == u'\r') {
                    cr.push_back(at);
                }
            }
        }
        static int32_t countIn(const std::vector<int32_t>& positions, int32_t from, int32_t to)
        {
            if (to <= from)
                return 0;
            return int32_t(std::lower_bound(positions.begin(), positions.end(), to) -
                std::lower_bound(positions.begin(), positions.end(), from));
        }
        // The breaks of [start, start + length), a last CR counting as one.
        int32_t breaks(int32_t start, int32_t length) const
        {
            const int32_t end = start + length;
            return countIn(lf, start, end) + countIn(cr, start, end) - countIn(crlf, start, end - 1);
        }
    };

    struct Node {
        int32_t left = Nil, right = Nil;
        uint32_t priority = 0;
        int32_t start = 0, length = 0, breaks = 0; // the piece
        uint8_t buffer = 0;
        char16_t first = 0, last = 0; // of the subtree's text
        int32_t sumLength = 0, sumBreaks = 0; // of the subtree
    };

    int32_t makeNode(uint8_t buffer, int32_t start, int32_t length)
    {
        int32_t index;
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = int32_t(m_nodes.size());
            m_nodes.emplace_back();
        }
        Node& n = m_nodes[size_t(index)];
        n = Node();
        m_random = m_random * 1664525u + 1013904223u;
        n.priority = m_random;
        n.buffer = buffer;
        n.start = start;
        n.length = length;
        n.breaks = m_buffers[buffer].breaks(start, length);
        update(index);
        return index;
    }

    void update(int32_t index)
    {
        Node& n = m_nodes[size_t(index)];
        const std::u16string& text = m_buffers[n.buffer].text;
        char16_t first = text[size_t(n.start)], last = text[size_t(n.start + n.length - 1)];
        int32_t length = n.length, breaks = n.breaks;
        if (n.left != Nil) {
            const Node& l = m_nodes[size_t(n.left)];
            breaks += l.sumBreaks - (l.last == u'\r' && first == u'\n');
            length += l.sumLength;
            first = l.first;
        }
        if (n.right != Nil) {
            const Node& r = m_nodes[size_t(n.right)];
            breaks += r.sumBreaks - (last == u'\r' && r.first == u'\n');
            length += r.sumLength;
            last = r.last;
        }
        n.first = first;
        n.last = last;
        n.sumLength = length;
        n.sumBreaks = breaks;
    }

    // Splits the tree into its first at units and the rest, cutting a piece
    // in two when at falls inside it.
    std::pair<int32_t, int32_t> split(int32_t tree, int32_t at)
    {
        if (tree == Nil)
            return {Nil, Nil};
        Node& n = m_nodes[size_t(tree)];
        const int32_t leftLength = n.left == Nil ? 0 : m_nodes[size_t(n.left)].sumLength;
        if (at <= leftLength) {
            auto [l, r] = split(n.left, at);
            m_nodes[size_t(tree)].left = r;
            update(tree);
            return {l, tree};
        }
        if (at >= leftLength + n.length) {
            auto [l, r] = split(n.right, at - leftLength - n.length);
            m_nodes[size_t(tree)].right = l;
            update(tree);
            return {tree, r};
        }
        // Cut the piece: this node keeps the head, a new one takes the tail
        // with the right subtree.
        const int32_t head = at - leftLength;
        const int32_t tail = makeNode(n.buffer, n.start + head, n.length - head);
        Node& cut = m_nodes[size_t(tree)];
        cut.length = head;
        cut.breaks = m_buffers[cut.buffer].breaks(cut.start, head);
        m_nodes[size_t(tail)].right = cut.right;
        cut.right = Nil;
        update(tail);
        update(tree);
        return {tree, tail};
    }

    int32_t merge(int32_t a, int32_t b)
    {
        if (a == Nil)
            return b;
        if (b == Nil)
            return a;
        if (m_nodes[size_t(a)].priority > m_nodes[size_t(b)].priority) {
            const int32_t right = merge(m_nodes[size_t(a)].right, b);
            m_nodes[size_t(a)].right = right;
            update(a);
            return a;
        }
        const int32_t left = merge(a, m_nodes[size_t(b)].left);
        m_nodes[size_t(b)].left = left;
        update(b);
        return b;
    }

    void release(int32_t tree)
    {
        if (tree == Nil)
            return;
        release(m_nodes[size_t(tree)].left);
        release(m_nodes[size_t(tree)].right);
        m_free.push_back(tree);
    }

    void appendText(int32_t tree, std::u16string& out) const
    {
        if (tree == Nil)
            return;
        const Node& n = m_nodes[size_t(tree)];
        appendText(n.left, out);
        out.append(m_buffers[n.buffer].text, size_t(n.start), size_t(n.length));
        appendText(n.right, out);
    }

    Buffer m_buffers[2];
    std::vector<Node> m_nodes;
    std::vector<int32_t> m_free;
    int32_t m_root = Nil;
    uint32_t m_random = 12345;
};

// The line starts of a text, for the check: one SSE2 scan over the whole text, 32 units at a
// time into an LF mask and a CR mask, the ends of the terminators taken from
// the masks.
void scanLines(const std::u16string& text, std::vector<int32_t>& starts)
{
    starts.clear();
    const char16_t* p = text.data();
    const int n = int(text.size());
    const __m128i lf = _mm_set1_epi16('\n'), cr = _mm_set1_epi16('\r');
    auto mask = [&](int i, __m128i c) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + i);
        __m128i a = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(q), c), _mm_cmpeq_epi16(_mm_loadu_si128(q + 1), c));
        __m128i b =
            _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(q + 2), c), _mm_cmpeq_epi16(_mm_loadu_si128(q + 3), c));
        return uint32_t(_mm_movemask_epi8(a)) | uint32_t(_mm_movemask_epi8(b)) << 16;
    };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        uint32_t l = mask(i, lf), r = mask(i, cr);
        uint32_t ends = l | (r & ~(l >> 1));
        if ((r >> 31) && i + 32 < n && p[i + 32] == '\n')
            ends &= 0x7FFFFFFFu;
        for (; ends; ends &= ends - 1)
            starts.push_back(i + __builtin_ctz(ends) + 1);
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || (p[i] == '\r' && !(i + 1 < n && p[i + 1] == '\n')))
            starts.push_back(i + 1);
}

[[noreturn]] void fail(const char* what)
{
    KivoBench::mismatch("kivo_bench_text", std::string(what) + " differ between the two sides");
}

// The same random edits on both sides must give the same text, the same
// line count, and line starts that are the text's.
void checkEdits(int lines)
{
    const std::u16string source = makeText(lines, 7, 7);
    PieceTable pieces(source);
    TextDocument doc(KString::fromUtf16(source.data(), int(source.size())), TextFont());
    uint32_t random = 11;
    const char16_t inserted[] = u"x\n\r";
    for (int i = 0; i < 300; ++i) {
        const char16_t c = inserted[i % 3];
        const int32_t at = int32_t(nextRandom(random) % uint32_t(pieces.length() + 1));
        pieces.insert(at, &c, 1);
        doc.replace(at, at, KString::fromUtf16(&c, 1));
        const int32_t from = int32_t(nextRandom(random) % uint32_t(pieces.length()));
        pieces.remove(from, from + 1);
        doc.remove(from, from + 1);
        if (doc.lineCount() != pieces.lineCount())
            fail("line counts after an edit");
    }
    const std::u16string text = pieces.text();
    if (!(doc.text() == KString::fromUtf16(text.data(), int(text.size()))))
        fail("texts after edits");
    std::vector<int32_t> starts;
    scanLines(text, starts);
    if (pieces.lineCount() != int(starts.size()) + 1)
        fail("the piece table's line count and its text's lines");
    for (size_t i = 0; i < starts.size(); ++i)
        if (doc.lineStart(int(i) + 1) != starts[i])
            fail("line starts after edits");
}

// Each iteration inserts one character at a random place and removes one at
// another, so the document keeps its size.
void editDocument(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const std::u16string source = makeText(lines, 7, 7);
    TextDocument doc(KString::fromUtf16(source.data(), int(source.size())), TextFont());
    TextCursor tracked = doc.cursorForPosition(int(source.size()) / 2);
    const KString letter(KChar('x'));
    uint32_t random = 11;
    for (auto _ : state) {
        int at = int(nextRandom(random) % uint32_t(doc.length() + 1));
        doc.replace(at, at, letter);
        int from = int(nextRandom(random) % uint32_t(doc.length()));
        doc.remove(from, from + 1);
        benchmark::DoNotOptimize(doc.lineCount());
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["us_per_edit"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void editPieceTable(benchmark::State& state)
{
    const int lines = int(state.range(0));
    PieceTable pieces(makeText(lines, 7, 7));
    const char16_t letter = u'x';
    uint32_t random = 11;
    for (auto _ : state) {
        const int32_t at = int32_t(nextRandom(random) % uint32_t(pieces.length() + 1));
        pieces.insert(at, &letter, 1);
        const int32_t from = int32_t(nextRandom(random) % uint32_t(pieces.length()));
        pieces.remove(from, from + 1);
        benchmark::DoNotOptimize(pieces.lineCount());
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["us_per_edit"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const std::u16string& paragraphs()
{
    static const std::u16string text = makeText(1000, 50, 3);
    return text;
}

void layoutKivo(benchmark::State& state)
{
    const std::u16string& text = paragraphs();
    TextDocument doc(KString::fromUtf16(text.data(), int(text.size())), TextFont::lookup(KString("DejaVu Sans"), 12));
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setWrapWidth(400);
    for (auto _ : state) {
        doc.layout()->doLayout();
        benchmark::DoNotOptimize(doc.layoutRect());
    }
    state.counters["lines"] = double(doc.visualLineCount());
}

// One layout per paragraph, as an editor keeps them; the text is split at
// its line feeds.
struct PangoParagraphs {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* font = nullptr;
    std::vector<PangoLayout*> layouts;

    PangoParagraphs()
    {
        map = pango_ft2_font_map_new();
        pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
        context = pango_font_map_create_context(map);
        // Unrounded positions, as Kivo's typesetter places glyphs.
        pango_context_set_round_glyph_positions(context, FALSE);
        font = pango_font_description_from_string("DejaVu Sans");
        pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
        const KString utf8 = KString::fromUtf16(paragraphs().data(), int(paragraphs().size())).toUtf8();
        const char* p = utf8.constData();
        const char* end = p + utf8.length();
        while (p <= end) {
            const char* stop = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!stop)
                stop = end;
            PangoLayout* layout = pango_layout_new(context);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_width(layout, 400 * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            pango_layout_set_text(layout, p, int(stop - p));
            layouts.push_back(layout);
            p = stop + 1;
        }
    }
    ~PangoParagraphs()
    {
        for (PangoLayout* layout : layouts)
            g_object_unref(layout);
        pango_font_description_free(font);
        g_object_unref(context);
        g_object_unref(map);
    }
    void layOut()
    {
        for (PangoLayout* layout : layouts) {
            pango_layout_context_changed(layout);
            PangoRectangle ink, logical;
            pango_layout_get_extents(layout, &ink, &logical);
            benchmark::DoNotOptimize(logical);
        }
    }
    int lineCount()
    {
        int lines = 0;
        for (PangoLayout* layout : layouts)
            lines += pango_layout_get_line_count(layout);
        return lines;
    }
};

void layoutPango(benchmark::State& state)
{
    PangoParagraphs pango;
    for (auto _ : state)
        pango.layOut();
    state.counters["lines"] = double(pango.lineCount());
}

void checkLayout()
{
    const std::u16string& text = paragraphs();
    TextDocument doc(KString::fromUtf16(text.data(), int(text.size())), TextFont::lookup(KString("DejaVu Sans"), 12));
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setWrapWidth(400);
    PangoParagraphs pango;
    pango.layOut();
    if (doc.visualLineCount() != pango.lineCount()) {
        std::fprintf(stderr, "%d lines against Pango's %d\n", doc.visualLineCount(), pango.lineCount());
        fail("laid-out line counts");
    }
}

constexpr int kSizes[] = {1000, 10000, 100000, 1000000};

} // namespace

int main(int argc, char** argv)
{
    checkEdits(1000);
    checkEdits(20000);
    checkLayout();
    for (int lines : kSizes) {
        benchmark::RegisterBenchmark("edit/TextDocument", editDocument)
            ->Arg(lines)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("edit/PieceTable", editPieceTable)
            ->Arg(lines)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("layout/TextDocument", layoutKivo)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("layout/Pango", layoutPango)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nMedians of %d repetitions (Kivo / peer):\n", kRepetitions);
    for (int lines : kSizes) {
        const std::string ours = "edit/TextDocument/" + std::to_string(lines);
        const std::string peer = "edit/PieceTable/" + std::to_string(lines);
        if (!reporter.medians.count(ours) || !reporter.medians.count(peer))
            continue;
        // Each iteration is two edits; times are in microseconds.
        const double us = reporter.medians[ours] / 2, peerUs = reporter.medians[peer] / 2;
        std::printf(
            "  edit, %7d lines: %8.2f us per edit, piece table %9.2f us, ratio %6.3f\n", lines, us, peerUs, us / peerUs);
        KivoBench::reportRatio(
            "kivo_bench_text", "edit_" + std::to_string(lines) + "_lines", "piece_table", us / peerUs);
    }
    const std::string first = "edit/TextDocument/1000", large = "edit/TextDocument/100000";
    if (reporter.medians.count(first) && reporter.medians.count(large))
        std::printf("  edit, 100000 lines / 1000 lines: %6.3f\n", reporter.medians[large] / reporter.medians[first]);
    if (reporter.medians.count("layout/TextDocument") && reporter.medians.count("layout/Pango")) {
        const double ours = reporter.medians["layout/TextDocument"], peer = reporter.medians["layout/Pango"];
        std::printf("  layout, 1000 paragraphs: %8.2f ms, Pango (a layout per paragraph) %8.2f ms, ratio %6.3f\n", ours,
            peer, ours / peer);
        KivoBench::reportRatio("kivo_bench_text", "layout_1000_paragraphs", "Pango", ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}

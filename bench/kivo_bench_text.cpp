// Text documents and layout against their peers, in the same run:
// - single-character edits at random positions of documents of 1,000 to
//   1,000,000 lines, each followed by reading the line count, against a rope
//   of chunks indexed by length and line breaks, as a text editor keeps its
//   text;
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

// The editing peer: a rope of chunks as text editors keep their text. The
// chunks (512 to 2,048 UTF-16 units) sit in order under two Fenwick trees
// that sum their lengths and their line breaks, so that finding a position
// or a line start, an edit and the line count cost O(log chunks) plus the
// move of one chunk's units. A break is an LF, or a CR not followed by an
// LF, as the document counts them; each is counted in the chunk that holds
// its character.
class Rope {
public:
    explicit Rope(const std::u16string& text)
    {
        for (size_t at = 0; at < text.size(); at += FillChunk)
            m_chunks.push_back(text.substr(at, FillChunk));
        if (m_chunks.empty())
            m_chunks.emplace_back();
        m_length = int32_t(text.size());
        m_totalBreaks = 0;
        for (size_t i = 0; i < m_chunks.size(); ++i) {
            const char16_t next = i + 1 < m_chunks.size() ? m_chunks[i + 1][0] : char16_t(0);
            m_chunkBreaks.push_back(countBreaks(m_chunks[i], m_chunks[i].size(), next));
            m_totalBreaks += m_chunkBreaks.back();
        }
        reindex();
    }

    int32_t length() const { return m_length; }
    int32_t lineCount() const { return m_totalBreaks + 1; }

    void insert(int32_t at, const char16_t* text, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            insertOne(at + int32_t(i), text[i]);
    }

    void remove(int32_t from, int32_t to)
    {
        for (int32_t i = from; i < to; ++i)
            removeOne(from);
    }

    // The position where line line (from 0) starts.
    int32_t lineStart(int32_t line) const
    {
        if (line <= 0)
            return 0;
        // The chunk holding the line's break, then the break in it.
        int32_t chunk = 0, breaksBefore = 0, unitsBefore = 0;
        for (int32_t step = m_highBit; step; step >>= 1) {
            const int32_t next = chunk + step;
            if (next <= int32_t(m_chunks.size()) && breaksBefore + m_breakTree[size_t(next)] < line) {
                chunk = next;
                breaksBefore += m_breakTree[size_t(next)];
                unitsBefore += m_lengthTree[size_t(next)];
            }
        }
        if (chunk >= int32_t(m_chunks.size()))
            return m_length;
        const std::u16string& text = m_chunks[size_t(chunk)];
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t next = i + 1 < text.size() ? text[i + 1] : charAt(unitsBefore + int32_t(i) + 1);
            if ((text[i] == u'\n' || (text[i] == u'\r' && next != u'\n')) && ++breaksBefore == line)
                return unitsBefore + int32_t(i) + 1;
        }
        return m_length;
    }

    std::u16string text() const
    {
        std::u16string out;
        out.reserve(size_t(m_length));
        for (const std::u16string& chunk : m_chunks)
            out += chunk;
        return out;
    }

private:
    static constexpr size_t FillChunk = 1024, MaxChunk = 2048, MinChunk = 512;

    // The chunk holding position at and the offset in it; the end of the
    // text is in the last chunk.
    std::pair<int32_t, int32_t> locate(int32_t at) const
    {
        int32_t chunk = 0, before = 0;
        for (int32_t step = m_highBit; step; step >>= 1) {
            const int32_t next = chunk + step;
            if (next <= int32_t(m_chunks.size()) && before + m_lengthTree[size_t(next)] <= at) {
                chunk = next;
                before += m_lengthTree[size_t(next)];
            }
        }
        if (chunk == int32_t(m_chunks.size())) // at the very end
            return {chunk - 1, int32_t(m_chunks.back().size())};
        return {chunk, at - before};
    }

    char16_t charAt(int32_t at) const
    {
        if (at < 0 || at >= m_length)
            return 0;
        const auto [chunk, offset] = locate(at);
        return m_chunks[size_t(chunk)][size_t(offset)];
    }

    bool isBreak(int32_t at) const
    {
        const char16_t c = charAt(at);
        return c == u'\n' || (c == u'\r' && charAt(at + 1) != u'\n');
    }

    void addBreaks(int32_t at, int32_t delta)
    {
        if (delta == 0 || at < 0)
            return;
        addChunkBreaks(locate(at).first, delta);
    }

    static void addTo(std::vector<int32_t>& tree, int32_t chunk, int32_t delta)
    {
        for (size_t i = size_t(chunk) + 1; i < tree.size(); i += i & (~i + 1))
            tree[i] += delta;
    }

    void addChunkBreaks(int32_t chunk, int32_t delta)
    {
        if (delta == 0)
            return;
        addTo(m_breakTree, chunk, delta);
        m_chunkBreaks[size_t(chunk)] += delta;
        m_totalBreaks += delta;
    }

    void insertOne(int32_t at, char16_t c)
    {
        {
            // Inside a chunk, the neighbours are at hand: one look-up.
            const auto [chunk, offset] = locate(at);
            std::u16string& text = m_chunks[size_t(chunk)];
            if (offset >= 1 && size_t(offset) < text.size() && text.size() < MaxChunk) {
                const char16_t a = text[size_t(offset) - 1], b = text[size_t(offset)];
                text.insert(size_t(offset), 1, c);
                ++m_length;
                addTo(m_lengthTree, chunk, 1);
                addChunkBreaks(chunk,
                    int32_t(a == u'\r' && c != u'\n') - int32_t(a == u'\r' && b != u'\n') +
                        int32_t(c == u'\n' || (c == u'\r' && b != u'\n')));
                return;
            }
        }
        const bool before = at > 0 && isBreak(at - 1);
        const auto [chunk, offset] = locate(at);
        m_chunks[size_t(chunk)].insert(size_t(offset), 1, c);
        ++m_length;
        addTo(m_lengthTree, chunk, 1);
        addBreaks(at - 1, int32_t(at > 0 && isBreak(at - 1)) - int32_t(before));
        addBreaks(at, int32_t(isBreak(at)));
        if (m_chunks[size_t(chunk)].size() > MaxChunk) {
            splitChunk(size_t(chunk));
            reindex();
        }
    }

    void removeOne(int32_t at)
    {
        {
            const auto [chunk, offset] = locate(at);
            std::u16string& text = m_chunks[size_t(chunk)];
            if (offset >= 1 && size_t(offset) + 1 < text.size() && text.size() > MinChunk) {
                const char16_t a = text[size_t(offset) - 1], c = text[size_t(offset)], b = text[size_t(offset) + 1];
                text.erase(size_t(offset), 1);
                --m_length;
                addTo(m_lengthTree, chunk, -1);
                addChunkBreaks(chunk,
                    int32_t(a == u'\r' && b != u'\n') - int32_t(a == u'\r' && c != u'\n') -
                        int32_t(c == u'\n' || (c == u'\r' && b != u'\n')));
                return;
            }
        }
        const bool before = at > 0 && isBreak(at - 1);
        addBreaks(at, -int32_t(isBreak(at)));
        const auto [chunk, offset] = locate(at);
        m_chunks[size_t(chunk)].erase(size_t(offset), 1);
        --m_length;
        addTo(m_lengthTree, chunk, -1);
        addBreaks(at - 1, int32_t(at > 0 && isBreak(at - 1)) - int32_t(before));
        if (m_chunks[size_t(chunk)].size() < MinChunk && m_chunks.size() > 1) {
            // Join the chunk to a neighbour; split again if that is too long.
            // Each break stays where its character is, so the counts add.
            const size_t first = size_t(chunk) + 1 < m_chunks.size() ? size_t(chunk) : size_t(chunk) - 1;
            m_chunks[first] += m_chunks[first + 1];
            m_chunkBreaks[first] += m_chunkBreaks[first + 1];
            m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(first) + 1);
            m_chunkBreaks.erase(m_chunkBreaks.begin() + std::ptrdiff_t(first) + 1);
            if (m_chunks[first].size() > MaxChunk)
                splitChunk(first);
            reindex();
        }
    }

    // The breaks among the first count units of text, next following them.
    static int32_t countBreaks(const std::u16string& text, size_t count, char16_t next)
    {
        int32_t breaks = 0;
        for (size_t k = 0; k < count; ++k) {
            const char16_t after = k + 1 < count ? text[k + 1] : next;
            breaks += text[k] == u'\n' || (text[k] == u'\r' && after != u'\n');
        }
        return breaks;
    }

    // Cuts a chunk in two halves; the head's breaks are counted, the tail
    // keeps the rest.
    void splitChunk(size_t chunk)
    {
        std::u16string& full = m_chunks[chunk];
        const size_t half = full.size() / 2;
        const int32_t headBreaks = countBreaks(full, half, full[half]);
        std::u16string tail = full.substr(half);
        full.resize(half);
        const int32_t tailBreaks = m_chunkBreaks[chunk] - headBreaks;
        m_chunkBreaks[chunk] = headBreaks;
        m_chunks.insert(m_chunks.begin() + std::ptrdiff_t(chunk) + 1, std::move(tail));
        m_chunkBreaks.insert(m_chunkBreaks.begin() + std::ptrdiff_t(chunk) + 1, tailBreaks);
    }

    // Rebuilds both Fenwick trees from the chunks' lengths and breaks.
    void reindex()
    {
        const size_t n = m_chunks.size();
        m_lengthTree.assign(n + 1, 0);
        m_breakTree.assign(n + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            m_lengthTree[i + 1] = int32_t(m_chunks[i].size());
            m_breakTree[i + 1] = m_chunkBreaks[i];
        }
        for (size_t i = 1; i <= n; ++i) {
            const size_t parent = i + (i & (~i + 1));
            if (parent <= n) {
                m_lengthTree[parent] += m_lengthTree[i];
                m_breakTree[parent] += m_breakTree[i];
            }
        }
        m_highBit = 1;
        while (size_t(m_highBit) * 2 <= n)
            m_highBit *= 2;
    }

    std::vector<std::u16string> m_chunks;
    std::vector<int32_t> m_chunkBreaks;
    std::vector<int32_t> m_lengthTree, m_breakTree; // Fenwick trees, from index 1
    int32_t m_highBit = 1;
    int32_t m_length = 0;
    int32_t m_totalBreaks = 0;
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
// line count, and line starts that are the text's. Edits pair an insertion
// with a removal; with grow, the text first grows by as many insertions
// alone and then shrinks by as many removals alone, so that the rope splits
// and joins its chunks.
void checkEdits(int lines, int grow = 0)
{
    const std::u16string source = makeText(lines, 7, 7);
    Rope rope(source);
    TextDocument doc(KString::fromUtf16(source.data(), int(source.size())), TextFont());
    uint32_t random = 11;
    const char16_t inserted[] = u"x\n\r";
    for (int i = 0; i < 300; ++i) {
        const char16_t c = inserted[i % 3];
        const int32_t at = int32_t(nextRandom(random) % uint32_t(rope.length() + 1));
        rope.insert(at, &c, 1);
        doc.replace(at, at, KString::fromUtf16(&c, 1));
        const int32_t from = int32_t(nextRandom(random) % uint32_t(rope.length()));
        rope.remove(from, from + 1);
        doc.remove(from, from + 1);
        if (doc.lineCount() != rope.lineCount())
            fail("line counts after an edit");
    }
    for (int i = 0; i < 2 * grow; ++i) {
        if (i < grow) {
            const char16_t c = inserted[i % 3];
            const int32_t at = int32_t(nextRandom(random) % uint32_t(rope.length() + 1));
            rope.insert(at, &c, 1);
            doc.replace(at, at, KString::fromUtf16(&c, 1));
        } else {
            const int32_t from = int32_t(nextRandom(random) % uint32_t(rope.length()));
            rope.remove(from, from + 1);
            doc.remove(from, from + 1);
        }
        if (doc.lineCount() != rope.lineCount())
            fail("line counts after an edit");
    }
    const std::u16string text = rope.text();
    if (!(doc.text() == KString::fromUtf16(text.data(), int(text.size()))))
        fail("texts after edits");
    std::vector<int32_t> starts;
    scanLines(text, starts);
    if (rope.lineCount() != int(starts.size()) + 1)
        fail("the rope's line count and its text's lines");
    for (size_t i = 0; i < starts.size(); ++i) {
        if (doc.lineStart(int(i) + 1) != starts[i])
            fail("line starts after edits");
        if (rope.lineStart(int32_t(i) + 1) != starts[i])
            fail("the rope's line starts and its text's lines");
    }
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

void editRope(benchmark::State& state)
{
    const int lines = int(state.range(0));
    Rope rope(makeText(lines, 7, 7));
    const char16_t letter = u'x';
    uint32_t random = 11;
    for (auto _ : state) {
        const int32_t at = int32_t(nextRandom(random) % uint32_t(rope.length() + 1));
        rope.insert(at, &letter, 1);
        const int32_t from = int32_t(nextRandom(random) % uint32_t(rope.length()));
        rope.remove(from, from + 1);
        benchmark::DoNotOptimize(rope.lineCount());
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
    checkEdits(40, 8000);
    checkLayout();
    for (int lines : kSizes) {
        benchmark::RegisterBenchmark("edit/TextDocument", editDocument)
            ->Arg(lines)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("edit/Rope", editRope)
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
    KivoBench::initializeInterleaved(argc, argv);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nMedians of %d repetitions (Kivo / peer):\n", kRepetitions);
    for (int lines : kSizes) {
        const std::string ours = "edit/TextDocument/" + std::to_string(lines);
        const std::string peer = "edit/Rope/" + std::to_string(lines);
        if (!reporter.medians.count(ours) || !reporter.medians.count(peer))
            continue;
        // Each iteration is two edits; times are in microseconds.
        const double us = reporter.medians[ours] / 2, peerUs = reporter.medians[peer] / 2;
        std::printf(
            "  edit, %7d lines: %8.2f us per edit, rope %9.2f us, ratio %6.3f\n", lines, us, peerUs, us / peerUs);
        KivoBench::reportRatio("kivo_bench_text", "edit_" + std::to_string(lines) + "_lines", "rope", us / peerUs);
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

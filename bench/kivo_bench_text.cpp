// Text documents and layout against their peers, in the same run:
// - single-character edits at random positions of documents of 1,000 to
//   1,000,000 lines against std::u16string insert and erase plus a
//   vectorised CR/LF scan of the whole text (a flat text with a line table
//   rebuilt per edit, the design the document had before its chunk tree);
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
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

// The peer's line table: one SSE2 scan over the whole text, 32 units at a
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

void fail(const char* what)
{
    std::fprintf(stderr, "kivo_bench_text: %s differ between the two sides\n", what);
    std::exit(1);
}

// The same random edits on both sides must give the same text and lines.
void checkEdits(int lines)
{
    std::u16string text = makeText(lines, 7, 7);
    TextDocument doc(KString::fromUtf16(text.data(), int(text.size())), TextFont());
    std::vector<int32_t> starts;
    uint32_t random = 11;
    const char16_t inserted[] = u"x\n\r";
    for (int i = 0; i < 300; ++i) {
        const char16_t c = inserted[i % 3];
        size_t at = nextRandom(random) % (text.size() + 1);
        text.insert(at, 1, c);
        doc.replace(int(at), int(at), KString::fromUtf16(&c, 1));
        size_t from = nextRandom(random) % text.size();
        text.erase(from, 1);
        doc.remove(int(from), int(from) + 1);
    }
    scanLines(text, starts);
    if (doc.lineCount() != int(starts.size()) + 1)
        fail("line counts after edits");
    for (size_t i = 0; i < starts.size(); ++i)
        if (doc.lineStart(int(i) + 1) != starts[i])
            fail("line starts after edits");
    if (!(doc.text() == KString::fromUtf16(text.data(), int(text.size()))))
        fail("texts after edits");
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

void editU16String(benchmark::State& state)
{
    const int lines = int(state.range(0));
    std::u16string text = makeText(lines, 7, 7);
    std::vector<int32_t> starts;
    uint32_t random = 11;
    for (auto _ : state) {
        size_t at = nextRandom(random) % (text.size() + 1);
        text.insert(at, 1, u'x');
        scanLines(text, starts);
        size_t from = nextRandom(random) % text.size();
        text.erase(from, 1);
        scanLines(text, starts);
        benchmark::DoNotOptimize(starts.size());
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
        std::fprintf(
            stderr, "kivo_bench_text: %d lines against Pango's %d\n", doc.visualLineCount(), pango.lineCount());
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
        benchmark::RegisterBenchmark("edit/u16string", editU16String)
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
        const std::string peer = "edit/u16string/" + std::to_string(lines);
        if (!reporter.medians.count(ours) || !reporter.medians.count(peer))
            continue;
        // Each iteration is two edits; times are in microseconds.
        const double us = reporter.medians[ours] / 2, peerUs = reporter.medians[peer] / 2;
        std::printf(
            "  edit, %7d lines: %8.2f us per edit, baseline %9.2f us, ratio %6.3f\n", lines, us, peerUs, us / peerUs);
    }
    const std::string first = "edit/TextDocument/1000", large = "edit/TextDocument/100000";
    if (reporter.medians.count(first) && reporter.medians.count(large))
        std::printf("  edit, 100000 lines / 1000 lines: %6.3f\n", reporter.medians[large] / reporter.medians[first]);
    if (reporter.medians.count("layout/TextDocument") && reporter.medians.count("layout/Pango")) {
        const double ours = reporter.medians["layout/TextDocument"], peer = reporter.medians["layout/Pango"];
        std::printf("  layout, 1000 paragraphs: %8.2f ms, Pango (a layout per paragraph) %8.2f ms, ratio %6.3f\n", ours,
            peer, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}

// Text documents and layout against their peers, in the same run:
// - single-character edits at random positions of 1,000- and 100,000-line
//   documents against std::u16string insert and erase plus a vectorised CR/LF
//   scan of the whole text (the work a line table needs at the least);
// - full layout of 1,000 wrapped paragraphs in DejaVu Sans at 12 px and
//   400 px against Pango's pango_layout_get_extents on the same text.
// After the run, prints microseconds per operation and the ratio of the
// medians: Kivo time / peer time.

#include "core/text/text_document.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <pango/pangoft2.h>

#include <cstdio>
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

void layoutPango(benchmark::State& state)
{
    PangoFontMap* map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, 400 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    const KString utf8 = KString::fromUtf16(paragraphs().data(), int(paragraphs().size())).toUtf8();
    pango_layout_set_text(layout, utf8.constData(), utf8.length());
    for (auto _ : state) {
        pango_layout_context_changed(layout);
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout, &ink, &logical);
        benchmark::DoNotOptimize(logical);
    }
    state.counters["lines"] = double(pango_layout_get_line_count(layout));
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
}

} // namespace

int main(int argc, char** argv)
{
    for (int lines : {1000, 100000}) {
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
    for (int lines : {1000, 100000}) {
        const std::string ours = "edit/TextDocument/" + std::to_string(lines);
        const std::string peer = "edit/u16string/" + std::to_string(lines);
        if (!reporter.medians.count(ours) || !reporter.medians.count(peer))
            continue;
        // Each iteration is two edits; times are in microseconds.
        const double us = reporter.medians[ours] / 2, peerUs = reporter.medians[peer] / 2;
        std::printf(
            "  edit, %6d lines: %8.2f us per edit, baseline %8.2f us, ratio %6.3f\n", lines, us, peerUs, us / peerUs);
    }
    if (reporter.medians.count("layout/TextDocument") && reporter.medians.count("layout/Pango")) {
        const double ours = reporter.medians["layout/TextDocument"], peer = reporter.medians["layout/Pango"];
        std::printf("  layout, 1000 paragraphs: %8.2f ms, Pango %8.2f ms, ratio %6.3f\n", ours, peer, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}

// Glyph distance fields against FreeType's own SDF renderer, in the same run:
// 200 glyphs (100 each of Inter Regular and Roboto Regular, the printable
// ASCII characters and a few accented letters), ours from outlines read at
// 864 pixels and built at the fine scale with the 5-pixel margin, FreeType's
// rendered with FT_RENDER_MODE_SDF at 108 pixels with spread 5 from the
// glyphs' outlines loaded beforehand. Before timing, both fields of every
// glyph are compared as distances in field pixels: within 0.5 pixel on 99 %
// of the pixels inside the margin, else the run stops.
// After the run, prints microseconds per glyph on one thread and the ratio
// of the medians: Kivo time / FreeType time. Then the glyph cache's
// takeUploads of the same 200 glyphs (one field task each on the thread
// pool), median of 5, in two child runs of this program held to 1 and to 8
// processors: the ratio of the two medians (goal at least 3).

#include "core/glyphs/df_distance_field.h"
#include "core/text/platform/text_glyph_cache.h"
#include "core/vector_path/platform/path_builder.h"
#include "core/vector_path/vector_path.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_MODULE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kBench = "kivo_bench_glyphs";
const char* const kFonts[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
};
constexpr int kSpread = 5;

struct Glyph {
    std::string name;
    DFVectorPath path; // at 864 pixels, y down, moved to whole field pixels
    float originX = 0, originY = 0; // what was subtracted, in 864-pixel units
    FT_Glyph outline = nullptr; // FreeType's, at 108 pixels
};

FT_Library gLibrary;
std::vector<Glyph> gGlyphs;

std::vector<FT_ULong> characters()
{
    std::vector<FT_ULong> out;
    for (FT_ULong c = 33; c < 127; ++c)
        out.push_back(c);
    for (FT_ULong c : {0xC0u, 0xC9u, 0xCEu, 0xD5u, 0xDCu, 0xDFu})
        out.push_back(c);
    return out;
}

void loadGlyphs()
{
    if (FT_Init_FreeType(&gLibrary) != 0)
        KivoBench::mismatch(kBench, "FreeType did not start");
    FT_Int spread = kSpread;
    if (FT_Property_Set(gLibrary, "sdf", "spread", &spread) != 0)
        KivoBench::mismatch(kBench, "FreeType has no SDF renderer");
    for (const char* file : kFonts) {
        FT_Face big, small;
        if (FT_New_Face(gLibrary, file, 0, &big) != 0 || FT_New_Face(gLibrary, file, 0, &small) != 0)
            KivoBench::mismatch(kBench, std::string("cannot open ") + file);
        FT_Set_Pixel_Sizes(big, 0, 864);
        FT_Set_Pixel_Sizes(small, 0, 108);
        for (FT_ULong c : characters()) {
            const FT_UInt index = FT_Get_Char_Index(big, c);
            if (!index || FT_Load_Glyph(big, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                KivoBench::mismatch(kBench, "missing glyph " + std::to_string(c));
            Glyph g;
            g.name = std::string(file).substr(std::string(file).rfind('/') + 1) + " U+" + std::to_string(c);
            g.path = DFVectorPath(KPathBuilder::fromFreeTypeOutline(&big->glyph->outline));
            g.path.scale(1, -1);
            // Whole field pixels (8 units), so that both grids line up.
            g.originX = std::floor(g.path.bounds.x0 / 8) * 8;
            g.originY = std::floor(g.path.bounds.y0 / 8) * 8;
            g.path.translate(-g.originX, -g.originY);
            if (FT_Load_Glyph(small, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                FT_Get_Glyph(small->glyph, &g.outline) != 0)
                KivoBench::mismatch(kBench, "no outline for " + g.name);
            gGlyphs.push_back(std::move(g));
        }
        FT_Done_Face(big);
        FT_Done_Face(small);
    }
}

FT_BitmapGlyph renderFreeType(const Glyph& g)
{
    FT_Glyph copy = nullptr;
    if (FT_Glyph_Copy(g.outline, &copy) != 0 || FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_SDF, nullptr, 1) != 0)
        KivoBench::mismatch(kBench, "FreeType SDF failed for " + g.name);
    return reinterpret_cast<FT_BitmapGlyph>(copy);
}

// Distances in field pixels, positive inside, clamped to the margin.
void checkFields()
{
    long inside = 0, close = 0;
    double sum = 0, worst = 0;
    for (const Glyph& g : gGlyphs) {
        const DFAlphaImage ours = buildDistanceField(g.path, true, 0);
        if (ours.isNull())
            KivoBench::mismatch(kBench, "no field for " + g.name);
        FT_BitmapGlyph theirs = renderFreeType(g);
        const FT_Bitmap& bitmap = theirs->bitmap;
        long glyphInside = 0, glyphClose = 0;
        for (int r = 0; r < ours.height(); ++r) {
            for (int c = 0; c < ours.width(); ++c) {
                double a = (ours.constBits()[size_t(r) * size_t(ours.bytesPerLine()) + size_t(c)] - 127.5) / 25.5;
                // The same point in FreeType's bitmap (its origin is the
                // glyph origin at 108 pixels, y up).
                const int i = c - 5 + int(g.originX / 8) - theirs->left;
                const int j = theirs->top + r - 5 + int(g.originY / 8);
                double b = -kSpread;
                if (i >= 0 && j >= 0 && i < int(bitmap.width) && j < int(bitmap.rows))
                    b = (bitmap.buffer[size_t(j) * size_t(std::abs(bitmap.pitch)) + size_t(i)] - 128.0) / 128 * kSpread;
                a = std::clamp(a, -5.0, 5.0);
                if (std::fabs(a) >= 4.99 && std::fabs(b) >= 4.99 && (a > 0) == (b > 0))
                    continue;
                ++glyphInside;
                sum += std::fabs(a - b);
                worst = std::max(worst, std::fabs(a - b));
                if (std::fabs(a - b) <= 0.5)
                    ++glyphClose;
            }
        }
        inside += glyphInside;
        close += glyphClose;
        FT_Done_Glyph(reinterpret_cast<FT_Glyph>(theirs));
    }
    std::printf("fields compared: %ld of %ld pixels inside the margin within 0.5 pixel (%.2f %%); mean difference "
                "%.3f pixel, largest %.3f\n",
        close, inside, 100.0 * double(close) / double(inside), sum / double(inside), worst);
    if (double(close) < 0.99 * double(inside))
        KivoBench::mismatch(kBench, "fields differ by more than 0.5 pixel on over 1 % of the pixels");
}

void fieldsKivo(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Glyph& g : gGlyphs) {
            DFAlphaImage image = buildDistanceField(g.path, true, 0);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

void fieldsFreeType(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Glyph& g : gGlyphs) {
            FT_BitmapGlyph bitmap = renderFreeType(g);
            benchmark::DoNotOptimize(bitmap->bitmap.buffer);
            FT_Done_Glyph(reinterpret_cast<FT_Glyph>(bitmap));
        }
    }
}

// Child run: this process held to the first n processors (before any pool
// thread starts, so that the workers inherit it); prints the median
// milliseconds of takeUploads over 5 fresh caches.
int takeUploadsChild(int processors)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < processors; ++i)
        CPU_SET(i, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) {
        std::printf("takeUploads: cannot hold the run to %d processors\n", processors);
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        auto cache = std::make_unique<TextGlyphCache>();
        int glyphs = 0;
        for (const char* name : {"Inter-Regular", "Roboto-Regular"}) {
            TextGlyphCache::Face* face = cache->faceByPostScriptName(KString(name), 0, 12);
            if (!face || !face->vector) {
                std::printf("takeUploads: no vector face for %s\n", name);
                return 1;
            }
            std::vector<uint16_t> ids;
            for (FT_ULong c : characters())
                ids.push_back(face->glyphForCharacter(uint32_t(c)));
            cache->prepareGlyphs(face, ids.data(), int32_t(ids.size()));
            glyphs += int(ids.size());
        }
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TextGlyphCache::UploadBatch> batch = cache->takeUploads();
        const auto end = std::chrono::steady_clock::now();
        if (!batch || int(batch->fieldJobs.size()) != glyphs) {
            std::printf("takeUploads: %d glyphs prepared, %zu fields\n", glyphs, batch ? batch->fieldJobs.size() : 0);
            return 1;
        }
        for (const TextGlyphCache::FieldJob& job : batch->fieldJobs)
            if (job.image.isNull()) {
                std::printf("takeUploads: a field was not built\n");
                return 1;
            }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.4f\n", times[times.size() / 2]);
    return 0;
}

// The median of a child run, or a negative value when it failed.
double takeUploadsMilliseconds(const char* program, int processors)
{
    const std::string command =
        std::string("'") + program + "' --take-uploads-processors=" + std::to_string(processors);
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    char line[256] = {};
    std::string output;
    while (std::fgets(line, sizeof(line), child))
        output += line;
    if (pclose(child) != 0) {
        std::printf("%s", output.c_str());
        return -1;
    }
    return std::atof(output.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const char* childFlag = "--take-uploads-processors=";
    if (argc == 2 && std::strncmp(argv[1], childFlag, std::strlen(childFlag)) == 0)
        return takeUploadsChild(std::atoi(argv[1] + std::strlen(childFlag)));
    loadGlyphs();
    checkFields();
    benchmark::RegisterBenchmark("fields/Kivo", fieldsKivo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fields/FreeType", fieldsFreeType)->Unit(benchmark::kMillisecond);
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double n = double(gGlyphs.size());
    const double ours = reporter.medians["fields/Kivo"] * 1000 / n;
    const double theirs = reporter.medians["fields/FreeType"] * 1000 / n;
    std::printf("\nMedians (per glyph, one thread, %zu glyphs):\n", gGlyphs.size());
    std::printf("  distance field: Kivo %.1f us, FreeType SDF %.1f us, ratio %.3f (goal <= 0.5)\n", ours, theirs,
        ours / theirs);
    KivoBench::reportRatio(kBench, "us per field", "-", ours);
    KivoBench::reportRatio(kBench, "field per glyph", "FreeType SDF", ours / theirs, "<=", 0.5);
    const double one = takeUploadsMilliseconds(argv[0], 1), eight = takeUploadsMilliseconds(argv[0], 8);
    if (one <= 0 || eight <= 0)
        KivoBench::mismatch(kBench, "the takeUploads runs failed");
    std::printf("  takeUploads of %zu glyphs: 1 processor %.2f ms, 8 processors %.2f ms, speed-up %.2f (goal >= 3)\n",
        gGlyphs.size(), one, eight, one / eight);
    KivoBench::reportRatio(kBench, "takeUploads 1 against 8 processors", "-", one / eight, ">=", 3);
    for (Glyph& g : gGlyphs)
        FT_Done_Glyph(g.outline);
    FT_Done_FreeType(gLibrary);
    return 0;
}

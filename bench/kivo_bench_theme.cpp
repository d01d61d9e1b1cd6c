// One fade step of the theme over 2,000 dynamic colours against the floor of
// 2,000 Color::mix calls. Our side steps the canvas clock by 16 ms, so the
// theme's frame callback moves the mix, notifies and emits changed, whose
// 2,000 connections each ask KivoTheme::color for their named colour, as the
// environment's themed colours do on every step. The floor mixes the same
// light and dark pairs by the same mix. Both sides' colours are compared at
// every step of one fade first. Goal: a step at most 5x the floor (the
// median of 21 rounds' medians of 200 steps, the sides interleaved by step).

#include "bench/support/bench_report.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "ide/toolkit/kivo_theme.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "vm/stdlib/theme_colors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Colours = 2000;
constexpr int StepsPerRound = 200;

struct Setup {
    std::vector<KString> names;
    std::vector<Color> light, dark;
    std::vector<Color> shown; // what the connections read at the last step
};

Setup g_setup;
FS::Drive* g_drive = nullptr;

FS::Path darkThemeFile()
{
    return FS::Path(g_drive, KString::fromLiteral("/darkTheme.json"));
}

Color colourAt(int i, int seed)
{
    return Color(uint64_t(uint32_t(i * 2654435761u + uint32_t(seed) * 40503u) & 0xFFFFFFu));
}

void build()
{
    std::string json = "{";
    for (int i = 0; i < Colours; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Colour%04d", i);
        g_setup.names.push_back(KString::fromUtf8(std::string(name)));
        g_setup.light.push_back(colourAt(i, 1));
        g_setup.dark.push_back(colourAt(i, 2));
        char entry[64];
        std::snprintf(entry, sizeof entry, "%s\"%s\": \"%s\"", i ? ", " : "", name,
            g_setup.dark.back().name().toStdString().c_str());
        json += entry;
    }
    json += "}";
    PackFile pack;
    pack.appendData(KString::fromLiteral("/darkTheme.json"), KString::fromUtf8(json), PackFile::Plain);
    g_drive = new MemoryDrive(pack.image());
    g_setup.shown.assign(Colours, Color());
    KivoTheme::setDarkThemeFileHook(&darkThemeFile);
    KivoTheme::instance()->changed.connect([] {
        for (int i = 0; i < Colours; ++i)
            g_setup.shown[size_t(i)] = KivoTheme::color(g_setup.names[size_t(i)], g_setup.light[size_t(i)]);
    });
}

double g_time = 1;

// A finished fade turns round, so that the next frame steps again.
void turnRoundWhenFinished(Canvas& canvas)
{
    KivoTheme* theme = KivoTheme::instance();
    if (theme->isAnimating())
        return;
    theme->setDark(!theme->isDark(), true);
    g_time += 0.016;
    canvas.frameLoop().advance(false, g_time); // arms the fade
    g_time += 0.016;
    canvas.frameLoop().advance(false, g_time); // records its first time
}

// One 16 ms frame: one step of the fade.
void step(Canvas& canvas)
{
    g_time += 0.016;
    canvas.frameLoop().advance(false, g_time);
}

void frame(Canvas& canvas)
{
    turnRoundWhenFinished(canvas);
    step(canvas);
}

std::vector<Color> g_floor(Colours);

void floorStep(float mix)
{
    for (int i = 0; i < Colours; ++i)
        g_floor[size_t(i)] = g_setup.light[size_t(i)].mix(g_setup.dark[size_t(i)], mix);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    const char* bench = "kivo_bench_theme";
    EventLoop::initMainLoop();
    Canvas canvas;
    canvas.frameLoop().advance(false, g_time);
    build();

    // Agreement first: every step of a fade there and back.
    for (int step = 0; step < 40; ++step) {
        frame(canvas);
        floorStep(KivoTheme::darkModeMix());
        for (int i = 0; i < Colours; ++i) {
            if (g_setup.shown[size_t(i)] != g_floor[size_t(i)])
                KivoBench::mismatch(bench,
                    "colour " + std::to_string(i) + " at mix " + std::to_string(KivoTheme::darkModeMix()) +
                        ": the theme gives " + g_setup.shown[size_t(i)].name().toStdString() + ", the floor " +
                        g_floor[size_t(i)].name().toStdString());
        }
    }

    // Interleaved step by step: each of our steps is followed by a floor
    // step mixing the same pairs by the mix ours reached, each timed alone,
    // so that a change of machine load touches both sides alike. Each side's
    // figure is the median of its round medians (a preempted step only moves
    // its own round's tail); the spread of the round ratios shows how steady
    // the figure is.
    constexpr int Rounds = 21;
    for (int s = 0; s < StepsPerRound; ++s) { // warm-up
        frame(canvas);
        floorStep(KivoTheme::darkModeMix());
    }
    std::vector<double> ours, floor, ratios;
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<double> oursSteps, floorSteps;
        for (int s = 0; s < StepsPerRound; ++s) {
            // A finished fade turns round outside the clock.
            turnRoundWhenFinished(canvas);
            auto start = Clock::now();
            step(canvas);
            oursSteps.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            const float mix = KivoTheme::darkModeMix();
            start = Clock::now();
            floorStep(mix);
            floorSteps.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        ours.push_back(median(oursSteps));
        floor.push_back(median(floorSteps));
        ratios.push_back(ours.back() / floor.back());
    }
    const double a = median(ours), b = median(floor);
    std::sort(ratios.begin(), ratios.end());
    std::printf("fade step over %d dynamic colours: %.2f us; %d Color::mix: %.2f us; ratio %.2f (rounds %.2f to "
                "%.2f, %d rounds of %d interleaved steps)\n",
        Colours, a, Colours, b, a / b, ratios.front(), ratios.back(), Rounds, StepsPerRound);
    KivoBench::reportRatio(bench, "fade step 2000 colours", "Color::mix", a / b, "<=", 5);
    return 0;
}

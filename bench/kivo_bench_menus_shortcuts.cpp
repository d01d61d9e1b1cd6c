// Shortcut dispatch: 100,000 key presses (exact matches, Shift fallbacks,
// Control read as Command, misses) over a window of 1,000 actions and 200
// global actions, through the window's dispatch, against a flat array of
// (key, modifiers, enabled) walked with the same rules. Both sides must fire
// the same action for every press before anything is timed. Goal: at most 2x.

#include "bench/support/bench_report.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/input/key_event.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWindowActions = 1000;
constexpr int kGlobalActions = 200;
constexpr int kPresses = 100000;

using S = VazShortcut;

// The combinations the actions take: 40 keys under seven modifier sets.
const unsigned kModifierSets[] = {S::Command, S::Command | S::Shift, S::Option, S::Command | S::Option, S::Control,
    S::Control | S::Option, S::Command | S::Control};

struct Setup {
    std::vector<std::pair<uint16_t, unsigned>> shortcuts; // window ones, then global ones
    std::vector<bool> enabled;
    std::vector<KeyEvent> presses;
};

uint16_t keyOf(int i)
{
    static const char keys[] = "abcdefghijklmnopqrstuvwxyz0123456789,./;";
    return uint16_t(keys[i % 40]);
}

Setup makeSetup()
{
    Setup setup;
    std::mt19937 random(86);
    for (int i = 0; i < kWindowActions + kGlobalActions; ++i) {
        setup.shortcuts.emplace_back(keyOf(int(random() % 40)), kModifierSets[random() % 7]);
        setup.enabled.push_back(random() % 10 != 0);
    }
    for (int i = 0; i < kPresses; ++i) {
        KeyEvent event;
        const auto& [key, modifiers] = setup.shortcuts[random() % setup.shortcuts.size()];
        uint32_t pressed = modifiers;
        switch (i % 4) {
        case 0: // exact
            break;
        case 1: // Shift added: the fallback
            pressed |= S::Shift;
            break;
        case 2: // Control instead of Command
            if (pressed & S::Command)
                pressed = (pressed & ~uint32_t(S::Command)) | S::Control;
            break;
        default: // a key no action has
            pressed = S::Command | S::Option | S::Shift | S::Control;
            break;
        }
        event.key = KeyEvent::Key_A;
        event.modifiers = pressed;
        event.keyCharacters = KString(KChar(key));
        setup.presses.push_back(event);
    }
    return setup;
}

const Setup& setup()
{
    static const Setup made = makeSetup();
    return made;
}

// The window side.
struct Actions {
    std::unique_ptr<VazWindow> window;
    std::vector<std::unique_ptr<VazAction>> globals;
    std::vector<VazAction*> all;
    int fired = -1;
    Actions()
    {
        window = std::make_unique<VazWindow>(0);
        const Setup& s = setup();
        for (size_t i = 0; i < s.shortcuts.size(); ++i) {
            const S shortcut(s.shortcuts[i].second, KChar(s.shortcuts[i].first));
            VazAction* action;
            if (i < size_t(kWindowActions)) {
                action = window->newAction(KString("w"), shortcut);
            } else {
                globals.push_back(std::make_unique<VazAction>(KString("g"), shortcut));
                action = globals.back().get();
                VazWindow::addGlobalAction(action);
            }
            action->setEnabled(s.enabled[i]);
            const int index = int(i);
            action->triggered.connect([this, index](VazAction*) { fired = index; });
            all.push_back(action);
        }
    }
    int press(const KeyEvent& event)
    {
        fired = -1;
        window->privatePart()->triggerShortcut(event);
        return fired;
    }
};

Actions& actions()
{
    static Actions made;
    return made;
}

// The floor: one flat array walked with the same rules.
struct Floor {
    struct Entry {
        uint16_t key;
        uint32_t modifiers;
        bool enabled;
    };
    std::vector<Entry> entries;
    Floor()
    {
        const Setup& s = setup();
        for (size_t i = 0; i < s.shortcuts.size(); ++i)
            entries.push_back({s.shortcuts[i].first, s.shortcuts[i].second, bool(s.enabled[i])});
    }
    int walk(uint16_t c, uint32_t m) const
    {
        int fallback = -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.key != c)
                continue;
            if (e.modifiers == m) {
                if (e.enabled)
                    return int(i);
            } else if (fallback < 0 && e.modifiers == (m & ~uint32_t(S::Shift)) && e.enabled) {
                fallback = int(i);
            }
        }
        return fallback;
    }
    int press(const KeyEvent& event) const
    {
        const uint16_t c = event.keyCharacters.at(0).ucs;
        const uint32_t m = event.modifiers & 0x1F;
        const int found = walk(c, m);
        if (found >= 0 || !(m & S::Control) || (m & S::Command))
            return found;
        return walk(c, (m & ~uint32_t(S::Control)) | S::Command);
    }
};

const Floor& floorSide()
{
    static const Floor made;
    return made;
}

void checkSameAnswers()
{
    int hits = 0;
    for (const KeyEvent& event : setup().presses) {
        const int ours = actions().press(event), theirs = floorSide().press(event);
        if (ours != theirs)
            KivoBench::mismatch("kivo_bench_menus_shortcuts",
                "a press fired action " + std::to_string(ours) + " against " + std::to_string(theirs));
        hits += ours >= 0;
    }
    std::printf("%d presses, %d fire an action\n", kPresses, hits);
}

void BM_Dispatch_Kivo(benchmark::State& state)
{
    Actions& a = actions();
    for (auto _ : state) {
        int sum = 0;
        for (const KeyEvent& event : setup().presses)
            sum += a.press(event);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Dispatch_Floor(benchmark::State& state)
{
    const Floor& f = floorSide();
    for (auto _ : state) {
        int sum = 0;
        for (const KeyEvent& event : setup().presses)
            sum += f.press(event);
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_Dispatch_Kivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dispatch_Floor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // No display: the shortcuts need no key codes here.
    unsetenv("DISPLAY");
    checkSameAnswers();
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.medians.find("BM_Dispatch_Kivo");
    const auto floor = reporter.medians.find("BM_Dispatch_Floor");
    if (ours != reporter.medians.end() && floor != reporter.medians.end() && floor->second > 0) {
        std::printf("\n100,000 presses: Kivo %.3f ms, flat array %.3f ms, ratio %.3f (goal <= 2)\n", ours->second,
            floor->second, ours->second / floor->second);
        KivoBench::reportRatio(
            "kivo_bench_menus_shortcuts", "dispatch", "flat array", ours->second / floor->second, "<=", 2.0);
    }
    std::printf("Not measured here: the menu's paint against Pango and cairo, the theme's fade step.\n");
    benchmark::Shutdown();
    return 0;
}

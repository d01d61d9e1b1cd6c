// Gestures: 1,000 (and 10,000) items in a grid, each with a tap and a double
// tap element, under a container whose pan serves touches and the wheel. A
// script of 30,000 events (taps, double taps, drags of 100 points in 20
// moves, wheel notches) goes through the canvas's entry points, against the
// floor: the same hit tests and recognizer state updates as a plain loop over
// a flat array of the items' rectangles with the same slop and timing rules.
// Both sides count taps, double taps, pan ends and the pan distance, compared
// before timing. Allocations per move of a running pan are counted.

#include "bench/support/bench_report.h"
#include "bench/support/counting_allocator.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/gestures/pan_gesture.h"
#include "runtime/gestures/pan_gesture_recognizer.h"
#include "runtime/gestures/tap_gesture.h"
#include "runtime/input/input.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/object/gc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process is counted, to show that a running pan's
// moves allocate nothing.
using KivoBench::g_allocations;

namespace {

constexpr const char* Bench = "kivo_bench_gestures";
// The root and the container, in points: a power of two, so that the
// fractions of the root the canvas takes are exact, as are the whole-point
// positions of the script.
constexpr float Side = 1024;

// --- the script ---

struct Step {
    enum Kind : uint8_t {
        Frame,
        Press,
        Move,
        Release,
        Wheel
    };
    Kind kind;
    float x, y; // root points
    float dy; // wheel delta
    double ms; // from the script's start
};

struct Layout {
    int cols, rows;
    float cellW, cellH;
    int count() const { return cols * rows; }
    // The item's rectangle: its cell less a point on every side.
    void rect(int i, float& x, float& y, float& w, float& h) const
    {
        x = float(i % cols) * cellW + 1;
        y = float(i / cols) * cellH + 1;
        w = cellW - 2;
        h = cellH - 2;
    }
    void center(int i, float& cx, float& cy) const
    {
        float x, y, w, h;
        rect(i, x, y, w, h);
        cx = std::floor(x + w / 2);
        cy = std::floor(y + h / 2);
    }
};

Layout layoutFor(int count)
{
    return count == 10000 ? Layout{125, 80, Side / 125, Side / 80} : Layout{40, 25, Side / 40, Side / 25};
}

constexpr int Taps = 500, DoubleTaps = 500, Drags = 1000, Notches = 5000;
constexpr int DragMoves = 20;
constexpr float DragStep = 5, NotchDelta = 20;

struct Script {
    std::vector<Step> steps;
    int events = 0;
    double lengthMs = 0;
};

Script makeScript(const Layout& layout)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<char> kinds;
    kinds.insert(kinds.end(), Taps, 't');
    kinds.insert(kinds.end(), DoubleTaps, 'd');
    kinds.insert(kinds.end(), Drags, 'g');
    kinds.insert(kinds.end(), Notches, 'w');
    for (size_t i = kinds.size() - 1; i > 0; --i)
        std::swap(kinds[i], kinds[next() % (i + 1)]);

    Script s;
    double t = 0;
    auto add = [&](Step::Kind kind, float x, float y, double at, float dy = 0) {
        s.steps.push_back({kind, x, y, dy, at});
        if (kind != Step::Frame)
            ++s.events;
    };
    for (char kind : kinds) {
        float x, y;
        layout.center(int(next() % uint32_t(layout.count())), x, y);
        // A frame before each press sequence lets the timers of the last one
        // run: a double tap left waiting after a single tap fails there.
        switch (kind) {
        case 't':
            add(Step::Frame, 0, 0, t);
            add(Step::Press, x, y, t);
            add(Step::Release, x, y, t + 100);
            t += 100;
            break;
        case 'd':
            add(Step::Frame, 0, 0, t);
            add(Step::Press, x, y, t);
            add(Step::Release, x, y, t + 80);
            add(Step::Frame, 0, 0, t + 200);
            add(Step::Press, x, y, t + 200);
            add(Step::Release, x, y, t + 280);
            t += 280;
            break;
        case 'g': {
            add(Step::Frame, 0, 0, t);
            add(Step::Press, x, y, t);
            const float direction = x < Side / 2 ? 1.0f : -1.0f;
            for (int k = 1; k <= DragMoves; ++k)
                add(Step::Move, x + direction * DragStep * float(k), y, t + 16 * k);
            add(Step::Release, x + direction * DragStep * DragMoves, y, t + 16 * (DragMoves + 1));
            t += 16 * (DragMoves + 1);
            break;
        }
        default:
            add(Step::Wheel, x, y, t, (next() & 1) ? NotchDelta : -NotchDelta);
            break;
        }
        t += 500;
    }
    // The last frame lets a waiting double tap fail, so that every replay
    // starts from the same state.
    add(Step::Frame, 0, 0, t + 500);
    s.lengthMs = t + 1000;
    return s;
}

struct Outcome {
    long taps = 0, doubleTaps = 0, panEnds = 0;
    double distance = 0;
};

std::string describe(const Outcome& o)
{
    char text[160];
    std::snprintf(text, sizeof text, "%ld taps, %ld double taps, %ld pan ends, distance %.1f", o.taps, o.doubleTaps,
        o.panEnds, o.distance);
    return text;
}

float length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

// --- Kivo: the gesture elements on canvas items ---

Outcome g_kivo;

// A tap element that counts its recognized taps (its press callback runs at
// the end state while the element still holds the recognizer).
class CountingTap : public TapGesture {
public:
    bool counts = true;
    bool isDouble = false;

protected:
    void pressedChanged() override
    {
        GestureRecognizer* r = recognizer();
        if (counts && r && r->state() == GestureRecognizer::Ended)
            ++(isDouble ? g_kivo.doubleTaps : g_kivo.taps);
    }
};

// A pan element that counts its ends and the distance it reports. The
// element keeps its recognizer across sequences: the counting callbacks wrap
// a recognizer's own once, when it is new.
class CountingPan : public PanGesture {
public:
    GestureRecognizerRef touchGesture() override { return counted(PanGesture::touchGesture()); }
    GestureRecognizerRef wheelGesture() override { return counted(PanGesture::wheelGesture()); }

private:
    struct CountedPan {
        std::function<void(_Vector2<float>)> pan;
        void operator()(_Vector2<float> d) const
        {
            g_kivo.distance += length(d.x, d.y);
            pan(d);
        }
    };
    struct CountedEnd {
        std::function<void()> ended;
        void operator()() const
        {
            ++g_kivo.panEnds;
            ended();
        }
    };
    static GestureRecognizerRef counted(GestureRecognizerRef ref)
    {
        auto* r = static_cast<PanGestureRecognizer*>(ref.get());
        if (r && !r->onPan.target<CountedPan>()) {
            r->onPan = CountedPan{std::move(r->onPan)};
            r->onEnded = CountedEnd{std::move(r->onEnded)};
        }
        return ref;
    }
};

Canvas* g_canvas = nullptr;
double g_baseMs = 1000; // replays follow each other on the canvas clock

struct KivoScene {
    Canvas::Root root{true};
    std::list<GC::Root<Object>> keep;

    template <class T>
    T* make()
    {
        Object* object = createComponentInstance<T>(nullptr, 0, 0);
        keep.emplace_back(object);
        return static_cast<T*>(object);
    }
    explicit KivoScene(const Layout& layout)
    {
        Item* content = make<Item>();
        content->setWidth(Side);
        content->setHeight(Side);
        make<CountingPan>()->attach(content);
        for (int i = 0; i < layout.count(); ++i) {
            auto* item = make<Item>();
            item->setContainer(content);
            float x, y, w, h;
            layout.rect(i, x, y, w, h);
            item->setX(x);
            item->setY(y);
            item->setWidth(w);
            item->setHeight(h);
            // The element attached last is asked first: the single tap.
            auto* twice = make<CountingTap>();
            twice->isDouble = true;
            twice->setTapsRequired(2);
            twice->attach(item);
            make<CountingTap>()->attach(item);
        }
        root.setSizeMode(Canvas::Root::SizeIndependent);
        root.setItem(content);
        root.setSize(Side, Side);
    }
    ~KivoScene()
    {
        g_canvas->input().cancelTouches(&root);
        root.setItem(nullptr);
    }
};

void kivoStep(KivoScene& scene, const Step& e, double baseMs)
{
    const double seconds = (baseMs + e.ms) / 1000;
    const CanvasInput::TouchData touch{{e.x / Side, e.y / Side}, 1, seconds};
    switch (e.kind) {
    case Step::Frame:
        g_canvas->frameLoop().advance(false, seconds);
        break;
    case Step::Press:
        g_canvas->input().touchEvent(&scene.root, CanvasInput::TouchBegan, touch, CanvasInput::FingerSource);
        break;
    case Step::Move:
        g_canvas->input().touchEvent(&scene.root, CanvasInput::TouchMoved, touch, CanvasInput::FingerSource);
        break;
    case Step::Release:
        g_canvas->input().touchEvent(&scene.root, CanvasInput::TouchEnded, touch, CanvasInput::FingerSource);
        break;
    case Step::Wheel: {
        WheelEvent wheel;
        wheel.delta = {0, e.dy};
        wheel.timestamp = seconds;
        g_canvas->input().wheelEvent(&scene.root, wheel, e.x / Side, e.y / Side);
        break;
    }
    }
}

void kivoReplay(KivoScene& scene, const Script& script)
{
    const double base = g_baseMs;
    g_baseMs += script.lengthMs;
    for (const Step& e : script.steps)
        kivoStep(scene, e, base);
}

// --- the floor: a flat array of rectangles and plain state machines ---

class Floor {
public:
    explicit Floor(const Layout& layout)
    {
        const int n = layout.count();
        m_rects.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            Rect& r = m_rects[size_t(i)];
            layout.rect(i, r.x, r.y, r.w, r.h);
            r.wheel = false;
        }
        m_taps.resize(size_t(2 * n));
        for (int i = 0; i < n; ++i) {
            m_taps[size_t(2 * i)].required = 1;
            m_taps[size_t(2 * i + 1)].required = 2;
        }
        m_timers.reserve(64);
    }

    Outcome outcome;

    void replay(const Script& script)
    {
        const double base = m_baseMs;
        m_baseMs += script.lengthMs;
        for (const Step& e : script.steps)
            step(e, base);
    }

private:
    enum State : int8_t {
        None = -1, // no recognizer held: the next touch builds a fresh one
        Possible = 0,
        Began = 1,
        Finished = 2
    };
    struct Rect {
        float x, y, w, h;
        bool wheel; // whether the item has a wheel recognizer
    };
    struct Tap {
        int32_t required = 1;
        int8_t state = None;
        bool countReached = false;
        bool timer = false;
        int32_t tapsDone = 0;
        int32_t touchesDown = 0;
        int64_t timerStart = 0;
    };
    struct Pan {
        int8_t state = None;
        bool panning = false;
    };

    static constexpr float Slop = 50, PanStart = 10;
    static constexpr int64_t LongestPressMs = 1500, LongestGapMs = 380;

    std::vector<Rect> m_rects;
    std::vector<Tap> m_taps;
    std::vector<int> m_timers;
    int m_hit = -1;
    Pan m_pan;
    float m_startX = 0, m_startY = 0, m_lastX = 0, m_lastY = 0;
    int64_t m_frameMs = 0;
    double m_baseMs = 0;

    // The topmost item containing the point (edges included), or -1.
    int hitTest(float x, float y, bool wheel) const
    {
        for (size_t i = m_rects.size(); i-- > 0;) {
            const Rect& r = m_rects[i];
            if ((!wheel || r.wheel) && x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h)
                return int(i);
        }
        return -1;
    }

    void startTimer(int index)
    {
        Tap& t = m_taps[size_t(index)];
        t.timerStart = m_frameMs;
        if (!t.timer) {
            t.timer = true;
            m_timers.push_back(index);
        }
    }
    void finish(int index, bool recognized)
    {
        Tap& t = m_taps[size_t(index)];
        t.state = None;
        t.touchesDown = 0;
        if (t.timer) {
            t.timer = false;
            for (size_t k = 0; k < m_timers.size(); ++k) {
                if (m_timers[k] == index) {
                    m_timers[k] = m_timers.back();
                    m_timers.pop_back();
                    break;
                }
            }
        }
        if (!recognized)
            return;
        ++(t.required == 2 ? outcome.doubleTaps : outcome.taps);
        // The arbitration: a tap with more taps survives; the pan does not.
        if (m_hit >= 0) {
            for (int k = 0; k < 2; ++k) {
                const int other = 2 * m_hit + k;
                if (other != index && m_taps[size_t(other)].state >= Possible &&
                    m_taps[size_t(other)].state < Finished && m_taps[size_t(other)].required <= t.required)
                    finish(other, false);
            }
        }
        cancelPan();
    }
    void cancelPan()
    {
        if (m_pan.state >= Possible && m_pan.state < Finished) {
            if (m_pan.panning)
                ++outcome.panEnds;
            m_pan.state = Finished;
        }
    }
    bool live(int index) const
    {
        const int8_t s = m_taps[size_t(index)].state;
        return s >= Possible && s < Finished;
    }

    void tapEvent(int index, Step::Kind kind, float x, float y)
    {
        Tap& t = m_taps[size_t(index)];
        if (kind == Step::Press) {
            startTimer(index);
            t.countReached = true;
        }
        t.touchesDown = kind == Step::Release ? 0 : 1;
        if (std::fabs(x - m_startX) > Slop || std::fabs(y - m_startY) > Slop) {
            finish(index, false);
            return;
        }
        if (kind != Step::Release)
            return;
        if (!t.countReached) {
            finish(index, false);
            return;
        }
        if (++t.tapsDone == t.required)
            finish(index, true);
        else
            startTimer(index);
    }

    void panEvent(Step::Kind kind, float x, float y)
    {
        if (kind == Step::Press)
            return;
        if (!m_pan.panning) {
            if (kind == Step::Move && (std::fabs(x - m_startX) >= PanStart || std::fabs(y - m_startY) >= PanStart)) {
                m_pan.panning = true;
                m_pan.state = Began;
                for (int k = 0; k < 2 && m_hit >= 0; ++k) {
                    if (live(2 * m_hit + k))
                        finish(2 * m_hit + k, false);
                }
            }
            return;
        }
        if (kind == Step::Release) {
            ++outcome.panEnds;
            return;
        }
        const float dx = x - m_lastX, dy = y - m_lastY;
        if (dx != 0 || dy != 0)
            outcome.distance += length(dx, dy);
    }

    void step(const Step& given, double baseMs)
    {
        // The same input as the canvas: fractions of the root's side.
        Step e = given;
        e.x = e.x / Side * Side;
        e.y = e.y / Side * Side;
        switch (e.kind) {
        case Step::Frame: {
            m_frameMs = int64_t(baseMs + e.ms);
            for (size_t k = 0; k < m_timers.size();) {
                const int index = m_timers[k];
                const Tap& t = m_taps[size_t(index)];
                const int64_t elapsed = m_frameMs - t.timerStart;
                if ((t.touchesDown != 0 && elapsed >= LongestPressMs) ||
                    (t.touchesDown == 0 && elapsed >= LongestGapMs))
                    finish(index, false); // swaps the last timer into k
                else
                    ++k;
            }
            return;
        }
        case Step::Wheel: {
            // No item has a wheel recognizer: the search ends at the container.
            if (hitTest(e.x, e.y, true) < 0 && e.dy != 0) {
                ++outcome.panEnds;
                outcome.distance += std::fabs(e.dy);
            }
            return;
        }
        case Step::Press:
            m_hit = hitTest(e.x, e.y, false);
            m_startX = m_lastX = e.x;
            m_startY = m_lastY = e.y;
            m_pan = Pan{Possible, false};
            if (m_hit >= 0) {
                for (int k = 0; k < 2; ++k) {
                    Tap& t = m_taps[size_t(2 * m_hit + k)];
                    if (t.state == None) {
                        t.state = Possible;
                        t.tapsDone = 0;
                        t.countReached = false;
                    }
                }
            }
            break;
        default:
            break;
        }
        for (int k = 0; k < 2 && m_hit >= 0; ++k) {
            if (live(2 * m_hit + k))
                tapEvent(2 * m_hit + k, e.kind, e.x, e.y);
        }
        if (m_pan.state >= Possible && m_pan.state < Finished)
            panEvent(e.kind, e.x, e.y);
        m_lastX = e.x;
        m_lastY = e.y;
        if (e.kind == Step::Release) {
            m_hit = -1;
            m_pan.state = None;
        }
    }
};

// --- scenes, kept across the repetitions ---

struct Scenes {
    std::map<int, std::unique_ptr<KivoScene>> kivo;
    std::map<int, std::unique_ptr<Floor>> floor;
    std::map<int, Script> scripts;

    const Script& script(int count)
    {
        auto found = scripts.find(count);
        if (found == scripts.end())
            found = scripts.emplace(count, makeScript(layoutFor(count))).first;
        return found->second;
    }
    KivoScene& kivoScene(int count)
    {
        auto& s = kivo[count];
        if (!s)
            s = std::make_unique<KivoScene>(layoutFor(count));
        return *s;
    }
    Floor& floorScene(int count)
    {
        auto& s = floor[count];
        if (!s)
            s = std::make_unique<Floor>(layoutFor(count));
        return *s;
    }
};

Scenes* g_scenes = nullptr;

bool sameOutcome(const Outcome& a, const Outcome& b)
{
    return a.taps == b.taps && a.doubleTaps == b.doubleTaps && a.panEnds == b.panEnds &&
        std::fabs(a.distance - b.distance) <= 0.5;
}

void compare(int count)
{
    const Script& script = g_scenes->script(count);
    g_kivo = Outcome();
    kivoReplay(g_scenes->kivoScene(count), script);
    Floor& floor = g_scenes->floorScene(count);
    floor.outcome = Outcome();
    floor.replay(script);
    if (!sameOutcome(g_kivo, floor.outcome))
        KivoBench::mismatch(
            Bench, std::to_string(count) + " items: Kivo " + describe(g_kivo) + "; floor " + describe(floor.outcome));
    // The script's own count: a tap per tap, two per double tap (the single
    // tap ends first), a pan end per drag and per notch.
    Outcome expected;
    expected.taps = Taps + 2 * DoubleTaps;
    expected.doubleTaps = DoubleTaps;
    expected.panEnds = Drags + Notches;
    expected.distance = Drags * (DragMoves - 2) * DragStep + Notches * NotchDelta;
    if (!sameOutcome(floor.outcome, expected))
        KivoBench::mismatch(Bench,
            std::to_string(count) + " items: both sides give " + describe(floor.outcome) + ", the script asks for " +
                describe(expected));
    std::printf("%d items: %d events, both sides: %s\n", count, script.events, describe(g_kivo).c_str());
}

// Allocations of the moves of a running pan, counted over one drag.
double allocationsPerPanMove()
{
    KivoScene& scene = g_scenes->kivoScene(1000);
    const Layout layout = layoutFor(1000);
    float x, y;
    layout.center(0, x, y);
    const double base = g_baseMs;
    g_baseMs += 2000;
    kivoStep(scene, {Step::Frame, 0, 0, 0, 0}, base);
    kivoStep(scene, {Step::Press, x, y, 0, 0}, base);
    // The second move crosses the start distance: the pan runs after it.
    kivoStep(scene, {Step::Move, x + 5, y, 0, 16}, base);
    kivoStep(scene, {Step::Move, x + 10, y, 0, 32}, base);
    const long before = g_allocations;
    const int moves = 18;
    for (int k = 3; k < 3 + moves; ++k)
        kivoStep(scene, {Step::Move, x + 5 * float(k), y, 0, 16.0 * k}, base);
    const long made = g_allocations - before;
    kivoStep(scene, {Step::Release, x + 5 * float(2 + moves), y, 0, 16.0 * (3 + moves)}, base);
    kivoStep(scene, {Step::Frame, 0, 0, 0, 1000}, base);
    return double(made) / moves;
}

// Canvas ticks without input: what the frames of the script cost alone.
void BM_Frame(benchmark::State& state)
{
    g_scenes->kivoScene(1000);
    for (auto _ : state) {
        g_baseMs += 16;
        g_canvas->frameLoop().advance(false, g_baseMs / 1000);
    }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

void BM_Kivo(benchmark::State& state)
{
    const int count = int(state.range(0));
    const Script& script = g_scenes->script(count);
    KivoScene& scene = g_scenes->kivoScene(count);
    for (auto _ : state)
        kivoReplay(scene, script);
    state.SetItemsProcessed(state.iterations() * script.events);
}
BENCHMARK(BM_Kivo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state)
{
    const int count = int(state.range(0));
    const Script& script = g_scenes->script(count);
    Floor& floor = g_scenes->floorScene(count);
    for (auto _ : state) {
        floor.replay(script);
        benchmark::DoNotOptimize(floor.outcome);
    }
    state.SetItemsProcessed(state.iterations() * script.events);
}
BENCHMARK(BM_Floor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    static Canvas canvas;
    g_canvas = &canvas;
    Input::setCurrentModifiers(0);
    Scenes scenes;
    g_scenes = &scenes;
    compare(1000);
    compare(10000);
    const double allocations = allocationsPerPanMove();

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    int frames = 0;
    for (const Step& e : scenes.script(1000).steps)
        frames += e.kind == Step::Frame;
    const double events = scenes.script(1000).events;
    double kivoPerEvent[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const int n = i == 0 ? 1000 : 10000;
        const std::string suffix = "/" + std::to_string(n);
        const double kivoMs = reporter.medians["BM_Kivo" + suffix], floorMs = reporter.medians["BM_Floor" + suffix];
        kivoPerEvent[i] = kivoMs * 1e6 / events;
        const std::string items = std::to_string(n) + "_items";
        KivoBench::reportRatio(Bench, "event_ns_" + items, "-", kivoPerEvent[i]);
        KivoBench::reportRatio(Bench, "floor_event_ns_" + items, "-", floorMs * 1e6 / events);
        KivoBench::reportRatio(Bench, "delivery_and_recognition_" + items, "flat_array_floor", kivoMs / floorMs,
            n == 1000 ? "<=" : "-", 3);
    }
    KivoBench::reportRatio(Bench, "event_cost_10000_over_1000_items", "-", kivoPerEvent[1] / kivoPerEvent[0], "<=", 2);
    KivoBench::reportRatio(Bench, "allocations_per_running_pan_move", "-", allocations, "<=", 0);
    // Where the time goes: the script's frames at the cost of a bare tick.
    const double frameUs = reporter.medians["BM_Frame"];
    KivoBench::reportRatio(Bench, "frame_us", "-", frameUs);
    KivoBench::reportRatio(
        Bench, "frames_share_of_script_1000_items", "-", frames * frameUs / 1000 / reporter.medians["BM_Kivo/1000"]);
    scenes.kivo.clear();
    return 0;
}

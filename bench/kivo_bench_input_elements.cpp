// Input elements against their floor: the same work as plain loops over
// flat arrays. Keys: 10,000 presses and releases walk a focus chain of 20
// items to the one "Keys" element at its top; the floor hands an event
// record up an array of handlers, a call to the one that takes it. Pinches:
// 100 items with a "Gesture.Pinch" each, 1,000 two-finger moves in all; the
// floor computes the fingers' distance at every move. Both sides count the
// keys taken and add up the scales reached; they are compared first.
// Key navigation: arrow moves on grids of 100 and 1,000 focusable items,
// each target checked against a plain search over the grid's rectangles
// whose floor moves the focus with a notification call per cell; the figure
// is the growth from 100 to 1,000 items.
// Pointer walks: 2,000 pointer moves (each a hover refresh) and 2,000
// magnifications over grids of 1,000 and 10,000 items, each with its own
// hover receiver and a magnification answer, through the hit index and
// through the tree walk it replaced, against the floor: the top-most of the
// flat rectangles under each point, with the enter and leave of the hovered
// one. All sides count enters, leaves and magnifications taken; they are
// compared first. Drop moves: one drag over the same path across grids of
// 1,000 and 10,000 drop targets against the top-most flat rectangle under
// each point, asked through a call, with the old and new target told of a
// change; requests and targeted moves compared first.

#include "bench/support/bench_report.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/gestures/pinch_gesture.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/input/key_event.h"
#include "runtime/input/key_navigation.h"
#include "runtime/input/keys.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/object/gc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int ChainLength = 20;
constexpr int KeyCount = 10000;
constexpr int PinchItems = 100;
constexpr int MovesPerItem = 10;
constexpr float Side = 100; // each pinch item; a 10 x 10 grid on a 1000-point root

Canvas* g_canvas = nullptr;

template <class T>
T* make(std::list<GC::Root<Object>>& keep)
{
    Object* object = createComponentInstance<T>(nullptr, 0, 0);
    keep.emplace_back(object);
    return static_cast<T*>(object);
}

// --- keys ---

struct Chain {
    std::list<GC::Root<Object>> keep;
    Item* innermost = nullptr;

    Chain()
    {
        Item* container = nullptr;
        for (int i = 0; i < ChainLength; ++i) {
            auto* item = make<Item>(keep);
            if (container)
                item->setContainer(container);
            else
                make<Keys>(keep)->attach(item); // the top takes every key
            container = innermost = item;
        }
    }
};

long routeKeys(Chain& chain)
{
    long taken = 0;
    KeyEvent event;
    event.key = KeyEvent::Key_A;
    for (int i = 0; i < KeyCount; ++i) {
        event.type = (i & 1) ? KeyEvent::Release : KeyEvent::Press;
        taken += g_canvas->input().dispatchKey(chain.innermost, &event) ? 1 : 0;
    }
    return taken;
}

// The floor: the event record of each key (key, type, modifiers, time,
// accepted) handed up a flat array of the chain's handlers, from the
// innermost entry to the first that takes it, through a call per handler.
struct FloorKeyEvent {
    int key = 0;
    int type = 0;
    int modifiers = 0;
    double time = 0;
    bool accepted = false;
};
using FloorKeyHandler = bool (*)(FloorKeyEvent&);

[[gnu::noinline]] bool floorTakeKey(FloorKeyEvent& event)
{
    event.accepted = true;
    return true;
}

long routeKeysFloor(const std::vector<FloorKeyHandler>& handlers)
{
    long taken = 0;
    for (int i = 0; i < KeyCount; ++i) {
        FloorKeyEvent event;
        event.key = int(KeyEvent::Key_A);
        event.type = (i & 1) ? 1 : 0;
        event.time = double(i);
        benchmark::DoNotOptimize(&event);
        for (int level = ChainLength - 1; level >= 0; --level) {
            const FloorKeyHandler handler = handlers[size_t(level)];
            if (handler && handler(event) && event.accepted) {
                ++taken;
                break;
            }
        }
    }
    return taken;
}

std::vector<FloorKeyHandler> chainFlags()
{
    std::vector<FloorKeyHandler> handlers(ChainLength, nullptr);
    handlers[0] = &floorTakeKey;
    benchmark::DoNotOptimize(handlers.data());
    return handlers;
}

void BM_KeyRouting(benchmark::State& state)
{
    Chain chain;
    for (auto _ : state)
        benchmark::DoNotOptimize(routeKeys(chain));
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_KeyRouting)->Unit(benchmark::kMillisecond);

void BM_KeyRoutingFloor(benchmark::State& state)
{
    const std::vector<FloorKeyHandler> handlers = chainFlags();
    for (auto _ : state)
        benchmark::DoNotOptimize(routeKeysFloor(handlers));
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_KeyRoutingFloor)->Unit(benchmark::kMillisecond);

// --- pinches ---

struct PinchGrid {
    Canvas::Root root{true};
    std::list<GC::Root<Object>> keep;
    std::vector<PinchGesture*> elements;

    PinchGrid()
    {
        auto* content = make<Item>(keep);
        content->setWidth(1000);
        content->setHeight(1000);
        for (int i = 0; i < PinchItems; ++i) {
            auto* item = make<Item>(keep);
            item->setContainer(content);
            item->setX(float(i % 10) * Side);
            item->setY(float(i / 10) * Side);
            item->setWidth(Side);
            item->setHeight(Side);
            auto* pinch = make<PinchGesture>(keep);
            pinch->attach(item);
            elements.push_back(pinch);
        }
        root.setSizeMode(Canvas::Root::SizeIndependent);
        root.setItem(content);
        root.setSize(1000, 1000);
    }
    ~PinchGrid() { root.setItem(nullptr); }
};

// The fingers of item i at move m: 20 points apart, 4 more each move, on a
// horizontal line through the item's centre.
void fingers(int i, int m, float* x0, float* x1, float* y)
{
    const float cx = float(i % 10) * Side + Side / 2;
    *y = float(i / 10) * Side + Side / 2;
    const float half = 10 + 2 * float(m);
    *x0 = cx - half;
    *x1 = cx + half;
}

CanvasInput::TouchData at(float x, float y, int64_t id, double t)
{
    return CanvasInput::TouchData{{x / 1000, y / 1000}, id, t};
}

double runPinches(PinchGrid& grid)
{
    double sum = 0;
    double t = 0;
    for (int i = 0; i < PinchItems; ++i) {
        float x0 = 0, x1 = 0, y = 0;
        fingers(i, 0, &x0, &x1, &y);
        g_canvas->input().touchEvent(&grid.root, CanvasInput::TouchBegan, at(x0, y, 1, t), CanvasInput::FingerSource);
        g_canvas->input().touchEvent(&grid.root, CanvasInput::TouchBegan, at(x1, y, 2, t), CanvasInput::FingerSource);
        for (int m = 1; m <= MovesPerItem; ++m) {
            t += 0.016;
            fingers(i, m, &x0, &x1, &y);
            g_canvas->input().touchEvent(
                &grid.root, CanvasInput::TouchMoved, {at(x0, y, 1, t), at(x1, y, 2, t)}, CanvasInput::FingerSource);
        }
        sum += grid.elements[size_t(i)]->scale();
        g_canvas->input().touchEvent(
            &grid.root, CanvasInput::TouchEnded, {at(x0, y, 1, t), at(x1, y, 2, t)}, CanvasInput::FingerSource);
    }
    return sum;
}

struct Rect {
    float x0, y0, x1, y1;
};

std::vector<Rect> gridRects()
{
    std::vector<Rect> rects;
    for (int i = 0; i < PinchItems; ++i) {
        const float x = float(i % 10) * Side, y = float(i / 10) * Side;
        rects.push_back({x, y, x + Side, y + Side});
    }
    return rects;
}

// The floor: the hit test of each press over the flat rectangles (front
// first), the fingers' distance computed from their points at every move,
// the same start test and the product of the ratios after it.
double runPinchesFloor(const std::vector<Rect>& rects)
{
    double sum = 0;
    for (int i = 0; i < PinchItems; ++i) {
        float x0 = 0, x1 = 0, y = 0;
        fingers(i, 0, &x0, &x1, &y);
        int hit = -1;
        for (int r = int(rects.size()) - 1; r >= 0 && hit < 0; --r) {
            const Rect& b = rects[size_t(r)];
            if (x0 >= b.x0 && x0 < b.x1 && y >= b.y0 && y < b.y1)
                hit = r;
        }
        if (hit < 0)
            continue;
        const float start = std::hypot(x1 - x0, 0.0f);
        float last = start;
        double scale = 1;
        bool pinching = false;
        for (int m = 1; m <= MovesPerItem; ++m) {
            float a0 = 0, a1 = 0, ay = 0;
            fingers(i, m, &a0, &a1, &ay);
            benchmark::DoNotOptimize(a0);
            const float d = std::hypot(a1 - a0, ay - ay);
            if (!pinching) {
                pinching = std::fabs(double(start) - double(d)) >= 10;
                last = d;
                continue;
            }
            if (last != 0)
                scale *= double(d) / double(last);
            last = d;
        }
        sum += pinching ? scale : 0;
    }
    return sum;
}

void BM_Pinches(benchmark::State& state)
{
    PinchGrid grid;
    for (auto _ : state)
        benchmark::DoNotOptimize(runPinches(grid));
    state.SetItemsProcessed(state.iterations() * PinchItems * MovesPerItem);
}
BENCHMARK(BM_Pinches)->Unit(benchmark::kMillisecond);

void BM_PinchesFloor(benchmark::State& state)
{
    const std::vector<Rect> rects = gridRects();
    for (auto _ : state)
        benchmark::DoNotOptimize(runPinchesFloor(rects));
    state.SetItemsProcessed(state.iterations() * PinchItems * MovesPerItem);
}
BENCHMARK(BM_PinchesFloor)->Unit(benchmark::kMillisecond);

// --- key navigation ---

constexpr int NavigationMoves = 200;
constexpr float CellSide = 20;
constexpr float CellStep = 30; // cells 10 points apart: no rectangle meets another

// A grid of focusable cells, columns x rows, in a focused window's root.
struct NavigationGrid {
    std::list<GC::Root<Object>> keep;
    Canvas::Root root{true};
    std::vector<Item*> cells;
    int columns;

    NavigationGrid(int columnCount, int rows) : columns(columnCount)
    {
        auto* content = make<Item>(keep);
        content->setWidth(float(columns) * CellStep);
        content->setHeight(float(rows) * CellStep);
        for (int i = 0; i < columns * rows; ++i) {
            auto* cell = make<Item>(keep);
            cell->setContainer(content);
            cell->setX(float(i % columns) * CellStep);
            cell->setY(float(i / columns) * CellStep);
            cell->setWidth(CellSide);
            cell->setHeight(CellSide);
            static_cast<KeyNavigation::Attached*>(attachedObjectOf<KeyNavigation::Attached>(cell))->setFocusable(true);
            cells.push_back(cell);
        }
        root.setItem(content);
        root.setWindowFocused(true);
    }
    ~NavigationGrid() { root.setItem(nullptr); }
    size_t start(int move) const { return size_t(move) * 7919 % cells.size(); }
};

// Moves right from a spread of start cells; adds up 1 + the index of each
// cell reached (0 when the move found none).
long navigate(NavigationGrid& grid)
{
    long sum = 0;
    for (int m = 0; m < NavigationMoves; ++m) {
        grid.cells[grid.start(m)]->takeFocus();
        if (!KeyNavigation::navigate(&grid.root, NavigateEvent::Right))
            continue;
        const auto found = std::find(grid.cells.begin(), grid.cells.end(), grid.root.focusItem());
        sum += found == grid.cells.end() ? 0 : long(found - grid.cells.begin()) + 1;
    }
    return sum;
}

// The floor's focus: the focused cell, and the change notification each
// cell that gains or loses it is sent (a call per cell).
struct FloorFocus {
    long focused = -1;
    long notified = 0;
};

[[gnu::noinline]] void floorFocusChanged(FloorFocus& focus, long cell, bool on)
{
    focus.notified += on ? cell + 1 : 1;
}

void floorSetFocus(FloorFocus& focus, long cell)
{
    if (focus.focused == cell)
        return;
    if (focus.focused >= 0)
        floorFocusChanged(focus, focus.focused, false);
    focus.focused = cell;
    floorFocusChanged(focus, cell, true);
}

// The floor: the same moves over the flat rectangles (the start cell focused
// first, as the other side does): of the cells wholly to the right that are
// neither wholly above nor below, the nearest takes the focus.
long navigateFloor(const std::vector<Rect>& rects, size_t count)
{
    long sum = 0;
    FloorFocus focus;
    for (int m = 0; m < NavigationMoves; ++m) {
        const size_t start = size_t(m) * 7919 % count;
        floorSetFocus(focus, long(start));
        const Rect& f = rects[start];
        int best = -1;
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& c = rects[i];
            if (c.x0 < f.x1 || c.y1 <= f.y0 || c.y0 >= f.y1)
                continue;
            if (best < 0 || c.x0 < rects[size_t(best)].x0)
                best = int(i);
        }
        if (best >= 0)
            floorSetFocus(focus, best);
        sum += best < 0 ? 0 : best + 1;
    }
    benchmark::DoNotOptimize(focus.notified);
    return sum;
}

std::vector<Rect> navigationRects(int columns, int rows)
{
    std::vector<Rect> rects;
    for (int i = 0; i < columns * rows; ++i) {
        const float x = float(i % columns) * CellStep, y = float(i / columns) * CellStep;
        rects.push_back({x, y, x + CellSide, y + CellSide});
    }
    return rects;
}

void BM_Navigation(benchmark::State& state)
{
    NavigationGrid grid(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(navigate(grid));
    state.SetItemsProcessed(state.iterations() * NavigationMoves);
}
BENCHMARK(BM_Navigation)->Args({10, 10})->Args({40, 25})->Unit(benchmark::kMillisecond);

void BM_NavigationFloor(benchmark::State& state)
{
    const std::vector<Rect> rects = navigationRects(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(navigateFloor(rects, rects.size()));
    state.SetItemsProcessed(state.iterations() * NavigationMoves);
}
BENCHMARK(BM_NavigationFloor)->Args({10, 10})->Args({40, 25})->Unit(benchmark::kMillisecond);

// --- pointer walks ---

constexpr int PointerEvents = 2000;
constexpr float PointerSide = 1000;

struct PointerCounts {
    long enters = 0, leaves = 0, magnified = 0;
    bool operator==(const PointerCounts&) const = default;
};
PointerCounts g_pointerCounts;

class CountingHover : public MouseRecognizer {
public:
    void entered() override { ++g_pointerCounts.enters; }
    void exited() override { ++g_pointerCounts.leaves; }
};

class PointerItem : public Item {
public:
    PointerItem() { flags |= HasMouseRecognizer | HasInputExtensions; }
    MouseRecognizerRef mouseRecognizer() override { return MouseRecognizerRef::adopt(new CountingHover); }
    bool magnify(_Vector2<float>, float) override
    {
        ++g_pointerCounts.magnified;
        return true;
    }
};

struct PointerRect {
    float x, y, w, h;
};

// A grid of columns x rows items over the root, a point apart.
struct PointerGrid {
    Canvas::Root root{true};
    std::list<GC::Root<Object>> keep;
    std::vector<PointerRect> rects;

    PointerGrid(int columns, int rows)
    {
        auto* content = make<Item>(keep);
        content->setWidth(PointerSide);
        content->setHeight(PointerSide);
        const float w = PointerSide / float(columns), h = PointerSide / float(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                auto* item = make<PointerItem>(keep);
                item->setContainer(content);
                item->setX(float(c) * w);
                item->setY(float(r) * h);
                item->setWidth(w - 1);
                item->setHeight(h - 1);
                rects.push_back({float(c) * w, float(r) * h, w - 1, h - 1});
            }
        }
        root.setSizeMode(Canvas::Root::SizeIndependent);
        root.setItem(content);
        root.setSize(PointerSide, PointerSide);
    }
    ~PointerGrid() { root.setItem(nullptr); }
};

// The event points, in root fractions: a wandering path, some of it in the
// gaps between items.
std::vector<_Vector2<float>> pointerPath()
{
    std::vector<_Vector2<float>> out;
    uint32_t state = 12345;
    for (int i = 0; i < PointerEvents; ++i) {
        state = state * 1664525u + 1013904223u;
        out.push_back({float((state >> 8) % 10000) / 10000.0f, float((state >> 4) % 9973) / 9973.0f});
    }
    return out;
}

PointerCounts runPointer(PointerGrid& grid, const std::vector<_Vector2<float>>& path, bool indexed)
{
    g_pointerCounts = {};
    grid.root.input().hitIndexEnabled = indexed;
    for (const _Vector2<float>& p : path) {
        g_canvas->input().mouseEvent(&grid.root, CanvasInput::MouseMove, p.x, p.y);
        g_canvas->input().mouseEvent(&grid.root, CanvasInput::Magnify, p.x, p.y, 0.1f);
    }
    g_canvas->input().mouseEvent(&grid.root, CanvasInput::MouseLeave, 0, 0);
    return g_pointerCounts;
}

// The floor: the top-most rectangle holding each point (the last in the
// array), its enter and leave, and the magnification it takes.
PointerCounts runPointerFloor(const std::vector<PointerRect>& rects, const std::vector<_Vector2<float>>& path)
{
    PointerCounts counts;
    long hovered = -1;
    auto under = [&](float x, float y, bool inclusive) {
        for (size_t i = rects.size(); i-- > 0;) {
            const PointerRect& r = rects[i];
            const bool inside = inclusive ? x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h
                                          : x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            if (inside)
                return long(i);
        }
        return -1L;
    };
    for (const _Vector2<float>& p : path) {
        const float x = p.x * PointerSide, y = p.y * PointerSide;
        const long now = under(x, y, true);
        if (now != hovered) {
            counts.leaves += hovered >= 0;
            counts.enters += now >= 0;
            hovered = now;
        }
        counts.magnified += under(x, y, false) >= 0;
    }
    counts.leaves += hovered >= 0;
    return counts;
}

void BM_PointerWalks(benchmark::State& state)
{
    PointerGrid grid(int(state.range(0)), int(state.range(1)));
    const std::vector<_Vector2<float>> path = pointerPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(runPointer(grid, path, state.range(2) != 0));
    state.SetItemsProcessed(state.iterations() * PointerEvents * 2);
}
BENCHMARK(BM_PointerWalks)
    ->Args({40, 25, 1})
    ->Args({40, 25, 0})
    ->Args({100, 100, 1})
    ->Args({100, 100, 0})
    ->Unit(benchmark::kMillisecond);

void BM_PointerWalksFloor(benchmark::State& state)
{
    PointerGrid grid(int(state.range(0)), int(state.range(1)));
    const std::vector<_Vector2<float>> path = pointerPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(runPointerFloor(grid.rects, path));
    state.SetItemsProcessed(state.iterations() * PointerEvents * 2);
}
BENCHMARK(BM_PointerWalksFloor)->Args({40, 25})->Args({100, 100})->Unit(benchmark::kMillisecond);

// --- drop targets ---

long g_dropRequests = 0;

class CountingDrop : public DropExtension {
public:
    int64_t requestDrop(Object*, _Vector2<float>) override
    {
        ++g_dropRequests;
        return Copy;
    }
};

// The pointer grid's layout with a drop target on every item, and a drag
// source beneath them.
struct DropGrid {
    Canvas::Root root{true};
    std::list<GC::Root<Object>> keep;
    std::vector<PointerRect> rects;
    DragExtension* drag = nullptr;
    Object* payload = nullptr;

    DropGrid(int columns, int rows)
    {
        auto* content = make<Item>(keep);
        content->setWidth(PointerSide);
        content->setHeight(PointerSide);
        auto* source = make<Item>(keep);
        source->setContainer(content);
        source->setWidth(10);
        source->setHeight(10);
        drag = make<DragExtension>(keep);
        drag->attach(source);
        payload = make<Item>(keep);
        const float w = PointerSide / float(columns), h = PointerSide / float(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                auto* item = make<Item>(keep);
                item->setContainer(content);
                item->setX(float(c) * w);
                item->setY(float(r) * h);
                item->setWidth(w - 1);
                item->setHeight(h - 1);
                make<CountingDrop>(keep)->attach(item);
                rects.push_back({float(c) * w, float(r) * h, w - 1, h - 1});
            }
        }
        root.setSizeMode(Canvas::Root::SizeIndependent);
        root.setItem(content);
        root.setSize(PointerSide, PointerSide);
    }
    ~DropGrid()
    {
        g_canvas->input().cancelDrag(&root);
        root.setItem(nullptr);
    }
};

struct DropCounts {
    long requests = 0, targeted = 0;
    bool operator==(const DropCounts&) const = default;
};

// One drag over the path: a move per point; counts the drop requests and
// the moves that found a target.
DropCounts runDrops(DropGrid& grid, const std::vector<_Vector2<float>>& path)
{
    g_dropRequests = 0;
    DropCounts counts;
    g_canvas->input().dragStart(&grid.root, grid.drag, grid.payload, {});
    for (const _Vector2<float>& p : path)
        counts.targeted += g_canvas->input().dragMove(&grid.root, {p.x * PointerSide, p.y * PointerSide}) != 0;
    g_canvas->input().cancelDrag(&grid.root);
    counts.requests = g_dropRequests;
    return counts;
}

[[gnu::noinline]] void floorTargetChanged(long& notified, long target, bool on)
{
    notified += on ? target + 1 : 1;
}

// The floor: the top-most rectangle under each point is asked (a call), and
// a change of target tells the old and the new one.
DropCounts runDropsFloor(const std::vector<PointerRect>& rects, const std::vector<_Vector2<float>>& path)
{
    DropCounts counts;
    long target = -1, notified = 0;
    for (const _Vector2<float>& p : path) {
        const float x = p.x * PointerSide, y = p.y * PointerSide;
        long now = -1;
        for (size_t i = rects.size(); i-- > 0;) {
            const PointerRect& r = rects[i];
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
                now = long(i);
                break;
            }
        }
        if (now >= 0) {
            ++counts.requests;
            ++counts.targeted;
        }
        if (now != target) {
            if (target >= 0)
                floorTargetChanged(notified, target, false);
            if (now >= 0)
                floorTargetChanged(notified, now, true);
            target = now;
        }
    }
    benchmark::DoNotOptimize(notified);
    return counts;
}

void BM_DropMoves(benchmark::State& state)
{
    DropGrid grid(int(state.range(0)), int(state.range(1)));
    const std::vector<_Vector2<float>> path = pointerPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(runDrops(grid, path));
    state.SetItemsProcessed(state.iterations() * PointerEvents);
}
BENCHMARK(BM_DropMoves)->Args({40, 25})->Args({100, 100})->Unit(benchmark::kMillisecond);

void BM_DropMovesFloor(benchmark::State& state)
{
    DropGrid grid(int(state.range(0)), int(state.range(1)));
    const std::vector<_Vector2<float>> path = pointerPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(runDropsFloor(grid.rects, path));
    state.SetItemsProcessed(state.iterations() * PointerEvents);
}
BENCHMARK(BM_DropMovesFloor)->Args({40, 25})->Args({100, 100})->Unit(benchmark::kMillisecond);

void compareSides()
{
    Chain chain;
    const long keys = routeKeys(chain), keysFloor = routeKeysFloor(chainFlags());
    if (keys != keysFloor)
        KivoBench::mismatch("kivo_bench_input_elements",
            "keys taken " + std::to_string(keys) + " against " + std::to_string(keysFloor));
    PinchGrid grid;
    const double scales = runPinches(grid), scalesFloor = runPinchesFloor(gridRects());
    if (!(std::fabs(scales - scalesFloor) <= 1e-3 * scalesFloor))
        KivoBench::mismatch("kivo_bench_input_elements",
            "final scales add up to " + std::to_string(scales) + " against " + std::to_string(scalesFloor));
    for (const auto& [columns, rows] : {std::pair{10, 10}, std::pair{40, 25}}) {
        NavigationGrid navigation(columns, rows);
        const long reached = navigate(navigation);
        const long reachedFloor = navigateFloor(navigationRects(columns, rows), size_t(columns * rows));
        if (reached != reachedFloor || reached == 0)
            KivoBench::mismatch("kivo_bench_input_elements",
                "navigation targets on " + std::to_string(columns * rows) + " items add up to " +
                    std::to_string(reached) + " against " + std::to_string(reachedFloor));
    }
    for (const auto& [columns, rows] : {std::pair{40, 25}, std::pair{100, 100}}) {
        PointerGrid grid(columns, rows);
        const std::vector<_Vector2<float>> path = pointerPath();
        const PointerCounts indexed = runPointer(grid, path, true), walked = runPointer(grid, path, false);
        const PointerCounts floor = runPointerFloor(grid.rects, path);
        if (!(indexed == floor) || !(walked == floor) || floor.magnified == 0)
            KivoBench::mismatch("kivo_bench_input_elements",
                "pointer walks on " + std::to_string(columns * rows) + " items: enters, leaves, magnifications " +
                    std::to_string(indexed.enters) + "/" + std::to_string(indexed.leaves) + "/" +
                    std::to_string(indexed.magnified) + " (tree walk " + std::to_string(walked.enters) + "/" +
                    std::to_string(walked.leaves) + "/" + std::to_string(walked.magnified) + ") against " +
                    std::to_string(floor.enters) + "/" + std::to_string(floor.leaves) + "/" +
                    std::to_string(floor.magnified));
    }
    for (const auto& [columns, rows] : {std::pair{40, 25}, std::pair{100, 100}}) {
        DropGrid grid(columns, rows);
        const std::vector<_Vector2<float>> path = pointerPath();
        const DropCounts ours = runDrops(grid, path), floor = runDropsFloor(grid.rects, path);
        if (!(ours == floor) || floor.targeted == 0)
            KivoBench::mismatch("kivo_bench_input_elements",
                "drop moves on " + std::to_string(columns * rows) + " items: requests and targets " +
                    std::to_string(ours.requests) + "/" + std::to_string(ours.targeted) + " against " +
                    std::to_string(floor.requests) + "/" + std::to_string(floor.targeted));
    }
}

} // namespace

int main(int argc, char** argv)
{
    static Canvas canvas;
    g_canvas = &canvas;
    compareSides();
    KivoBench::initializeWithRepetitions(argc, argv);
    // CPU time: the shared machine's load stretches real time on both sides unevenly.
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::CpuTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* bench = "kivo_bench_input_elements";
    const double keys = reporter.medians["BM_KeyRouting"], keysFloor = reporter.medians["BM_KeyRoutingFloor"];
    const double pinches = reporter.medians["BM_Pinches"], pinchesFloor = reporter.medians["BM_PinchesFloor"];
    KivoBench::reportRatio(bench, "key_routing_chain_20", "flat_array_floor", keys / keysFloor, "<=", 3);
    KivoBench::reportRatio(bench, "key_routing_us_per_key", "-", keys * 1000 / KeyCount);
    KivoBench::reportRatio(bench, "pinch_moves_100_items", "flat_array_floor", pinches / pinchesFloor, "<=", 3);
    KivoBench::reportRatio(bench, "pinch_us_per_move", "-", pinches * 1000 / (PinchItems * MovesPerItem));
    const double nav100 = reporter.medians["BM_Navigation/10/10"], nav1000 = reporter.medians["BM_Navigation/40/25"];
    const double floor100 = reporter.medians["BM_NavigationFloor/10/10"];
    const double floor1000 = reporter.medians["BM_NavigationFloor/40/25"];
    KivoBench::reportRatio(bench, "navigation_grid_1000", "navigation_grid_100", nav1000 / nav100, "<=", 20);
    KivoBench::reportRatio(bench, "navigation_us_per_move_100", "-", nav100 * 1000 / NavigationMoves);
    KivoBench::reportRatio(bench, "navigation_us_per_move_1000", "-", nav1000 * 1000 / NavigationMoves);
    KivoBench::reportRatio(bench, "navigation_grid_100", "flat_array_floor", nav100 / floor100);
    KivoBench::reportRatio(bench, "navigation_grid_1000", "flat_array_floor", nav1000 / floor1000);
    double perEvent[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string size = i == 0 ? "40/25" : "100/100";
        const std::string items = i == 0 ? "1000" : "10000";
        const double indexed = reporter.medians["BM_PointerWalks/" + size + "/1"];
        const double walked = reporter.medians["BM_PointerWalks/" + size + "/0"];
        const double floor = reporter.medians["BM_PointerWalksFloor/" + size];
        perEvent[i] = indexed * 1e6 / (PointerEvents * 2);
        KivoBench::reportRatio(
            bench, "hover_and_magnify_" + items + "_items", "flat_array_floor", indexed / floor, "<=", 3);
        KivoBench::reportRatio(
            bench, "hover_and_magnify_" + items + "_items_tree_walk", "flat_array_floor", walked / floor);
        KivoBench::reportRatio(bench, "hover_and_magnify_ns_per_event_" + items, "-", perEvent[i]);
    }
    KivoBench::reportRatio(bench, "hover_and_magnify_10000_over_1000_items", "-", perEvent[1] / perEvent[0], "<=", 2);
    double perDrop[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string size = i == 0 ? "40/25" : "100/100";
        const std::string items = i == 0 ? "1000" : "10000";
        const double moves = reporter.medians["BM_DropMoves/" + size];
        const double floor = reporter.medians["BM_DropMovesFloor/" + size];
        perDrop[i] = moves * 1e6 / PointerEvents;
        KivoBench::reportRatio(bench, "drop_moves_" + items + "_items", "flat_array_floor", moves / floor, "<=", 3);
        KivoBench::reportRatio(bench, "drop_move_ns_" + items, "-", perDrop[i]);
    }
    KivoBench::reportRatio(bench, "drop_moves_10000_over_1000_items", "-", perDrop[1] / perDrop[0], "<=", 2);
    return 0;
}

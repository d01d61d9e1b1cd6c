#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/canvas/display_link.h"
#include "runtime/textures/texture_frame_work.h"

#include "runtime/animation/tween_animation.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/geometry/rect.h"
#include "core/motion/easing_functions.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Ruda::TaskVoid;

namespace {

// The host clock of these tests: set by hand, in nanoseconds.
std::atomic<int64_t> g_hostNs{0};

struct SteppedHostClock {
    SteppedHostClock()
    {
        g_hostNs = 1000000000;
        Canvas::setHostClock([] { return g_hostNs.load(); });
    }
    ~SteppedHostClock() { Canvas::setHostClock(nullptr); }
};

// Ticks of one clock case: a host time in seconds (stepped or not), or a
// change of the scale or the pause mode; then the expected clock.
struct ClockStep {
    enum Kind {
        Tick,
        Step,
        Scale,
        Pause
    } kind;
    double value;
    double clock;
};

struct ClockCase {
    const char* name;
    std::vector<ClockStep> steps;
};

} // namespace

TEST(CanvasFrameLoop, Clock)
{
    using S = ClockStep;
    const ClockCase cases[] = {
        {"first tick 0, second the host difference", {{S::Tick, 5.25, 0}, {S::Tick, 5.75, 0.5}}},
        {"the scale applies to the host difference", {{S::Scale, 3, 0}, {S::Tick, 7, 0}, {S::Tick, 7.5, 1.5}}},
        {"a stepped tick moves 16 ms and the offset follows",
            {{S::Tick, 2, 0}, {S::Step, 9, 0.016}, {S::Step, 9, 0.032}, {S::Tick, 9.5, 0.532}}},
        {"stepped at scale 3, then no jump",
            {{S::Scale, 3, 0}, {S::Tick, 2, 0}, {S::Step, 40, 0.016}, {S::Tick, 40.25, 0.766}}},
        {"scale 1 to 2 at clock 10 keeps 10, then twice as fast",
            {{S::Tick, 100, 0}, {S::Tick, 110, 10}, {S::Scale, 2, 10}, {S::Tick, 110, 10}, {S::Tick, 111, 12}}},
        {"paused: the clock stands and resumes where it stood",
            {{S::Tick, 1, 0}, {S::Tick, 2, 1}, {S::Pause, 1, 1}, {S::Tick, 5, 1}, {S::Pause, 0, 1}, {S::Tick, 6, 2}}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        for (const ClockStep& step : c.steps) {
            switch (step.kind) {
            case S::Tick:
                canvas.frameLoop().advance(false, step.value);
                break;
            case S::Step:
                canvas.frameLoop().advance(true, step.value);
                break;
            case S::Scale:
                canvas.frameLoop().setTimeScale(step.value);
                break;
            case S::Pause:
                canvas.setPauseMode(int(step.value));
                break;
            }
            EXPECT_NEAR(canvas.frameLoop().clock(), step.clock, 1e-9);
        }
    }
    // Scales that are not positive numbers are refused.
    Canvas canvas;
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        canvas.frameLoop().setTimeScale(bad);
        EXPECT_EQ(canvas.frameLoop().timeScale(), 1.0);
    }
    // A host time that is no number leaves the clock where it was.
    canvas.frameLoop().advance(false, 1);
    canvas.frameLoop().advance(true, 2);
    canvas.frameLoop().advance(false, NAN);
    EXPECT_NEAR(canvas.frameLoop().clock(), 0.016, 1e-9);
}

namespace {

struct Call {
    std::string name;
    int phase;
    int elapsed;
    int start;
};

// What a scripted callback does when it is called.
struct Script {
    std::string name;
    std::vector<Call>* calls = nullptr;
    Canvas::FrameResult result = Canvas::FrameResult::KeepRunning;
    Canvas* canvas = nullptr;
    Script* stop = nullptr; // stopped from this callback
    Script* start = nullptr; // started from this callback (once)
    Script* restart = nullptr; // starts itself anew every time it runs
};

Ruda::VM::FrameResult scripted(Ruda::VM::FramePhase phase, double elapsed, double start, bool*, void* data)
{
    auto* s = static_cast<Script*>(data);
    s->calls->push_back({s->name, int(phase), int(elapsed), int(start)});
    if (phase != Ruda::VM::FramePhase::Tick)
        return Ruda::VM::FrameResult::Finished;
    if (s->stop)
        s->canvas->frameLoop().stopAnimation(&scripted, s->stop);
    if (Script* next = std::exchange(s->start, nullptr))
        s->canvas->frameLoop().startAnimation(&scripted, next);
    if (s->restart) {
        s->canvas->frameLoop().startAnimation(&scripted, s->restart);
        return Ruda::VM::FrameResult::Finished;
    }
    return s->result;
}

} // namespace

// The callback protocol: the final phase, stops and starts from inside a
// walk, the bound on entries started during a walk.
TEST(CanvasFrameLoop, Callbacks)
{
    Canvas canvas;
    std::vector<Call> calls;
    auto script = [&](const char* name, Canvas::FrameResult result = Canvas::FrameResult::KeepRunning) {
        return Script{name, &calls, result, &canvas};
    };
    canvas.frameLoop().advance(true, 0);
    canvas.frameLoop().advance(true, 0); // clock 16 ms

    // A callback that returns 0 at once: phase 0, then phase 1 with (0, 0).
    Script once = script("once", Canvas::FrameResult::Finished);
    canvas.frameLoop().startAnimation(&scripted, &once);
    canvas.frameLoop().advance(true, 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].phase, 0);
    EXPECT_EQ(calls[0].elapsed, 16);
    EXPECT_EQ(calls[0].start, 16);
    EXPECT_EQ(calls[1].phase, 1);
    EXPECT_EQ(calls[1].elapsed, 0);
    EXPECT_EQ(calls[1].start, 0);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);

    // Stopped from inside another, after it in the list and before it.
    calls.clear();
    Script before = script("before"), stopper = script("stopper"), after = script("after");
    canvas.frameLoop().startAnimation(&scripted, &before);
    canvas.frameLoop().startAnimation(&scripted, &stopper);
    canvas.frameLoop().startAnimation(&scripted, &after);
    stopper.stop = &after;
    canvas.frameLoop().advance(true, 0);
    stopper.stop = &before;
    canvas.frameLoop().advance(true, 0);
    stopper.stop = nullptr;
    canvas.frameLoop().advance(true, 0);
    std::vector<std::string> names;
    for (const Call& call : calls)
        names.push_back(call.name);
    EXPECT_EQ(names, (std::vector<std::string>{"before", "stopper", "before", "stopper", "stopper"}));
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 1u);
    canvas.frameLoop().stopAnimation(&scripted, &stopper);
    canvas.frameLoop().stopAnimation(&scripted, &stopper); // no match: nothing

    // One started inside a callback runs in the same walk, from that clock;
    // one started at the next run counts from its first call.
    calls.clear();
    constexpr auto Finished = Canvas::FrameResult::Finished;
    Script late = script("late", Finished), starter = script("starter", Finished), next = script("next", Finished);
    starter.start = &late;
    canvas.frameLoop().startAnimation(&scripted, &starter);
    canvas.frameLoop().startAnimationAtNextRun(&scripted, &next);
    canvas.frameLoop().advance(true, 0);
    names.clear();
    for (const Call& call : calls)
        names.push_back(call.name + std::to_string(call.phase) + ":" + std::to_string(call.elapsed));
    EXPECT_EQ(
        names, (std::vector<std::string>{"starter0:16", "starter1:0", "next0:0", "next1:0", "late0:0", "late1:0"}));
    EXPECT_EQ(canvas.frameLoop().frameTimeNs(), 96 * 1000000); // six stepped ticks in whole milliseconds

    // A callback that starts itself anew every time: the walk calls a
    // bounded number of them; the rest wait for the next tick.
    calls.clear();
    Script again = script("again");
    again.restart = &again;
    canvas.frameLoop().startAnimation(&scripted, &again);
    canvas.frameLoop().advance(true, 0);
    // The first one was there before the walk; each call also gets its
    // final phase.
    EXPECT_EQ(calls.size(), size_t(2 * (CanvasFrameLoop::MaxStartedPerRun + 1)));
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 1u);
    again.restart = nullptr;
    again.result = Canvas::FrameResult::Finished;
    canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);
}

// Paused: no callbacks and no clock movement, but polish, collection, the
// texture work and the frame task all happen.
TEST(CanvasFrameLoop, PausedTickStillDoesItsWork)
{
    static int ticks = 0, purges = 0;
    TextureFrameWork work;
    work.tick = [](int64_t) { ++ticks; };
    work.purge = [](int level) { purges += level == 0 ? 1 : 100; };
    TextureFrameWork::install(work);
    int collections = 0;
    auto collected = GC::collectionFinished().connect([&] { ++collections; });

    SteppedHostClock host;
    Canvas canvas;
    std::vector<Call> calls;
    Script running{"running", &calls};
    canvas.frameLoop().advance(true, 0);
    g_hostNs += 20000000;
    canvas.frameLoop().startAnimation(&scripted, &running);
    canvas.setPauseMode(1);
    TaskVoid polished = Object::polishTask();
    TaskVoid frame = canvas.frameLoop().frameTask();
    EXPECT_FALSE(frame.isDone());
    ticks = purges = 0;
    GC::requestCollection();
    canvas.frameLoop().advance(true, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(canvas.frameLoop().clock(), 0); // a stepped tick stands too
    canvas.frameLoop().advance(false, 3);
    EXPECT_EQ(canvas.frameLoop().clock(), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(polished.isDone());
    EXPECT_TRUE(frame.isDone());
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(purges, 2);
    EXPECT_GE(collections, 1);
    canvas.setPauseMode(0);
    canvas.frameLoop().advance(false, 3);
    EXPECT_EQ(calls.size(), 1u);
    canvas.frameLoop().stopAnimation(&scripted, &running);

    collected.disconnect();
    TextureFrameWork::install({});
}

// The same callback and data started twice are two entries: a stop ends the
// first one started, and a tick runs each one left once, in order, however
// many were stopped among thousands.
TEST(CanvasFrameLoop, StopsAmongManyEntries)
{
    Canvas canvas;
    std::vector<Call> calls;
    canvas.frameLoop().advance(true, 0);
    std::vector<Script> scripts;
    scripts.reserve(3000);
    for (int i = 0; i < 3000; ++i)
        scripts.push_back(Script{std::to_string(i), &calls, Canvas::FrameResult::KeepRunning, &canvas});
    for (Script& s : scripts)
        canvas.frameLoop().startAnimation(&scripted, &s);
    canvas.frameLoop().startAnimation(&scripted, &scripts[7]); // a second entry for 7
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 3001u);
    for (int i = 0; i < 3000; i += 2)
        canvas.frameLoop().stopAnimation(&scripted, &scripts[size_t(i)]);
    canvas.frameLoop().stopAnimation(&scripted, &scripts[7]); // the first entry for 7
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 1500u);
    canvas.frameLoop().advance(true, 0);
    ASSERT_EQ(calls.size(), 1500u);
    for (size_t k = 0; k + 1 < calls.size(); ++k)
        EXPECT_EQ(calls[k].name, std::to_string(2 * k + 1 + (k >= 3 ? 2 : 0))) << k;
    EXPECT_EQ(calls.back().name, "7"); // the second entry for 7, registered last
    for (Script& s : scripts)
        canvas.frameLoop().stopAnimation(&scripted, &s);
    canvas.frameLoop().stopAnimation(&scripted, &scripts[7]);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);
}

namespace {

// Starts many entries (the list grows and moves) and then stops itself: the
// done flag it was handed must say so.
struct Grower {
    Canvas* canvas = nullptr;
    std::vector<Call>* calls = nullptr;
    std::vector<Script>* started = nullptr;
    bool sawDone = false;
    int removedCalls = 0;
};

Ruda::VM::FrameResult grow(Ruda::VM::FramePhase phase, double, double, bool* done, void* data)
{
    auto* g = static_cast<Grower*>(data);
    if (phase != Ruda::VM::FramePhase::Tick) {
        ++g->removedCalls;
        return Ruda::VM::FrameResult::Finished;
    }
    for (Script& s : *g->started)
        g->canvas->frameLoop().startAnimation(&scripted, &s);
    g->canvas->frameLoop().stopAnimation(&grow, g);
    g->sawDone = done && *done;
    return Ruda::VM::FrameResult::KeepRunning;
}

} // namespace

// A callback that makes the list move under it still sees its own stop, and
// the entries it started run in order and stop by their data.
TEST(CanvasFrameLoop, StopSeenWhileTheListMoves)
{
    Canvas canvas;
    std::vector<Call> calls;
    canvas.frameLoop().advance(true, 0);
    std::vector<Script> started;
    for (int i = 0; i < 500; ++i)
        started.push_back(Script{std::to_string(i), &calls, Canvas::FrameResult::KeepRunning, &canvas});
    Grower grower{&canvas, &calls, &started};
    Script first{"first", &calls, Canvas::FrameResult::Finished, &canvas};
    canvas.frameLoop().startAnimation(&scripted, &first);
    canvas.frameLoop().startAnimation(&grow, &grower);
    canvas.frameLoop().advance(true, 0);
    EXPECT_TRUE(grower.sawDone);
    EXPECT_EQ(grower.removedCalls, 0);
    // "first" ran and left (its final phase), the started ones ran too.
    ASSERT_EQ(calls.size(), 2u + started.size());
    EXPECT_EQ(calls[0].name, "first");
    EXPECT_EQ(calls[1].phase, 1);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), started.size());
    calls.clear();
    for (size_t i = 0; i < started.size(); i += 3)
        canvas.frameLoop().stopAnimation(&scripted, &started[i]);
    canvas.frameLoop().advance(true, 0);
    std::vector<std::string> expected;
    for (size_t i = 0; i < started.size(); ++i) {
        if (i % 3 != 0)
            expected.push_back(std::to_string(i));
    }
    std::vector<std::string> names;
    for (const Call& call : calls)
        names.push_back(call.name);
    EXPECT_EQ(names, expected);
}

namespace {

struct WatchedTarget;
void watchedChanged(WatchedTarget* target, void*, uint32_t);

// A number cell whose change hook logs and may stop a tween: the hook runs
// inside the tween's frame write.
struct WatchedTarget final : Object {
    KHandle<double, HandleConfig<0, &watchedChanged>> value;
    std::string name;
    std::vector<std::string>* log = nullptr;
    TweenAnimation* stops = nullptr;
};

void watchedChanged(WatchedTarget* target, void*, uint32_t)
{
    target->log->push_back(target->name);
    if (TweenAnimation* tween = std::exchange(target->stops, nullptr))
        tween->stop();
}

Ruda::VM::FrameResult logBetween(Ruda::VM::FramePhase phase, double, double, bool*, void* data)
{
    if (phase == Ruda::VM::FramePhase::Tick)
        static_cast<std::vector<std::string>*>(data)->push_back("between");
    return Ruda::VM::FrameResult::KeepRunning;
}

template <class T>
T* makeInOwnContext()
{
    Context* context =
        Context::createNative(nullptr, nullptr, sizeof(T), 0, 0, [](void* at) -> Object* { return new (at) T; });
    return reinterpret_cast<T*>(reinterpret_cast<char*>(context) + context->rootOffset);
}

} // namespace

// Running tweens' plain frames are answered in runs, in registration order
// among other callbacks; a stop made by a write's hook holds for a later
// tween of the run and for the writing tween itself; a tween's last frame
// takes its callback in its place.
TEST(CanvasFrameLoop, TweenRunsKeepTheirPlacesAndStops)
{
    Canvas canvas;
    canvas.frameLoop().advance(true, 0);
    std::vector<std::string> log;
    MemberReference member{0, decltype(WatchedTarget::value)::dispatcherId(), 0};
    {
        WatchedTarget probe;
        member.offset = uint64_t(reinterpret_cast<char*>(&probe.value) - reinterpret_cast<char*>(&probe));
    }
    std::vector<WatchedTarget*> targets;
    std::vector<TweenAnimation*> tweens;
    std::vector<std::unique_ptr<GC::Root<Object>>> roots;
    for (const char* name : {"a", "b", "c", "d"}) {
        auto* target = makeInOwnContext<WatchedTarget>();
        target->name = name;
        target->log = &log;
        auto* tween = makeInOwnContext<TweenAnimation>();
        tween->acceptValueType(Ruda::idOf(Ruda::ValueType::Double));
        tween->setTarget(target, member);
        tween->setFrom(0);
        tween->setTo(1000);
        tween->setDuration(1000);
        targets.push_back(target);
        tweens.push_back(tween);
        roots.push_back(std::make_unique<GC::Root<Object>>(target));
        roots.push_back(std::make_unique<GC::Root<Object>>(tween));
    }
    tweens[0]->setTo(40);
    tweens[0]->setDuration(40); // ends at 40 ms
    tweens[0]->start();
    tweens[1]->start();
    canvas.frameLoop().startAnimation(&logBetween, &log);
    tweens[2]->start();
    tweens[3]->start();
    canvas.frameLoop().advance(true, 0); // 16 ms: each tween's first frame
    EXPECT_DOUBLE_EQ(targets[3]->value.read(targets[3]), 16);
    targets[1]->stops = tweens[3];
    targets[2]->stops = tweens[2];
    log.clear();
    canvas.frameLoop().advance(true, 0); // 32 ms
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "between", "c"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(targets[size_t(i)]->value.read(targets[size_t(i)]), 32) << i;
    EXPECT_DOUBLE_EQ(targets[3]->value.read(targets[3]), 16);
    EXPECT_FALSE(tweens[2]->running());
    EXPECT_FALSE(tweens[3]->running());
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 3u);
    log.clear();
    canvas.frameLoop().advance(true, 0); // 48 ms: a's last frame
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "between"}));
    EXPECT_DOUBLE_EQ(targets[0]->value.read(targets[0]), 40);
    EXPECT_DOUBLE_EQ(targets[1]->value.read(targets[1]), 48);
    EXPECT_FALSE(tweens[0]->running());
    EXPECT_TRUE(tweens[1]->running());
    tweens[1]->stop();
    canvas.frameLoop().stopAnimation(&logBetween, &log);
    canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);
}

// The "idle" task: within 12 ms of a tick it is done at once, later it is
// pending until the next tick.
TEST(CanvasFrameLoop, IdleTaskWithin12MsOfATick)
{
    SteppedHostClock host;
    Canvas canvas;
    TaskVoid first = TaskVoid::idle(); // before any tick: pending
    EXPECT_FALSE(first.isDone());
    EXPECT_TRUE(canvas.frameLoop().idleRequested());
    EXPECT_EQ(first, TaskVoid::idle());
    canvas.frameLoop().advance(true, 1);
    EXPECT_TRUE(first.isDone());
    EXPECT_FALSE(canvas.frameLoop().idleRequested());

    g_hostNs += 12000000;
    EXPECT_TRUE(TaskVoid::idle().isDone());
    g_hostNs += 1000000;
    TaskVoid later = TaskVoid::idle();
    EXPECT_FALSE(later.isDone());
    EXPECT_EQ(later, TaskVoid::idle());
    canvas.frameLoop().advance(true, 1.1);
    EXPECT_TRUE(later.isDone());
}

namespace {
struct Packet {
    int32_t type;
    std::vector<uint8_t> bytes;
    std::thread::id thread;
};
std::vector<Packet> g_packets;
} // namespace

// Timed events go out as packets of type 69 while frame timing is on; a
// scope closed on another thread is recorded on the main thread.
TEST(CanvasFrameLoop, TimedEvents)
{
    EventLoop::initMainLoop();
    SteppedHostClock host;
    Canvas::setPreviewPacketSink([](int32_t type, const uint8_t* bytes, size_t size) {
        g_packets.push_back({type, std::vector<uint8_t>(bytes, bytes + size), std::this_thread::get_id()});
    });
    Canvas canvas;
    canvas.frameLoop().advance(true, 0);
    EXPECT_TRUE(g_packets.empty()); // frame timing is off

    Canvas::setFrameTimingEnabled(true);
    canvas.frameLoop().advance(true, 0);
    ASSERT_EQ(g_packets.size(), 1u);
    EXPECT_EQ(g_packets[0].type, 69);
    ASSERT_EQ(g_packets[0].bytes.size(), 36u);
    int32_t kind = 0, one = 0;
    std::memcpy(&one, g_packets[0].bytes.data() + 4, 4);
    std::memcpy(&kind, g_packets[0].bytes.data() + 16, 4);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(kind, 1);

    g_packets.clear();
    Canvas::Root* root = canvas.mainRoot();
    std::thread worker([root] {
        Canvas::Root::TimedEvent::Scope scope(root, 5, -2);
        g_hostNs += 3000;
    });
    worker.join();
    EXPECT_TRUE(g_packets.empty()); // not yet: it waits for the main loop
    Platform::RunLoop::current()->runFor(0);
    ASSERT_EQ(g_packets.size(), 1u);
    EXPECT_EQ(g_packets[0].thread, std::this_thread::get_id());
    int32_t id = 0;
    int64_t frame = 0, duration = 0;
    std::memcpy(&id, g_packets[0].bytes.data(), 4);
    std::memcpy(&frame, g_packets[0].bytes.data() + 8, 8);
    std::memcpy(&kind, g_packets[0].bytes.data() + 16, 4);
    std::memcpy(&duration, g_packets[0].bytes.data() + 28, 8);
    EXPECT_EQ(id, root->id());
    EXPECT_EQ(frame, int64_t(0xFFFFFFFEu)); // widened without sign
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(duration, 3000);

    Canvas::setFrameTimingEnabled(false);
    Canvas::setPreviewPacketSink(nullptr);
    g_packets.clear();
}

// The easing helpers hold their input in range and always end.
TEST(CanvasFrameLoop, EasingHelpers)
{
    // Linear control points: the curve is the identity.
    EXPECT_NEAR(cubicBezierEase(0.25f, 0, 100, 0, 0, 1, 1), 25, 0.05);
    const float ease[4] = {0.42f, 0, 0.58f, 1};
    EXPECT_NEAR(cubicBezierEase(0.5f, 10, 20, ease[0], ease[1], ease[2], ease[3]), 15, 0.01);
    // Outside [0, 1], NaN and curves whose x runs backwards end too.
    EXPECT_EQ(cubicBezierEase(-3, 10, 20, ease[0], ease[1], ease[2], ease[3]), 10);
    EXPECT_EQ(cubicBezierEase(7, 10, 20, ease[0], ease[1], ease[2], ease[3]), 20);
    EXPECT_EQ(cubicBezierEase(NAN, 10, 20, ease[0], ease[1], ease[2], ease[3]), 10);
    EXPECT_TRUE(std::isfinite(cubicBezierEase(0.5f, 0, 1, 4, 0, -3, 1)));
    EXPECT_TRUE(std::isfinite(cubicBezierEase(0.5f, 0, 1, NAN, 0, NAN, 1)));

    int status = 5;
    EXPECT_EQ(approachExponentially(0, &status, 100, 0), 100);
    EXPECT_EQ(status, -1);
    EXPECT_NEAR(approachExponentially(100, &status, 100, 0), 100 * std::pow(0.99, 100), 0.01);
    EXPECT_EQ(approachExponentially(1000, &status, 100, 0), 0);
    EXPECT_EQ(status, 0);
}

// The display link calls its frame function from the run loop at its
// interval; stopped, it calls nothing more.
TEST(DisplayLink, TicksOnTheRunLoop)
{
    int frames = 0;
    double last = 0;
    DisplayLink link([&](double host) {
        ++frames;
        last = host;
    });
    EXPECT_FALSE(link.start(0));
    ASSERT_TRUE(link.start(2000000));
    EXPECT_TRUE(link.isRunning());
    std::shared_ptr<Platform::RunLoop> loop = Platform::RunLoop::current();
    for (int i = 0; i < 200 && frames < 3; ++i)
        loop->runFor(5000000);
    EXPECT_GE(frames, 3);
    EXPECT_GT(last, 0);
    link.stop();
    EXPECT_FALSE(link.isRunning());
    const int seen = frames;
    loop->runFor(10000000);
    EXPECT_EQ(frames, seen);
}

namespace {

// A per-frame callback that queues polish work of its own, as an animation
// that moves an item does.
Ruda::VM::FrameResult queuesPolish(Ruda::VM::FramePhase phase, double, double, bool*, void* data)
{
    if (phase == Ruda::VM::FramePhase::Tick)
        Context::addPendingCallback(
            [log = static_cast<std::vector<std::string>*>(data)] { log->push_back("callback's"); });
    return Ruda::VM::FrameResult::KeepRunning;
}

} // namespace

// Polish is one step of the frame: each point that needs laid-out geometry
// calls it, and only a point that follows a step that queued work finds
// any. A tick polishes once (twice only when its callbacks queue more), a
// recording after it finds nothing, and a frame recorded without a tick is
// laid out before it paints.
TEST(CanvasFrameLoop, PolishFindsWorkOncePerFrame)
{
    struct Case {
        const char* name;
        bool queuedBefore; // work queued between frames
        bool callbackQueues; // a per-frame callback queues more
        bool tick; // advance before recording
        uint64_t passes; // polish steps that find work in the frame
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"a tick with work queued before it", true, false, true, 1, {"between frames"}},
        {"a tick with nothing to lay out", false, false, true, 0, {}},
        {"a tick whose callback queues more", true, true, true, 2, {"between frames", "callback's"}},
        {"only the callback's work", false, true, true, 1, {"callback's"}},
        {"a frame recorded without a tick", true, false, false, 1, {"between frames"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        Canvas::Root* root = canvas.mainRoot();
        canvas.frameLoop().advance(true, 0);
        canvas.recorder().recordFrame(root, KRecti{0, 0, 20, 20}, true, nullptr);
        std::vector<std::string> ran;
        if (c.callbackQueues)
            canvas.frameLoop().startAnimation(&queuesPolish, &ran);
        if (c.queuedBefore)
            Context::addPendingCallback([&ran] { ran.push_back("between frames"); });
        const uint64_t before = canvas.frameLoop().polishPasses();
        if (c.tick)
            canvas.frameLoop().advance(true, 0);
        canvas.recorder().recordFrame(root, KRecti{0, 0, 20, 20}, true, nullptr);
        EXPECT_EQ(canvas.frameLoop().polishPasses() - before, c.passes);
        EXPECT_EQ(ran, c.ran);
        if (c.callbackQueues)
            canvas.frameLoop().stopAnimation(&queuesPolish, &ran);
    }
}

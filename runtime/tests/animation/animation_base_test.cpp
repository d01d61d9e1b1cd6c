#include "runtime/animation/animation_kinds.h"
#include "runtime/animation/tween_animation.h"
#include "runtime/items/item.h"
#include "runtime/items/rectangle.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// The canvas clock as animations see it: callbacks with their start time,
// called with the time since then on every frame; a result other than -1
// ends a callback, which then gets phase 1 unless it was cancelled.
class TestClock final : public Ruda::VM::CanvasHooks {
public:
    TestClock() { install(this); }
    ~TestClock() override { install(nullptr); }

    void startAnimation(FrameCallback callback, void* data) override
    {
        m_records.push_back(std::make_unique<Record>(Record{callback, data, m_now}));
        ++registrations;
    }
    void stopAnimation(FrameCallback callback, void* data) override
    {
        for (auto& record : m_records) {
            if (record->callback == callback && record->data == data && !record->cancelled) {
                record->cancelled = true;
                return;
            }
        }
    }
    Ruda::TaskVoid idleTask() override { return Ruda::TaskVoid(); }
    Ruda::TaskVoid paintTask(Ruda::VM::JSContext*) override { return Ruda::TaskVoid(); }
    void addScriptTime(uint64_t) override { }

    void advance(double ms)
    {
        m_now = ms;
        for (size_t i = 0; i < m_records.size(); ++i) {
            Record& record = *m_records[i];
            if (record.cancelled)
                continue;
            if (record.callback(Ruda::VM::FramePhase::Tick, m_now - record.start, record.start, &record.cancelled,
                    record.data) != Ruda::VM::FrameResult::KeepRunning) {
                const bool cancelled = record.cancelled;
                record.cancelled = true;
                if (!cancelled)
                    record.callback(Ruda::VM::FramePhase::Removed, 0, 0, nullptr, record.data);
            }
        }
        std::erase_if(m_records, [](const auto& record) { return record->cancelled; });
    }
    size_t live() const { return m_records.size(); }
    int registrations = 0;

private:
    struct Record {
        FrameCallback callback;
        void* data;
        double start;
        bool cancelled = false;
    };
    std::vector<std::unique_ptr<Record>> m_records;
    double m_now = 0;
};

template <class T>
T* makeInContext(int options = 0)
{
    Context* context =
        Context::createNative(nullptr, nullptr, sizeof(T), 0, options, [](void* at) -> Object* { return new (at) T; });
    return reinterpret_cast<T*>(reinterpret_cast<char*>(context) + context->rootOffset);
}

} // namespace

// A puppet context's animation counts as running but never registers.
TEST(AnimationBase, PuppetContextNeverRegisters)
{
    TestClock clock;
    auto* pause = makeInContext<PauseAnimation>(Context::OptionSafeMode);
    pause->start();
    EXPECT_TRUE(pause->running());
    EXPECT_TRUE(pause->isRunningMarked());
    EXPECT_EQ(clock.registrations, 0);
    clock.advance(1000);
    EXPECT_TRUE(pause->running());
    pause->stop();
    EXPECT_FALSE(pause->isRunningMarked());

    auto* live = makeInContext<PauseAnimation>();
    live->setDuration(100);
    live->start();
    EXPECT_EQ(clock.registrations, 1);
    clock.advance(1099);
    EXPECT_TRUE(live->running());
    clock.advance(1100);
    EXPECT_FALSE(live->running());
    EXPECT_EQ(clock.live(), 0u);
    Context::destroyExplicitly(pause->context());
    Context::destroyExplicitly(live->context());
}

// Lengths of a delay with a variance stay in [lo, hi); an empty or inverted
// range gives lo instead of taking a remainder modulo zero.
TEST(AnimationBase, DelayLengths)
{
    for (int i = 0; i < 2000; ++i) {
        const int r = std::rand();
        const int32_t wide = PauseAnimation::chooseLength(250, 100, r);
        EXPECT_GE(wide, 150);
        EXPECT_LT(wide, 350);
        const int32_t low = PauseAnimation::chooseLength(50, 100, r);
        EXPECT_GE(low, 0);
        EXPECT_LT(low, 150);
    }
    EXPECT_EQ(PauseAnimation::chooseLength(250, 0, 12345), 250);
    EXPECT_EQ(PauseAnimation::chooseLength(-5, 5, 7), 0); // hi - lo = 0
    EXPECT_EQ(PauseAnimation::chooseLength(100, -20, 7), 120); // inverted
    EXPECT_EQ(PauseAnimation::chooseLength(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                  std::numeric_limits<int>::max()),
        std::numeric_limits<int32_t>::max()); // no overflow on the way
}

TEST(AnimationBase, TweenIntResultsSaturate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int32_t expected;
    };
    const Case cases[] = {
        {5.5, 5},
        {-5.5, -5},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
        {nan, 42},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TweenAnimation::intValue(c.value, 42), c.expected) << c.value;
}

// A running tween whose target's context is destroyed releases its claim
// and writes no more into the freed cells.
TEST(AnimationBase, TweenTargetContextDestroyed)
{
    TestClock clock;
    auto* tween = makeInContext<TweenAnimation>();
    auto* item = makeInContext<Item>();
    tween->setTarget(item, Item::geometryMember(0));
    tween->setFrom(0);
    tween->setTo(100);
    tween->setDuration(100);
    tween->start();
    clock.advance(16);
    EXPECT_FLOAT_EQ(item->x(), 16);
    EXPECT_EQ(TweenAnimation::Targetable::driverCount(), 1u);
    Context::destroyExplicitly(item->context());
    EXPECT_EQ(TweenAnimation::Targetable::driverCount(), 0u);
    clock.advance(32); // no write into the destroyed item
    EXPECT_FALSE(tween->running());
    Context::destroyExplicitly(tween->context());
}

// Two tweens of one property: the later claim wins; the first runs on to its
// own end without writing.
TEST(AnimationBase, TweenTakeOver)
{
    TestClock clock;
    auto* first = makeInContext<TweenAnimation>();
    auto* second = makeInContext<TweenAnimation>();
    auto* item = makeInContext<Item>();
    for (TweenAnimation* tween : {first, second}) {
        tween->setTarget(item, Item::geometryMember(0));
        tween->setDuration(100);
    }
    first->setFrom(0);
    first->setTo(100);
    second->setFrom(1000);
    second->setTo(2000);
    first->start();
    clock.advance(20);
    EXPECT_FLOAT_EQ(item->x(), 20);
    second->start();
    clock.advance(40);
    EXPECT_FLOAT_EQ(item->x(), 1200);
    clock.advance(100);
    EXPECT_FALSE(first->running());
    EXPECT_FLOAT_EQ(item->x(), 1800);
    clock.advance(120);
    EXPECT_FALSE(second->running());
    EXPECT_FLOAT_EQ(item->x(), 2000);
    EXPECT_EQ(TweenAnimation::Targetable::driverCount(), 0u);
    for (Object* o : std::initializer_list<Object*>{first, second, item})
        Context::destroyExplicitly(o->context());
}

// Running tweens step from their frame data after their first frame and
// still follow changes made while they run: a longer duration, a delay,
// more loops, a stop, and a later tween taking their property over.
TEST(AnimationBase, TweensSharingTheClockFollowChangesWhileRunning)
{
    TestClock clock;
    std::vector<Item*> items;
    std::vector<TweenAnimation*> tweens;
    for (int i = 0; i < 5; ++i) {
        items.push_back(makeInContext<Item>());
        tweens.push_back(makeInContext<TweenAnimation>());
        tweens.back()->setTarget(items.back(), Item::geometryMember(0));
        tweens.back()->setFrom(0);
        tweens.back()->setTo(100);
        tweens.back()->setDuration(100);
    }
    TweenAnimation* const a = tweens[0];
    TweenAnimation* const b = tweens[1];
    TweenAnimation* const c = tweens[2];
    TweenAnimation* const d = tweens[3];
    TweenAnimation* const e = tweens[4];
    e->setTarget(items[0], Item::geometryMember(0));
    e->setFrom(1000);
    e->setTo(2000);
    e->setDuration(50);
    for (TweenAnimation* t : {a, b, c, d})
        t->start();
    clock.advance(10);
    clock.advance(20);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(items[size_t(i)]->x(), 20) << i;

    a->setLoops(2);
    b->setDuration(200);
    c->setDelay(30);
    d->stop();
    clock.advance(40);
    EXPECT_FLOAT_EQ(items[0]->x(), 40);
    EXPECT_FLOAT_EQ(items[1]->x(), 20);
    EXPECT_FLOAT_EQ(items[2]->x(), 10);
    EXPECT_FLOAT_EQ(items[3]->x(), 20);
    EXPECT_FALSE(d->running());

    e->start(); // takes a's property over
    clock.advance(60);
    EXPECT_FLOAT_EQ(items[0]->x(), 1400);
    clock.advance(90);
    EXPECT_FLOAT_EQ(items[0]->x(), 2000);
    EXPECT_FALSE(e->running());
    clock.advance(95); // displaced, a runs on without writing
    EXPECT_TRUE(a->running());
    EXPECT_FLOAT_EQ(items[0]->x(), 2000);
    clock.advance(110); // its second loop claims the property again
    EXPECT_FLOAT_EQ(items[0]->x(), 10);
    EXPECT_FLOAT_EQ(items[1]->x(), 55);
    EXPECT_FLOAT_EQ(items[2]->x(), 80);

    clock.advance(200);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(items[size_t(i)]->x(), 100) << i;
    for (TweenAnimation* t : tweens)
        EXPECT_FALSE(t->running());
    EXPECT_EQ(clock.live(), 0u);
    EXPECT_EQ(TweenAnimation::Targetable::driverCount(), 0u);
    for (size_t i = 0; i < tweens.size(); ++i) {
        Context::destroyExplicitly(tweens[i]->context());
        Context::destroyExplicitly(items[i]->context());
    }
}

// The job of Animation.tween as the call starts it: it writes its start
// value in its first frame, moves through the duration, releases the
// property at its end, is displaced by a later job and dies with its
// target's context.
TEST(AnimationBase, TweenJobs)
{
    TestClock clock;
    auto* item = makeInContext<Item>();
    const MemberReference x = Item::geometryMember(0);
    Ruda::VM::PropertyReferenceValue reference{item, x.offset, x.dispatcher, 0};
    auto call = [&](double to, int32_t duration) {
        uint64_t arguments[2] = {reinterpret_cast<uintptr_t>(&reference), 0};
        std::memcpy(&arguments[1], &to, 8);
        const std::vector<Ruda::VM::NamedArgument> named = {{0, uint64_t(uint32_t(duration))}};
        Ruda::VM::JSContext js(nullptr);
        js.arguments = arguments;
        js.argumentCount = 2;
        js.namedArguments = &named;
        TweenAnimation::tweenFunction(Ruda::idOf(Ruda::ValueType::Double), &js);
    };
    item->setX(10);
    call(110, 64);
    EXPECT_EQ(TweenAnimation::Targetable::driverCount(), 1u);
    clock.advance(0);
    EXPECT_FLOAT_EQ(item->x(), 10);
    clock.advance(32);
    EXPECT_FLOAT_EQ(item->x(), 60);
    clock.advance(64);
    EXPECT_FLOAT_EQ(item->x(), 110);
    EXPECT_EQ(TweenAnimation::Targetable::driverCount(), 0u);
    EXPECT_EQ(clock.live(), 0u);

    call(0, 100); // displaced by the next one at its next frame
    call(500, 100);
    clock.advance(114);
    EXPECT_EQ(clock.live(), 1u);
    EXPECT_FLOAT_EQ(item->x(), 110 + (500 - 110) * 0.5f);
    call(0, 100);

    Context::destroyExplicitly(item->context()); // the job goes with it
    EXPECT_EQ(TweenAnimation::Targetable::driverCount(), 0u);
    clock.advance(200);
    EXPECT_EQ(clock.live(), 0u);
}

// A context wait runs while the watched object's context is busy (its own
// context when "object" is null) and hands on the time since the last busy
// frame; an idle context ends it in its first frame.
TEST(AnimationBase, ContextWaitWhileBusy)
{
    TestClock clock;
    auto* wait = makeInContext<ContextWaitAnimation>();
    auto* other = makeInContext<PauseAnimation>();
    wait->setObject(other);
    Context::ContextHold hold = Context::hold(other->context());
    wait->start();
    clock.advance(16);
    clock.advance(32);
    EXPECT_TRUE(wait->running());
    Context::releaseHold(hold);
    clock.advance(48);
    EXPECT_FALSE(wait->running());

    wait->setObject(nullptr);
    hold = Context::hold(wait->context());
    wait->start();
    clock.advance(64);
    EXPECT_TRUE(wait->running());
    Context::releaseHold(hold);
    clock.advance(80);
    EXPECT_FALSE(wait->running());
    wait->start();
    clock.advance(96);
    EXPECT_FALSE(wait->running());
    Context::destroyExplicitly(wait->context());
    Context::destroyExplicitly(other->context());
}

// In a sequence, the child after a wait gets the time since the last busy
// frame: released after the frame at 40, the 30 ms delay that follows ends
// at 70, not 30 ms after the frame that saw the release.
TEST(AnimationBase, ContextWaitHandsOnItsTime)
{
    TestClock clock;
    auto* group = makeInContext<SequentialAnimation>();
    auto* wait = makeInContext<ContextWaitAnimation>();
    auto* pause = makeInContext<PauseAnimation>();
    pause->setDuration(30);
    group->appendChild(wait);
    group->appendChild(pause);
    wait->setObject(pause);
    Context::ContextHold hold = Context::hold(pause->context());
    group->start();
    clock.advance(40);
    Context::releaseHold(hold);
    clock.advance(69);
    EXPECT_TRUE(group->running());
    clock.advance(70);
    EXPECT_FALSE(group->running());
    Context::destroyExplicitly(group->context());
    Context::destroyExplicitly(wait->context());
    Context::destroyExplicitly(pause->context());
}

// A Color tween mixes the start and end colours by the curve's fraction; a
// dynamic (palette) colour is resolved for the target before the mix.
TEST(AnimationBase, ColorTweenResolvesDynamicColours)
{
    static Object* asked = nullptr;
    TransitionColors::setResolver([](Object* object, uint64_t, uint64_t* out) {
        asked = object;
        *out = Color::fromArgb(0xFFFF0000).value();
        return true;
    });
    TestClock clock;
    auto* tween = makeInContext<TweenAnimation>();
    auto* rectangle = makeInContext<KRectangle>();
    rectangle->setColor(Color::fromPalette(0)); // index 0 is always dynamic
    ASSERT_TRUE(rectangle->color().isPaletteColor());
    const MetaObject::PropertyData* color = KRectangle::staticMetaObject()->findProperty(KString("color"));
    ASSERT_NE(color, nullptr);
    ASSERT_TRUE(tween->acceptValueType(Ruda::idOf(Ruda::ValueType::Color)));
    tween->setTarget(rectangle, MemberReference{color->offset, color->handleOps, 0});
    tween->setDuration(100);
    tween->start(); // no "to": toward the zero colour
    clock.advance(50);
    const Color red = Color::fromArgb(0xFFFF0000);
    EXPECT_EQ(rectangle->color().value(), red.mix(Color(uint64_t(0)), 0.5f).value());
    EXPECT_EQ(asked, rectangle);
    clock.advance(100);
    EXPECT_EQ(rectangle->color().value(), 0u);
    EXPECT_FALSE(tween->running());
    TransitionColors::setResolver(nullptr);
    Context::destroyExplicitly(tween->context());
    Context::destroyExplicitly(rectangle->context());
}

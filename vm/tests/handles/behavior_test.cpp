// Behaviours: a bound property animates through the behaviour its compiled
// list chooses, frame by frame on a stand-in canvas clock; the choice follows
// devices, states and state-machine transitions; easing curves shape the
// steps.

#include "core/color/color.h"
#include "support/binding_fixture.h"
#include "support/bytecode_assembler.h"
#include "vm/handles/behavior.h"
#include "vm/handles/easing_curve.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

using namespace BindingFixture;
using Ruda::VM::TypeDescriptor;
using TestBytecode::Assembler;

// The canvas's frame loop as transitions see it: callbacks registered with
// their start time, called with the time since then on every frame.
class FrameClock final : public Ruda::VM::CanvasHooks {
public:
    FrameClock() { install(this); }
    ~FrameClock() override { install(nullptr); }

    void startAnimation(FrameCallback callback, void* data) override
    {
        m_records.push_back(std::make_unique<Record>(Record{callback, data, m_now}));
    }
    void stopAnimation(FrameCallback callback, void* data) override
    {
        for (auto& record : m_records) {
            if (record->callback == callback && record->data == data)
                record->cancelled = record->done = true;
        }
    }
    Ruda::TaskVoid idleTask() override { return Ruda::TaskVoid(); }
    Ruda::TaskVoid paintTask(Ruda::VM::JSContext*) override { return Ruda::TaskVoid(); }
    void addScriptTime(uint64_t) override { }

    // One frame at time ms.
    void advance(double ms)
    {
        m_now = ms;
        const size_t count = m_records.size();
        for (size_t i = 0; i < count; ++i) {
            Record& record = *m_records[i];
            if (record.cancelled)
                continue;
            if (record.callback(Ruda::VM::FramePhase::Tick, m_now - record.start, record.start, &record.done,
                    record.data) != Ruda::VM::FrameResult::KeepRunning)
                record.cancelled = true;
        }
        std::erase_if(m_records, [](const auto& record) { return record->cancelled; });
    }
    size_t callbacks() const { return m_records.size(); }

private:
    struct Record {
        FrameCallback callback;
        void* data;
        double start;
        bool done = false;
        bool cancelled = false;
    };
    std::vector<std::unique_ptr<Record>> m_records;
    double m_now = 0;
};

// An ease-in curve: the square of the time fraction.
struct SquareCurve final : EasingCurve {
    MetaObject* classMetaObject() const override { return meta(); }
    static MetaObject* meta()
    {
        static MetaObject* m = MetaObject::createNative(EasingCurve::staticMetaObject(), KString("SquareCurve"));
        return m;
    }
    int32_t duration(const EasingState& s) const override { return s.duration; }
    EasingValue evaluate(int32_t t, const EasingState& p) const override
    {
        if (t >= p.duration)
            return {t - p.duration, p.to};
        const double f = double(t) / p.duration;
        return {-1, p.from + f * f * (p.to - p.from)};
    }
};

// A curve that answers a fixed value while running.
struct FixedCurve final : EasingCurve {
    explicit FixedCurve(double value) : value(value) { }
    MetaObject* classMetaObject() const override { return SquareCurve::meta(); }
    int32_t duration(const EasingState& s) const override { return s.duration; }
    EasingValue evaluate(int32_t t, const EasingState& p) const override
    {
        return t >= p.duration ? EasingValue{t - p.duration, p.to} : EasingValue{-1, value};
    }
    double value;
};

// A behaviour list of the given entries in the image.
size_t behaviorList(Assembler& a, const std::vector<BehaviorListEntry>& entries)
{
    const size_t list = a.data({entries.size()});
    for (const BehaviorListEntry& e : entries)
        a.data({e.flags | uint64_t(e.deviceMask) << 32, e.stateTest | uint64_t(e.unused) << 32, e.machinePath,
            e.behaviorPath});
    return list;
}

BehaviorListEntry entry(uint32_t flags = 0, uint32_t deviceMask = 0, uint32_t stateTest = 0)
{
    BehaviorListEntry e;
    e.flags = flags;
    e.deviceMask = deviceMask;
    e.stateTest = stateTest;
    e.machinePath = machinePath();
    e.behaviorPath = behaviorPath();
    return e;
}

// Cell 0 is bound to cell 1 and animated by the behaviours of list.
struct AnimatedBinding {
    size_t record = 0;
    size_t list = 0;
    size_t restriction = 0; // {1, 7}: transition 7 only
};

AnimatedBinding assembleBinding(Assembler& a, const std::vector<BehaviorListEntry>& entries)
{
    AnimatedBinding b;
    b.record = unconditionalRecord(a, 0, 0);
    const size_t fn = a.beginFunction(3, Ruda::VM::FrameFlags::Binding);
    emitLoad(a, 1, 1);
    a.emit("RetBinding", {0, 1});
    a.finishFunction(fn);
    a.write<uint64_t>(b.record + 40, fn);
    b.list = behaviorList(a, entries);
    b.restriction = a.data({1 | uint64_t(7) << 32});
    return b;
}

class AnimatedBindings : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 0u); }

    // A fixture whose cell 0 follows cell 1 through the behaviour list.
    std::unique_ptr<Fixture> animated(const std::vector<BehaviorListEntry>& entries)
    {
        auto f = std::make_unique<Fixture>([&](Assembler& a) { binding = assembleBinding(a, entries); });
        EXPECT_NE(f->host(), nullptr);
        BindingInstance* instance = f->attach(0, binding.record, false);
        instance->behaviors = binding.list;
        EXPECT_EQ(f->read(0), 0);
        return f;
    }

    FrameClock clock;
    AnimatedBinding binding;
};

// A new behaviour lasts 250 ms; the bound property moves towards each new
// result frame by frame and lands on it, after which the transition and its
// frame callback are gone.
TEST_F(AnimatedBindings, BoundPropertyAnimatesOverTheDefaultDuration)
{
    auto f = animated({entry()});
    EXPECT_EQ(f->host()->behavior.duration(), 250);
    f->write(1, 100);
    EXPECT_EQ(f->read(0), 0); // the transition takes the value
    EXPECT_EQ(clock.callbacks(), 1u);
    clock.advance(125);
    EXPECT_EQ(f->read(0), 50);
    clock.advance(200);
    EXPECT_EQ(f->read(0), 80);
    clock.advance(260);
    EXPECT_EQ(f->read(0), 100);
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 0u);
    EXPECT_EQ(clock.callbacks(), 0u);
}

// A second result while the first animates starts again from the value
// reached; a write with keepBinding and no animator moves only the final
// target; a plain write stores at once and ends the transition.
TEST_F(AnimatedBindings, RestartRetargetAndCancel)
{
    auto f = animated({entry()});
    f->write(1, 100);
    clock.advance(125);
    ASSERT_EQ(f->read(0), 50);
    f->write(1, 200); // from 50 towards 200, over a new 250 ms
    EXPECT_EQ(f->read(0), 50);
    clock.advance(250);
    EXPECT_EQ(f->read(0), 125);

    f->write(0, 300, HandleState::KeepBinding);
    EXPECT_EQ(f->read(0), 125);
    clock.advance(300);
    EXPECT_EQ(f->read(0), 155); // still heading for 200 ...
    clock.advance(380);
    EXPECT_EQ(f->read(0), 300); // ... and landing on the new target
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 0u);

    f->write(1, 0);
    clock.advance(400);
    EXPECT_NE(TransitionAnimatorImpl::runningCount(), 0u);
    f->write(0, 7);
    EXPECT_EQ(f->read(0), 7);
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 0u);
    clock.advance(500); // the cancelled callback goes with the next frame, uncalled
    EXPECT_EQ(clock.callbacks(), 0u);
    EXPECT_EQ(f->read(0), 7);
}

// The behaviour's own duration and easing curve shape the frames.
TEST_F(AnimatedBindings, DurationAndEasingOfTheBehaviour)
{
    auto f = animated({entry()});
    Behavior& behavior = f->host()->behavior;
    const MetaObject* meta = Behavior::staticMetaObject();
    EXPECT_EQ(meta->name(), KString("System.Behavior"));
    int32_t duration = 100;
    const uint32_t flags = 0;
    HandleOps::WriteArgs write{&duration, &flags};
    HandleOps::dispatch(HandleOps::Write, &behavior,
        reinterpret_cast<const MemberReference*>(meta->findProperty(KString("duration"))), &write);
    // The curve lives in the host's context as one of its values.
    SquareCurve* curve = Context::NewValueImpl<SquareCurve, true, false>::New(f->context());
    ASSERT_NE(curve, nullptr);
    Object* easing = curve;
    HandleOps::WriteArgs setEasing{&easing, &flags};
    HandleOps::dispatch(HandleOps::Write, &behavior,
        reinterpret_cast<const MemberReference*>(meta->findProperty(KString("easing"))), &setEasing);
    EXPECT_EQ(behavior.easing(), curve);

    f->write(1, 100);
    clock.advance(50);
    EXPECT_EQ(f->read(0), 25);
    clock.advance(100);
    EXPECT_EQ(f->read(0), 100);
}

// Int, float, double and colour cells animate through the clock; colours mix
// over the step.
TEST_F(AnimatedBindings, EachInterpolatedTypeFollowsTheClock)
{
    struct Case {
        uint32_t type;
        uint64_t from, to, middle;
    };
    auto box = [](auto v) {
        uint64_t b = 0;
        std::memcpy(&b, &v, sizeof v);
        return b;
    };
    const Color black(0xFF000000u), white(0xFFFFFFFFu);
    const Case cases[] = {
        {2, box(int32_t(-10)), box(int32_t(30)), box(int32_t(10))},
        {4, box(1.0f), box(2.0f), box(1.5f)},
        {5, box(-1.0), box(3.0), box(1.0)},
        {23, black.value(), white.value(), black.tween(white, 0.5f).value()},
    };
    Fixture f([](Assembler&) {});
    ASSERT_NE(f.host(), nullptr);
    AnimatorSpec spec;
    Behaviors::makeAnimatorSpec(&spec, &f.host()->behavior, nullptr);
    EXPECT_EQ(spec.duration, 250u);
    EXPECT_EQ(spec.progress, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Cell 5 of the host, written as the type it is.
        const MemberReference r{cellOffset(5), TypeDescriptor::at(c.type).fullCellOps, 0};
        const double start = 1000.0 * double(&c - cases);
        clock.advance(start); // the transition's callback starts at this frame's time
        uint32_t flags = 0, location = 0;
        HandleOps::WriteFullArgs set{&c.from, nullptr, &flags, nullptr, nullptr, &location};
        HandleOps::dispatch(HandleOps::WriteFull, f.host(), &r, &set);
        HandleOps::WriteFullArgs animate{&c.to, nullptr, &flags, nullptr, &spec, &location};
        HandleOps::dispatch(HandleOps::WriteFull, f.host(), &r, &animate);
        clock.advance(start + 125);
        uint64_t out = 0;
        HandleOps::dispatch(HandleOps::Read, f.host(), &r, &out);
        EXPECT_EQ(out, c.middle);
        clock.advance(start + 400);
        out = 0;
        HandleOps::dispatch(HandleOps::Read, f.host(), &r, &out);
        EXPECT_EQ(out, c.to);
    }
}

// Which entry applies: devices, states, entries of transitions and
// behaviours restricted to some transitions.
TEST_F(AnimatedBindings, ChoosingTheBehaviour)
{
    struct Case {
        const char* what;
        BehaviorListEntry entry;
        bool restricted;
        std::optional<uint32_t> transition;
        uint32_t device;
        uint32_t state; // of the host's machine, region 0
        bool applies;
    };
    const uint32_t inState2 = stateTest(0, 2, 1);
    const Case cases[] = {
        {"plain", entry(), false, std::nullopt, 0, 0, true},
        {"plain, in a transition", entry(), false, 7u, 0, 0, true},
        {"other device", entry(0, 4), false, std::nullopt, 2, 0, false},
        {"this device", entry(0, 6), false, std::nullopt, 2, 0, true},
        {"state not held", entry(0, 0, inState2), false, std::nullopt, 0, 1, false},
        {"state held", entry(0, 0, inState2), false, std::nullopt, 0, 2, true},
        {"transition entry, binding change", entry(BehaviorListEntry::InTransition), false, std::nullopt, 0, 0, false},
        {"transition entry, transition", entry(BehaviorListEntry::InTransition), false, 9u, 0, 0, true},
        {"restricted, binding change", entry(), true, std::nullopt, 0, 0, false},
        {"restricted, its transition", entry(), true, 7u, 0, 0, true},
        {"restricted, another transition", entry(), true, 8u, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = animated({c.entry});
        Host* host = f->host();
        host->behavior.restriction = c.restricted ? binding.restriction : 0;
        host->machine.slots()[0] = static_cast<uint16_t>(c.state);
        BindingInstance::setDeviceFlags(c.device);
        BindingInstance* instance = &host->bindings[0];
        Behavior* found = Behaviors::findBehavior(instance, f->context(), host, c.transition);
        EXPECT_EQ(found, c.applies ? &host->behavior : nullptr);

        // Through the binding engine: a change of the source animates only
        // when a behaviour applies.
        BehaviorTransition transition;
        if (c.transition) {
            transition.id = *c.transition;
            BindingInstance::setExtraData(instance, &transition);
        }
        f->write(1, 40);
        EXPECT_EQ(f->read(0), c.applies ? 0 : 40);
        f->write(0, 0); // a plain write ends any transition
        BindingInstance::setExtraData(instance, nullptr);
        BindingInstance::setDeviceFlags(0);
    }
    // A path that leads nowhere does not apply.
    BehaviorListEntry lost = entry();
    lost.behaviorPath = uint64_t(1) << 40 | 1;
    auto f = animated({lost, entry()});
    EXPECT_EQ(
        Behaviors::findBehavior(&f->host()->bindings[0], f->context(), f->host(), std::nullopt), &f->host()->behavior);
}

} // namespace

// A curve's value beyond the Int range is held at its ends; one that is not a
// number shows the target.
TEST(EasingCurves, ValuesOutsideTheRange)
{
    auto box = [](int32_t v) { return uint64_t(uint32_t(v)); };
    struct Case {
        double curve;
        int32_t expected;
    };
    const Case cases[] = {
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 9},
        {std::numeric_limits<double>::infinity(), 9},
        {-3.7, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        alignas(FixedCurve) unsigned char storage[sizeof(FixedCurve)];
        FixedCurve* curve = new (storage) FixedCurve(c.curve);
        const Interpolated r = interpolate(2, box(0), box(9), 100, curve, 50, nullptr);
        EXPECT_EQ(r.value, box(c.expected));
        EXPECT_LT(r.status, 0);
        curve->~FixedCurve();
    }
}

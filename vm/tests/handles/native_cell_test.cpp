#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_snapshot.h"
#include "vm/handles/khandle.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// What the callbacks saw; objects of a context run no destructors, so the
// record lives outside them.
struct CallbackLog {
    int changed = 0;
    uint32_t lastChangedFlags = 0;
    int reads = 0;
    int repaints = 0;
    int lastRepaint = 0;
    void* lastCell = nullptr;
};
CallbackLog g_log;

// A native class with the kinds of cells native code declares.
struct Gauge : Object {
    static void levelChanged(Gauge*, void* cell, uint32_t flags)
    {
        ++g_log.changed;
        g_log.lastChangedFlags = flags;
        g_log.lastCell = cell;
    }
    void sizeRead(void* cell, float* out, uint32_t)
    {
        ++g_log.reads;
        g_log.lastCell = cell;
        *out = 42.5f;
    }

    // Reads its own cell: the stored value, not a second call.
    void depthRead(void*, int32_t* out, uint32_t)
    {
        ++g_log.reads;
        *out = depth.read(this) + 1;
    }

    KHandle<int32_t, HandleConfig<0, &Gauge::levelChanged>> level;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &Gauge::depthRead>> depth;
    KHandle<float, HandleConfig<4, &NullHandleCallback, &Gauge::sizeRead>> size;
    KHandle<bool, HandleConfig<>> visible;
    KHandle<KString, HandleConfig<130>> title;
};

struct Counter : CustomProgram {
    int runs = 0;
    void hook(Context*, void*) override { ++runs; }
};

template <class Cell>
MemberReference referenceOf(Gauge* gauge, Cell& cell)
{
    return {static_cast<uint64_t>(reinterpret_cast<char*>(&cell) - reinterpret_cast<char*>(gauge)),
        Cell::dispatcherId(), 0};
}

class NativeCells : public testing::Test {
protected:
    void SetUp() override
    {
        g_log = CallbackLog();
        context = Context::createNative(
            nullptr, nullptr, sizeof(Gauge), 256, 0, [](void* at) -> Object* { return new (at) Gauge; });
        root = GC::Root<Object>(context->rootObject());
        gauge = static_cast<Gauge*>(context->rootObject());
        level = referenceOf(gauge, gauge->level);
        size = referenceOf(gauge, gauge->size);
    }
    void TearDown() override
    {
        HandleNotification::setItemUpdateHook(nullptr);
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }

    template <class T>
    void write(const MemberReference& r, T value, uint32_t flags = 0)
    {
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, gauge, &r, &args);
    }
    template <class T>
    T read(const MemberReference& r)
    {
        T out{};
        HandleOps::dispatch(HandleOps::Read, gauge, &r, &out);
        return out;
    }

    Context* context = nullptr;
    GC::Root<Object> root;
    Gauge* gauge = nullptr;
    MemberReference level;
    MemberReference size;
};

TEST_F(NativeCells, ChangedCallbackRunsOncePerChange)
{
    Counter dependent;
    uint64_t word = dependent.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, gauge, &level, &word);

    write(level, 5);
    EXPECT_EQ(g_log.changed, 1);
    EXPECT_EQ(g_log.lastCell, &gauge->level);
    // Native cells compare even without dependents; the same value changes nothing.
    write(level, 5);
    EXPECT_EQ(g_log.changed, 1);
    write(level, 6, HandleState::KeepBinding);
    EXPECT_EQ(g_log.changed, 2);
    EXPECT_EQ(g_log.lastChangedFlags, HandleState::KeepBinding);
    // noChangedCallback: stored and notified, but the callback stays quiet.
    write(level, 7, HandleState::NoChangedCallback);
    EXPECT_EQ(g_log.changed, 2);
    EXPECT_EQ(gauge->level.read(gauge), 7);
    EXPECT_EQ(dependent.runs, 3);
    EXPECT_TRUE(gauge->level.state & HandleState::Assigned);
}

TEST_F(NativeCells, ReadCallbackComputesTheDefaultOnce)
{
    Counter dependent;
    uint64_t word = dependent.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, gauge, &size, &word);

    EXPECT_EQ(read<float>(size), 42.5f);
    EXPECT_EQ(g_log.reads, 1);
    EXPECT_EQ(g_log.lastCell, &gauge->size);
    const uint32_t state = gauge->size.state;
    EXPECT_TRUE(state & HandleState::HasDefault);
    EXPECT_FALSE(state & HandleState::Assigned);
    EXPECT_EQ(dependent.runs, 0); // stored as initial + noNotify
    EXPECT_EQ(read<float>(size), 42.5f);
    EXPECT_EQ(g_log.reads, 1);

    // An assigned cell never asks.
    gauge->level.write(gauge, 1);
    EXPECT_EQ(gauge->level.read(gauge), 1);
    Context* other = Context::createNative(
        nullptr, nullptr, sizeof(Gauge), 256, 0, [](void* at) -> Object* { return new (at) Gauge; });
    GC::Root<Object> otherRoot(other->rootObject());
    auto* fresh = static_cast<Gauge*>(other->rootObject());
    fresh->size.write(fresh, 3.0f);
    EXPECT_EQ(fresh->size.read(fresh), 3.0f);
    EXPECT_EQ(g_log.reads, 1);

    EXPECT_EQ(gauge->depth.read(gauge), 1);
    EXPECT_EQ(g_log.reads, 2);
}

TEST_F(NativeCells, AnimatedWritesRunThroughTheChangedCallback)
{
    AnimatorSpec spec;
    spec.duration = 10;
    gauge->level.write(gauge, 10, 0, nullptr, &spec);
    EXPECT_EQ(g_log.changed, 0); // the animated write itself stores nothing
    TransitionAnimatorImpl* transition = TransitionAnimatorImpl::running(&gauge->level);
    ASSERT_NE(transition, nullptr);
    transition->frame(5);
    EXPECT_EQ(gauge->level.read(gauge), 5);
    EXPECT_EQ(g_log.changed, 1);
    EXPECT_EQ(g_log.lastChangedFlags, HandleState::KeepBinding | HandleState::KeepTransition);
    transition->frame(10);
    EXPECT_EQ(gauge->level.read(gauge), 10);
    EXPECT_EQ(g_log.changed, 2);
    EXPECT_EQ(TransitionAnimatorImpl::running(&gauge->level), nullptr);
    EXPECT_FALSE(gauge->level.state & HandleState::Transition);
}

TEST_F(NativeCells, ItemsAskForARepaintUnlessInitial)
{
    HandleNotification::setItemUpdateHook([](Object*, int what) {
        ++g_log.repaints;
        g_log.lastRepaint = what;
    });
    // Not an item: no repaint.
    write(level, 1);
    EXPECT_EQ(g_log.repaints, 0);

    gauge->flags |= Object::IsItem;
    gauge->title.write(gauge, KString("first"), HandleState::Initial);
    EXPECT_EQ(g_log.repaints, 0);
    EXPECT_EQ(gauge->title.read(gauge), KString("first"));
    // Once read, initial is dropped.
    gauge->title.write(gauge, KString("second"), HandleState::Initial);
    EXPECT_EQ(g_log.repaints, 1);
    EXPECT_EQ(g_log.lastRepaint, 1);
    // The changed callback hears of initial writes too, the repaint does not.
    const int changed = g_log.changed;
    CellView fresh = gauge->level.view();
    *fresh.state &= ~HandleState::Read;
    write(level, 2, HandleState::Initial);
    EXPECT_EQ(g_log.changed, changed + 1);
    EXPECT_EQ(g_log.repaints, 1);
    gauge->title.write(gauge, KString("second"));
    EXPECT_EQ(g_log.repaints, 1);
}

// A frame writer (op 27) on a native cell leaves what op 11 with no flags at
// location 0 leaves: values (0 over -0 stored too), state words, changed
// callbacks, repaints of an item and the dependents told; a running
// transition ends as a plain write ends it.
TEST_F(NativeCells, FrameWriterWritesAsWriteFullDoes)
{
    HandleNotification::setItemUpdateHook([](Object*, int) { ++g_log.repaints; });
    gauge->flags |= Object::IsItem;
    Counter dependent;
    uint64_t word = dependent.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, gauge, &level, &word);
    FrameWriter levelWriter, sizeWriter;
    ASSERT_EQ(HandleOps::dispatch(HandleOps::FrameWriter, gauge, &level, &levelWriter), gauge);
    ASSERT_EQ(HandleOps::dispatch(HandleOps::FrameWriter, gauge, &size, &sizeWriter), gauge);
    struct Seen {
        std::vector<uint32_t> states;
        std::vector<uint32_t> bits;
        int changed = 0, repaints = 0, runs = 0;
        bool transitionLeft = false;
    } seen[2];
    for (int side = 0; side < 2; ++side) {
        const uint32_t none = 0, at = 7;
        auto full = [&](const MemberReference& r, const void* value, const uint32_t* location) {
            HandleOps::WriteFullArgs args{value, nullptr, &none, nullptr, nullptr, location};
            HandleOps::dispatch(HandleOps::WriteFull, gauge, &r, &args);
        };
        // Each side starts from the same values, whatever the cells held.
        const int32_t apart = 9, start = 1;
        const float away = 9.0f, zero = 0.0f;
        full(level, &apart, &none);
        full(size, &away, &none);
        full(level, &start, &at);
        full(size, &zero, &at);
        g_log = CallbackLog();
        dependent.runs = 0;
        AnimatorSpec spec;
        spec.duration = 10;
        for (int step = 0; step < 4; ++step) {
            if (step == 3)
                gauge->level.write(gauge, 40, 0, nullptr, &spec); // a transition runs when the next write comes
            const int32_t value = step == 1 ? 2 : 3;
            const float floatValue = step == 2 ? -0.0f : step == 3 ? 1.5f : 0.0f; // -0 over 0 at step 2
            if (side == 0) {
                full(level, &value, &none);
                full(size, &floatValue, &none);
            } else {
                uint64_t box = uint32_t(value), floatBox = 0;
                std::memcpy(&floatBox, &floatValue, 4);
                levelWriter.write(levelWriter.cell, gauge, box);
                sizeWriter.write(sizeWriter.cell, gauge, floatBox);
            }
            uint32_t bits;
            std::memcpy(&bits, gauge->size.slot, 4);
            seen[side].states.push_back(gauge->level.state);
            seen[side].states.push_back(gauge->size.state);
            seen[side].bits.push_back(bits);
        }
        seen[side].changed = g_log.changed;
        seen[side].repaints = g_log.repaints;
        seen[side].runs = dependent.runs;
        seen[side].transitionLeft = TransitionAnimatorImpl::running(&gauge->level) != nullptr;
    }
    EXPECT_EQ(seen[0].states, seen[1].states);
    EXPECT_EQ(seen[0].bits, seen[1].bits);
    EXPECT_EQ(seen[1].bits[2], 0x80000000u);
    EXPECT_EQ(seen[0].changed, seen[1].changed);
    EXPECT_EQ(seen[0].repaints, seen[1].repaints);
    EXPECT_EQ(seen[0].runs, seen[1].runs);
    EXPECT_GT(seen[1].runs, 0);
    EXPECT_FALSE(seen[1].transitionLeft);
    EXPECT_EQ(gauge->level.read(gauge), 3);
}

TEST_F(NativeCells, DispatcherFamilyWithoutBindingWord)
{
    EXPECT_EQ(HandleOps::dispatch(HandleOps::CellAddress, gauge, &level), &gauge->level);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::Owner, gauge, &level), gauge);
    // No binding word: the binding operations answer null and write nothing.
    int sentinel = 0;
    EXPECT_EQ(HandleOps::dispatch(HandleOps::SetBinding, gauge, &level, &sentinel), nullptr);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::BindingInstance, gauge, &level), nullptr);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::RunBinding, gauge, &level), nullptr);
    EXPECT_EQ(gauge->level.state, 0u);

    // A bool cell keeps its value in the state word.
    MemberReference visible = referenceOf(gauge, gauge->visible);
    write(visible, true);
    EXPECT_TRUE(gauge->visible.state & HandleState::BoolValue);
    EXPECT_TRUE(read<bool>(visible));
    // A Bool is handed over in its first byte, any byte but 0 being true
    // (a register or image word may hold any).
    write<uint64_t>(visible, 0x100);
    EXPECT_FALSE(read<bool>(visible));
    write<uint64_t>(visible, 21);
    EXPECT_TRUE(read<bool>(visible));

    // Tracked reads fill the register slot.
    write(level, -3);
    uint64_t slot = ~uint64_t(0);
    HandleOps::ReadTrackedArgs tracked{&slot, nullptr};
    HandleOps::dispatch(HandleOps::ReadTracked, gauge, &level, &tracked);
    EXPECT_EQ(slot, uint64_t(uint32_t(-3)));

    // Snapshots: a captured value comes back as it was assigned.
    auto* snapshot = static_cast<HandleSnapshot*>(HandleOps::dispatch(HandleOps::NewSnapshot, gauge, &level));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(snapshot->isAssigned());
    write(level, 9);
    HandleOps::dispatch(HandleOps::RestoreSnapshot, gauge, &level, snapshot);
    EXPECT_EQ(gauge->level.read(gauge), -3);
    delete snapshot;

    // Text cells keep their value as a value of the owner's context.
    MemberReference title = referenceOf(gauge, gauge->title);
    write(title, KString("a longer text than the slot"));
    EXPECT_EQ(read<KString>(title), KString("a longer text than the slot"));
}

} // namespace

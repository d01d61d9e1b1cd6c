/*
 * Follows animated cell writes from start to finish. A write that carries an AnimatorSpec goes
 * through the WriteFull dispatch, which starts a transition for the cell, and the tests then step
 * it by hand with frame(time) and read the cell back, so no clock is involved. Transitions are
 * found by cell address and counted across contexts, so the fixture collects its context after
 * each test and expects the count to return to zero. The last test checks the interpolation on its
 * own, without a cell.
 */
#include "core/color/color.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace {

using Ruda::VM::TypeDescriptor;

// Room for a few full cells.
struct Animated : Object {
    // Four zeroed places of 32 bytes, one for each MemberReference the fixture builds at offsets
    // 0, 32, 64 and 96; a new cell needs a row of its own here.
    alignas(8) unsigned char cells[4][32] = {};
};

struct Listener : CustomProgram {
    int runs = 0;
    // Runs inside the notification, after the count, so a test can write to a cell while a frame
    // is still storing; left empty, the listener only counts.
    std::function<void()> during;
    void hook(Context*, void*) override
    {
        ++runs;
        if (during)
            during();
    }
};

Context* animatedContext()
{
    // The factory builds the root object in the memory it is handed, so the size passed must be
    // that of the type it constructs.
    return Context::createNative(
        nullptr, nullptr, sizeof(Animated), 64, 0, [](void* at) -> Object* { return new (at) Animated; });
}

template <class T>
uint64_t box(T value)
{
    // Clearing the word first matters because comparisons look at all 64 bits: a 4-byte value such
    // as box(-10) fills half of them and the other half must be zero. T may be at most 8 bytes.
    uint64_t b = 0;
    std::memcpy(&b, static_cast<const void*>(&value), sizeof(T));
    return b;
}

class Transitions : public testing::Test {
protected:
    void SetUp() override
    {
        context = animatedContext();
        root = GC::Root<Object>(context->rootObject());
        object = static_cast<Animated*>(context->rootObject());
        // References hold offsets from the object and not addresses, so the same reference also
        // works on another Animated.
        const uint64_t base =
            static_cast<uint64_t>(reinterpret_cast<char*>(object->cells) - reinterpret_cast<char*>(object));
        intCell = {base, TypeDescriptor::at(2).fullCellOps, 0};
        stringCell = {base + 32, TypeDescriptor::at(6).fullCellOps, 0};
        colourCell = {base + 64, TypeDescriptor::at(23).fullCellOps, 0};
        doubleCell = {base + 96, TypeDescriptor::at(5).fullCellOps, 0};
        spec.duration = 100;
        // Gives the int cell a stored 0, the value from which the tests' first transitions start.
        write(intCell, 0);
    }
    void TearDown() override
    {
        // The root has to go before the collection, or the context would survive it together with
        // transitions a test left running, and the count below would not be zero.
        root = nullptr;
        GC::requestCollection();
        GC::collect();
        EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 0u);
    }

    // Returns whether the dispatch answered non-null; a write that only starts or retargets a
    // frame-driven transition gives false, since it stores nothing.
    template <class T>
    bool write(const MemberReference& r, T value, uint32_t flags = 0, const AnimatorSpec* animator = nullptr)
    {
        uint32_t location = 0;
        HandleOps::WriteFullArgs args{&value, nullptr, &flags, nullptr, const_cast<AnimatorSpec*>(animator), &location};
        return HandleOps::dispatch(HandleOps::WriteFull, object, &r, &args) != nullptr;
    }
    template <class T>
    T read(const MemberReference& r)
    {
        T out{};
        HandleOps::dispatch(HandleOps::Read, object, &r, &out);
        return out;
    }
    void* slot(const MemberReference& r) { return HandleOps::dispatch(HandleOps::CellAddress, object, &r); }
    // Views the cell as a full int32_t cell, so pass intCell only.
    uint32_t state(const MemberReference& r) { return *typedCellView<int32_t>(object, &r, CellLayout::Full).state; }
    TransitionAnimatorImpl* running(const MemberReference& r) { return TransitionAnimatorImpl::running(slot(r)); }

    Context* context = nullptr;
    GC::Root<Object> root;
    Animated* object = nullptr;
    MemberReference intCell, stringCell, colourCell, doubleCell;
    AnimatorSpec spec;
};

TEST_F(Transitions, AnimatedWriteRunsFramesToTheTarget)
{
    Listener listener;
    uint64_t word = listener.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, object, &intCell, &word);

    EXPECT_FALSE(write(intCell, 100, 0, &spec));
    EXPECT_EQ(read<int32_t>(intCell), 0); // not stored now
    EXPECT_TRUE(state(intCell) & HandleState::Transition);
    TransitionAnimatorImpl* t = running(intCell);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state(), TransitionAnimatorImpl::Running);
    EXPECT_EQ(t->typeId(), 2u);
    // from is the value held at the start, startValue the target the frames head for, and to the
    // final target. The last two are equal until a later write moves to.
    EXPECT_EQ(t->from(), box(0));
    EXPECT_EQ(t->startValue(), box(100));
    EXPECT_EQ(t->to(), box(100));

    // A quarter of the duration of 100 gives 0 + 100 * 25 / 100 = 25, and the stored frame
    // notifies the listener once.
    t->frame(25);
    EXPECT_EQ(read<int32_t>(intCell), 25);
    EXPECT_EQ(listener.runs, 1);
    EXPECT_TRUE(state(intCell) & HandleState::Transition);
    // Past the duration the value stops at the target, and the transition ends and clears its
    // state bit.
    t->frame(120);
    EXPECT_EQ(read<int32_t>(intCell), 100);
    EXPECT_EQ(running(intCell), nullptr);
    EXPECT_FALSE(state(intCell) & HandleState::Transition);
    EXPECT_EQ(listener.runs, 2);
}

TEST_F(Transitions, InitialAndNoTransitionWritesStoreAtOnce)
{
    for (uint32_t flags : {uint32_t(HandleState::NoTransition), uint32_t(HandleState::Initial)}) {
        // The read that ends the first pass would make the cell ignore Initial in the second, so
        // the bit is cleared on each pass.
        CellView view = typedCellView<int32_t>(object, &intCell, CellLayout::Full);
        *view.state &= ~HandleState::Read; // keeps initial in force
        // Each pass stores its own flag's number, so a value left by the other pass cannot satisfy
        // the check.
        write(intCell, int32_t(flags), flags, &spec);
        EXPECT_EQ(read<int32_t>(intCell), int32_t(flags));
        EXPECT_EQ(running(intCell), nullptr);
        EXPECT_FALSE(state(intCell) & HandleState::Transition);
    }
    // Values that are not interpolated ignore the animator.
    write(stringCell, KString("now"), 0, &spec);
    EXPECT_EQ(read<KString>(stringCell), KString("now"));
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 0u);
}

TEST_F(Transitions, RestartRetargetCancelAndKeep)
{
    write(intCell, 100, 0, &spec);
    running(intCell)->frame(50);
    EXPECT_EQ(read<int32_t>(intCell), 50);

    // A second animated write replaces the transition, from the current value.
    write(intCell, 200, 0, &spec);
    TransitionAnimatorImpl* t = running(intCell);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->from(), box(50));
    EXPECT_EQ(t->startValue(), box(200));
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 1u);

    // keepBinding without an animator only moves the final target.
    EXPECT_FALSE(write(intCell, 300, HandleState::KeepBinding));
    EXPECT_EQ(read<int32_t>(intCell), 50);
    EXPECT_EQ(t->startValue(), box(200));
    EXPECT_EQ(t->to(), box(300));
    // Half the duration gives 50 + (200 - 50) / 2 = 125; had the retarget reached startValue, it
    // would be 175.
    t->frame(50);
    EXPECT_EQ(read<int32_t>(intCell), 125); // still heading for the committed 200

    // keepTransition stores and leaves the transition running.
    write(intCell, 7, HandleState::KeepTransition);
    EXPECT_EQ(read<int32_t>(intCell), 7);
    EXPECT_EQ(running(intCell), t);
    // The final frame stores to, not startValue: 300 replaces the 7 written in between, and the
    // 200 is never shown.
    t->frame(100);
    EXPECT_EQ(read<int32_t>(intCell), 300);
    EXPECT_EQ(running(intCell), nullptr);

    // A plain write cancels and stores at once.
    write(intCell, 100, 0, &spec);
    write(intCell, 9);
    EXPECT_EQ(read<int32_t>(intCell), 9);
    EXPECT_EQ(running(intCell), nullptr);
    EXPECT_FALSE(state(intCell) & HandleState::Transition);
}

TEST_F(Transitions, DependentThatCancelsDuringAFrame)
{
    write(intCell, 100, 0, &spec);
    Listener listener;
    // This plain write cancels the transition from inside its own frame. After the notification
    // returns, the frame must not store again or bring the state bit back, or the -1 would be
    // lost.
    listener.during = [&] { write(intCell, -1); };
    uint64_t word = listener.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, object, &intCell, &word);
    running(intCell)->frame(10);
    EXPECT_EQ(running(intCell), nullptr);
    EXPECT_EQ(read<int32_t>(intCell), -1);
    EXPECT_FALSE(state(intCell) & HandleState::Transition);
}

TEST_F(Transitions, DestroyingTheContextEndsItsTransitions)
{
    Context* other = animatedContext();
    auto* animated = static_cast<Animated*>(other->rootObject());
    GC::Root<Object> hold(animated);
    write(intCell, 10, 0, &spec);
    uint32_t flags = 0;
    uint32_t location = 0;
    double value = 1.5;
    MemberReference r = doubleCell;
    HandleOps::WriteFullArgs args{&value, nullptr, &flags, nullptr, &spec, &location};
    HandleOps::dispatch(HandleOps::WriteFull, animated, &r, &args);
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 2u);
    // With the only root gone, the collection destroys the second context and its double
    // transition. The int cell's transition belongs to the fixture's context and stays, so the
    // count goes from 2 to 1.
    hold = nullptr;
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 1u);
    EXPECT_NE(running(intCell), nullptr);
}

// A state-machine transition drives the cell: the target is applied at once
// and a second write of the same change reuses the transition.
TEST_F(Transitions, ProgressDrivenTransitionsAreReused)
{
    // A non-null progress changes the mode: the transition waits in Created, and the write stores
    // its target at once.
    spec.progress = std::make_shared<int>(0);
    write(intCell, 100, 0, &spec);
    TransitionAnimatorImpl* t = running(intCell);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state(), TransitionAnimatorImpl::Created);
    EXPECT_EQ(read<int32_t>(intCell), 100);
    EXPECT_TRUE(state(intCell) & HandleState::Transition);

    // The same transitionId counts as the same change, so the transition is kept: from stays 0
    // although the cell already holds 100, and only to moves.
    write(intCell, 150, 0, &spec);
    EXPECT_EQ(running(intCell), t);
    EXPECT_EQ(t->from(), box(0));
    EXPECT_EQ(t->to(), box(150));

    AnimatorSpec other = spec;
    // A different id replaces the transition, and the new one starts from the stored 150.
    other.transitionId = 3;
    write(intCell, 20, 0, &other);
    ASSERT_NE(running(intCell), nullptr);
    EXPECT_EQ(running(intCell)->spec().transitionId, 3u);
    EXPECT_EQ(running(intCell)->from(), box(150));
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 1u);
}

// The progress source drives a transition through its step node: preparing
// the source's change commits the target, running it starts the frames at
// time 0, which show the value the transition started from.
TEST_F(Transitions, StepNodeCommitsThenStartsAtTimeZero)
{
    spec.progress = std::make_shared<int>(0);
    write(intCell, 100, 0, &spec);
    TransitionAnimatorImpl* t = running(intCell);
    ASSERT_NE(t, nullptr);
    uint64_t source = 0; // the dependents list of the progress source
    HandleState::addDependent(&source, t->stepNode()->word(), context);
    write(intCell, 150, 0, &spec);
    EXPECT_EQ(t->state(), TransitionAnimatorImpl::Created);

    // One notification does both steps: it commits 150 as startValue, then the frame at time 0
    // puts from back, so the cell drops from 150 to 0.
    HandleState::notify(source, context, object, nullptr, nullptr, false);
    EXPECT_EQ(t->state(), TransitionAnimatorImpl::Running);
    EXPECT_EQ(t->startValue(), box(150));
    EXPECT_EQ(read<int32_t>(intCell), 0);
    HandleState::notify(source, context, object, nullptr, nullptr, false); // running already: nothing
    EXPECT_EQ(read<int32_t>(intCell), 0);
    t->frame(100);
    EXPECT_EQ(read<int32_t>(intCell), 150);
    EXPECT_EQ(source, 0u); // the finished transition left the source
}

TEST_F(Transitions, TheEasingObjectLivesAsLongAsTheTransition)
{
    Context* easing = animatedContext();
    // No root is taken for this context, and the plain pointer in spec does not keep it alive;
    // only the running transition does, as the collection after the cancel shows.
    spec.easing = easing->rootObject();
    write(intCell, 100, 0, &spec);
    GC::requestCollection();
    GC::collect();
    auto roots = Context::rootContexts();
    EXPECT_NE(std::find(roots.begin(), roots.end(), easing), roots.end());
    TransitionAnimatorImpl::cancel(slot(intCell));
    GC::requestCollection();
    GC::collect();
    roots = Context::rootContexts();
    EXPECT_EQ(std::find(roots.begin(), roots.end(), easing), roots.end());
}

TEST_F(Transitions, InterpolationByType)
{
    struct Case {
        uint32_t type;
        uint64_t from, to;
        int32_t t;
        uint64_t value;
        // Is -1 while the time is before the end, otherwise the time past it: 0 at t = 100 and 30
        // at t = 130.
        int32_t status;
    };
    const Color black = Color::fromArgb(0xFF000000u);
    const Color white = Color::fromArgb(0xFFFFFFFFu);
    const Case cases[] = {
        {2, box(0), box(-10), 25, box(-2), -1}, // truncated toward zero
        {2, box(0), box(10), 0, box(0), -1}, // t = 0 gives from
        {2, box(0), box(10), 130, box(10), 30}, // past the end: to, with the time past it
        {4, box(1.0f), box(2.0f), 50, box(1.5f), -1},
        {5, box(1.0), box(3.0), 75, box(2.5), -1},
        {23, box(black), box(white), 100, box(white), 0},
    };
    for (const Case& c : cases) {
        const Interpolated r = interpolate(c.type, c.from, c.to, 100, nullptr, c.t, nullptr);
        EXPECT_EQ(r.value, c.value) << c.type << " at " << c.t;
        EXPECT_EQ(r.status, c.status) << c.type << " at " << c.t;
    }
    const Color mid(interpolate(23, box(black), box(white), 100, nullptr, 50, nullptr).value);
    // Halfway between 0 and 255 is 127.5, so the tolerance of 1 accepts rounding either way.
    EXPECT_NEAR(mid.red(), 128, 1);
    EXPECT_EQ(mid.green(), mid.red());
    EXPECT_TRUE(mid.isOpaque());
}

} // namespace

// Transitions on the canvas's own frame loop: an animated write registers a
// per-frame callback that moves the cell with the clock and goes away when
// the transition ends.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"

#include "vm/handles/handle_ops.h"
#include "vm/handles/transition_animator.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <new>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

struct Animated : Object {
    alignas(8) unsigned char cell[32] = {};
};

} // namespace

TEST(CanvasTransitions, AnimatedWriteFollowsTheFrameLoop)
{
    Canvas canvas;
    canvas.frameLoop().advance(false, 1.0);
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Animated), 0, 0, [](void* at) -> Object* { return new (at) Animated; });
    GC::Root<Object> root(context->rootObject());
    const MemberReference cell{offsetof(Animated, cell), Ruda::VM::TypeDescriptor::at(2).fullCellOps, 0};
    auto read = [&] {
        int32_t out = -1;
        HandleOps::dispatch(HandleOps::Read, root.get(), &cell, &out);
        return out;
    };

    AnimatorSpec spec; // 250 ms, linear
    const int32_t target = 1000;
    uint32_t flags = 0, location = 0;
    HandleOps::WriteFullArgs args{&target, nullptr, &flags, nullptr, &spec, &location};
    const size_t before = canvas.frameLoop().frameCallbackCount();
    HandleOps::dispatch(HandleOps::WriteFull, root.get(), &cell, &args);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), before + 1);
    EXPECT_EQ(read(), 0);

    // Host times that binary fractions hold exactly: the clock is 62, 125
    // and 250 ms after the start.
    canvas.frameLoop().advance(false, 1.0625);
    EXPECT_EQ(read(), 248);
    canvas.frameLoop().advance(false, 1.125);
    EXPECT_EQ(read(), 500);
    canvas.frameLoop().advance(false, 1.25);
    EXPECT_EQ(read(), 1000);
    EXPECT_EQ(TransitionAnimatorImpl::runningCount(), 0u);
    canvas.frameLoop().advance(false, 1.5);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), before);

    root = nullptr;
    GC::requestCollection();
    GC::collect();
}

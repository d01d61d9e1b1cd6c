#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"

#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/task.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

using Ruda::TaskVoid;

namespace {

// Stepped ticks: the clock moves 16 ms each.
struct Frames {
    Canvas& canvas;
    double t = 1.0;
    void next(double ms = 16)
    {
        t += ms / 1000;
        canvas.frameLoop().advance(true, t);
    }
};

} // namespace

// A delay completes on the first frame at least its time after the latest
// frame before it was asked for; a negative one is done at once, 0 on the
// next frame.
TEST(Canvas, DelaysCompleteOnTheFrameLoop)
{
    Canvas canvas;
    Frames frames{canvas};
    frames.next();
    EXPECT_TRUE(TaskVoid::delay(-1).isDone());
    TaskVoid now = TaskVoid::delay(0);
    TaskVoid later = TaskVoid::delay(40);
    EXPECT_FALSE(now.isDone());
    frames.next();
    EXPECT_TRUE(now.isDone());
    EXPECT_FALSE(later.isDone());
    frames.next();
    EXPECT_FALSE(later.isDone());
    frames.next();
    EXPECT_TRUE(later.isDone());
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);
}

// Callbacks see the time since their start, are removed with a final call
// when they answer something else than -1, and are dropped without one when
// stopped.
TEST(Canvas, FrameCallbacks)
{
    Canvas canvas;
    Frames frames{canvas};
    frames.next();
    struct Log {
        std::vector<std::string> lines;
        int framesLeft = 2;
    } log, stopped;
    auto callback = [](Canvas::FramePhase phase, double elapsed, double, bool*, void* data) -> Canvas::FrameResult {
        auto* l = static_cast<Log*>(data);
        l->lines.push_back(std::to_string(int(phase)) + ":" + std::to_string(int(elapsed + 0.5)));
        return --l->framesLeft > 0 ? Canvas::FrameResult::KeepRunning : Canvas::FrameResult::Finished;
    };
    canvas.frameLoop().startAnimation(callback, &log);
    canvas.frameLoop().startAnimation(callback, &stopped);
    frames.next();
    canvas.frameLoop().stopAnimation(callback, &stopped);
    frames.next();
    frames.next();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0:16", "0:32", "1:0"}));
    EXPECT_EQ(stopped.lines, (std::vector<std::string>{"0:16"}));
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);
}

// A paint task asks for a repaint and completes after the paint; the next
// request gets a new one.
TEST(Canvas, PaintTasks)
{
    Canvas canvas;
    Frames frames{canvas};
    TaskVoid painted = canvas.mainRoot()->paintTask();
    EXPECT_TRUE(canvas.mainRoot()->needsPaint());
    EXPECT_EQ(painted, canvas.mainRoot()->paintTask());
    frames.next();
    EXPECT_FALSE(painted.isDone());
    canvas.paint(canvas.mainRoot());
    EXPECT_TRUE(painted.isDone());
    EXPECT_NE(painted, canvas.mainRoot()->paintTask());
    canvas.paint(canvas.mainRoot());
}

// Script calls reach a root's paint task through the context the root shows
// (or an ancestor); a context no root shows gets a task nothing completes.
TEST(Canvas, PaintTaskOfTheCallingContext)
{
    Canvas canvas;
    struct Plain : Object { };
    auto make = [](Context* parent) {
        return Context::createNative(
            nullptr, parent, sizeof(Plain), 0, 0, [](void* at) -> Object* { return new (at) Plain; });
    };
    Context* program = make(nullptr);
    Context* nested = make(program);
    Canvas::Root root;
    root.setContext(program);
    canvas.addRoot(&root);
    Ruda::VM::JSContext js(Ruda::VM::Runtime::instance());
    js.context = nested;
    EXPECT_EQ(canvas.rootForContext(&js), &root);
    TaskVoid painted = Ruda::VM::CanvasHooks::current()->paintTask(&js);
    EXPECT_EQ(painted, root.paintTask());
    js.context = nullptr;
    EXPECT_FALSE(Ruda::VM::CanvasHooks::current()->paintTask(&js).isDone());
    canvas.paint(&root);
    EXPECT_TRUE(painted.isDone());
    canvas.removeRoot(&root);
    GC::requestCollection();
    GC::collect();
}

// The interpreter adds each outermost invocation's time to the frame's
// counter; the frame loop starts it again at each frame.
TEST(Canvas, ScriptTimeCounterPerFrame)
{
    Canvas canvas;
    canvas.frameLoop().addScriptTime(5);
    canvas.frameLoop().addScriptTime(7);
    EXPECT_EQ(canvas.frameLoop().scriptTime(), 12u);
    canvas.frameLoop().advance(false, 2.0);
    EXPECT_EQ(canvas.frameLoop().scriptTime(), 0u);
    EXPECT_EQ(canvas.frameLoop().lastFrameScriptTime(), 12u);
    Ruda::VM::CanvasHooks::current()->addScriptTime(3);
    EXPECT_EQ(canvas.frameLoop().scriptTime(), 3u);
}

// A component type's set-up hook runs when a canvas is set up, once.
TEST(Canvas, RunsSetUpHooksOnce)
{
    static int runs = 0;
    auto* type = new ComponentType;
    type->name = KString("Test.Hooked");
    type->setupHook = [] { ++runs; };
    ComponentTypeRegistry::instance()->add(type);
    {
        Canvas first;
    }
    Canvas second;
    EXPECT_EQ(runs, 1);
}

// Script that awaits a delay is resumed by the canvas's frame loop: a frame
// before the delay has passed leaves it suspended, the next one resumes it,
// and that frame counts the resumed script's time.
TEST(Canvas, ScriptAwaitingADelayResumesOnAFrame)
{
    using namespace Ruda::VM;
    Canvas canvas;
    Frames frames{canvas};
    frames.next();
    // f(task, out: String*, text: String*): awaits the task, then *out = *text.
    TestBytecode::Assembler a;
    a.data({0});
    const uint32_t none = uint32_t(-1);
    const uint32_t copy = uint32_t(WordCopyOperator);
    const size_t saved = a.data32({16, 2, 1, 0, none, copy, none, none, 2, 8, none, copy, none, none});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("LoadArgument", {3, 2});
    a.emit("Await", {0, 1, saved, 0});
    const size_t resume = a.emit("Resume", {0, 0});
    a.write<uint64_t>(resume + 16, resume - f);
    a.emit("Unop", {2, 3, TypeDescriptor::at(6).assignOp[0]});
    a.emit("Ret", {1, copy});
    a.finishFunction(f);
    TestBytecode::Program program(a);

    TaskVoid delay = TaskVoid::delay(20);
    KString out, text("resumed");
    auto word = [](const void* address) { return uint64_t(reinterpret_cast<uintptr_t>(address)); };
    program.call(f, {word(&delay), word(&out), word(&text)});
    frames.next(10);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(canvas.frameLoop().scriptTime(), 0u);
    frames.next(10);
    EXPECT_EQ(out, KString("resumed"));
    EXPECT_GT(canvas.frameLoop().scriptTime(), 0u);
}

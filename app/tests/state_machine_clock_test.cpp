// Timed state-machine transitions in a process without a canvas: the main
// loop's timer ticks the machine in the canvas's place; the entered handlers
// run and the values written for the states follow.

#include "app/tests/support/project_runner.h"
#include "app/tests/support/running_module.h"

#include "core/eventloop/elapsed_timer.h"
#include "core/eventloop/event_loop.h"
#include "core/tests/support/loop_helpers.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

const char* const App = "Item as root {\n"
                        "    property Int amount: 0\n"
                        "    property Int level: 0\n"
                        "    level@Open: 3\n"
                        "    level@Back: 4\n"
                        "}\n"
                        "on @Open entered {\n"
                        "    root.amount = 5\n"

                        "}\n"
                        "on @Back entered {\n"
                        "    root.amount = 7\n"
                        "}\n";

int32_t valueOf(Object* root, const char* name)
{
    const MetaObject::PropertyData* property = root->metaObject()->findProperty(KString(name));
    int32_t value = -1;
    if (property)
        HandleOps::dispatch(HandleOps::Read, root, reinterpret_cast<const MemberReference*>(property), &value);
    return value;
}

// Idle -> Open 100 ms after the start, Open -> Back 100 ms later.
const char* const States = "System.Vador.Machine {\n"
                           "    elementName: \"App\"\n"
                           "    State {\n"
                           "        id: 1\n"
                           "        name: \"Idle\"\n"
                           "        transitions: [ System.Vador.Transition { to: 2; time: \"100\" } ]\n"
                           "    }\n"
                           "    State {\n"
                           "        id: 2\n"
                           "        name: \"Open\"\n"
                           "        transitions: [ System.Vador.Transition { to: 3; time: \"100\" } ]\n"
                           "    }\n"
                           "    State { id: 3; name: \"Back\" }\n"
                           "}\n";

// These tests need a process without a canvas, but the project runner's
// canvas (made by the first test that runs a project in this process) lives
// as long as the process and would tick the machine on frames that nobody
// paints: its hooks are taken away for the test and put back after it.
class WithoutCanvasHooks {
public:
    WithoutCanvasHooks() : m_hooks(Ruda::VM::CanvasHooks::current()) { Ruda::VM::CanvasHooks::install(nullptr); }
    ~WithoutCanvasHooks() { Ruda::VM::CanvasHooks::install(m_hooks); }
    WithoutCanvasHooks(const WithoutCanvasHooks&) = delete;
    WithoutCanvasHooks& operator=(const WithoutCanvasHooks&) = delete;

private:
    Ruda::VM::CanvasHooks* m_hooks;
};

} // namespace

TEST(StateMachineClock, TimedTransitionsFireOnTheMainLoopWithoutACanvas)
{
    const WithoutCanvasHooks noCanvas;
    ASSERT_EQ(Ruda::VM::CanvasHooks::current(), nullptr);
    BuiltinComponentTypes::registerAll();
    EventLoop::initMainLoop();
    const KivoTest::ScratchProject files("machine_clock", {{"App.kivo", App}, {"App.states.kivo", States}});
    const KString image = KivoTest::compileProject(KString::fromUtf8(files.mainFile().string()), stderr);
    ASSERT_FALSE(image.isEmpty());
    const uint64_t started = ElapsedTimer::now();
    RunningModule running(image);
    Object* root = running.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(valueOf(root, "amount"), 0);

    ASSERT_TRUE(KivoTest::runUntil([&] { return valueOf(root, "amount") == 5; }, 3000));
    EXPECT_GE(ElapsedTimer::now() - started, uint64_t(100) * 1000000);
    // The value written for Open follows the state.
    EXPECT_EQ(valueOf(root, "level"), 3);
    ASSERT_TRUE(KivoTest::runUntil([&] { return valueOf(root, "amount") == 7; }, 3000));
    EXPECT_GE(ElapsedTimer::now() - started, uint64_t(200) * 1000000);
    EXPECT_EQ(valueOf(root, "level"), 4);

    // Back is not timed: the timer stopped. Destroying the context later
    // leaves nothing ticking behind.
    running.destroyContext();
    KivoTest::runUntil([] { return false; }, 50);
}

// A program without any state handler, in a process where no script ran
// before: the values written for states follow the timed transitions.
TEST(StateMachineClock, StateValuesFollowWithoutHandlers)
{
    const WithoutCanvasHooks noCanvas;
    BuiltinComponentTypes::registerAll();
    EventLoop::initMainLoop();
    const KivoTest::ScratchProject files("machine_clock",
        {{"App.kivo",
             "Item as root {\n"
             "    property Int level: 0\n"
             "    level@Open: 3\n"
             "    level@Back: 4\n"
             "}\n"},
            {"App.states.kivo", States}});
    const KString image = KivoTest::compileProject(KString::fromUtf8(files.mainFile().string()), stderr);
    ASSERT_FALSE(image.isEmpty());
    RunningModule running(image);
    Object* root = running.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(valueOf(root, "level"), 0);
    EXPECT_TRUE(KivoTest::runUntil([&] { return valueOf(root, "level") == 3; }, 3000));
    EXPECT_TRUE(KivoTest::runUntil([&] { return valueOf(root, "level") == 4; }, 3000));
    running.destroyContext();
    KivoTest::runUntil([] { return false; }, 50);
}

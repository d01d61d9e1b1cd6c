/*
 * Runs small hand-assembled bytecode programs to pin down two limits that halt a run: elapsed time
 * and call depth. The assemble functions write a function into an Assembler image, Program makes
 * it callable, and call gives back its third argument, 77 here, when the run is halted. The time
 * test drives the VM through fakeClock, whose two statics must be set before each run.
 */
#include "link/server/kc_server.h"

#include "core/eventloop/event_loop.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/vme.h"

#include <gtest/gtest.h>

#include <string>

using Ruda::VM::VME;
using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

constexpr uint64_t Copy = Ruda::VM::WordCopyOperator;

// The VM's clock: 0 when a run starts, then the time the test gives.
uint64_t sReads = 0;
uint64_t sLaterNs = 0;
uint64_t fakeClock()
{
    return sReads++ == 0 ? 0 : sLaterNs;
}

Assembler startImage()
{
    Assembler a;
    a.data({0});
    return a;
}

// for (i = 0; i != n; ++i) {}; return i; with a backward jump.
size_t assembleCount(Assembler& a)
{
    // The comparison follows the increment, so the body runs at least once and n must be at least
    // 1 for the result to equal n.
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadUInt", {2, 0});
    const size_t loop = a.emit("BinopConstRight_Add_u32", {2, 2, 1});
    a.emit("Binop_Lt_u32", {3, 2, 1});
    a.emit("CJump", {0, 3, loop});
    a.emit("Ret", {2, Copy});
    a.finishFunction(f);
    return f;
}

// f(n) = n, through n nested calls of itself.
size_t assembleRecursion(Assembler& a)
{
    // LoadClosure needs a word holding the function's offset, which is not known yet: a zero is
    // reserved here and overwritten with f at the end.
    const size_t info = a.here();
    a.data({0});
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("BinopConstRight_Eq_ptr", {2, 1, 0});
    const size_t done = a.emit("CJump", {0, 2, 0});
    a.emit("LoadClosure", {2, info});
    a.emit("BinopConstRight_Sub_u32", {3, 1, 1});
    a.emit("CallFunction", {0, 4, 2, 0, 1, 2, 0});
    a.emit("BinopConstRight_Add_u32", {4, 4, 1});
    a.emit("Ret", {4, Copy});
    a.patchJump(done, a.here());
    a.emit("Ret", {1, Copy});
    a.finishFunction(f);
    a.write<uint64_t>(info, f);
    return f;
}

class WatchdogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EventLoop::initMainLoop(); }
    void TearDown() override { VME::setClock(nullptr); }

    // canvas comes first because server takes its address; it is also destroyed after server.
    Canvas canvas;
    KCServer server{&canvas};
};

} // namespace

// 2499 ms runs on; from 2500 ms the program is halted, and the message names
// 2500 whatever the time was.
TEST_F(WatchdogTest, HaltsAtTwentyFiveHundredMilliseconds)
{
    Assembler a = startImage();
    const size_t f = assembleCount(a);
    Program program(a);
    VME::setClock(&fakeClock);
    const struct {
        uint64_t elapsedMs;
        bool halted;
    } cases[] = {{2499, false}, {2500, true}, {7000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        // Makes the next run's first clock read return 0 again.
        sReads = 0;
        sLaterNs = c.elapsedMs * 1000000;
        testing::internal::CaptureStdout();
        const uint64_t result = program.call(f, {200000}, 77);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.halted ? 77u : 200000u);
        EXPECT_EQ(log.find("The preview was halted as it had not responded for 2500ms") != std::string::npos, c.halted)
            << log;
        EXPECT_FALSE(VME::isRunning());
    }
}

TEST_F(WatchdogTest, HaltsCallsNestedFiveHundredTwelveDeep)
{
    Assembler a = startImage();
    const size_t f = assembleRecursion(a);
    Program program(a);
    testing::internal::CaptureStdout();
    // 511 makes 512 activations, counting the one for n = 0, and completes; one more level halts.
    EXPECT_EQ(program.call(f, {511}), 511u);
    EXPECT_EQ(program.call(f, {512}, 77), 77u);
    // Both runs share one capture, so a single match also shows that the 511 run printed no halt
    // message.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("The preview was halted due to a stack overflow"), std::string::npos) << log;
    EXPECT_EQ(log.find("halted"), log.rfind("halted")) << log; // once
    EXPECT_EQ(program.call(f, {10}), 10u); // the next run starts afresh
}

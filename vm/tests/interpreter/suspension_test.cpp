#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/string/kstring.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/task.h"
#include "vm/interpreter/typed_task.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace Ruda::VM;
using Ruda::Task;
using Ruda::TaskVoid;
using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

constexpr uint64_t Copy = WordCopyOperator;
constexpr uint32_t None = uint32_t(-1);

uint64_t word(const void* address)
{
    return reinterpret_cast<uintptr_t>(address);
}

const TypeDescriptor& type(uint32_t id)
{
    Runtime::instance();
    return TypeDescriptor::at(id);
}

// Points the Resume at offset back at the function's InitFrame.
void linkResume(Assembler& a, size_t function, size_t resume)
{
    a.write<uint64_t>(resume + 16, resume - function);
}

// An asynchronous function as the code generator lays it out:
//   f(awaited: Task, own: Task, label: String, part: String, out: String*)
// Its scope holds its own task at offset 0 (taken from the argument, as the
// prologue's "$resetPending" would leave it) and the label at 8. It awaits,
// handing its own task to the caller (flag bit 0), with the part (a String,
// copied into the saved block), out (a word) and 40 (a word) live; resumed,
// it writes label + part + "40" through out.
struct AsyncFunction {
    Assembler a;
    size_t entry = 0;
    size_t await = 0;
    size_t savedLayout = 0;
    size_t scopeLayout = 0;

    AsyncFunction()
    {
        const TypeDescriptor& task = type(11);
        const TypeDescriptor& text = type(6);
        a.data({0});
        scopeLayout =
            a.data32({32, 2, 0, task.initOp[0], task.destroyOp[0], None, 8, text.initOp[0], text.destroyOp[0], None});
        savedLayout = a.data32({40, 3, 1, 0, text.initOp[0], text.assignOp[0], text.destroyOp[0], None, 2, 24, None,
            uint32_t(Copy), None, None, 3, 32, None, uint32_t(Copy), None, None});
        entry = a.beginFunction(8, FrameFlags::HeapScope, scopeLayout);
        a.emit("LoadArgument", {1, 1});
        a.emit("StoreLocPointer", {0, 0, 1, task.assignOp[0]});
        a.emit("LoadArgument", {1, 2});
        a.emit("StoreLocPointer", {0, 8, 1, text.assignOp[0]});
        a.emit("LoadArgument", {2, 3});
        a.emit("LoadArgument", {3, 4});
        a.emit("LoadInt", {4, 40});
        a.emit("LoadArgument", {1, 0});
        await = a.emit("Await", {0, 1, savedLayout, 1});
        linkResume(a, entry, a.emit("Resume", {0, 0}));
        a.emit("LoadLocPointer", {5, 0, 8});
        a.emit("Binop_Add_string", {6, 5, 2});
        a.emit("Unop", {7, 4, type(2).toStringOp});
        a.emit("Binop_Add_string", {6, 6, 7});
        a.emit("Unop", {3, 6, text.assignOp[0]});
        a.emit("LoadLocPointer", {5, 0, 0});
        a.emit("Ret", {5, task.assignOp[0]});
        a.finishFunction(entry);
    }
};

// waiter(task, out: String*, text: String*): awaits the task with out and
// text live (words), then appends text to out.
size_t assembleWaiter(Assembler& a)
{
    const size_t saved =
        a.data32({16, 2, 1, 0, None, uint32_t(Copy), None, None, 2, 8, None, uint32_t(Copy), None, None});
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("LoadArgument", {3, 2});
    a.emit("Await", {0, 1, saved, 0});
    linkResume(a, f, a.emit("Resume", {0, 0}));
    a.emit("Binop_Add_string", {4, 2, 3});
    a.emit("Unop", {2, 4, type(6).assignOp[0]});
    a.emit("LoadInt", {1, 1});
    a.emit("Ret", {1, Copy});
    a.finishFunction(f);
    return f;
}

void runMainLoop()
{
    EventLoop::nativeRunLoop()->runFor(0);
}

} // namespace

// The function suspends on a pending task and its caller gets the function's
// own pending task; a closure posted to the main loop completes the awaited
// task, which resumes the frame with its scope variables and saved registers
// as they were at the Await, copies independent of the caller's values.
TEST(Suspension, ResumedByACompletionOnTheMainLoop)
{
    EventLoop::initMainLoop();
    AsyncFunction f;
    Program program(f.a);
    Task<int32_t> awaited;
    TaskVoid own;
    TaskVoid::resetPending(own);
    KString label("abc"), part("def"), out;
    TaskVoid callerTask = TaskVoid::completed();

    std::vector<uint64_t> arguments{word(&awaited), word(&own), word(&label), word(&part), word(&out)};
    uint64_t result = word(&callerTask);
    JSContext js = program.contextFor(arguments, &result);
    VME::run(&js, program.code(f.entry));

    EXPECT_EQ(callerTask, own);
    EXPECT_FALSE(callerTask.isDone());
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(awaited.privatePart()->continuation.self, program.self());
    label = KString("zzz");
    part = KString("yyy");

    bool posted = false;
    EventLoop::mainLoop()->post([&] {
        posted = true;
        awaited.completeWith(7);
    });
    runMainLoop();
    EXPECT_TRUE(posted);
    EXPECT_EQ(out, KString("abcdef40"));
    EXPECT_TRUE(awaited.privatePart()->continuation.isEmpty());
    EXPECT_EQ(awaited.value(), 7);
    // Completing again resumes nothing twice.
    out = KString();
    awaited.complete();
    EXPECT_TRUE(out.isEmpty());
}

// On a done task (or none) the frame goes on past the Resume at once and
// returns normally; nothing waits on the task.
TEST(Suspension, AwaitOnADoneTaskDoesNotSuspend)
{
    AsyncFunction f;
    Program program(f.a);
    TaskVoid own;
    TaskVoid done = TaskVoid::completed();
    KString label("a"), part("b"), out;
    for (uint64_t awaited : {word(&done), uint64_t(0)}) {
        TaskVoid callerTask = TaskVoid::completed();
        std::vector<uint64_t> arguments{awaited, word(&own), word(&label), word(&part), word(&out)};
        uint64_t result = word(&callerTask);
        JSContext js = program.contextFor(arguments, &result);
        VME::run(&js, program.code(f.entry));
        EXPECT_EQ(out, KString("ab40"));
        EXPECT_EQ(callerTask, own);
        EXPECT_TRUE(done.privatePart()->continuation.isEmpty());
        out = KString();
    }
}

// A frame waits on all of three tasks or on any of them; the tasks complete
// in an order other than the list's.
TEST(Suspension, WaitAllAndWaitAnyOverThreeTasks)
{
    Assembler a;
    a.data({0});
    const size_t waiter = assembleWaiter(a);
    Program program(a);
    KString all, any, mark("x");

    std::vector<TaskVoid> tasks(3);
    TaskVoid allTask = TaskVoid::waitAll(tasks);
    TaskVoid anyTask = TaskVoid::waitAny(tasks);
    program.call(waiter, {word(&allTask), word(&all), word(&mark)});
    program.call(waiter, {word(&anyTask), word(&any), word(&mark)});

    tasks[2].complete();
    EXPECT_EQ(any, KString("x"));
    EXPECT_TRUE(all.isEmpty());
    tasks[0].complete();
    EXPECT_TRUE(all.isEmpty());
    tasks[1].complete();
    EXPECT_EQ(all, KString("x"));
    EXPECT_EQ(any, KString("x"));
    EXPECT_TRUE(allTask.isDone());
    // Completion released the references both ways.
    for (const TaskVoid& task : tasks)
        EXPECT_EQ(task.privatePart()->refcount.load(), 1);
}

// Two frames awaiting one task resume in the order they awaited; a frame
// whose object's context dies meanwhile is dropped and never resumed.
TEST(Suspension, WaitersResumeInOrderAndNotAfterTheirContextDied)
{
    Assembler a;
    a.data({0});
    const size_t waiter = assembleWaiter(a);
    Program program(a);
    struct Plain : Object { };
    Context* doomed = Context::createNative(
        nullptr, nullptr, sizeof(Plain), 0, 0, [](void* at) -> Object* { return new (at) Plain; });
    // The waiter's code resolves its image references in that context too.
    doomed->imageBase = const_cast<char*>(program.image());
    KString log, first("1"), second("2"), third("3");

    TaskVoid task;
    auto wait = [&](KString* text, Object* self) {
        std::vector<uint64_t> arguments{word(&task), word(&log), word(text)};
        JSContext js = program.contextFor(arguments, nullptr);
        if (self) {
            js.self = self;
            js.context = self->context();
        }
        VME::run(&js, program.code(waiter));
    };
    wait(&first, nullptr);
    wait(&second, doomed->rootObject());
    wait(&third, nullptr);
    ASSERT_EQ(task.privatePart()->extraContinuations.size(), 2u);

    GC::requestCollection();
    GC::collect();
    EXPECT_TRUE(task.privatePart()->extraContinuations[0]->continuation.isEmpty());
    task.complete();
    EXPECT_EQ(log, KString("13"));
}

// A suspending frame must keep its scope and hand over a task it has; a
// layout's entries must lie in its storage and name existing operators and
// registers. Each change of the good function is refused with one line.
TEST(Suspension, VerifierChecksSuspensionOperands)
{
    struct Case {
        const char* what;
        std::function<void(AsyncFunction&)> breakIt;
        const char* expected;
    };
    const uint32_t entries = 8; // header bytes before the first layout entry
    const Case cases[] = {
        {"saved register at the register count",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.savedLayout + entries, 8); }, "saved register 9"},
        {"saved slot outside the storage",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.savedLayout + entries + 4, 40); }, "outside its storage"},
        {"copy operator beyond the table",
            [&](AsyncFunction& f) { f.a.write<int32_t>(f.savedLayout + entries + 12, 1 << 20); }, "unary operator"},
        {"destroy operator beyond the table",
            [&](AsyncFunction& f) { f.a.write<int32_t>(f.savedLayout + entries + 16, 1 << 20); }, "nullary operator"},
        {"scope slot outside the storage",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.scopeLayout + entries + 16, 28); }, "outside its storage"},
        {"scope initialiser beyond the table",
            [&](AsyncFunction& f) { f.a.write<int32_t>(f.scopeLayout + entries + 4, 1 << 20); }, "nullary operator"},
        {"scope mark function beyond the table",
            [&](AsyncFunction& f) { f.a.write<int32_t>(f.scopeLayout + entries + 12, 1 << 20); }, "mark function"},
        {"Await without its Resume",
            [&](AsyncFunction& f) {
                f.a.write<int64_t>(f.await + 40, VME::handlerTable()[static_cast<uint32_t>(Opcode::StackRollback)]);
            },
            "not followed by a Resume"},
        {"stack scope",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.entry + 16, f.a.read<uint32_t>(f.entry + 16) & ~2u); },
            "scope lives on the native stack"},
        {"own task without a scope", [&](AsyncFunction& f) { f.a.write<uint64_t>(f.entry + 24, 0); },
            "its scope holds none"},
    };
    {
        AsyncFunction good;
        auto checked = ModuleVerifier::verify(reinterpret_cast<const char*>(good.a.bytes().data()),
            good.a.bytes().size(), {good.entry}, VerifierTables::current());
        ASSERT_TRUE(checked.ok()) << checked.error().message();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsyncFunction f;
        c.breakIt(f);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(ModuleVerifier::accept(reinterpret_cast<const char*>(f.a.bytes().data()), f.a.bytes().size(),
            {f.entry}, VerifierTables::current()));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
}

// The interpreter adds the time of each outermost invocation (not of nested
// ones) to the registered canvas's script-time counter.
TEST(Suspension, OutermostInvocationsAddTheirScriptTime)
{
    struct Counter final : CanvasHooks {
        void startAnimation(FrameCallback, void*) override { }
        void stopAnimation(FrameCallback, void*) override { }
        TaskVoid idleTask() override { return TaskVoid(); }
        TaskVoid paintTask(JSContext*) override { return TaskVoid(); }
        void addScriptTime(uint64_t units) override
        {
            ++calls;
            total += units;
        }
        int calls = 0;
        uint64_t total = 0;
    } counter;
    Assembler a;
    a.data({0});
    const TestBytecode::FibFunction fib = TestBytecode::assembleFib(a);
    Program program(a);
    CanvasHooks* before = CanvasHooks::current();
    CanvasHooks::install(&counter);
    EXPECT_EQ(program.call(fib.entry, {15}), 610u);
    CanvasHooks::install(before);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_GT(counter.total, 0u);
}

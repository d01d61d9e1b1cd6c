#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/string/kstring.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/containers/array_interface.h"
#include "vm/containers/typed_array.h"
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
#include "vm/stdlib/stdlib_tables.h"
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
    size_t store = 0;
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
        store = a.emit("StoreLocPointer", {0, 0, 1, task.assignOp[0]});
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

    // Its declaration: (task awaited, task kept, text kept, text, text written).
    ModuleTypes declared() const
    {
        constexpr uint8_t Task = Ruda::idOf(Ruda::ValueType::Task), Text = Ruda::idOf(Ruda::ValueType::String);
        ModuleTypes types;
        types.functions[entry] = FunctionTypes{RegisterType::Any, {Task, Task, Text, Text, Text}, {}};
        return types;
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

// The same waiter over the tasks of an array (AwaitArray).
size_t assembleArrayWaiter(Assembler& a)
{
    const size_t saved =
        a.data32({16, 2, 1, 0, None, uint32_t(Copy), None, None, 2, 8, None, uint32_t(Copy), None, None});
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("LoadArgument", {3, 2});
    a.emit("AwaitArray", {0, 1, saved, 0});
    linkResume(a, f, a.emit("Resume", {0, 0}));
    a.emit("Binop_Add_string", {4, 2, 3});
    a.emit("Unop", {2, 4, type(6).assignOp[0]});
    a.emit("Ret", {1, Copy});
    a.finishFunction(f);
    return f;
}

ArrayVoid arrayOfTasks(const std::vector<TaskVoid>& tasks)
{
    ArrayVoid array = ArrayInterfaceT<TaskVoid>::emptyReference();
    for (const TaskVoid& task : tasks)
        array->append(array, &task);
    return array;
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

    // A waiter is held by the tasks it waits on and holds none of them: a
    // task that never completes and its dropped waiter do not keep each
    // other (the waiter goes with the task).
    TaskVoid never;
    {
        TaskVoid waiting = TaskVoid::waitAll({never});
        TaskVoid first = TaskVoid::waitAny({never});
        EXPECT_EQ(waiting.privatePart()->refcount.load(), 2);
        EXPECT_FALSE(waiting.isDone());
    }
    EXPECT_EQ(never.privatePart()->refcount.load(), 1);
    EXPECT_EQ(never.privatePart()->dependants.size(), 2u);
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

    // The task's dependants are told before its own frames resume: a frame
    // waiting on all of [task] runs before one that awaited the task first.
    TaskVoid next;
    KString order, textA("a"), textB("b");
    program.call(waiter, {word(&next), word(&order), word(&textB)});
    TaskVoid all = TaskVoid::waitAll({next});
    program.call(waiter, {word(&all), word(&order), word(&textA)});
    next.complete();
    EXPECT_EQ(order, KString("ab"));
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
        {"saved slots sharing their storage",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.savedLayout + entries + 24 + 4, 0); },
            "layout slot at 0 overlaps the slot at 0"},
        {"scope slots sharing their storage",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.scopeLayout + entries + 16, 0); },
            "layout slot at 0 overlaps the slot at 0"},
        {"a scope text marked as an object",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.scopeLayout + entries + 16 + 12, 0); },
            "layout slot at 8 in InitFrame at code offset 0 holds String and is marked by the collector's routine 0"},
        {"a saved number marked as an array",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.savedLayout + entries + 24 + 20, 1); },
            "holds a word and is marked by the collector's routine 1"},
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
        {"Resume without its Await",
            [&](AsyncFunction& f) {
                f.a.write<int64_t>(f.await, VME::handlerTable()[static_cast<uint32_t>(Opcode::TestState)]);
            },
            "does not follow an Await"},
        {"jump onto a Resume",
            [&](AsyncFunction& f) {
                // The first StoreLocPointer (32 bytes) becomes a Jump to the Resume and a StackRollback.
                f.a.write<int64_t>(f.store, VME::handlerTable()[static_cast<uint32_t>(Opcode::Jump)]);
                f.a.write<int64_t>(f.store + 16, int64_t(f.await + 40) - int64_t(f.store + 16));
                f.a.write<int64_t>(f.store + 24, VME::handlerTable()[static_cast<uint32_t>(Opcode::StackRollback)]);
            },
            "lands on a Resume"},
        {"stack scope",
            [&](AsyncFunction& f) { f.a.write<uint32_t>(f.entry + 16, f.a.read<uint32_t>(f.entry + 16) & ~2u); },
            "scope lives on the native stack"},
        {"own task without a scope", [&](AsyncFunction& f) { f.a.write<uint64_t>(f.entry + 24, 0); },
            "its scope holds none"},
    };
    {
        AsyncFunction good;
        ModuleTypes types = good.declared();
        auto checked = ModuleVerifier::verify(reinterpret_cast<const char*>(good.a.bytes().data()),
            good.a.bytes().size(), {good.entry}, VerifierTables::current(), &types);
        ASSERT_TRUE(checked.ok()) << checked.error().message();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsyncFunction f;
        c.breakIt(f);
        ModuleTypes types = f.declared();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(ModuleVerifier::accept(reinterpret_cast<const char*>(f.a.bytes().data()), f.a.bytes().size(),
            {f.entry}, VerifierTables::current(), &types));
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

// AwaitArray waits on all the tasks of an array, whatever order they
// complete in; on an empty array or one of done tasks it goes on at once.
TEST(Suspension, AwaitArrayWaitsOnEveryTask)
{
    Assembler a;
    a.data({0});
    const size_t waiter = assembleArrayWaiter(a);
    Program program(a);
    KString out, mark("x");

    std::vector<TaskVoid> tasks(3);
    ArrayVoid array = arrayOfTasks(tasks);
    program.call(waiter, {word(&array), word(&out), word(&mark)});
    tasks[1].complete();
    tasks[2].complete();
    EXPECT_TRUE(out.isEmpty());
    tasks[0].complete();
    EXPECT_EQ(out, KString("x"));

    for (const ArrayVoid& decided : {ArrayVoid(), arrayOfTasks({TaskVoid::completed(), TaskVoid::completed()})}) {
        out = KString();
        program.call(waiter, {word(&decided), word(&out), word(&mark)});
        EXPECT_EQ(out, KString("x"));
    }
}

// UnpackTaskArray makes the destination its default (an empty array of the
// value type) and appends each task's value to it, in the array's order.
TEST(Suspension, UnpackTaskArrayCollectsTheValues)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("UnpackTaskArray", {1, 2, type(2).newOp[1]});
    a.emit("Ret", {2, type(13).assignOp[0]});
    a.finishFunction(f);
    Program program(a);

    std::vector<Task<int32_t>> typed(3);
    typed[2].completeWith(7);
    typed[0].completeWith(5);
    typed[1].completeWith(6);
    ArrayVoid tasks = arrayOfTasks({typed[0], typed[1], typed[2]});
    ArrayVoid values;
    program.call(f, {word(&tasks)}, word(&values));
    ASSERT_EQ(values->count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        int32_t value = -1;
        values->at(&value, i);
        EXPECT_EQ(value, 5 + i);
    }
}

// The continuation members: "cont" runs the suspended frame now (the task
// that holds it is not involved); the call of the type makes an empty one.
TEST(Suspension, ContinuationMembers)
{
    Assembler a;
    a.data({0});
    const size_t waiter = assembleWaiter(a);
    Program program(a);
    const NativeMember* cont = nullptr;
    const NativeMember* make = nullptr;
    for (uint32_t i = 0; i < nativeMemberTable().size(); ++i) {
        const NativeMember& member = nativeMemberTable()[static_cast<int32_t>(i)];
        if (member.receiverType == 12 && member.name == "cont")
            cont = &member;
        if (member.staticOwnerType == 12 && member.name.empty())
            make = &member;
    }
    ASSERT_NE(cont, nullptr);
    ASSERT_NE(make, nullptr);

    TaskVoid task;
    KString out, mark("x");
    program.call(waiter, {word(&task), word(&out), word(&mark)});
    ContinuationObject frame = task.privatePart()->continuation;
    JSContext call(Runtime::instance());
    call.self = reinterpret_cast<Object*>(&frame);
    cont->implementation(&call);
    EXPECT_EQ(out, KString("x"));

    const MemoryPool::Mark poolMark = Runtime::instance()->pool.mark();
    uint64_t result = 0;
    JSContext maker(Runtime::instance());
    maker.result = &result;
    make->implementation(&maker);
    ASSERT_NE(result, 0u);
    EXPECT_TRUE(reinterpret_cast<const ContinuationObject*>(result)->isEmpty());
    Runtime::instance()->pool.rewindTo(poolMark);
    task.complete();
    EXPECT_EQ(out, KString("xx"));
}

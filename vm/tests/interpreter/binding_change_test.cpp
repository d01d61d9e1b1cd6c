#include "support/binding_fixture.h"
#include "support/bytecode_assembler.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/changed_handler_scheduler.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

using namespace BindingFixture;
using Notes = std::vector<std::vector<int32_t>>;
using Ruda::ChangedHandlerScheduler;
namespace FrameFlags = Ruda::VM::FrameFlags;
using TestBytecode::Assembler;

constexpr uint64_t Copy = Ruda::VM::WordCopyOperator;

// a (cell 0) = b + 1 and b (cell 1) = c + d + e (cells 2 to 4); each
// evaluation notes its tag and what it read.
struct Chain {
    size_t a = 0;
    size_t b = 0;
};

Chain assembleChain(Assembler& a)
{
    Chain c;
    c.a = unconditionalRecord(a, 0, 0);
    c.b = unconditionalRecord(a, 1, 0);
    size_t fn = a.beginFunction(4, FrameFlags::Binding);
    a.emit("LoadInt", {1, 0});
    emitLoad(a, 2, 1);
    emitNote(a, 0, 2);
    a.emit("BinopConstRight_Add_i32", {3, 2, 1});
    a.emit("RetBinding", {0, 3});
    a.finishFunction(fn);
    a.write<uint64_t>(c.a + 40, fn);
    fn = a.beginFunction(4, FrameFlags::Binding);
    emitLoad(a, 2, 2);
    emitLoad(a, 3, 3);
    a.emit("Binop_Add_i32", {2, 2, 3});
    emitLoad(a, 3, 4);
    a.emit("Binop_Add_i32", {2, 2, 3});
    a.emit("LoadInt", {1, 1});
    emitNote(a, 0, 2);
    a.emit("RetBinding", {0, 2});
    a.finishFunction(fn);
    a.write<uint64_t>(c.b + 40, fn);
    return c;
}

CellView viewOf(Host* host, int cell)
{
    const MemberReference r = cellRef(cell);
    return typedCellView<int32_t>(host, &r, CellLayout::Full);
}

// Each change of c re-evaluates b once and then a once; a batch of three
// changes of b's inputs does the same, after all three are stored. The
// dependencies come from the functions' own member reads.
TEST(BindingChanges, ChainReevaluatesOncePerChange)
{
    Chain c;
    Fixture f([&](Assembler& a) { c = assembleChain(a); });
    ASSERT_NE(f.host(), nullptr);
    f.attach(0, c.a, false);
    f.attach(1, c.b, false);
    Host::notes().clear();
    EXPECT_EQ(f.read(0), 1);
    EXPECT_EQ(Host::notes(), (Notes{{1, 0}, {0, 0}}));
    EXPECT_EQ(BindingInstance::dependencyCount(&f.host()->bindings[0]), 1u);
    EXPECT_EQ(BindingInstance::dependencyCount(&f.host()->bindings[1]), 3u);

    Host::notes().clear();
    f.write(2, 5);
    EXPECT_EQ(Host::notes(), (Notes{{1, 5}, {0, 5}}));
    EXPECT_EQ(f.read(0), 6);

    Host::notes().clear();
    {
        HandleBatch batch;
        HandleBatch::setAndNotify<int32_t>(&batch, f.host(), viewOf(f.host(), 2), 10, 0);
        HandleBatch::setAndNotify<int32_t>(&batch, f.host(), viewOf(f.host(), 3), 20, 0);
        HandleBatch::setAndNotify<int32_t>(&batch, f.host(), viewOf(f.host(), 4), 30, 0);
        EXPECT_TRUE(Host::notes().empty());
    }
    EXPECT_EQ(Host::notes(), (Notes{{1, 60}, {0, 60}}));
    EXPECT_EQ(f.read(0), 61);
    EXPECT_EQ(BindingInstance::dependencyCount(&f.host()->bindings[1]), 3u);
}

// A binding that reads and writes its own cell re-enters itself on each
// write: four nested evaluations run, the fifth halts with the script
// backtrace and the recursion message, and the nesting count returns to 0.
TEST(BindingChanges, SelfRecursionHaltsAtTheFifthEvaluation)
{
    size_t record = 0;
    Fixture f([&](Assembler& a) {
        record = unconditionalRecord(a, 5, 0);
        const size_t fn = a.beginFunction(3, FrameFlags::Binding);
        emitLoad(a, 1, 5);
        a.emit("BinopConstRight_Add_i32", {1, 1, 1});
        a.emit("RetBinding", {0, 1});
        a.finishFunction(fn);
        a.write<uint64_t>(record + 40, fn);
    });
    ASSERT_NE(f.host(), nullptr);
    BindingInstance* binding = f.attach(5, record, false);
    testing::internal::CaptureStdout();
    const int32_t value = f.read(5);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 4);
    const size_t trace = log.find("Kivo Backtrace:");
    ASSERT_NE(trace, std::string::npos) << log;
    const size_t message = log.find(BindingInstance::recursionMessage());
    EXPECT_GT(message, trace) << log;
    EXPECT_EQ(log.find(BindingInstance::recursionMessage(), message + 1), std::string::npos) << log;
    EXPECT_NE(log.find("(assigning)"), std::string::npos) << log;
    EXPECT_EQ(binding->depth(), 0u);
}

// A custom binding that reads cell 1 through the tracked read and, once
// armed, writes it back one higher: each write re-runs it inside itself.
class RecurringBinding final : public CustomBindingInstance {
public:
    Host* host = nullptr;
    bool armed = false;
    int evaluations = 0;

    void evaluate(const BindingRunRecord&) override
    {
        ++evaluations;
        MemberReference r = cellRef(1);
        Ruda::VM::JSContext call(Ruda::VM::Runtime::instance());
        uint64_t slot = ~uint64_t(0);
        HandleOps::ReadTrackedArgs read{&slot, &call};
        HandleOps::dispatch(HandleOps::ReadTracked, host, &r, &read);
        if (!armed)
            return;
        int32_t value = static_cast<int32_t>(slot) + 1;
        uint32_t flags = 0;
        HandleOps::WriteArgs write{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, host, &r, &write);
    }
};

// A custom binding halted by the nesting guard while script code runs (here
// a compiled binding storing the cell it depends on) logs the script
// backtrace before the recursion message, as a compiled binding does.
TEST(BindingChanges, HaltedCustomBindingLogsTheBacktrace)
{
    size_t record = 0;
    Fixture f([&](Assembler& a) {
        record = unconditionalRecord(a, 5, 0);
        const size_t fn = a.beginFunction(3, FrameFlags::Binding);
        a.emit("LoadInt", {1, 7});
        emitStore(a, 1, 1);
        a.emit("RetBinding", {0, 1});
        a.finishFunction(fn);
        a.write<uint64_t>(record + 40, fn);
    });
    ASSERT_NE(f.host(), nullptr);
    // Custom bindings are never destroyed: static storage outlives the context.
    alignas(RecurringBinding) static unsigned char storage[sizeof(RecurringBinding)];
    auto* custom = new (storage) RecurringBinding;
    custom->host = f.host();
    MemberReference target = cellRef(3);
    HandleOps::dispatch(HandleOps::SetBinding, f.host(), &target, custom->instance());
    f.read(3);
    ASSERT_EQ(custom->evaluations, 1);

    custom->armed = true;
    f.attach(5, record, false);
    testing::internal::CaptureStdout();
    f.read(5);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(custom->evaluations, 5) << log;
    const size_t trace = log.find("Kivo Backtrace:");
    ASSERT_NE(trace, std::string::npos) << log;
    const size_t message = log.find(BindingInstance::recursionMessage());
    ASSERT_NE(message, std::string::npos) << log;
    EXPECT_GT(message, trace) << log;
    EXPECT_EQ(custom->instance()->depth(), 0u);
    BindingInstance::release(custom->instance(), f.context());
}

// A handler that notes its three declared arguments and cell 2.
size_t assembleHandler(Assembler& a, int32_t tag)
{
    const size_t fn = a.beginFunction(6);
    a.emit("LoadInt", {1, uint32_t(tag)});
    a.emit("LoadArgument", {2, 0});
    a.emit("LoadArgument", {3, 1});
    a.emit("LoadArgument", {4, 2});
    emitLoad(a, 5, 2);
    emitNote(a, 0, 5);
    a.emit("LoadNull", {1});
    a.emit("Ret", {1, Copy});
    a.finishFunction(fn);
    return fn;
}

// A deferred handler runs once per polish flush however many writes reached
// it, sees the final value, and reads its declared arguments as zero even
// when the notification carried some. A first (initial) value runs none.
TEST(BindingChanges, DeferredHandlerRunsOncePerFlush)
{
    size_t node = 0;
    Fixture f([&](Assembler& a) { node = handlerNode(a, 1, assembleHandler(a, 7)); });
    ASSERT_NE(f.host(), nullptr);
    f.connectImageNode(2, node);
    Host::notes().clear();
    f.write(2, 1, HandleState::Initial);
    Object::flushPolish();
    EXPECT_TRUE(Host::notes().empty());

    f.write(2, 2);
    f.write(2, 3);
    f.write(2, 4);
    EXPECT_TRUE(Host::notes().empty());
    EXPECT_EQ(ChangedHandlerScheduler::pendingHandlerCount(), 1u);
    Object::flushPolish();
    EXPECT_EQ(Host::notes(), (Notes{{7, 0, 0, 0, 4}}));
    EXPECT_FALSE(ChangedHandlerScheduler::flushScheduled());
    Object::flushPolish();
    EXPECT_EQ(Host::notes().size(), 1u);

    auto* state = reinterpret_cast<HandleState*>(reinterpret_cast<char*>(f.host()) + cellOffset(2) + 8);
    HandleState::notifyArguments(state->dependents, 5, 6, 7, f.host(), nullptr, false);
    Object::flushPolish();
    EXPECT_EQ(Host::notes(), (Notes{{7, 0, 0, 0, 4}, {7, 0, 0, 0, 4}}));
}

// A kind-0 handler runs inside the notification after the bindings of the
// same change, so it sees their new values; its declared arguments read zero.
TEST(BindingChanges, ImmediateHandlerRunsAfterTheBindings)
{
    Chain c;
    size_t node = 0;
    Fixture f([&](Assembler& a) {
        c = assembleChain(a);
        const size_t fn = a.beginFunction(4);
        a.emit("LoadInt", {1, 9});
        a.emit("LoadArgument", {2, 0});
        emitLoad(a, 3, 0);
        emitNote(a, 0, 3);
        a.emit("LoadNull", {1});
        a.emit("Ret", {1, Copy});
        a.finishFunction(fn);
        node = handlerNode(a, 0, fn);
    });
    ASSERT_NE(f.host(), nullptr);
    f.attach(0, c.a, false);
    f.attach(1, c.b, false);
    EXPECT_EQ(f.read(0), 1);
    f.connectImageNode(2, node); // connected after b's dependency, so it is told first
    Host::notes().clear();
    f.write(2, 5);
    EXPECT_EQ(Host::notes(), (Notes{{1, 5}, {0, 5}, {9, 0, 6}}));

    Host::notes().clear();
    auto* state = reinterpret_cast<HandleState*>(reinterpret_cast<char*>(f.host()) + cellOffset(2) + 8);
    HandleState::notifyArguments(state->dependents, 3, 0, 1, f.host(), nullptr, false);
    // b runs again and keeps its value, so a is not told.
    EXPECT_EQ(Host::notes(), (Notes{{1, 5}, {9, 0, 6}}));
}

// A deferred handler whose context is destroyed before the flush does not
// run, and leaves nothing queued.
TEST(BindingChanges, QueuedHandlerOfADestroyedContextDoesNotRun)
{
    size_t node = 0;
    Fixture f([&](Assembler& a) { node = handlerNode(a, 1, assembleHandler(a, 3)); });
    ASSERT_NE(f.host(), nullptr);
    f.connectImageNode(2, node);
    Host::notes().clear();
    f.write(2, 5);
    EXPECT_EQ(ChangedHandlerScheduler::pendingHandlerCount(), 1u);
    Context::destroyExplicitly(f.context());
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(ChangedHandlerScheduler::pendingHandlerCount(), 0u);
    Object::flushPolish();
    EXPECT_TRUE(Host::notes().empty());
}

// A state-machine receiver whose machine offset leads outside the notified
// object's context is ignored: nothing is read there, nothing is logged.
TEST(BindingChanges, StateMachineReceiverOutsideTheContextIsIgnored)
{
    size_t node = 0;
    Fixture f([&](Assembler& a) { node = a.data({0, uint64_t(5) << 16, uint64_t(1) << 40, 0}); });
    ASSERT_NE(f.host(), nullptr);
    f.connectImageNode(2, node);
    testing::internal::CaptureStdout();
    f.write(2, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ChangedHandlerScheduler::pendingMachineCount(), 0u);
}

} // namespace

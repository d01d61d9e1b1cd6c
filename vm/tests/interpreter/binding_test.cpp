#include "vm/handles/connection_kind.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_snapshot.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

using Ruda::VM::JSContext;
using Ruda::VM::Runtime;

constexpr int CellCount = 6;

// An object with six Int full cells.
struct Host : Object {
    alignas(8) unsigned char cells[CellCount][32] = {};
};

Context* hostContext()
{
    return Context::createNative(
        nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> Object* { return new (at) Host; });
}

MemberReference cellOf(Host* host, int index)
{
    return {static_cast<uint64_t>(reinterpret_cast<char*>(host->cells[index]) - reinterpret_cast<char*>(host)),
        Ruda::VM::TypeDescriptor::at(2).fullCellOps, 0};
}

HandleState& handleOf(Host* host, int index)
{
    return *reinterpret_cast<HandleState*>(host->cells[index] + 8);
}

int32_t readCell(Host* host, int index)
{
    MemberReference r = cellOf(host, index);
    int32_t out = 0;
    HandleOps::dispatch(HandleOps::Read, host, &r, &out);
    return out;
}

void writeCell(Host* host, int index, int32_t value, uint32_t flags = 0)
{
    MemberReference r = cellOf(host, index);
    HandleOps::WriteArgs args{&value, &flags};
    HandleOps::dispatch(HandleOps::Write, host, &r, &args);
}

// Reads a cell as the interpreter does, through the tracked read.
int32_t readTracked(Object* object, const MemberReference& r)
{
    JSContext call(Runtime::instance());
    uint64_t slot = ~uint64_t(0);
    HandleOps::ReadTrackedArgs args{&slot, &call};
    HandleOps::dispatch(HandleOps::ReadTracked, object, &r, &args);
    return static_cast<int32_t>(slot);
}

size_t freeNodeCount()
{
    size_t n = 0;
    for (BindingDependencyNode* node = Runtime::instance()->freeDependencyNodes; node; node = node->nextInBinding)
        ++n;
    return n;
}

// target = first + second (each read through the tracked read). Optional
// steps around it: an extra write (recursion), or a call (unlinking others).
class SumBinding final : public CustomBindingInstance {
public:
    Host* host = nullptr;
    Object* sourceObject = nullptr; // the object owning the two read cells (host when null)
    int first = 0, second = 1, target = 2;
    int evaluations = 0;
    int32_t seenFirst = 0, seenSecond = 0;
    uint32_t lastFlags = 0;
    bool writeBackFirst = false; // also writes first + 1 into the first cell
    void (*during)(SumBinding* self) = nullptr;
    void* other = nullptr;

    void evaluate(const BindingRunRecord& record) override
    {
        ++evaluations;
        lastFlags = record.flags;
        Object* source = sourceObject ? sourceObject : host;
        const MemberReference a = sourceObject ? cellOf(static_cast<Host*>(source), first) : cellOf(host, first);
        const MemberReference b = sourceObject ? cellOf(static_cast<Host*>(source), second) : cellOf(host, second);
        seenFirst = readTracked(source, a);
        seenSecond = readTracked(source, b);
        if (during)
            during(this);
        if (writeBackFirst)
            writeCell(static_cast<Host*>(source), first, seenFirst + 1);
        writeCell(host, target, seenFirst + seenSecond, record.flags | HandleState::KeepBinding);
    }

    void attach()
    {
        MemberReference r = cellOf(host, target);
        HandleOps::dispatch(HandleOps::SetBinding, host, &r, instance());
    }
};

// Custom bindings are owned elsewhere and never destroyed; the tests keep
// them in storage of their own.
struct BindingStorage {
    alignas(SumBinding) unsigned char bytes[sizeof(SumBinding)];
    SumBinding* make() { return new (bytes) SumBinding; }
};

class Bindings : public testing::Test {
protected:
    void SetUp() override
    {
        Runtime::instance();
        context = hostContext();
        root = GC::Root<Object>(context->rootObject());
        host = static_cast<Host*>(context->rootObject());
    }
    void TearDown() override
    {
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }

    SumBinding* newBinding(int target, BindingStorage& storage)
    {
        SumBinding* binding = storage.make();
        binding->host = host;
        binding->target = target;
        binding->attach();
        return binding;
    }

    Context* context = nullptr;
    GC::Root<Object> root;
    Host* host = nullptr;
    BindingStorage storage[3];
};

TEST_F(Bindings, FirstReadRunsTheBindingOnceWithInitialFlags)
{
    writeCell(host, 0, 3);
    writeCell(host, 1, 4);
    SumBinding* binding = newBinding(2, storage[0]);
    EXPECT_EQ(binding->instance()->link, BindingInstance::Scheduled);
    EXPECT_EQ(readCell(host, 2), 7);
    EXPECT_EQ(readCell(host, 2), 7);
    EXPECT_EQ(binding->evaluations, 1);
    EXPECT_TRUE(binding->lastFlags & HandleState::Initial);
    EXPECT_EQ(binding->instance()->link, 0u);
    EXPECT_EQ(BindingInstance::dependencyCount(binding->instance()), 2u);
    EXPECT_EQ(HandleState::dependentCount(handleOf(host, 0).dependents, context), 1u);
    EXPECT_EQ(HandleState::dependentCount(handleOf(host, 1).dependents, context), 1u);
}

// Both cells of a batch are stored before the binding runs, and it runs once;
// its dependencies are rebuilt, not piled up.
TEST_F(Bindings, BatchOfBothReadCellsRerunsOnceAfterBothAreStored)
{
    SumBinding* binding = newBinding(2, storage[0]);
    readCell(host, 2);
    ASSERT_EQ(binding->evaluations, 1);
    {
        HandleBatch batch;
        for (int i : {0, 1}) {
            MemberReference r = cellOf(host, i);
            CellView view = typedCellView<int32_t>(host, &r, CellLayout::Full);
            HandleBatch::setAndNotify<int32_t>(&batch, host, view, 10 * (i + 1), 0);
        }
        EXPECT_EQ(binding->evaluations, 1);
    }
    EXPECT_EQ(binding->evaluations, 2);
    EXPECT_EQ(binding->seenFirst, 10);
    EXPECT_EQ(binding->seenSecond, 20);
    EXPECT_EQ(readCell(host, 2), 30);
    EXPECT_FALSE(binding->lastFlags & HandleState::Initial);
    EXPECT_EQ(BindingInstance::dependencyCount(binding->instance()), 2u);
    EXPECT_EQ(HandleState::dependentCount(handleOf(host, 0).dependents, context), 1u);
    // A single write re-runs it once more; nodes recycled while the
    // notification held them carry no stale removed-flag.
    writeCell(host, 1, 5);
    EXPECT_EQ(binding->evaluations, 3);
    EXPECT_EQ(readCell(host, 2), 15);
    for (BindingDependencyNode* node = binding->instance()->dependencies; node; node = node->nextInBinding)
        EXPECT_EQ(node->removedFlag, nullptr);
    writeCell(host, 0, 1);
    EXPECT_EQ(readCell(host, 2), 6);
}

// The first binding, connected first, releases the second while the
// notification holds it: the second is skipped and its nodes are gone.
TEST_F(Bindings, BindingReleasedDuringNotificationIsSkipped)
{
    SumBinding* first = newBinding(2, storage[0]);
    SumBinding* second = newBinding(3, storage[1]);
    readCell(host, 2);
    readCell(host, 3);
    first->other = second;
    first->during = [](SumBinding* self) {
        auto* victim = static_cast<SumBinding*>(self->other);
        if (!victim)
            return;
        // A plain write to its target detaches and releases it.
        writeCell(self->host, victim->target, -1);
        self->other = nullptr;
    };
    writeCell(host, 0, 8);
    EXPECT_EQ(first->evaluations, 2);
    EXPECT_EQ(second->evaluations, 1);
    EXPECT_EQ(second->instance()->link, BindingInstance::Scheduled | BindingInstance::Released);
    EXPECT_EQ(BindingInstance::dependencyCount(second->instance()), 0u);
    EXPECT_EQ(handleOf(host, 3).binding, 0u);
    EXPECT_EQ(readCell(host, 3), -1);
    EXPECT_EQ(HandleState::dependentCount(handleOf(host, 0).dependents, context), 1u);
    writeCell(host, 0, 9);
    EXPECT_EQ(second->evaluations, 1);
}

TEST_F(Bindings, ReleaseDropsNodesIntoTheFreeListAndReattachingReusesThem)
{
    SumBinding* binding = newBinding(2, storage[0]);
    readCell(host, 2);
    const size_t before = freeNodeCount();
    BindingDependencyNode* held[2] = {
        binding->instance()->dependencies, binding->instance()->dependencies->nextInBinding};
    HandleState::clearBinding(&handleOf(host, 2).binding, host);
    EXPECT_EQ(freeNodeCount(), before + 2);
    EXPECT_EQ(binding->instance()->dependencies, nullptr);
    EXPECT_LT(handleOf(host, 0).dependents, 4u);
    EXPECT_LT(handleOf(host, 1).dependents, 4u);
    EXPECT_EQ(context->dependencyNodes, nullptr);
    // Writes no longer reach it.
    writeCell(host, 0, 2);
    EXPECT_EQ(binding->evaluations, 1);

    // Re-attached as a snapshot restore does: invalidated, still scheduled,
    // so the next read runs it and takes the recycled nodes.
    BindingInstance::invalidate(binding->instance());
    EXPECT_EQ(binding->instance()->link, BindingInstance::Scheduled);
    binding->attach();
    handleOf(host, 2).state &= ~HandleState::Valid;
    EXPECT_EQ(readCell(host, 2), 2);
    EXPECT_EQ(binding->evaluations, 2);
    EXPECT_EQ(freeNodeCount(), before);
    for (BindingDependencyNode* node = binding->instance()->dependencies; node; node = node->nextInBinding)
        EXPECT_TRUE(node == held[0] || node == held[1]);
}

// A tracked read outside any binding, a read through a call context without
// one, and a tracked read of a compact cell record nothing.
TEST_F(Bindings, ReadsThatRecordNothing)
{
    writeCell(host, 0, 42);
    const MemberReference r = cellOf(host, 0);
    {
        uint64_t slot = 0;
        HandleOps::ReadTrackedArgs args{&slot, nullptr};
        HandleOps::dispatch(HandleOps::ReadTracked, host, &r, &args);
        EXPECT_EQ(slot, 42u);
        EXPECT_EQ(readTracked(host, r), 42);
        EXPECT_LT(handleOf(host, 0).dependents, 4u);
        // No argument record: nothing is read and nothing breaks.
        EXPECT_EQ(HandleOps::dispatch(HandleOps::ReadTracked, host, &r, nullptr), nullptr);
    }
    // Inside a binding, a compact cell has no dependents: no node is made.
    static MemberReference compact;
    static int32_t compactValue;
    compact = {Context::HeaderSize + sizeof(Host) + 8, Ruda::VM::TypeDescriptor::at(2).compactCellOps, 0};
    int32_t seven = 7;
    HandleOps::WriteArgs write{&seven, nullptr};
    HandleOps::dispatch(HandleOps::Write, host, &compact, &write);
    SumBinding* binding = newBinding(2, storage[0]);
    binding->during = [](SumBinding* self) { compactValue = readTracked(self->host, compact); };
    readCell(host, 2);
    EXPECT_EQ(compactValue, 7);
    EXPECT_EQ(BindingInstance::dependencyCount(binding->instance()), 2u);
    // Runtime::trackDependency without a current binding does nothing.
    Runtime::instance()->trackDependency(&handleOf(host, 4).dependents, host);
    EXPECT_LT(handleOf(host, 4).dependents, 4u);
}

// A binding that writes a cell it depends on recurses; the guard lets four
// nested evaluations run and halts the next one with one log line each time.
TEST_F(Bindings, NestedEvaluationBeyondTheDepthGuardStops)
{
    SumBinding* binding = newBinding(2, storage[0]);
    binding->writeBackFirst = true;
    testing::internal::CaptureStdout();
    readCell(host, 2);
    std::string out = testing::internal::GetCapturedStdout();
    auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find(BindingInstance::recursionMessage()); at != std::string::npos;
             at = text.find(BindingInstance::recursionMessage(), at + 1))
            ++n;
        return n;
    };
    // The first run plus four guarded re-runs.
    EXPECT_EQ(binding->evaluations, 5);
    EXPECT_EQ(count(out), 1u);
    EXPECT_EQ(binding->instance()->depth(), 0u);

    // The guard does not stick: a later change starts a new chain, all of
    // it guarded this time.
    testing::internal::CaptureStdout();
    writeCell(host, 0, 100);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(binding->evaluations, 9);
    EXPECT_EQ(count(out), 1u);
    EXPECT_EQ(binding->instance()->depth(), 0u);
    EXPECT_EQ(readCell(host, 0), 104);
}

// Kind 2: a dependency the compiler laid out; every cell of a batch that
// names the binding marks it dirty first, and it re-runs once.
TEST_F(Bindings, StaticDependenciesRerunOnceAfterABatch)
{
    // The cell tests of this binary install a recorder of their own for kind 2.
    HandleNotification::setKind(
        HandleBits::BindingStatic, &BindingInstance::prepareStatic, &BindingInstance::runStatic);
    SumBinding* binding = newBinding(2, storage[0]);
    readCell(host, 2);
    BindingInstance::cleanup(binding->instance(), context); // only the static nodes below remain
    StaticBindingDependencyNode nodes[2] = {};
    for (int i : {0, 1}) {
        nodes[i].kind = 2u << 16;
        nodes[i].binding = binding->instance();
        nodes[i].context = context;
        // A native context has no image: the word is the node's address.
        handleOf(host, 4 + i).dependents = reinterpret_cast<uint64_t>(&nodes[i]);
    }
    binding->first = 4;
    binding->second = 5;
    {
        HandleBatch batch;
        for (int i : {4, 5}) {
            MemberReference r = cellOf(host, i);
            HandleBatch::setAndNotify<int32_t>(&batch, host, typedCellView<int32_t>(host, &r, CellLayout::Full), i, 0);
        }
    }
    EXPECT_EQ(binding->evaluations, 2);
    EXPECT_EQ(readCell(host, 2), 9);
    BindingInstance::cleanup(binding->instance(), context);
    handleOf(host, 4).dependents = 0;
    handleOf(host, 5).dependents = 0;
}

// A native class's cell, read by a binding through the tracked read.
struct Dial : Object {
    KHandle<int32_t, HandleConfig<>> angle;

    MemberReference angleReference()
    {
        return {static_cast<uint64_t>(reinterpret_cast<char*>(&angle) - reinterpret_cast<char*>(this)),
            decltype(angle)::dispatcherId(), 0};
    }
};

// host cell 2 = 2 x the dial's angle.
class AngleBinding final : public CustomBindingInstance {
public:
    Dial* dial = nullptr;
    Host* host = nullptr;
    int evaluations = 0;

    void evaluate(const BindingRunRecord& record) override
    {
        ++evaluations;
        const int32_t angle = readTracked(dial, dial->angleReference());
        writeCell(host, 2, angle * 2, record.flags | HandleState::KeepBinding);
    }
};

TEST_F(Bindings, NativeCellReadByABindingRerunsItOnChange)
{
    Context* dialContext =
        Context::createNative(nullptr, nullptr, sizeof(Dial), 64, 0, [](void* at) -> Object* { return new (at) Dial; });
    GC::Root<Object> dialRoot(dialContext->rootObject());
    Dial* dial = static_cast<Dial*>(dialContext->rootObject());
    const MemberReference angle = dial->angleReference();
    // Custom bindings are never destroyed: static storage outlives the contexts.
    alignas(AngleBinding) static unsigned char bytes[sizeof(AngleBinding)];
    auto* binding = new (bytes) AngleBinding;
    binding->dial = dial;
    binding->host = host;
    MemberReference target = cellOf(host, 2);
    HandleOps::dispatch(HandleOps::SetBinding, host, &target, binding->instance());
    int32_t value = 4;
    uint32_t flags = 0;
    HandleOps::WriteArgs write{&value, &flags};
    HandleOps::dispatch(HandleOps::Write, dial, &angle, &write);
    EXPECT_EQ(readCell(host, 2), 8);
    value = 5;
    HandleOps::dispatch(HandleOps::Write, dial, &angle, &write);
    EXPECT_EQ(binding->evaluations, 2);
    EXPECT_EQ(readCell(host, 2), 10);
    EXPECT_EQ(BindingInstance::dependencyCount(binding->instance()), 1u);
    BindingInstance::cleanup(binding->instance(), context);
}

// A snapshot of a bound cell, restored after an assignment released the
// binding, attaches it again and evaluates it (the cell was valid).
TEST_F(Bindings, RestoredSnapshotReattachesTheReleasedBinding)
{
    writeCell(host, 0, 1);
    writeCell(host, 1, 2);
    SumBinding* binding = newBinding(2, storage[0]);
    EXPECT_EQ(readCell(host, 2), 3);
    MemberReference r = cellOf(host, 2);
    auto* snapshot = static_cast<HandleSnapshot*>(HandleOps::dispatch(HandleOps::NewSnapshot, host, &r));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(snapshot->isAssigned());
    writeCell(host, 2, 50);
    EXPECT_TRUE(binding->instance()->link & BindingInstance::Released);
    HandleOps::dispatch(HandleOps::RestoreSnapshot, host, &r, snapshot);
    EXPECT_FALSE(binding->instance()->link & BindingInstance::Released);
    EXPECT_EQ(readCell(host, 2), 3);
    writeCell(host, 0, 10);
    EXPECT_EQ(readCell(host, 2), 12);
    delete snapshot;
}

// A node laid out in the image is only {next, kind, binding, context}:
// adding it to a list links it without touching the run-time node fields
// (AddressSanitizer sees any write past its 32 bytes).
TEST_F(Bindings, AddingAnImageNodeWritesOnlyItsHead)
{
    auto* node = new StaticBindingDependencyNode{};
    node->kind = 2u << 16;
    uint64_t list = 2; // the owner's bit 1 survives
    HandleState::addDependent(&list, reinterpret_cast<uint64_t>(node), context);
    EXPECT_EQ(list, reinterpret_cast<uint64_t>(node) | 2);
    EXPECT_EQ(node->next, 0u);
    delete node;
}

// A binding whose context outlives the context of a cell it reads: the node
// leaves that cell when the cell's context dies, so later re-evaluations
// never touch freed memory.
TEST_F(Bindings, DependencyOnACellOfAContextThatDiesFirst)
{
    Context* other = hostContext();
    GC::Root<Object> otherRoot(other->rootObject());
    Host* otherHost = static_cast<Host*>(other->rootObject());
    SumBinding* binding = newBinding(2, storage[0]);
    binding->sourceObject = otherHost;
    writeCell(otherHost, 0, 5);
    EXPECT_EQ(readCell(host, 2), 5);
    EXPECT_EQ(BindingInstance::dependencyCount(binding->instance()), 2u);

    otherRoot = nullptr;
    GC::requestCollection();
    GC::collect();
    // The nodes stay with the binding until it drops them; dropping them
    // writes nothing into the freed context.
    EXPECT_EQ(BindingInstance::dependencyCount(binding->instance()), 2u);
    binding->sourceObject = nullptr;
    writeCell(host, 0, 6);
    BindingInstance::rerun(binding->instance(), {context, 0});
    EXPECT_EQ(binding->evaluations, 2);
    EXPECT_EQ(readCell(host, 2), 6);
    EXPECT_EQ(BindingInstance::dependencyCount(binding->instance()), 2u);
}

size_t cleanupCount(const Context* context)
{
    size_t n = 0;
    for (ListLink* link = context->cleanups; link; link = link->next)
        ++n;
    return n;
}

// The first node registers one cleanup with the binding's context; when that
// context is destroyed, the cleanup gives every node back, also those on
// cells of other contexts.
TEST_F(Bindings, DestroyingTheBindingsContextDropsItsNodes)
{
    Context* other = hostContext();
    GC::Root<Object> otherRoot(other->rootObject());
    Host* otherHost = static_cast<Host*>(other->rootObject());
    const size_t cleanupsBefore = cleanupCount(other);
    SumBinding* binding = storage[0].make();
    binding->host = otherHost;
    binding->sourceObject = host;
    binding->attach();
    readCell(otherHost, 2);
    writeCell(host, 0, 1);
    writeCell(host, 1, 2);
    EXPECT_EQ(binding->evaluations, 3);
    EXPECT_EQ(readCell(otherHost, 2), 3);
    EXPECT_EQ(cleanupCount(other), cleanupsBefore + 1);
    EXPECT_TRUE(binding->instance()->flags & BindingInstance::CleanupRegistered);

    const size_t freeBefore = freeNodeCount();
    otherRoot = nullptr;
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(freeNodeCount(), freeBefore + 2);
    EXPECT_EQ(binding->instance()->dependencies, nullptr);
    EXPECT_LT(handleOf(host, 0).dependents, 4u);
    EXPECT_LT(handleOf(host, 1).dependents, 4u);
    EXPECT_EQ(context->dependencyNodes, nullptr);
}

// Op 10 re-runs an evaluated binding now and leaves a scheduled one to its
// first read; a refresh runs a binding once and marks the cell's word.
TEST_F(Bindings, RunAndRefreshThroughTheCell)
{
    SumBinding* binding = newBinding(2, storage[0]);
    MemberReference target = cellOf(host, 2);
    HandleOps::dispatch(HandleOps::RunBinding, host, &target);
    EXPECT_EQ(binding->evaluations, 0);
    readCell(host, 2);
    HandleOps::dispatch(HandleOps::RunBinding, host, &target);
    EXPECT_EQ(binding->evaluations, 2);
    EXPECT_EQ(binding->lastFlags, 0u);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::BindingInstance, host, &target), binding->instance());

    SumBinding* refreshed = newBinding(3, storage[1]);
    HandleState::refreshBinding(&handleOf(host, 3).binding, host);
    HandleState::refreshBinding(&handleOf(host, 3).binding, host);
    EXPECT_EQ(refreshed->evaluations, 1);
    EXPECT_TRUE(refreshed->lastFlags & HandleState::Initial);
    EXPECT_TRUE(handleOf(host, 3).binding & 1);
    MemberReference refreshedTarget = cellOf(host, 3);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::BindingInstance, host, &refreshedTarget), refreshed->instance());
}

TEST_F(Bindings, DyingContextIsNotEvaluated)
{
    SumBinding* binding = newBinding(2, storage[0]);
    context->flags |= Context::Dying;
    BindingInstance::run(binding->instance(), {context, HandleState::Initial});
    EXPECT_EQ(binding->evaluations, 0);
    context->flags &= ~Context::Dying;
}

} // namespace

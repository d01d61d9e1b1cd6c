#include "core/regex/regex.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/scope_block.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Ruda::VM;

namespace {

struct Host : Object {
    alignas(8) unsigned char cells[4][32] = {};
};

struct Counter : CustomProgram {
    int calls = 0;
    void hook(Context*, void*) override { ++calls; }
};

class ValueCells : public testing::Test {
protected:
    void SetUp() override
    {
        Runtime::instance();
        context = Context::createNative(
            nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> Object* { return new (at) Host; });
        root = GC::Root<Object>(context->rootObject());
        host = static_cast<Host*>(context->rootObject());
    }
    void TearDown() override
    {
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }
    MemberReference cell(int index, uint32_t typeId)
    {
        return {uint64_t(host->cells[index] - reinterpret_cast<unsigned char*>(host)),
            TypeDescriptor::at(typeId).fullCellOps, 0};
    }
    template <class T>
    void write(const MemberReference& r, const T& value)
    {
        uint32_t flags = 0;
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, host, &r, &args);
    }
    template <class T>
    T read(const MemberReference& r)
    {
        T out{};
        HandleOps::dispatch(HandleOps::Read, host, &r, &out);
        return out;
    }

    Context* context = nullptr;
    GC::Root<Object> root;
    Host* host = nullptr;
};

} // namespace

// After set-up every type with property storage has working dispatchers for
// all four cell layouts.
TEST_F(ValueCells, NoStorableTypeKeepsAPlaceholderDispatcher)
{
    for (uint32_t id = 0; id < TypeDescriptor::Count; ++id) {
        const TypeDescriptor& record = TypeDescriptor::at(id);
        if (!record.cellSize)
            continue;
        for (uint32_t dispatcher : {record.fullCellOps, record.itemCellOps, record.compactCellOps, record.listCellOps})
            EXPECT_NE(HandleOps::dispatcher(dispatcher), &HandleOps::nullDispatcher) << "type " << id;
    }
}

// Markable and plain boxed values round-trip through their cells, notify on
// a change only, and the shared array stays shared until written.
TEST_F(ValueCells, BoxedValuesRoundTripAndNotifyOnChange)
{
    const MemberReference arrayCell = cell(0, 13), dictionaryCell = cell(1, 14), regexCell = cell(2, 20);
    Counter counter;
    uint64_t word = counter.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, host, &arrayCell, &word);

    ArrayVoid array = ArrayInterfaceT<int32_t>::emptyReference();
    const int32_t one = 1;
    array->append(array, &one);
    write(arrayCell, array);
    EXPECT_EQ(counter.calls, 1);
    ArrayVoid back = read<ArrayVoid>(arrayCell);
    EXPECT_EQ(back.get(), array.get());
    write(arrayCell, back);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(read<ArrayVoid>(arrayCell).count(), 1);

    DictionaryVoid dictionary = DictionaryVoid::adopt(new DictionaryConcrete<int32_t, int32_t>());
    const uint64_t key = 2, value = 3;
    dictionary.set(&key, &value);
    write(dictionaryCell, dictionary);
    EXPECT_TRUE(read<DictionaryVoid>(dictionaryCell).equals(dictionary));

    write(regexCell, Regex(KString("a+b")));
    EXPECT_TRUE(read<Regex>(regexCell) == Regex(KString("a+b")));
    counter.node.unlink();
}

// A closure kept in an array cell keeps alive what its captured scope holds:
// the object in the scope's slot survives collections until the cell lets the
// closure go.
TEST_F(ValueCells, ClosureInAnArrayKeepsItsCapturedScopeAlive)
{
    struct {
        ScopeLayoutHeader header{8, 1};
        ScopeLayoutEntry entry{0, -1, -1, static_cast<int32_t>(TypeDescriptor::at(8).markOp)};
    } layout;
    Context* other =
        Context::createNative(nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> Object* { return new (at) Host; });
    ScopeBlock* scope = ScopeBlock::createHeap(&layout.header, nullptr);
    ASSERT_NE(scope, nullptr);
    Object* kept = other->rootObject();
    std::memcpy(scope->storage(), &kept, sizeof(kept));

    const MemberReference arrayCell = cell(0, 13);
    {
        ArrayVoid array = ArrayInterfaceT<FunctionObject>::emptyReference();
        const FunctionObject closure(scope, nullptr, 0);
        array->append(array, &closure);
        write(arrayCell, array);
    }
    ScopeBlock::release(scope); // the closure in the array holds the block now

    const uint64_t freedBefore = Context::freeCount();
    for (int i = 0; i < 3; ++i) {
        GC::requestCollection();
        GC::collect();
    }
    EXPECT_EQ(Context::freeCount(), freedBefore) << "the captured object was collected";

    write(arrayCell, ArrayInterfaceT<FunctionObject>::emptyReference());
    for (int i = 0; i < 3; ++i) {
        GC::requestCollection();
        GC::collect();
    }
    EXPECT_EQ(Context::freeCount(), freedBefore + 1);
}

// A closure kept in a slot of the scope it captures: the block and the
// closure hold each other. While a value outside the blocks also holds one of
// them, collections keep both; once only the cycle is left, the next
// collection frees the blocks and sweeps the object of the slot.
TEST_F(ValueCells, ClosureInItsOwnScopeIsCollectedWithIt)
{
    const TypeDescriptor& closureType = TypeDescriptor::at(10);
    struct {
        ScopeLayoutHeader header;
        ScopeLayoutEntry object;
        ScopeLayoutEntry closure;
    } layout{{32, 2}, {0, -1, -1, static_cast<int32_t>(TypeDescriptor::at(8).markOp)},
        {8, static_cast<int32_t>(closureType.initOp[0]), static_cast<int32_t>(closureType.destroyOp[0]),
            static_cast<int32_t>(closureType.markOp)}};
    Context* other =
        Context::createNative(nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> Object* { return new (at) Host; });
    const size_t blocksBefore = ScopeBlock::heapBlockCount();
    ScopeBlock* scope = ScopeBlock::createHeap(&layout.header, nullptr);
    ASSERT_NE(scope, nullptr);
    Object* kept = other->rootObject();
    std::memcpy(scope->storage(), &kept, sizeof(kept));
    *reinterpret_cast<FunctionObject*>(scope->storage() + 8) = FunctionObject(scope, nullptr, 0);
    // A child block (a nested call's scope) whose only holder is the cycle's
    // closure is part of the garbage too.
    ScopeBlock* child = ScopeBlock::createHeap(&layout.header, scope);
    ASSERT_NE(child, nullptr);
    *reinterpret_cast<FunctionObject*>(scope->storage() + 8) = FunctionObject(child, nullptr, 0);
    *reinterpret_cast<FunctionObject*>(child->storage() + 8) = FunctionObject(child, nullptr, 0);
    ScopeBlock::release(child);
    EXPECT_EQ(ScopeBlock::heapBlockCount(), blocksBefore + 2);

    const uint64_t freedBefore = Context::freeCount();
    auto collect = [] {
        for (int i = 0; i < 3; ++i) {
            GC::requestCollection();
            GC::collect();
        }
    };
    {
        // Held from outside: kept, and so is what it reaches.
        const FunctionObject outside(child, nullptr, 0);
        ScopeBlock::release(scope);
        collect();
        EXPECT_EQ(ScopeBlock::heapBlockCount(), blocksBefore + 2);
    }
    collect();
    EXPECT_EQ(ScopeBlock::heapBlockCount(), blocksBefore) << "the cycle kept its blocks";
    EXPECT_EQ(Context::freeCount(), freedBefore + 1);
}

// A heap scope block outlives the code that laid it out: its layout (module
// data) is overwritten and freed while the block is still held, and marking,
// collecting and releasing it still read the layout it was made with.
TEST_F(ValueCells, ScopeBlockOutlivesItsLayout)
{
    struct Layout {
        ScopeLayoutHeader header;
        ScopeLayoutEntry object;
    };
    auto* layout = new Layout{{8, 1}, {0, -1, -1, static_cast<int32_t>(TypeDescriptor::at(8).markOp)}};
    Context* other =
        Context::createNative(nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> Object* { return new (at) Host; });
    const size_t blocksBefore = ScopeBlock::heapBlockCount();
    ScopeBlock* scope = ScopeBlock::createHeap(&layout->header, nullptr);
    ASSERT_NE(scope, nullptr);
    Object* kept = other->rootObject();
    std::memcpy(scope->storage(), &kept, sizeof(kept));
    std::memset(static_cast<void*>(layout), 0xA5, sizeof(Layout));
    delete layout;

    EXPECT_EQ(scope->layout->entryCount, 1u);
    auto collect = [] {
        for (int i = 0; i < 3; ++i) {
            GC::requestCollection();
            GC::collect();
        }
    };
    {
        // Held from outside: the cycle collection walks its copied layout.
        const FunctionObject holder(scope, nullptr, 0);
        ScopeBlock::release(scope);
        collect();
        EXPECT_EQ(ScopeBlock::heapBlockCount(), blocksBefore + 1);
    }
    // The last release destroys the slots the copied layout names.
    collect();
    EXPECT_EQ(ScopeBlock::heapBlockCount(), blocksBefore);
}

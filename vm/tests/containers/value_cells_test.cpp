#include "core/regex/regex.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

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

#include "vm/containers/list_cell.h"
#include "vm/containers/typed_array.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>
#include <vector>

using namespace Ruda::VM;

namespace {

// An object with one Int cell and one list of Int.
struct Host : Object {
    alignas(8) unsigned char cell[32] = {};
    List<int32_t, 0> list;
};

// A kind-6 dependent that records every notification's three integers.
struct Triples : CustomProgram {
    std::vector<std::array<int64_t, 3>> seen;
    void hook(Context*, void* arguments) override
    {
        const auto* slots = static_cast<const int64_t*>(arguments);
        seen.push_back({slots[0], slots[1], slots[2]});
    }
};

ArrayVoid intArray(std::vector<int32_t> values)
{
    return ArrayVoid::adopt(new ArrayInterfaceT<int32_t>(std::move(values)));
}

class ListViews : public testing::Test {
protected:
    void SetUp() override
    {
        Runtime::instance();
        context = Context::createNative(
            nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> Object* { return new (at) Host; });
        root = GC::Root<Object>(context->rootObject());
        host = static_cast<Host*>(context->rootObject());
        const TypeDescriptor& d = TypeDescriptor::at(2);
        list = {uint64_t(reinterpret_cast<char*>(&host->list) - reinterpret_cast<char*>(host)), d.listCellOps, 0};
        cell = {uint64_t(host->cell - reinterpret_cast<unsigned char*>(host)), d.fullCellOps, 0};
        uint64_t word = triples.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, host, &list, &word);
    }
    void TearDown() override
    {
        triples.node.unlink();
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }

    // A counted view of the list, as a read with a destination gives it.
    ArrayVoid view()
    {
        ArrayVoid out;
        HandleOps::dispatch(HandleOps::Read, host, &list, &out);
        return out;
    }
    void writeList(const ArrayVoid& value, uint32_t flags = 0)
    {
        HandleOps::WriteFullArgs args{&value, nullptr, &flags, nullptr, nullptr, nullptr};
        HandleOps::dispatch(HandleOps::WriteFull, host, &list, &args);
    }
    std::vector<int32_t> items() { return host->list.elements(host); }

    Context* context = nullptr;
    GC::Root<Object> root;
    Host* host = nullptr;
    MemberReference list;
    MemberReference cell;
    Triples triples;
    // Bindings are owned elsewhere and never destroyed; the context's cleanup
    // still reaches this one when the fixture collects it.
    alignas(16) unsigned char bindingStorage[256];
};

using Triple = std::array<int64_t, 3>;

TEST_F(ListViews, SettingPastTheEndInsertsOneAtATimeThenSets)
{
    ArrayVoid v = view();
    const uint64_t value = 9;
    v->setCell(v, 3, &value);
    EXPECT_EQ(items(), (std::vector<int32_t>{0, 0, 0, 9}));
    EXPECT_EQ(triples.seen, (std::vector<Triple>{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {3, 1, 1}}));
    v->setCell(v, -1, &value);
    EXPECT_EQ(items().size(), 4u);
}

// Insertions one at a time at the front, the middle and the end, across the
// points where the storage grows: the elements stay in order, and the
// storage is replaced a logarithmic number of times, not once per element.
TEST_F(ListViews, OneAtATimeInsertionsKeepOrderAndGrowGeometrically)
{
    std::vector<int32_t> expected;
    int replaced = 0;
    const void* last = nullptr;
    for (int32_t i = 0; i < 100; ++i) {
        const int32_t at = i % 3 == 0 ? 0 : i % 3 == 1 ? int32_t(expected.size()) / 2 : int32_t(expected.size());
        host->list.insert(host, at, &i, 1, 0);
        expected.insert(expected.begin() + at, i);
        const void* block = host->list.block(context, host);
        replaced += block != last;
        last = block;
    }
    EXPECT_EQ(items(), expected);
    EXPECT_LE(replaced, 8);
}

TEST_F(ListViews, AssignmentNotifiesOnceAndSameListOnlyDropsTheBinding)
{
    writeList(intArray({1, 2, 3, 4, 5}));
    triples.seen.clear();
    writeList(intArray({7, 8}));
    EXPECT_EQ(items(), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(triples.seen, (std::vector<Triple>{{0, 0x7FFFFFFF, 2}}));

    // A view of the list assigned to itself changes nothing, notifies nothing.
    triples.seen.clear();
    writeList(view());
    EXPECT_EQ(items(), (std::vector<int32_t>{7, 8}));
    EXPECT_TRUE(triples.seen.empty());

    // A reference that held nothing snapshots the view; later list changes
    // do not reach the snapshot.
    ArrayVoid snapshot;
    snapshot = view();
    writeList(intArray({1}));
    EXPECT_EQ(snapshot.count(), 2);
    // A counted view rebinds to an ArrayInterfaceT assigned to it; the list stays.
    ArrayVoid rebound = view();
    rebound = intArray({5, 6, 7});
    EXPECT_EQ(items(), (std::vector<int32_t>{1}));
    EXPECT_EQ(rebound.count(), 3);
    // The null array written through a view empties the list.
    ArrayVoid live = view();
    live = ArrayVoid();
    EXPECT_TRUE(items().empty());
}

// The list's binding: list = [cell, cell]. An append through a view drops
// it, so a later change of the cell leaves the list alone.
class ListBinding final : public CustomBindingInstance {
public:
    ListViews* test = nullptr;
    Host* host = nullptr;
    MemberReference cell, list;
    void evaluate(const BindingRunRecord&) override
    {
        JSContext call(Runtime::instance());
        uint64_t slot = 0;
        HandleOps::ReadTrackedArgs args{&slot, &call};
        HandleOps::dispatch(HandleOps::ReadTracked, host, &cell, &args);
        const int32_t value = int32_t(slot);
        ArrayVoid result = intArray({value, value});
        uint32_t flags = HandleState::KeepBinding;
        HandleOps::WriteFullArgs write{&result, nullptr, &flags, nullptr, nullptr, nullptr};
        HandleOps::dispatch(HandleOps::WriteFull, host, &list, &write);
    }
};

TEST_F(ListViews, AppendingToABoundListDropsTheBinding)
{
    static_assert(sizeof(ListBinding) <= sizeof(bindingStorage));
    auto writeCell = [&](int32_t value) {
        uint32_t flags = 0;
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, host, &cell, &args);
    };
    writeCell(3);
    auto* binding = new (bindingStorage) ListBinding;
    binding->host = host;
    binding->cell = cell;
    binding->list = list;
    HandleOps::dispatch(HandleOps::SetBinding, host, &list, binding->instance());
    EXPECT_EQ(view().count(), 2);
    writeCell(4);
    EXPECT_EQ(items(), (std::vector<int32_t>{4, 4}));

    ArrayVoid v = view();
    const uint64_t five = 5;
    v->appendCell(v, &five);
    EXPECT_EQ(host->list.binding & HandleBits::AddressMask, 0u);
    writeCell(6);
    EXPECT_EQ(items(), (std::vector<int32_t>{4, 4, 5}));
}

// A list whose elements still lie in the compiled image: clearing leaves
// the image as it was; assigning two elements leaves exactly those two.
TEST_F(ListViews, FrozenStorageIsNeverWritten)
{
    alignas(8) uint64_t image[8] = {};
    const uint32_t header[2] = {5, 5};
    std::memcpy(&image[1], header, 8);
    for (int i = 0; i < 5; ++i)
        std::memcpy(&image[2 + i], &i, 4);
    uint64_t copy[8];
    std::memcpy(copy, image, sizeof image);
    char* const oldBase = context->imageBase;
    context->imageBase = reinterpret_cast<char*>(image);
    for (bool clearing : {true, false}) {
        uint64_t word = 8 | 2; // offset 8 from the image base, frozen
        HandleOps::dispatch(29, host, &list, &word);
        EXPECT_EQ(items(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
        if (clearing) {
            ArrayVoid v = view();
            v->clear(v);
            EXPECT_TRUE(items().empty());
        } else {
            writeList(intArray({8, 9}));
            EXPECT_EQ(items(), (std::vector<int32_t>{8, 9}));
            writeList(ArrayVoid());
        }
        EXPECT_EQ(std::memcmp(copy, image, sizeof image), 0);
    }
    context->imageBase = oldBase;
}

// A compiled object list keeps each element as its offset from the list's
// owner: reads give the objects (0 stays null), and the first write copies
// them out as objects before changing anything.
TEST(ListCells, FrozenObjectListsHoldOffsetsFromTheirOwner)
{
    struct Element : Object { };
    struct Owner : Object {
        List<Object*, 0> list;
        Element first;
        Element second;
    };
    Runtime::instance();
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Owner), 64, 0, [](void* at) -> Object* { return new (at) Owner; });
    GC::Root<Object> root(context->rootObject());
    auto* owner = static_cast<Owner*>(context->rootObject());
    const MemberReference list{uint64_t(reinterpret_cast<char*>(&owner->list) - reinterpret_cast<char*>(owner)),
        TypeDescriptor::at(8).listCellOps, 0};

    alignas(8) uint64_t image[5] = {};
    const uint32_t header[2] = {3, 3};
    std::memcpy(&image[1], header, 8);
    image[2] = uint64_t(reinterpret_cast<char*>(&owner->second) - reinterpret_cast<char*>(owner));
    image[4] = uint64_t(reinterpret_cast<char*>(&owner->first) - reinterpret_cast<char*>(owner));
    char* const oldBase = context->imageBase;
    context->imageBase = reinterpret_cast<char*>(image);
    uint64_t word = 8 | 2;
    HandleOps::dispatch(29, owner, &list, &word);

    EXPECT_EQ(owner->list.elements(owner), (std::vector<Object*>{&owner->second, nullptr, &owner->first}));
    EXPECT_EQ(owner->list.at(owner, 2), &owner->first);
    Object* added = &owner->first;
    owner->list.insert(owner, 3, &added, 1, 0);
    EXPECT_EQ(
        owner->list.elements(owner), (std::vector<Object*>{&owner->second, nullptr, &owner->first, &owner->first}));
    owner->list.clear(owner, HandleState::NoNotify);
    context->imageBase = oldBase;
    root = nullptr;
    GC::requestCollection();
    GC::collect();
}

} // namespace

#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"
#include "vm/containers/array_interface.h"
#include "vm/containers/list_cell.h"
#include "vm/containers/typed_array.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <vector>

using namespace Ruda::VM;

namespace {

// A dependent that records every notification's three integers.
struct Triples : CustomProgram {
    std::vector<std::array<int64_t, 3>> seen;
    void hook(Context*, void* arguments) override
    {
        const auto* slots = static_cast<const int64_t*>(arguments);
        seen.push_back({slots[0], slots[1], slots[2]});
    }
};
using Triple = std::array<int64_t, 3>;

class ItemChildren : public testing::Test {
protected:
    void SetUp() override
    {
        Runtime::instance();
        parent = make();
        children = Item::childrenMember();
        uint64_t word = triples.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, parent, &children, &word);
    }
    // Collecting the items' contexts frees their lists.
    void TearDown() override
    {
        triples.node.unlink();
        m_items.release();
    }

    Item* make() { return m_items.make(); }
    ArrayVoid view()
    {
        ArrayVoid out;
        HandleOps::dispatch(HandleOps::Read, parent, &children, &out);
        return out;
    }

    Item* parent = nullptr;
    MemberReference children;
    Triples triples;

private:
    RootedItems m_items;
};

TEST_F(ItemChildren, ViewsFollowTheListAndNotifyIndexRemovedInserted)
{
    ArrayVoid v = view();
    EXPECT_EQ(v.count(), 0);
    Item* first = make();
    first->setContainer(parent);
    EXPECT_EQ(v.count(), 1);
    triples.seen.clear();

    // Setting element 3 of one child appends nulls one at a time, then sets.
    Item* fourth = make();
    Object* word = fourth;
    v->setCell(v, 3, &word);
    EXPECT_EQ(triples.seen, (std::vector<Triple>{{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {3, 1, 1}}));
    EXPECT_EQ(parent->childCount(), 4);
    EXPECT_EQ(parent->childAt(3), fourth);
    EXPECT_EQ(parent->childAt(1), nullptr);
}

TEST_F(ItemChildren, InsertClampsAndOutOfRangeRemovalDoesNothing)
{
    make()->setContainer(parent);
    make()->setContainer(parent);
    triples.seen.clear();
    ArrayVoid v = view();
    Item* extra = make();
    Object* word = extra;
    v->insertCell(v, 10, &word);
    EXPECT_EQ(triples.seen, (std::vector<Triple>{{2, 0, 1}}));
    EXPECT_EQ(parent->childAt(2), extra);

    triples.seen.clear();
    v->removeAt(v, -1);
    v->removeAt(v, parent->childCount());
    v->setCell(v, -1, &word);
    EXPECT_TRUE(triples.seen.empty());
    EXPECT_EQ(parent->childCount(), 3);

    v->removeAt(v, 0);
    EXPECT_EQ(triples.seen, (std::vector<Triple>{{0, 1, 0}}));
}

// Every store through the array interface keeps items only: an object that
// is no item goes in as null (the list itself holds null, not the object).
TEST_F(ItemChildren, StoresTurnObjectsThatAreNotItemsIntoNulls)
{
    Object* stranger = createComponentInstance<Object>(nullptr, 0, 0);
    GC::Root<Object> keep(stranger);
    Item* item = make();
    using Store = void (*)(ArrayVoid & v, Object * value);
    struct Case {
        const char* label;
        Store store;
        int32_t index; // where the value lands
    };
    const Case cases[] = {
        {"setCell", [](ArrayVoid& v, Object* o) { v->setCell(v, 1, &o); }, 1},
        {"appendCell", [](ArrayVoid& v, Object* o) { v->appendCell(v, &o); }, 1},
        {"append", [](ArrayVoid& v, Object* o) { v->append(v, &o); }, 1},
        {"prependCell", [](ArrayVoid& v, Object* o) { v->prependCell(v, &o); }, 0},
        {"insertCell", [](ArrayVoid& v, Object* o) { v->insertCell(v, 1, &o); }, 1},
        {"assign",
            [](ArrayVoid& v, Object* o) {
                ArrayVoid source = ArrayInterfaceT<Object*>::emptyReference();
                source->append(source, &o);
                v->assign(v, source);
            },
            0},
    };
    for (const Case& c : cases) {
        for (Object* value : {stranger, static_cast<Object*>(item)}) {
            ArrayVoid v = view();
            v->clear(v);
            Object* first = make();
            v->append(v, &first);
            c.store(v, value);
            Object* stored = reinterpret_cast<Object*>(uintptr_t(1));
            v->at(&stored, c.index);
            EXPECT_EQ(stored, value == stranger ? nullptr : value) << c.label;
        }
    }
    // The list dispatcher's bulk append filters the same way.
    Object* values[] = {stranger, item};
    ListAppendArgs bulk{values, 2};
    const int32_t before = parent->childCount();
    HandleOps::dispatch(20, parent, &children, &bulk);
    ArrayVoid v = view();
    Object* stored = stranger;
    v->at(&stored, before);
    EXPECT_EQ(stored, nullptr);
    v->at(&stored, before + 1);
    EXPECT_EQ(stored, item);
    // An element compared with an object is compared with what a store keeps.
    Object* itemObject = item;
    EXPECT_TRUE(v->elementEqualsCell(before, &stranger));
    EXPECT_FALSE(v->elementEqualsCell(before + 1, &stranger));
    EXPECT_TRUE(v->elementEqualsCell(before + 1, &itemObject));
}

} // namespace

// Compiled data fills a children list itself and then links each child to
// its container: the link touches no list and notifies nothing. An item is
// never linked to itself, and a missing owner links nothing.
TEST_F(ItemChildren, CompiledDataLinksAChildToItsContainer)
{
    Item* child = make();
    ParentArgs block{parent, 0};
    EXPECT_EQ(HandleOps::dispatch(ParentToOwner, child, &children, &block), child);
    EXPECT_EQ(child->container(), parent);
    EXPECT_EQ(parent->childCount(), 0);
    EXPECT_TRUE(triples.seen.empty());

    ParentArgs self{parent, 0};
    EXPECT_EQ(HandleOps::dispatch(ParentToOwner, parent, &children, &self), nullptr);
    ParentArgs none{nullptr, 0};
    Item* other = make();
    EXPECT_EQ(HandleOps::dispatch(ParentToOwner, other, &children, &none), nullptr);
    EXPECT_EQ(parent->container(), nullptr);
    EXPECT_EQ(other->container(), nullptr);
}

// The element-slot table: kept as stored, and its positions follow the
// inserts and removals before them; a table in the module image is copied
// out, never written.
TEST_F(ItemChildren, TheElementSlotTableFollowsInsertsAndRemovals)
{
    uint64_t word = 1;
    HandleOps::dispatch(GetElementSlots, parent, &children, &word);
    EXPECT_EQ(word, 0u);

    // A stand-in module image holding the table {count 2: 1, 3} at offset 8.
    Context* context = parent->context();
    ASSERT_NE(context, nullptr);
    alignas(8) uint32_t image[6] = {0, 0, 2, 1, 3, 0};
    char* const imageBase = context->imageBase;
    context->imageBase = reinterpret_cast<char*>(image);
    uint64_t frozen = 8 | 2;
    HandleOps::dispatch(SetElementSlots, parent, &children, &frozen);
    HandleOps::dispatch(GetElementSlots, parent, &children, &word);
    EXPECT_EQ(word, frozen);
    auto positions = [&] {
        uint64_t at = 0;
        HandleOps::dispatch(GetElementSlots, parent, &children, &at);
        const char* base = (at & 2) ? context->imageBase : reinterpret_cast<char*>(context);
        const auto* table = reinterpret_cast<const uint32_t*>(base + (at & ~uint64_t(3)));
        return std::vector<uint32_t>(table + 1, table + 1 + table[0]);
    };

    Item* first = make();
    first->setContainer(parent); // inserted at 0
    EXPECT_EQ(positions(), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(image[3], 1u);
    EXPECT_EQ(image[4], 3u);
    Item* second = make();
    second->setContainer(parent); // inserted at 1
    EXPECT_EQ(positions(), (std::vector<uint32_t>{3, 5}));
    first->setContainer(nullptr); // removed from 0
    EXPECT_EQ(positions(), (std::vector<uint32_t>{2, 4}));
    context->imageBase = imageBase;
}

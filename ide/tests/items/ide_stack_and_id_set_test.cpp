/*
 * Checks a stack that shows one page at a time, and the acceptance of a dragged set of row ids.
 * The stack wraps each added item in a page of its own; the index decides which page is visible
 * and focused, and setting the current item changes the index. Ids become objects through a lookup
 * that the caller passes in, and the result tells a refused set from a payload that is no set.
 */
#include "core/eventloop/opaque_id.h"
#include "ide/items/kivo_ide_stack.h"
#include "ide/items/kivo_model_id_set.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

class IdeStack : public testing::Test {
protected:
    void SetUp() override
    {
        Ruda::VM::Runtime::instance();
        stack = items.make<KivoIDEStack>();
        for (Item*& page : added) {
            page = items.make();
            ASSERT_TRUE(stack->addItem(page));
        }
    }
    void TearDown() override { items.release(); }

    // Which pages show, as a string of 0 and 1.
    std::string shown()
    {
        std::string out;
        for (int32_t k = 0; k < stack->count(); ++k)
            out += stack->pageAt(k)->visible() ? '1' : '0';
        return out;
    }

    RootedItems items;
    KivoIDEStack* stack = nullptr;
    Item* added[3] = {};
};

TEST_F(IdeStack, OnlyThePageAtIndexShows)
{
    EXPECT_EQ(stack->count(), 3);
    struct Case {
        int32_t index;
        const char* shown;
        int current; // -1: none
    };
    // 3 is one past the last page and -1 is before the first: both leave nothing shown, focused or
    // current.
    const Case cases[] = {{1, "010", 1}, {0, "100", 0}, {2, "001", 2}, {3, "000", -1}, {-1, "000", -1}};
    for (const Case& c : cases) {
        stack->setIndex(c.index);
        EXPECT_EQ(shown(), c.shown) << c.index;
        EXPECT_EQ(stack->currentItem(), c.current < 0 ? nullptr : added[c.current]) << c.index;
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(stack->pageAt(k)->focus(), k == c.index) << c.index << " page " << k;
    }
    // Each added item sits in its own page, which sits in the stack.
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(added[k]->container(), stack->pageAt(k));
        EXPECT_EQ(stack->pageAt(k)->container(), stack);
        EXPECT_TRUE(stack->pageAt(k)->isFocusScope());
    }
}

TEST_F(IdeStack, ANewSizeReachesHiddenPagesToo)
{
    // Pages 1 and 2 are hidden when the size changes, and the check is on the items inside the
    // pages, two levels below the stack.
    stack->setIndex(0);
    stack->setSize(0, 300, 200);
    for (Item* item : added) {
        EXPECT_EQ(item->width(), 300);
        EXPECT_EQ(item->height(), 200);
    }
}

TEST_F(IdeStack, StrangersAndLoopsAreRefused)
{
    stack->setIndex(2);
    Item* stranger = items.make();
    // An item the stack does not hold leaves the index at 2 instead of clearing it.
    stack->setCurrentItem(stranger);
    EXPECT_EQ(stack->index(), 2);
    stack->setCurrentItem(added[0]);
    EXPECT_EQ(stack->index(), 0);

    Item* holder = items.make();
    stack->setContainer(holder);
    // Adding the stack to itself, or the container it sits in, would close a loop in the item
    // tree; added[1] already has a page. No refusal may change the count.
    EXPECT_FALSE(stack->addItem(stack));
    EXPECT_FALSE(stack->addItem(holder));
    EXPECT_FALSE(stack->addItem(added[1]));
    EXPECT_FALSE(stack->addItem(nullptr));
    EXPECT_EQ(stack->count(), 3);
}

TEST(ModelIdSet, OnlyASetOfTheSameModelWithLiveRowsIsAccepted)
{
    Ruda::VM::Runtime::instance();
    RootedItems items;
    const OpaqueId model = OpaqueId::generate();
    const OpaqueId rowA = OpaqueId::generate(), rowB = OpaqueId::generate(), deleted = OpaqueId::generate();
    std::map<uint64_t, Object*> rows = {{rowA.value(), items.make()}, {rowB.value(), items.make()}};
    // Null stands for a row that no longer exists. One such id refuses the whole set, so the live
    // rowA is not selected in the last case.
    auto lookup = [&](OpaqueId id) -> Object* {
        auto found = rows.find(id.value());
        return found == rows.end() ? nullptr : found->second;
    };
    auto* set = items.make<KivoModelIdSet>();
    EXPECT_TRUE(set->modelId().isNull());

    struct Case {
        const char* what;
        OpaqueId setModel;
        OpaqueId targetModel;
        std::vector<OpaqueId> ids;
        bool valid;
        std::vector<OpaqueId> rows;
    };
    // Two null model ids are equal and still do not count as a match.
    const Case cases[] = {
        {"a match, in the set's order", model, model, {rowB, rowA}, true, {rowB, rowA}},
        {"another model", OpaqueId::generate(), model, {rowA}, false, {}},
        {"null model ids", OpaqueId(), OpaqueId(), {rowA}, false, {}},
        {"a row deleted during the drag", model, model, {rowA, deleted}, false, {}},
    };
    for (const Case& c : cases) {
        set->setModelId(c.setModel);
        set->ids() = c.ids;
        const ModelIdSelection selection = acceptModelIdSet(set, c.targetModel, lookup);
        EXPECT_EQ(selection.valid, c.valid) << c.what;
        std::vector<Object*> expected;
        for (OpaqueId id : c.rows)
            expected.push_back(lookup(id));
        EXPECT_EQ(selection.objects, expected) << c.what;
    }
    // Without a set (no payload, or another kind of object): empty and valid.
    for (Object* payload : {static_cast<Object*>(nullptr), static_cast<Object*>(items.make())}) {
        // The valid flag is what tells "nothing to select" from "refused", as the list is empty in
        // both.
        const ModelIdSelection none = acceptModelIdSet(payload, model, lookup);
        EXPECT_TRUE(none.valid);
        EXPECT_TRUE(none.objects.empty());
    }
    // There is no fixture to do this here, so a check that returns early above would skip it.
    items.release();
}

} // namespace

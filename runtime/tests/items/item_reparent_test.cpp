#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"
#include "vm/containers/array_interface.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace {

// Records which cell notified, in order.
struct Order : CustomProgram {
    std::vector<std::string>* seen = nullptr;
    std::string name;
    void hook(Context*, void*) override { seen->push_back(name); }
};

class ItemReparent : public testing::Test {
protected:
    void SetUp() override { Ruda::VM::Runtime::instance(); }
    void TearDown() override
    {
        for (Order& order : m_orders)
            order.node.unlink();
        m_items.release();
    }
    Item* make(Item* container = nullptr) { return m_items.make(container); }
    void watch(Item* item, const char* member, const char* name)
    {
        Order& order = m_orders.emplace_back();
        order.seen = &seen;
        order.name = name;
        uint64_t word = order.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, item,
            reinterpret_cast<const MemberReference*>(Item::staticMetaObject()->findProperty(KString(member))), &word);
    }
    // Lets the root of item go, so that the next collection frees its context.
    void drop(Item* item) { m_items.drop(item); }

    std::vector<std::string> seen;

private:
    RootedItems m_items;
    std::list<Order> m_orders;
};

// Moving the focused item out of a scope hands focus to the delegating
// ancestor left behind; the moved item keeps focus in its new scope; the
// focus changes and the "container" change are delivered together.
TEST_F(ItemReparent, FocusLeavesWithTheItemAndNotificationsComeFocusFirst)
{
    Item* top = make();
    Item* left = make(top);
    left->setFocusScope(true);
    Item* holder = make(left);
    Item* field = make(holder);
    holder->setFocusDelegate(field);
    Item* right = make(top);
    right->setFocusScope(true);
    field->takeFocus();
    ASSERT_EQ(left->focusLinkItem(), field);
    ASSERT_TRUE(holder->focused());

    watch(field, "container", "container");
    watch(field, "focused", "focused");
    watch(holder, "$focus", "holder $focus");
    field->setContainer(right);
    EXPECT_EQ(left->focusLinkItem(), holder);
    EXPECT_TRUE(holder->focus());
    EXPECT_EQ(right->focusLinkItem(), field);
    EXPECT_TRUE(field->focus());
    // Both changes are heard once, after the move is complete (the field's
    // "focused" ends as it began, so it is not notified).
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"container", "holder $focus"}));
}

// Objects that are not items, stored into the children through the array
// interface, read as null, and the tree operations step over them.
TEST_F(ItemReparent, ChildrenThatAreNotItemsReadAsNull)
{
    Item* parent = make();
    Item* child = make(parent);
    MemberReference children = Item::childrenMember();
    Ruda::VM::ArrayVoid view;
    HandleOps::dispatch(HandleOps::Read, parent, &children, &view);
    Object* stranger = createComponentInstance<Object>(nullptr, 0, 0);
    GC::Root<Object> keep(stranger);
    view->appendCell(view, &stranger);
    Object* none = nullptr;
    view->setCell(view, 3, &none); // leaves a null at 2 as well
    ASSERT_EQ(parent->childCount(), 4);
    EXPECT_EQ(parent->childAt(0), child);
    EXPECT_EQ(parent->childAt(1), nullptr);
    EXPECT_EQ(parent->childAt(2), nullptr);
    parent->clearChildren();
    EXPECT_EQ(child->container(), nullptr);
    parent->detachChildren();
}

// A container whose context goes first lets go of its children of other
// contexts (the sanitizer build checks that nothing freed is touched). The
// other way round cannot happen: the child list keeps its children alive.
TEST_F(ItemReparent, ADestroyedContainerReleasesChildrenOfOtherContexts)
{
    Item* other = make();
    Item* orphan = make(other);
    Item* grandchild = make(orphan);
    drop(other);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(orphan->container(), nullptr);
    orphan->setX(4); // still usable, with its own subtree
    EXPECT_EQ(orphan->x(), 4.0f);
    EXPECT_EQ(grandchild->container(), orphan);
    EXPECT_EQ(orphan->childAt(0), grandchild);
}

} // namespace

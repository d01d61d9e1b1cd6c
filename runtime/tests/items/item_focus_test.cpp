/*
 * Builds small trees of items and checks which item holds focus after requests, hiding, clearing
 * and window activation. The fixture creates items that log the focus events they receive into one
 * shared vector, and it frees them after the test body ends. The tests keep three states apart:
 * focus() for the item that holds focus, focused() for that item plus its delegators and enclosing
 * scopes, and activeFocus(), which also needs the window to be focused. Links run from a scope to
 * the next item down, so focusLinkItem() reads one step and focusLeaf() the end of the chain.
 * Tests of window focus put a TestCanvasRoot on the topmost item before activating it.
 */
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "support/rooted_items.h"
#include "support/test_canvas_root.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// One focus event as an item saw it.
struct Seen {
    // The item that received the event, which need not be from or to: containers of both receive
    // it too.
    Item* item;
    Item::FocusEvent::Type type;
    Item* from;
    Item* to;
};

// An item with a name, a preferred delegate and an event log.
class FocusItem : public Item {
public:
    Item* preferredFocusDelegate() override { return preferred; }
    void raiseFocusEvent(const FocusEvent& event) override
    {
        // The log is null until the fixture's make() sets it, so an item built without make()
        // records nothing.
        if (events)
            events->push_back({this, event.type, event.from, event.to});
        // The base class still gets the event, so the log observes without replacing normal
        // handling.
        Item::raiseFocusEvent(event);
    }
    Item* preferred = nullptr;
    // Borrowed from the fixture, whose vector must outlive the item.
    std::vector<Seen>* events = nullptr;
};

// Counts the notifications of one cell.
struct Counter : CustomProgram {
    int count = 0;
    void hook(Context*, void*) override { ++count; }
};

class ItemFocusTest : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the log that the items point to still
    // exists while they are released.
    void TearDown() override { m_items.release(); }
    FocusItem* make(Item* container = nullptr)
    {
        FocusItem* item = m_items.make<FocusItem>();
        // Set before the item gets a container, so that an event raised by joining the tree would
        // be logged as well.
        item->events = &events;
        if (container)
            item->setContainer(container);
        return item;
    }
    static const MemberReference* member(const char* name)
    {
        // The property entry itself serves as the member reference. The name must be a property of
        // Item, because the result is used unchecked.
        return reinterpret_cast<const MemberReference*>(Item::staticMetaObject()->findProperty(KString(name)));
    }
    // Links counter to the named cell of item.
    static void watch(Item* item, const char* name, Counter& counter)
    {
        uint64_t word = counter.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, item, member(name), &word);
    }

    std::vector<Seen> events;

private:
    RootedItems m_items;
};

TEST_F(ItemFocusTest, TakeFocusIgnoresHiddenItemsAndHiddenContainers)
{
    FocusItem* top = make();
    FocusItem* box = make(top);
    FocusItem* inner = make(box);
    FocusItem* hidden = make(top);
    hidden->setVisible(false);
    hidden->takeFocus();
    EXPECT_FALSE(hidden->focus());
    // inner stays visible itself; the refusal below comes from its hidden container.
    box->setVisible(false);
    inner->takeFocus();
    EXPECT_FALSE(inner->focus());
    EXPECT_EQ(top->focusLinkItem(), nullptr);
    box->setVisible(true);
    // The same request now succeeds, which shows that visibility alone stopped it before.
    inner->takeFocus();
    EXPECT_TRUE(inner->focus());
    EXPECT_TRUE(inner->focused());
    // top was never made a scope. Having no container, it is where the chain ends and the link is
    // kept.
    EXPECT_EQ(top->focusLinkItem(), inner);
}

TEST_F(ItemFocusTest, TakeFocusFollowsTheDelegateAndMarksTheDelegator)
{
    FocusItem* top = make();
    FocusItem* field = make(top);
    FocusItem* editor = make(field);
    field->setFocusDelegate(editor);
    // The request to field lands on editor: editor gets focus() and focused(), while field, as
    // delegator, gets focused() alone.
    field->takeFocus();
    EXPECT_TRUE(editor->focus());
    EXPECT_TRUE(editor->focused());
    EXPECT_FALSE(field->focus());
    EXPECT_TRUE(field->focused());
    EXPECT_EQ(top->focusLinkItem(), editor);
    // An invisible delegate is no delegate.
    FocusItem* other = make(top);
    FocusItem* hiddenEditor = make(other);
    hiddenEditor->setVisible(false);
    other->setFocusDelegate(hiddenEditor);
    other->takeFocus();
    EXPECT_TRUE(other->focus());
    // The move to other must unmark the delegator as well as the old focus item, or field would
    // still claim a focus that has left it.
    EXPECT_FALSE(editor->focused());
    EXPECT_FALSE(field->focused());
}

// Scopes inside scopes are raised up to the first focus root.
TEST_F(ItemFocusTest, TakeFocusRaisesNestedScopesUpToTheFocusRoot)
{
    FocusItem* top = make();
    FocusItem* rootItem = make(top);
    rootItem->setFocusRoot(true);
    FocusItem* outer = make(rootItem);
    outer->setFocusScope(true);
    FocusItem* inner = make(outer);
    inner->setFocusScope(true);
    FocusItem* leaf = make(inner);
    leaf->takeFocus();
    EXPECT_TRUE(leaf->focused());
    EXPECT_TRUE(inner->focused());
    EXPECT_TRUE(outer->focused());
    // A scope links to the next scope down, not to the leaf, so the path reads rootItem, outer,
    // inner, leaf.
    EXPECT_EQ(inner->focusLinkItem(), leaf);
    EXPECT_EQ(outer->focusLinkItem(), inner);
    EXPECT_EQ(rootItem->focusLinkItem(), outer);
    // Nothing crosses the focus root.
    EXPECT_FALSE(rootItem->focus());
    EXPECT_EQ(top->focusLinkItem(), nullptr);
}

TEST_F(ItemFocusTest, TheFirstCompletedClaimInAScopeKeepsFocus)
{
    FocusItem* top = make();
    FocusItem* first = make(top);
    FocusItem* second = make(top);
    // NoChangedCallback lets both siblings hold a true focus value at once. completeInitialize()
    // then settles the claims in call order: first takes top's link, and second finds it taken and
    // loses its value.
    first->setFocusValue(true, HandleState::NoChangedCallback);
    second->setFocusValue(true, HandleState::NoChangedCallback);
    first->completeInitialize();
    second->completeInitialize();
    EXPECT_TRUE(first->focus());
    EXPECT_TRUE(first->focused());
    EXPECT_FALSE(second->focus());
    EXPECT_EQ(top->focusLinkItem(), first);
}

TEST_F(ItemFocusTest, ClearFocusLeavesOthersAloneAndReachesChildrenOnRequest)
{
    FocusItem* top = make();
    FocusItem* panel = make(top);
    FocusItem* child = make(panel);
    FocusItem* bystander = make(top);
    child->takeFocus();
    // bystander neither holds focus nor contains the item that does, so clearing it must not
    // disturb child.
    bystander->clearFocus();
    EXPECT_TRUE(child->focus());
    panel->clearFocus(Item::SingleItem); // panel itself is not focused
    EXPECT_TRUE(child->focus());
    panel->clearFocus(Item::IncludeChildren);
    EXPECT_FALSE(child->focus());
    EXPECT_FALSE(child->focused());
    EXPECT_EQ(top->focusLinkItem(), nullptr);
}

// Hiding a container that holds focus: the nearest delegating ancestor
// outside it takes focus; without one focus is cleared.
TEST_F(ItemFocusTest, HidingTheFocusedContainerMovesFocusOut)
{
    FocusItem* top = make();
    FocusItem* holder = make(top);
    FocusItem* box = make(holder);
    FocusItem* field = make(box);
    // The delegates form a path from holder through box to field. Focus is taken on field
    // directly, yet holder is marked focused because the path leads there.
    holder->setFocusDelegate(box);
    box->setFocusDelegate(field);
    field->takeFocus();
    ASSERT_TRUE(holder->focused());
    // box delegates too, but it is hidden itself, so the search goes on to holder. Its delegate is
    // now invisible, so holder keeps focus instead of passing it back down.
    box->setVisible(false);
    EXPECT_TRUE(holder->focus());
    EXPECT_FALSE(field->focus());
    EXPECT_FALSE(field->focused());
    EXPECT_EQ(top->focusLinkItem(), holder);
    // Shown again, the delegate of the focus item takes focus back.
    box->setVisible(true);
    EXPECT_TRUE(field->focus());

    FocusItem* lone = make(top);
    FocusItem* inside = make(lone);
    inside->takeFocus();
    // Neither lone nor top has a delegate, so no ancestor qualifies and top's link becomes null.
    lone->setVisible(false);
    EXPECT_FALSE(inside->focus());
    EXPECT_EQ(top->focusLinkItem(), nullptr);
}

// Preferred delegates naming each other: the request stops at the repeat,
// focuses the last distinct item and logs the cycle once.
TEST_F(ItemFocusTest, PreferredDelegateCyclesEnd)
{
    FocusItem* top = make();
    FocusItem* a = make(top);
    FocusItem* b = make(top);
    a->preferred = b;
    b->preferred = a;
    testing::internal::CaptureStdout();
    // The walk goes from a to b and then meets a again, so it stops with b as the last distinct
    // item.
    a->takeFocus();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(a->focus());
    EXPECT_TRUE(b->focus());
    const std::string text = "focus delegates form a cycle";
    ASSERT_NE(log.find(text), std::string::npos) << log;
    // Searching from one past the first match finds nothing, so the message was logged exactly
    // once.
    EXPECT_EQ(log.find(text, log.find(text) + 1), std::string::npos) << log;
    a->preferred = nullptr;
    b->preferred = nullptr;
    b->clearFocus();
    EXPECT_FALSE(b->focus());
}

// A focus move between siblings in a focused window: FocusOut to the old
// item, FocusIn to the new one, FocusChange to their container and up.
TEST_F(ItemFocusTest, SiblingMoveRaisesOutInAndChangeInOrder)
{
    FocusItem* top = make();
    FocusItem* row = make(top);
    FocusItem* left = make(row);
    FocusItem* right = make(row);
    TestCanvasRoot root(top);
    // Without window focus left would be focused but not active, and the activeFocus() checks
    // would fail.
    top->activateWindowFocus();
    left->takeFocus();
    EXPECT_TRUE(left->activeFocus());
    // Drops the events raised while left took focus, leaving those of the move to right.
    events.clear();
    // The handler of "focusChangedEvent" hears the event too.
    struct Handler : CustomProgram {
        std::vector<std::string> texts;
        void hook(Context*, void* arguments) override
        {
            auto* call = static_cast<Ruda::VM::JSContext*>(arguments);
            ASSERT_TRUE(call && call->argumentCount == 1);
            texts.push_back(reinterpret_cast<Item::FocusEvent*>(call->arguments[0])->toString().toStdString());
        }
    } handler;
    uint64_t word = handler.nodeWord();
    // Linked to right alone, so the handler hears one event, the FocusIn, although four are
    // raised.
    HandleOps::dispatch(HandleOps::AddDependent, right, member("focusChangedEvent"), &word);

    right->takeFocus();
    EXPECT_FALSE(left->activeFocus());
    EXPECT_TRUE(right->activeFocus());
    // Asserted rather than expected, because the loop below indexes four entries.
    ASSERT_EQ(events.size(), 4u);
    // After the out and in pair the change climbs from the nearest common container, row, to top.
    const Seen expected[] = {{left, Item::FocusEvent::FocusOut, left, right},
        {right, Item::FocusEvent::FocusIn, left, right}, {row, Item::FocusEvent::FocusChange, left, right},
        {top, Item::FocusEvent::FocusChange, left, right}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].item, expected[i].item) << i;
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(events[i].from, left) << i;
        EXPECT_EQ(events[i].to, right) << i;
    }
    ASSERT_EQ(handler.texts.size(), 1u);
    // rfind with position 0 tests for a prefix. The text of the two items is not compared, just
    // the parts around it.
    EXPECT_EQ(handler.texts[0].rfind("Item.FocusEvent(type: .FocusIn, from: ", 0), 0u) << handler.texts[0];
    EXPECT_NE(handler.texts[0].find(", to: "), std::string::npos);
    EXPECT_EQ(handler.texts[0].back(), ')');
}

TEST_F(ItemFocusTest, PrintedFormNamesTheTypeAndBothItems)
{
    Item::FocusEvent event;
    event.type = Item::FocusEvent::FocusChange;
    EXPECT_EQ(event.toString().toStdString(), "Item.FocusEvent(type: .FocusChange, from: null, to: null)");
    // A value outside the enumerators prints as FocusIn instead of failing.
    event.type = static_cast<Item::FocusEvent::Type>(7);
    EXPECT_EQ(event.toString().toStdString(), "Item.FocusEvent(type: .FocusIn, from: null, to: null)");
}

// A "focusChangedEvent" handler reads the event as scripts do: "type",
// "from" and "to" through the registry's properties, the items typed as
// items.
TEST_F(ItemFocusTest, HandlersReadTypeFromAndToOfTheEvent)
{
    FocusItem* top = make();
    FocusItem* left = make(top);
    FocusItem* right = make(top);
    TestCanvasRoot root(top);
    top->activateWindowFocus();
    left->takeFocus();
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    auto property = [](const char* name) -> const Ruda::VM::NativeProperty& {
        const auto& table = Ruda::VM::propertyTable();
        for (uint32_t i = 0; i < table.size(); ++i) {
            // Both the receiver type and the name must match. If no entry does, the failure is
            // recorded and entry 0 is returned, so that the reference stays valid and the test can
            // go on.
            if (table[int32_t(i)].receiverType == 44 && table[int32_t(i)].name == name)
                return table[int32_t(i)];
        }
        ADD_FAILURE() << name;
        return table[0];
    };
    struct Reader : CustomProgram {
        std::function<void(uint64_t)> read;
        void hook(Context*, void* arguments) override
        {
            auto* call = static_cast<Ruda::VM::JSContext*>(arguments);
            ASSERT_TRUE(call && call->argumentCount == 1);
            read(call->arguments[0]);
        }
    } reader;
    std::vector<std::array<uint64_t, 3>> seen;
    reader.read = [&](uint64_t cell) {
        // The getters take a call context and the address of the receiver's cell, so the event is
        // read inside the hook, during the notification.
        Ruda::VM::JSContext js(runtime);
        seen.push_back({property("type").getter(&js, &cell), property("from").getter(&js, &cell),
            property("to").getter(&js, &cell)});
    };
    uint64_t word = reader.nodeWord();
    // Linked after left took focus, so the move to right is the one event seen. top contains both
    // items and therefore gets FocusChange, which the type getter returns as 2.
    HandleOps::dispatch(HandleOps::AddDependent, top, member("focusChangedEvent"), &word);
    right->takeFocus();
    const auto address = [](Item* item) { return uint64_t(reinterpret_cast<uintptr_t>(item)); };
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::array<uint64_t, 3>{2, address(left), address(right)}));
    // The type index sits above the low four bits, with 8 in those bits: an index of 5 would give
    // 88.
    const uint64_t itemType = uint64_t(Item::staticMetaObject()->typeIndex()) * 16 + 8;
    EXPECT_EQ(property("from").typeWord, itemType);
    EXPECT_EQ(property("to").typeWord, itemType);
    // The read function refers to seen, which is declared after reader and so destroyed before it.
    // Unlinking here keeps a later notification from reaching it.
    reader.node.unlink();
}

// Window focus marks the chain active; focus info and scope extensions hear
// of it; every cell is notified once per batch.
TEST_F(ItemFocusTest, WindowFocusAndExtensionsFollowTheChain)
{
    FocusItem* top = make();
    FocusItem* scope = make(top);
    FocusItem* leaf = make(scope);
    auto* scopeExtension = static_cast<FocusScope*>(createComponentInstance<FocusScope>(nullptr, 0, 0));
    // Roots the extension so that a collection during the test cannot free it while the local
    // pointer is in use.
    GC::Root<Object> keepScope(scopeExtension);
    ASSERT_TRUE(scopeExtension->attach(scope));
    // Attaching the extension is enough to make the item a scope; setFocusScope() is not called.
    EXPECT_TRUE(scope->isFocusScope());
    auto* info = static_cast<ItemFocusInfo*>(createComponentInstance<ItemFocusInfo>(nullptr, 0, 0));
    GC::Root<Object> keepInfo(info);
    ASSERT_TRUE(info->attach(leaf));
    TestCanvasRoot root(top);

    Counter focusedCount;
    // Linked before the request, so the count covers the whole batch, which must notify this cell
    // once.
    watch(leaf, "focused", focusedCount);
    leaf->takeFocus();
    EXPECT_EQ(focusedCount.count, 1);
    EXPECT_EQ(scopeExtension->focusedChild(), leaf);
    EXPECT_TRUE(leaf->focused());
    EXPECT_TRUE(scope->focused());
    EXPECT_FALSE(leaf->activeFocus()); // the window is not focused
    EXPECT_FALSE(info->focusedWindow());
    // The leaf follows the links, not the window, so it is found even while nothing is active.
    EXPECT_EQ(top->focusLeaf(), leaf);

    EXPECT_EQ(top->activateWindowFocus(), leaf);
    EXPECT_TRUE(leaf->activeFocus());
    EXPECT_TRUE(scope->activeFocus());
    EXPECT_TRUE(info->focusedWindow());
    EXPECT_TRUE(info->focusedInWindow());
    // Losing the window clears the active marks but leaves the links, so a later activation can
    // find the same leaf.
    top->deactivateWindowFocus();
    EXPECT_FALSE(leaf->activeFocus());
    EXPECT_FALSE(info->focusedWindow());
    EXPECT_TRUE(leaf->focused()); // the chain is kept
    EXPECT_EQ(top->focusLeaf(), leaf);
}

// The focus walks do not recurse: a chain of 100,000 items.
TEST_F(ItemFocusTest, DeepChainsTakeAndClearFocus)
{
    // Built from the leaf up, so that each reparent's cycle check is short.
    Item* leaf = make();
    Item* at = leaf;
    for (int i = 0; i < 100000; ++i) {
        FocusItem* above = make();
        at->setContainer(above);
        // Odd steps add a delegate, so half of the containers delegate and the walks meet both
        // kinds on one chain.
        if (i % 2)
            above->setFocusDelegate(at);
        at = above;
    }
    Item* top = at;
    // The loop left at on the topmost item; from here it means the leaf again.
    at = leaf;
    TestCanvasRoot root(top);
    top->activateWindowFocus();
    static_cast<Item*>(at)->takeFocus();
    EXPECT_TRUE(static_cast<Item*>(at)->activeFocus());
    EXPECT_EQ(top->focusLeaf(), at);
    // Starts one level below top, 99,999 levels above the leaf, so clearing has to cover nearly
    // the full depth. A recursive walk could exhaust the stack here.
    top->childAt(0)->clearFocus(Item::IncludeChildren);
    EXPECT_FALSE(static_cast<Item*>(at)->focus());
    EXPECT_EQ(top->focusLeaf(), nullptr);
}

} // namespace

/*
 * Follows a key event through a canvas root: from the root's item along focus delegates to a
 * target, then up through the containers until something takes it. Each item's filters are asked
 * before the item itself. A key nobody takes goes to the unhandled-key notifiers and after them to
 * navigation, if that is on. Items, filters and notifiers write to one shared log, so the tests
 * read the order of the calls from it, and the result of the fixture's key tells whether the event
 * was taken.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/key_event_filter.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"
#include "vm/interpreter/global_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class KeyItem : public Item {
public:
    bool keyEvent(KeyEvent* event) override
    {
        // Logged before answering, so the log shows who was asked, whether or not the key was
        // taken.
        log->push_back(name + " " + KeyEvent::keyName(event->key));
        return takes;
    }
    std::string name;
    Lines* log = nullptr;
    bool takes = false;
};

class NamedFilter : public KeyEventFilter {
public:
    NamedFilter(std::string n, Lines* l) : name(std::move(n)), log(l) { }
    bool filterKeyEvent(Item*, KeyEvent* event) override
    {
        log->push_back(name + " " + KeyEvent::keyName(event->key));
        // Runs in the middle of the dispatch, which lets a test change the filter list while the
        // canvas is walking it.
        if (onKey)
            onKey();
        return takes;
    }
    std::string name;
    Lines* log;
    bool takes = false;
    std::function<void()> onKey;
};

// The test only constructs a notifier; there is no separate call to register it. The owner context
// ties it to one program's keys.
class Unhandled : public Ruda::VM::UnhandledKeyEventNotifier {
public:
    Unhandled(std::string n, Context* owner, Lines* l) : name(std::move(n)), m_owner(owner), log(l) { }
    bool notify(const Ruda::VM::KeysEvent& event) override
    {
        // The record can be null, in which case the key is logged as "?".
        const Ruda::VM::KeysEventRecord* record = Ruda::VM::keysEventRecord(event);
        log->push_back(name + " unhandled " + (record ? KeyEvent::keyName(record->key) : "?"));
        return takes;
    }
    Context* ownerContext() const override { return m_owner; }
    std::string name;
    Context* m_owner;
    Lines* log;
    bool takes = false;
};

class CanvasKeys : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    Lines log;
    Canvas::Root root{true};
    KeyItem* content = nullptr;
    void SetUp() override
    {
        content = make("content", nullptr);
        root.setItem(content);
    }
    void TearDown() override
    {
        // The root is a member and outlives the release of the items, so it lets go of its item
        // first.
        root.setItem(nullptr);
        items.release();
    }
    KeyItem* make(const char* name, Item* container)
    {
        auto* item = items.make<KeyItem>();
        item->name = name;
        item->log = &log;
        if (container)
            item->setContainer(container);
        return item;
    }
    bool key(int code, int type = KeyEvent::Press)
    {
        KeyEvent e;
        e.key = code;
        e.type = type;
        return canvas.input().keyEvent(&root, &e);
    }
};

} // namespace

TEST_F(CanvasKeys, FiltersComeBeforeTheirItemAndTheWalkClimbs)
{
    KeyItem* row = make("row", content);
    KeyItem* field = make("field", row);
    // The delegate leads straight to field, but the way back up follows containers, so row is
    // asked too, between field and content.
    content->setFocusDelegate(field);
    NamedFilter fieldFilter("field-filter", &log), rowFilter("row-filter", &log);
    canvas.input().addKeyEventFilter(field, &fieldFilter);
    canvas.input().addKeyEventFilter(row, &rowFilter);
    canvas.input().addKeyEventFilter(row, &rowFilter); // twice: asked twice
    EXPECT_FALSE(key(KeyEvent::Key_A));
    EXPECT_EQ(log,
        (Lines{"field-filter Key_A", "field Key_A", "row-filter Key_A", "row-filter Key_A", "row Key_A",
            "content Key_A"}));
    log.clear();
    // One removal undoes one registration: row-filter was added twice and is still asked once
    // below.
    canvas.input().removeKeyEventFilter(row, &rowFilter);
    // Once row takes the key the walk ends, so content is missing from the expected lines.
    row->takes = true;
    EXPECT_TRUE(key(KeyEvent::Key_A + 1));
    EXPECT_EQ(log, (Lines{"field-filter Key_B", "field Key_B", "row-filter Key_B", "row Key_B"}));
    EXPECT_FALSE(canvas.input().isDispatchingKey());

    // A filter that removes another from the walk: the removed one is not asked.
    log.clear();
    row->takes = false;
    NamedFilter second("second", &log);
    canvas.input().addKeyEventFilter(field, &second);
    // Filters run in the order they were added, so second is still waiting its turn when
    // field-filter removes it. The next line in the log is then field itself.
    fieldFilter.onKey = [&] { canvas.input().removeKeyEventFilter(field, &second); };
    key(KeyEvent::Key_A + 2);
    EXPECT_EQ(log.front(), "field-filter Key_C");
    EXPECT_EQ(log.at(1), "field Key_C");
    // The filters are locals, so the ones still registered are removed before they go out of
    // scope.
    canvas.input().removeKeyEventFilter(field, &fieldFilter);
    canvas.input().removeKeyEventFilter(row, &rowFilter);
}

TEST_F(CanvasKeys, DelegateCyclesStopAtTheirFirstRepeat)
{
    KeyItem* a = make("a", content);
    KeyItem* b = make("b", content);
    content->setFocusDelegate(a);
    a->setFocusDelegate(b);
    b->setFocusDelegate(a);
    // The walk goes content, a, b, and b's delegate is a again. It stops at the last item before
    // the repeat, which is b.
    EXPECT_EQ(CanvasInput::keyTarget(&root), b);
    b->setFocusDelegate(b); // to itself: the walk ends there
    EXPECT_EQ(CanvasInput::keyTarget(&root), b);
    key(KeyEvent::Key_Return);
    // The key climbs containers, not delegates: b sits directly in content, so a is not asked.
    EXPECT_EQ(log, (Lines{"b Key_Return", "content Key_Return"}));
}

TEST_F(CanvasKeys, UntakenKeysReachTheProgramsHandlersThenNavigation)
{
    Unhandled mine("mine", content->context(), &log), other("other", items.make()->context(), &log);
    EXPECT_FALSE(key(KeyEvent::Key_Up));
    // Only the notifier owned by content's context is asked; other belongs to the context of a
    // different item and stays silent.
    EXPECT_EQ(log, (Lines{"content Key_Up", "mine unhandled Key_Up"}));
    log.clear();
    mine.takes = true;
    EXPECT_TRUE(key(KeyEvent::Key_Down));
    mine.takes = false;
    // Navigation is off by default; on, only a press may navigate.
    EXPECT_FALSE(key(KeyEvent::Key_Left));
    root.setKeyNavigation(true);
    EXPECT_TRUE(root.keyNavigation());
    EXPECT_FALSE(key(KeyEvent::Key_Left, KeyEvent::Release));
    // This is a press with navigation on, yet still untaken: Escape does not navigate.
    EXPECT_FALSE(key(KeyEvent::Key_Escape));
}

TEST_F(CanvasKeys, RootForItemFindsTheRootOfTheTopContainer)
{
    KeyItem* child = make("child", content);
    EXPECT_EQ(CanvasRoot::showing(child), &root);
    EXPECT_EQ(CanvasRoot::showing(make("loose", nullptr)), nullptr);
    EXPECT_EQ(CanvasRoot::showing(nullptr), nullptr);
}

TEST(KeyEventNames, CoverTheTable)
{
    // The chosen codes pin the ends of runs: ten digits from 19 end at 28, 26 letters then end at
    // 54, and twelve function keys at 66. The codes just outside the table, 67 and -1, give the
    // unknown name instead of reading past it.
    EXPECT_STREQ(KeyEvent::keyName(0), "Key_Up");
    EXPECT_STREQ(KeyEvent::keyName(14), "Key_Escape");
    EXPECT_STREQ(KeyEvent::keyName(19), "Key_0");
    EXPECT_STREQ(KeyEvent::keyName(54), "Key_Z");
    EXPECT_STREQ(KeyEvent::keyName(66), "Key_F12");
    EXPECT_STREQ(KeyEvent::keyName(67), "Key_Unknown");
    EXPECT_STREQ(KeyEvent::keyName(-1), "Key_Unknown");
}

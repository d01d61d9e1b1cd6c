/*
 * Checks which hover areas under a canvas root hear about the pointer, in what order, and which
 * cursor results. A HoverItem hands out a LogRecognizer that writes its enter, move and exit calls
 * into the fixture's shared log; a test drives the root with move, press and release and compares
 * the log with the expected lines. The log grows until a test clears it, so a comparison covers
 * the steps since the last clear. The cursor is read from the result of a move or from the root's
 * input state.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class LogRecognizer : public MouseRecognizer {
public:
    LogRecognizer(std::string n, Lines* l, int32_t c, bool b, bool t)
        : name(std::move(n)), log(l), kind(c), blocking(b), tracks(t)
    {
    }
    int32_t cursor() override { return kind; }
    bool isBlocking() override { return blocking; }
    bool tracksWhilePressed() override { return tracks; }
    void entered() override { log->push_back(name + " entered " + where()); }
    void moved() override { log->push_back(name + " moved " + where()); }
    void exited() override { log->push_back(name + " exited"); }
    std::string where() const
    {
        // Default stream formatting writes a whole coordinate without decimals, so the expected
        // lines can say "10,20"; std::to_string on a float would give "10.000000".
        std::ostringstream s;
        s << state().x << "," << state().y << " " << state().globalX << "," << state().globalY;
        return s.str();
    }
    std::string name;
    Lines* log;
    int32_t kind;
    bool blocking, tracks;
};

// An item with its own hover tracking.
class HoverItem : public Item {
public:
    HoverItem() { flags |= HasMouseRecognizer; }
    MouseRecognizerRef mouseRecognizer() override
    {
        // The recognizer copies the item's settings at this moment. Changing cursor, blocking or
        // tracks on the item later does not reach a recognizer that already exists, so tests set
        // them before the pointer enters the area.
        return MouseRecognizerRef::adopt(new LogRecognizer(name, log, cursor, blocking, tracks));
    }
    std::string name;
    Lines* log = nullptr;
    int32_t cursor = 0;
    bool blocking = false;
    bool tracks = false;
};

class Hover : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    Lines log;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;
    void SetUp() override
    {
        content = items.make();
        content->setWidth(200);
        content->setHeight(200);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        // Root and content are both 200 by 200, so a root position and a content position are the
        // same number. The helpers below rely on this size when they divide by 200.
        root->setSize(200, 200);
    }
    void TearDown() override
    {
        // A test may end with a press still held or areas still entered. Both are ended here while
        // the root, the items and the log they write to still exist; the root goes next, and the
        // items last.
        canvas.input().cancelTouches(root.get());
        canvas.input().leaveHover(root.get(), true);
        root.reset();
        items.release();
    }
    // x and y are relative to the container. Areas added later to the same container lie above
    // earlier ones, which the tests use to build their stacking order.
    HoverItem* area(const char* name, Item* container, float x, float y, float w, float h, int32_t cursor = 0)
    {
        auto* item = items.make<HoverItem>();
        item->name = name;
        item->log = &log;
        item->cursor = cursor;
        item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    int32_t move(float x, float y)
    {
        // The canvas takes positions as fractions of the root: x = 20 is sent as 0.1. The result
        // is the cursor in effect after the move.
        return canvas.input().mouseEvent(root.get(), CanvasInput::MouseMove, x / 200, y / 200);
    }
    // Presses go in as touch events marked with the mouse as their source, not through mouseEvent,
    // and use the same fractions as move.
    void press(float x, float y)
    {
        canvas.input().touchEvent(root.get(), CanvasInput::TouchBegan, CanvasInput::TouchData{{x / 200, y / 200}, 1, 0},
            CanvasInput::MouseSource);
    }
    void release(float x, float y)
    {
        canvas.input().touchEvent(root.get(), CanvasInput::TouchEnded, CanvasInput::TouchData{{x / 200, y / 200}, 1, 0},
            CanvasInput::MouseSource);
    }
};

} // namespace

TEST_F(Hover, ABlockingUpperAreaHidesTheLowerOne)
{
    HoverItem* lower = area("lower", content, 0, 0, 100, 100, 2);
    HoverItem* upper = area("upper", content, 50, 0, 100, 100, 0);
    (void)lower;
    EXPECT_EQ(move(20, 20), 2);
    EXPECT_EQ(log, (Lines{"lower entered 20,20 20,20"}));
    log.clear();
    // The pointer has not been over this area yet, so it has no recognizer and the new settings
    // count. At x = 60 the local position is 60 - 50 = 10, while the global one stays 60.
    upper->blocking = true;
    upper->cursor = 3;
    // Both under the pointer: only the blocking upper one; the lower one goes.
    EXPECT_EQ(move(60, 20), 3);
    EXPECT_EQ(log, (Lines{"lower exited", "upper entered 10,20 60,20"}));
}

TEST_F(Hover, TheTopMostNonZeroCursorWinsAndMovesNeedAChange)
{
    area("back", content, 0, 0, 100, 100, 4);
    Item* middle = area("middle", content, 0, 0, 100, 100, 5);
    area("front", middle, 0, 0, 100, 100, 0); // no cursor of its own
    EXPECT_EQ(move(10, 10), 5);
    EXPECT_EQ(log, (Lines{"front entered 10,10 10,10", "middle entered 10,10 10,10", "back entered 10,10 10,10"}));
    log.clear();
    // The same position again yields the cursor but no moved lines: recognizers hear of a move
    // only when the position differs.
    EXPECT_EQ(move(10, 10), 5);
    EXPECT_EQ(log, Lines{});
    move(11, 10);
    EXPECT_EQ(log, (Lines{"front moved 11,10 11,10", "middle moved 11,10 11,10", "back moved 11,10 11,10"}));
    log.clear();
    EXPECT_EQ(canvas.input().mouseEvent(root.get(), CanvasInput::MouseLeave, 0, 0), 0);
    EXPECT_EQ(log, (Lines{"front exited", "middle exited", "back exited"}));
    EXPECT_FALSE(root->mouseInside());
}

TEST_F(Hover, APressFreezesAreasThatDoNotTrack)
{
    area("a", content, 0, 0, 50, 50, 2);
    HoverItem* tracker = area("t", content, 100, 0, 50, 50, 3);
    tracker->tracks = true;
    move(10, 10);
    press(10, 10);
    log.clear();
    // Dragging out of A while pressed: no exit, the cursor stays; the
    // tracking area is entered all the same.
    EXPECT_EQ(move(110, 10), 2);
    EXPECT_EQ(log, (Lines{"t entered 10,10 110,10"}));
    log.clear();
    // The exit held back by the press is delivered on release, and the cursor passes from a's 2 to
    // t's 3. There is no second entry for t, which was already entered during the drag.
    release(110, 10);
    EXPECT_EQ(log, (Lines{"a exited"}));
    EXPECT_EQ(root->input().cursor, 3);
    log.clear();

    // A tracking area is entered, moved and left as usual while pressed.
    move(120, 10);
    press(120, 10);
    log.clear();
    move(130, 10);
    // Area a lies under this position but gets no entry, because it does not track while the
    // button is down.
    move(10, 10);
    EXPECT_EQ(log, (Lines{"t moved 30,10 130,10", "t exited"}));
    release(10, 10);
}

TEST_F(Hover, ALeaveWhilePressedKeepsEntriesAndAForcedOneEmptiesThem)
{
    area("a", content, 0, 0, 50, 50, 2);
    move(10, 10);
    press(10, 10);
    log.clear();
    EXPECT_EQ(canvas.input().mouseEvent(root.get(), CanvasInput::MouseLeave, 0, 0), 2);
    EXPECT_EQ(log, Lines{});
    EXPECT_EQ(root->input().hoverAreas.entries.size(), 1u);
    // The second argument forces the leave despite the press, so the kept entry gets its exit and
    // the cursor falls back to 0.
    EXPECT_EQ(canvas.input().leaveHover(root.get(), true), 0);
    EXPECT_EQ(log, (Lines{"a exited"}));
    EXPECT_TRUE(root->input().hoverAreas.entries.empty());
    EXPECT_EQ(root->input().cursor, 0);
}

TEST_F(Hover, NoChildHitTestHidesTheItemsOwnArea)
{
    HoverItem* hidden = area("hidden", content, 0, 0, 50, 50, 2);
    hidden->flags |= Item::NoChildHitTest;
    area("inside", hidden, 0, 0, 50, 50, 3);
    // Neither the flagged item nor the area inside it is entered, and neither cursor, 2 or 3, is
    // reported.
    EXPECT_EQ(move(10, 10), 0);
    EXPECT_EQ(log, Lines{});
}

TEST_F(Hover, TheFrameLoopReevaluatesHoverWhenAnItemMovesUnderAStillPointer)
{
    HoverItem* moving = area("moving", content, 100, 100, 50, 50);
    move(20, 20);
    EXPECT_EQ(log, Lines{});
    // The item comes under the pointer; the pointer does not move. The next
    // tick (the root needs painting) finds it.
    moving->setX(0);
    moving->setY(0);
    root->update();
    canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(log, (Lines{"moving entered 20,20 20,20"}));
    log.clear();
    // A tick of a root with nothing to paint leaves hover alone.
    moving->setX(100);
    canvas.frameLoop().advance(true, 0.016);
    canvas.frameLoop().advance(true, 0.032);
    // The area now spans 100 to 150 and the pointer is at 20. The check accepts no line or a
    // single one over both ticks, so it does not fix whether the exit is noticed, only that
    // nothing repeats.
    EXPECT_LE(log.size(), 1u);
}

/*
 * Checks drag and drop through the canvas input: which target a drag picks, what the targets hear,
 * and how a drag ends or passes to another root. The test extensions write their calls into the
 * fixture's shared log, so a test can compare both who was asked and in what order. A drag is
 * started, then moved by dragMove, by touches or by the frame loop, and ended by a drop, a cancel,
 * Escape or a new content item. Drags that enter from outside need no start in the receiving root.
 * Only the session test paints, because its drag waits for a picture.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/input/drag_session.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_gl.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

std::string at(_Vector2<float> p)
{
    std::ostringstream s;
    s << p.x << "," << p.y;
    return s.str();
}

// A drop target whose answer a test can change between moves. The log pointer must be set before a
// drag reaches it, which dropOn() does.
class TestDrop : public DropExtension {
public:
    int64_t requestDrop(Object*, _Vector2<float> p) override
    {
        // Logged before the answer is chosen, so a target that refuses still shows up in the log.
        // The point is in the coordinates of the target's own item.
        log->push_back(name + " request " + at(p));
        if (!accept)
            return None;
        return Copy | (hide ? HideDragIcon : int64_t(0));
    }
    void drop(Object* object) override
    {
        log->push_back(name + " dropped");
        dropped = object;
    }
    void expand(Object*) override { log->push_back(name + " expand"); }
    std::string name;
    Lines* log = nullptr;
    bool accept = true;
    bool hide = false;
    Object* dropped = nullptr;
};

// One logger for both the hover and the over extension, which share the same calls. It accepts any
// object at any point, so what it hears depends only on where the drag is.
template <class Base>
class TestUpdates : public Base {
public:
    bool accepts(Object*, _Vector2<float>) override { return true; }
    void dragUpdate(Object* object, _Vector2<float> p) override
    {
        // A null object means the drag has left or ended; the point is then ignored.
        log->push_back(name + (object ? " over " + at(p) : " left"));
    }
    std::string name;
    Lines* log = nullptr;
};

class Drags : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    Lines log;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;
    Object* payload = nullptr;
    DragExtension* drag = nullptr;

    void SetUp() override
    {
        content = make(nullptr, 0, 0, 200, 200);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        // At 200 by 200 the touch positions, given as fractions of the root, are easy to convert:
        // 0.75 is 150.
        root->setSize(200, 200);
        payload = items.make();
        drag = items.make<DragExtension>();
        drag->attach(make(content, 0, 0, 10, 10));
    }
    void TearDown() override
    {
        // The drag and the touches end while the root and the extensions they refer to still
        // exist. The root goes next, before the items it shows are released.
        canvas.input().cancelDrag(root.get());
        canvas.input().cancelTouches(root.get());
        root.reset();
        items.release();
    }
    Item* make(Item* container, float x, float y, float w, float h)
    {
        Item* item = items.make();
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    TestDrop* dropOn(Item* item, const char* name, bool accept = true)
    {
        auto* d = items.make<TestDrop>();
        d->name = name;
        d->log = &log;
        d->accept = accept;
        d->attach(item);
        return d;
    }
    template <class Base>
    TestUpdates<Base>* updatesOn(Item* item, const char* name)
    {
        auto* d = items.make<TestUpdates<Base>>();
        d->name = name;
        d->log = &log;
        d->attach(item);
        return d;
    }
    // Starts a drag with no dragged items. It has no position yet, so no target is asked before
    // the first move.
    void start() { canvas.input().dragStart(root.get(), drag, payload, {}); }
};

} // namespace

TEST_F(Drags, TheInnerAcceptingTargetWinsAndARefusingOneIsPassed)
{
    Item* outer = make(content, 0, 0, 100, 100);
    Item* inner = make(outer, 10, 10, 50, 50);
    Item* refusing = make(outer, 20, 20, 20, 20);
    TestDrop* a = dropOn(outer, "outer");
    TestDrop* b = dropOn(inner, "inner");
    dropOn(refusing, "refusing", false);
    start();
    EXPECT_TRUE(drag->active());
    // Targets are asked from the topmost down until one accepts. The refusing item starts at (20,
    // 20), so it sees (5, 5); the inner one starts at (10, 10) and sees (15, 15). The outer one is
    // never asked.
    EXPECT_EQ(canvas.input().dragMove(root.get(), {25, 25}), DropExtension::Copy);
    EXPECT_EQ(log, (Lines{"refusing request 5,5", "inner request 15,15"}));
    EXPECT_TRUE(b->targeted());
    EXPECT_FALSE(a->targeted());
    EXPECT_TRUE(drag->targeted());
    EXPECT_EQ(b->targetX(), 15);
    EXPECT_EQ(root->input().hideDragIcon, 0);
    // The pointer does not move in the next call, yet the target is asked again, so the changed
    // answer takes effect.
    b->hide = true;
    canvas.input().dragMove(root.get(), {25, 25});
    EXPECT_EQ(root->input().hideDragIcon, 1);
    // Moving to the outer target clears the inner one's mark.
    log.clear();
    // Inner ends at 60, so (80, 80) lies only in outer. The later (150, 150) lies in neither and
    // leaves the drag without a target.
    canvas.input().dragMove(root.get(), {80, 80});
    EXPECT_FALSE(b->targeted());
    EXPECT_TRUE(a->targeted());
    canvas.input().dragMove(root.get(), {150, 150});
    EXPECT_FALSE(a->targeted());
    EXPECT_FALSE(drag->targeted());
    // Nothing took it: the drop is not reported as done.
    EXPECT_FALSE(canvas.input().drop(root.get()));
    EXPECT_FALSE(drag->active());
    EXPECT_FALSE(canvas.input().dragRunning(root.get()));
}

TEST_F(Drags, HoverAndOverTargetsHearWhenTheDragLeavesAndEnds)
{
    Item* panel = make(content, 0, 0, 100, 100);
    Item* inside = make(panel, 0, 0, 50, 50);
    updatesOn<DropHoverExtension>(panel, "hover");
    updatesOn<DropOverExtension>(panel, "over-panel");
    updatesOn<DropOverExtension>(inside, "over-inside");
    start();
    canvas.input().dragMove(root.get(), {10, 10});
    // The hover target hears first, then the over targets from the inner to the outer. Unlike drop
    // targets, the inner one does not keep the drag from the outer one.
    EXPECT_EQ(log, (Lines{"hover over 10,10", "over-inside over 10,10", "over-panel over 10,10"}));
    log.clear();
    canvas.input().dragMove(root.get(), {70, 70});
    EXPECT_EQ(log, (Lines{"hover over 70,70", "over-inside left", "over-panel over 70,70"}));
    log.clear();
    canvas.input().cancelDrag(root.get());
    // Only those the drag was still over are told. The inner target heard of its leaving during
    // the last move and is not told twice.
    EXPECT_EQ(log, (Lines{"hover left", "over-panel left"}));
}

TEST_F(Drags, TouchesDriveTheDragAndEscapeEndsItWithoutADrop)
{
    Item* target = make(content, 100, 100, 100, 100);
    dropOn(target, "target");
    // The touch goes down at 0.025 * 200 = 5, inside the 10 by 10 item that carries the drag. It
    // is already down when the drag starts, and from then on it moves the drag.
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchBegan, CanvasInput::TouchData{{0.025f, 0.025f}, 1, 0}, CanvasInput::FingerSource);
    canvas.input().dragStart(root.get(), drag, payload, {{content, {0, 0}}});
    // While the drag runs, mouse moves are not handled and do not even mark the mouse as inside
    // the root.
    EXPECT_EQ(canvas.input().mouseEvent(root.get(), CanvasInput::MouseMove, 0.5f, 0.5f), 0);
    EXPECT_FALSE(root->mouseInside());
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchMoved, CanvasInput::TouchData{{0.75f, 0.75f}, 1, 0}, CanvasInput::FingerSource);
    // The release asks for no new answer: the target found by the move gets the drop, so the log
    // holds one request.
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchEnded, CanvasInput::TouchData{{0.75f, 0.75f}, 1, 0}, CanvasInput::FingerSource);
    // The move finds the target; the release of the last touch drops.
    EXPECT_EQ(log, (Lines{"target request 50,50", "target dropped"}));
    EXPECT_FALSE(canvas.input().dragRunning(root.get()));

    log.clear();
    canvas.input().dragStart(root.get(), drag, payload, {});
    canvas.input().dragMove(root.get(), {150, 150});
    KeyEvent escape;
    escape.key = KeyEvent::Key_Escape;
    // The key counts as handled, and the log ends with the request because no drop follows.
    EXPECT_TRUE(canvas.input().keyEvent(root.get(), &escape));
    EXPECT_FALSE(canvas.input().dragRunning(root.get()));
    EXPECT_EQ(log, (Lines{"target request 50,50"}));
}

TEST_F(Drags, FilesFromOutsideArriveInOrder)
{
    struct FilesDrop : DropExtension {
        int64_t requestDrop(Object* object, _Vector2<float>) override
        {
            // Adds the names each time it is asked, so the two names expected below also show that
            // entering asks the target exactly once.
            if (auto* files = dynamic_cast<DragAndDrop::File*>(object))
                for (const KString& name : files->names())
                    seen->push_back(name.toStdString());
            return Generic;
        }
        // Kept by the test: the extension's context frees it without its destructor.
        std::vector<std::string>* seen = nullptr;
    };
    std::vector<std::string> seen;
    auto* d = items.make<FilesDrop>();
    d->seen = &seen;
    d->attach(content);
    // The names are passed out of alphabetical order to show that they are not sorted. Entering
    // starts the drag itself and returns the target's answer.
    EXPECT_EQ(canvas.input().dragEnterFiles(root.get(), {5, 5}, {KString("b.png"), KString("a.txt")}),
        DropExtension::Generic);
    EXPECT_EQ(seen, (std::vector<std::string>{"b.png", "a.txt"}));
    EXPECT_TRUE(canvas.input().dragRunning(root.get()));
}

TEST_F(Drags, TheTargetExpandsOnceASecondAfterItWasSet)
{
    // The frame loop moves the drag every frame; the wait is on the canvas
    // clock, stepped here 16 ms a tick.
    Item* a = make(content, 0, 0, 50, 50);
    Item* b = make(content, 100, 0, 50, 50);
    dropOn(a, "a");
    dropOn(b, "b");
    double t = 0;
    // Sets the canvas clock to 0 before the drag, so the waits are measured from a known time.
    canvas.frameLoop().advance(true, t);
    start();
    canvas.input().dragMove(root.get(), {10, 10});
    // 30 ticks of 16 ms are 480 ms, too short for a to expand. If that time were carried over to
    // b, b would expand after another 520 ms, at index 32 instead of 62.
    for (int i = 0; i < 30; ++i)
        canvas.frameLoop().advance(true, t += 0.016);
    canvas.input().dragMove(root.get(), {110, 10}); // b is the target: a's wait is void
    canvas.input().dragMove(root.get(), {111, 10}); // the same target: the wait goes on
    int ticks = 0, expandedAt = -1;
    // 130 ticks are 2080 ms, long enough for a second expand to show if the wait started over
    // after the first. The log is cleared on each tick, so its front and back belong to that tick
    // alone.
    for (; ticks < 130; ++ticks) {
        log.clear();
        canvas.frameLoop().advance(true, t += 0.016);
        // Asked every frame while the pointer rests.
        ASSERT_EQ(log.front(), "b request 11,10") << ticks;
        if (log.back() == "b expand") {
            EXPECT_EQ(expandedAt, -1) << "expanded twice";
            expandedAt = ticks;
        }
    }
    // 1000 ms after b became current: the 63rd tick (1008 ms).
    EXPECT_EQ(expandedAt, 62);
}

TEST_F(Drags, ASessionCarriesADragToAnotherRootByIdentifier)
{
    // The session starts with the picture a painted frame captured.
    if (!pixelTestContext())
        GTEST_SKIP() << "no GL";
    ASSERT_TRUE(canvas.gl().setupGL(pixelTestContext()));
    auto paintFrame = [&] {
        GLPixelTarget target(200, 200);
        RecordedFrame frame = canvas.recorder().recordFrame(root.get(), KRecti{0, 0, 200, 200}, true, nullptr);
        canvas.gl().executeFrame(nullptr, frame);
    };
    InMemoryDragSession session;
    root->setDragSession(&session);
    Item* dragged = make(content, 0, 0, 10, 10);
    auto* source = items.make<DragExtension>();
    source->setCrossWindow(true);
    source->attach(dragged);

    // Two items, or crossWindow off, keep the drag in the root.
    canvas.input().dragStart(root.get(), source, payload, {{dragged, {0, 0}}, {content, {0, 0}}});
    EXPECT_TRUE(canvas.input().dragRunning(root.get()));
    canvas.input().cancelDrag(root.get());
    source->setCrossWindow(false);
    canvas.input().dragStart(root.get(), source, payload, {{dragged, {0, 0}}});
    EXPECT_TRUE(canvas.input().dragRunning(root.get()));
    canvas.input().cancelDrag(root.get());
    // Both drags above ran inside the root, so neither left anything waiting for a picture.
    EXPECT_EQ(canvas.input().pendingNativeDragCount(), 0u);

    // An item that gives no picture starts no session.
    Item* empty = make(content, 0, 0, 0, 10);
    source->attach(empty);
    source->setCrossWindow(true);
    canvas.input().dragStart(root.get(), source, payload, {{empty, {0, 0}}});
    EXPECT_EQ(canvas.input().pendingNativeDragCount(), 1u);
    paintFrame();
    EXPECT_EQ(canvas.input().pendingNativeDragCount(), 0u);
    EXPECT_TRUE(session.identifier().isEmpty());
    source->attach(dragged);

    canvas.input().dragStart(root.get(), source, payload, {{dragged, {0, 0}}});
    // The drag does not run in its own root. It waits for the frame that captures the item, and
    // the session has no identifier until then.
    EXPECT_FALSE(canvas.input().dragRunning(root.get()));
    ASSERT_EQ(canvas.input().pendingNativeDragCount(), 1u);
    EXPECT_TRUE(session.identifier().isEmpty());
    paintFrame();
    const std::string id = session.identifier().toStdString();
    // The identifier is the process id, a colon and a running number. The number is 2 because the
    // drag given up above used 1.
    EXPECT_EQ(id, std::to_string(long(getpid())) + ":2");
    EXPECT_EQ(session.imageWidth(), 10);
    EXPECT_EQ(session.imageHeight(), 10);

    Canvas::Root other(true);
    Item* otherContent = make(nullptr, 0, 0, 100, 100);
    other.setSizeMode(Canvas::Root::SizeIndependent);
    other.setItem(otherContent);
    TestDrop* otherDrop = dropOn(otherContent, "other");
    const std::string pid = std::to_string(long(getpid()));
    // Only the exact text of the waiting drag is accepted. The list tries the number of the
    // abandoned drag, a leading zero, extra characters before and after, a missing number, a
    // missing process id and an empty text.
    const std::vector<std::string> bad = {
        pid + ":1", pid + ":02", "x" + pid + ":2", pid + ":2 ", pid + ":", ":2", std::string()};
    for (const std::string& text : bad)
        EXPECT_EQ(canvas.input().dragEnterNative(&other, {5, 5}, KString::fromUtf8(text)), 0) << text;
    // The point (5, 5) lies over the target, so an empty log shows that a bad identifier is turned
    // away before any target is asked.
    EXPECT_EQ(log, Lines{});
    EXPECT_EQ(canvas.input().dragEnterNative(&other, {5, 5}, session.identifier()), DropExtension::Copy);
    EXPECT_EQ(log, (Lines{"other request 5,5"}));
    EXPECT_TRUE(session.imageVisible());
    // A target there that hides the icon hides the session's picture; the
    // end of the drag in that root shows it again.
    otherDrop->hide = true;
    canvas.input().dragMove(&other, {6, 5});
    EXPECT_FALSE(session.imageVisible());
    EXPECT_TRUE(canvas.input().drop(&other));
    EXPECT_TRUE(session.imageVisible());
    EXPECT_EQ(log.back(), "other dropped");
    // The payload object itself arrives.
    EXPECT_EQ(otherDrop->dropped, payload);
    // The first drop ended the drag in this root, so there is nothing left to drop. The session's
    // own end is reported separately by the next call, after which no drag is pending.
    EXPECT_FALSE(canvas.input().drop(&other));
    canvas.input().nativeDragEnded(session.identifier());
    EXPECT_EQ(canvas.input().pendingNativeDragCount(), 0u);
    other.setItem(nullptr);
}

TEST_F(Drags, ANewContentItemEndsTheDragAndTheTouches)
{
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchBegan, CanvasInput::TouchData{{0.1f, 0.1f}, 1, 0}, CanvasInput::FingerSource);
    start();
    // The drag and the touch refer to items of the old content, so replacing it ends both. No
    // cancel is called here; setItem alone has to do it.
    root->setItem(make(nullptr, 0, 0, 50, 50));
    EXPECT_FALSE(canvas.input().dragRunning(root.get()));
    EXPECT_FALSE(drag->active());
    EXPECT_TRUE(root->input().touches.empty());
}

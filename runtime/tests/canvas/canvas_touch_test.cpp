/*
 * Tests how the canvas routes touch, mouse and wheel input through a tree of items: which item a
 * point reaches, in which order recognizers hear of it, and how they block or cancel one another.
 * Most tests attach recording recognizers with recognize, feed events as a text script with run,
 * and compare the lines taken from a shared log. A touch line gives the recognizer's name, the
 * event type, the number of touches, then each touch's id, phase and position in the item's own
 * coordinates. Taking the log empties it, so a comparison covers only what came since the last
 * take.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/input.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "support/input_recording.h"
#include "support/popup_test_item.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// An item that takes magnifications through its own hook.
class MagnifyItem : public Item {
public:
    MagnifyItem() { flags |= HasInputExtensions; }
    // Answering true takes the magnification, and the wheel event behind it then does not reach
    // the item's recognizers.
    bool magnify(_Vector2<float>, float scale) override
    {
        scales->push_back(scale);
        return true;
    }
    // Kept by the test: the item's context frees it without its destructor.
    std::vector<float>* scales = nullptr;
};

class TouchDelivery : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    EventRecorder log;
    std::vector<std::unique_ptr<RecordingGestureFilter>> filters;
    // Held by pointer so that a handler can destroy the root in the middle of a delivery, which
    // one test does.
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;

    void SetUp() override
    {
        // Modifiers are static state shared between tests, so they are cleared both before and
        // after each one.
        Input::setCurrentModifiers(0);
        content = make(nullptr, 0, 0, 200, 200);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(200, 200);
    }
    void TearDown() override
    {
        // The order matters: touches are cancelled while the root exists, filters are unregistered
        // while their owners still hold them, and the items go last. The root is null here if a
        // test destroyed it.
        if (root)
            canvas.input().cancelTouches(root.get());
        for (auto& [item, list] : std::vector<std::pair<Item*, RecordingGestureFilter*>>(registered))
            canvas.input().removeGestureFilter(item, list);
        root.reset();
        Input::setCurrentModifiers(0);
        items.release();
    }
    template <class T = Item>
    T* make(Item* container, float x, float y, float w, float h)
    {
        // x and y are relative to the container. With no container the item stays unparented, as
        // SetUp needs for the one it hands to the root.
        T* item = items.make<T>();
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    // Gives the item one new recording recognizer per name for every touch
    // sequence (and the same for wheel gestures).
    std::vector<RecordingRecognizer*> made;
    std::vector<std::pair<Item*, RecordingGestureFilter*>> registered;
    void recognize(Item* item, std::vector<std::string> names, uint8_t flags = 0)
    {
        // Names and flags are captured by value, because the factory runs at later presses and
        // wheel events, long after recognize has returned.
        auto factory = [this, names, flags](Item* owner) {
            std::vector<GestureRecognizerRef> out;
            for (const std::string& name : names) {
                out.push_back(RecordingRecognizer::make(owner, &log, name, flags));
                // A plain pointer that holds no reference of its own, so follow it only while a
                // gesture keeps the recognizer alive.
                made.push_back(static_cast<RecordingRecognizer*>(out.back().get()));
            }
            return out;
        };
        // The canvas is given the raw address. Owning each filter through a unique_ptr keeps that
        // address fixed while the vector grows.
        filters.push_back(std::make_unique<RecordingGestureFilter>(factory, factory));
        canvas.input().addGestureFilter(item, filters.back().get());
        registered.emplace_back(item, filters.back().get());
    }
    // Searches backwards, since each sequence makes new recognizers under the same names and the
    // newest is the one wanted. Gives null if the name was never made.
    RecordingRecognizer* last(const std::string& name)
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if ((*it)->name == name)
                return *it;
        }
        return nullptr;
    }
    // The script runner answers an empty string on success and a message otherwise. A failed
    // ASSERT here leaves only this helper; the test itself goes on.
    void run(const std::string& script) { ASSERT_EQ(runInputScript(canvas, root.get(), script), ""); }
    size_t touchCount() { return root->input().touches.size(); }
};

} // namespace

TEST_F(TouchDelivery, AMouseNeedsAnExactHitAndAFingerReachesNearItems)
{
    // The button spans 50 to 70, so x = 73 lies 3 units past its edge. The finger's local x is 73
    // - 50 = 23, outside the width of 20.
    Item* button = make(content, 50, 50, 20, 20);
    recognize(button, {"B"});
    run("press 1 at 73,60 mouse; release 1");
    EXPECT_EQ(log.take(), Lines{});
    run("press 2 at 73,60; release 2");
    EXPECT_EQ(log.take(), (Lines{"B press 1 [2:press 23,10]", "B release 1 [2:release 23,10]"}));
}

TEST_F(TouchDelivery, TheNearestCandidateWinsAndAnExactHitContainerFollowsIt)
{
    // A finger on a big container, 5 units beside a small button inside it.
    Item* container = make(content, 0, 0, 150, 150);
    Item* button = make(container, 50, 50, 10, 10);
    recognize(container, {"C"});
    recognize(button, {"B"});
    // The button ends at x = 60, 5 units short of the finger. It hears the press first even though
    // the container is hit exactly, and the container follows.
    run("press 1 at 65,55");
    EXPECT_EQ(log.take(), (Lines{"B press 1 [1:press 15,5]", "C press 1 [1:press 65,55]"}));
    run("release 1");
    log.take();

    // Two candidates at one distance: the one found first front to back.
    Item* back = make(content, 160, 0, 10, 10);
    Item* front = make(content, 190, 0, 10, 10);
    recognize(back, {"back"});
    recognize(front, {"front"});
    run("press 2 at 179.5,5");
    EXPECT_EQ(log.take(), (Lines{"front press 1 [2:press -10.5,5]"}));
}

TEST_F(TouchDelivery, AClippingItemIsReachedFromOutsideButNotItsChildren)
{
    Item* clip = make(content, 50, 50, 40, 40);
    clip->setClip(true);
    // The child fills the clip's whole area, so it is just as near to the point, 5 units past the
    // edge at 90. Only the clipping keeps it from being reached.
    Item* child = make(clip, 0, 0, 40, 40);
    recognize(clip, {"clip"});
    recognize(child, {"child"});
    run("press 1 at 95,70");
    EXPECT_EQ(log.take(), (Lines{"clip press 1 [1:press 45,20]"}));
}

TEST_F(TouchDelivery, GrabItemsPopupsAndBlockersLimitTheSearch)
{
    Item* a = make(content, 0, 0, 50, 50);
    Item* b = make(content, 100, 0, 50, 50);
    recognize(a, {"A"});
    recognize(b, {"B"});
    // While an item grabs, a press elsewhere finds nothing: touch 1 lies over A and leaves no
    // line.
    root->setGrabItem(b);
    run("press 1 at 10,10; release 1; press 2 at 110,10; release 2");
    EXPECT_EQ(log.take(), (Lines{"B press 1 [2:press 10,10]", "B release 1 [2:release 10,10]"}));
    // The grab has to end here, or the presses below could not reach A.
    root->setGrabItem(nullptr);

    // An active popup over the point hides what lies below, even without
    // recognizers of its own.
    PopupTestItem* popup = make<PopupTestItem>(content, 0, 0, 30, 30);
    // The popup spans 0 to 30, so touch 3 falls on it and is swallowed, while touch 4 at 40,40 is
    // past it and still inside A.
    popup->setEnabled(true);
    run("press 3 at 10,10; release 3; press 4 at 40,40; release 4");
    EXPECT_EQ(log.take(), (Lines{"A press 1 [4:press 40,40]", "A release 1 [4:release 40,40]"}));

    // A touch blocker without recognizers ends the search; its containers'
    // recognizers still join.
    Item* holder = make(content, 0, 100, 100, 100);
    Item* below = make(holder, 0, 0, 100, 100);
    // Same area as its sibling but created later, so it lies in front. The holder hears the press
    // at 150 - 100 = 50 in its own y.
    Item* blocker = make(holder, 0, 0, 100, 100);
    blocker->flags |= Item::TouchBlocker;
    recognize(holder, {"holder"});
    recognize(below, {"below"});
    run("press 5 at 50,150");
    EXPECT_EQ(log.take(), (Lines{"holder press 1 [5:press 50,50]"}));
}

TEST_F(TouchDelivery, TheThirtyThirdTouchIsDroppedAndUnknownIdsAreIgnored)
{
    recognize(content, {"R"});
    // The 33 touches have distinct ids and share one point, the middle of the root. Only 32 are
    // kept, so the last one gets no record.
    for (int i = 1; i <= 33; ++i)
        canvas.input().touchEvent(
            root.get(), CanvasInput::TouchBegan, CanvasInput::TouchData{{0.5f, 0.5f}, i, 0}, CanvasInput::FingerSource);
    EXPECT_EQ(touchCount(), 32u);
    log.take();
    // Id 33 was dropped and id 99 never began. Events for such ids must neither create a record
    // nor remove one.
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchMoved, CanvasInput::TouchData{{0.1f, 0.1f}, 33, 0}, CanvasInput::FingerSource);
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchEnded, CanvasInput::TouchData{{0.1f, 0.1f}, 99, 0}, CanvasInput::FingerSource);
    EXPECT_EQ(touchCount(), 32u);
    // Each touch is written as its id and a colon, so this text would show up if the dropped touch
    // had reached a recognizer.
    for (const std::string& line : log.take())
        EXPECT_EQ(line.find("33:"), std::string::npos) << line;
}

TEST_F(TouchDelivery, NonFiniteInputIsDroppedBeforeTheSearch)
{
    recognize(content, {"R"});
    const float nan = std::nanf(""), inf = INFINITY;
    // One bad value at a time: x, then y, then the last field of the touch. The rest of each event
    // is valid, so each check is tested alone.
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchBegan, CanvasInput::TouchData{{nan, 0.5f}, 1, 0}, CanvasInput::FingerSource);
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchBegan, CanvasInput::TouchData{{0.5f, inf}, 2, 0}, CanvasInput::FingerSource);
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchBegan, CanvasInput::TouchData{{0.5f, 0.5f}, 3, nan}, CanvasInput::FingerSource);
    WheelEvent wheel;
    // First a bad delta at a good position, then a good delta at a bad position.
    wheel.delta = {0, nan};
    canvas.input().wheelEvent(root.get(), wheel, 0.5f, 0.5f);
    wheel.delta = {0, 1};
    canvas.input().wheelEvent(root.get(), wheel, inf, 0.5f);
    // A magnification with a scale that is not a number answers 0 as well.
    EXPECT_EQ(canvas.input().mouseEvent(root.get(), CanvasInput::Magnify, 0.5f, 0.5f, nan), 0);
    EXPECT_EQ(touchCount(), 0u);
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(TouchDelivery, PausedTouchesAreHeldBack)
{
    recognize(content, {"R"});
    // The release comes during the pause and is delivered at the resume, at the touch's last known
    // position, 20,10.
    run("press 1 at 10,10; move 1 to 20,10; pause; release 1; resume");
    EXPECT_EQ(
        log.take(), (Lines{"R press 1 [1:press 10,10]", "R move 1 [1:move 20,10]", "R release 1 [1:release 20,10]"}));
    EXPECT_EQ(touchCount(), 0u);

    // A press that arrives while paused is not caught up on: the resume delivers nothing and no
    // touch is recorded.
    run("pause; press 2 at 10,10; resume");
    EXPECT_EQ(touchCount(), 0u);
    EXPECT_EQ(log.take(), Lines{});

    // A press held across a pause without a release stays pressed.
    run("press 3 at 10,10 mouse; pause; resume");
    EXPECT_EQ(touchCount(), 1u);
    EXPECT_EQ(log.take(), (Lines{"R press 1 [3:press 10,10]"}));
}

TEST_F(TouchDelivery, CommandWheelMagnifiesWhereSomeoneTakesIt)
{
    Item* plain = make(content, 0, 0, 100, 100);
    recognize(plain, {"S"});
    std::vector<float> scales;
    // Placed beside the plain item, so x = 50 meets an item without a magnify hook and x = 150 one
    // with it.
    auto* zoom = make<MagnifyItem>(content, 100, 0, 100, 100);
    zoom->scales = &scales;
    recognize(zoom, {"Z"});
    // Over an item without a magnify handler Command-wheel scrolls.
    run("modifiers 2; wheel 0,-10 at 50,50");
    EXPECT_EQ(log.take(), (Lines{"S wheel 0,-10 at 50,50"}));
    // A plain wheel zooms by 1.1 per event whatever its delta; precise and
    // touch wheels by 1.01 to the size of the delta.
    run("wheel 0,-10 at 150,50; wheel 0,3 at 150,50; wheel 0,-10 at 150,50 kind 1; wheel 0,5 at 150,50 kind 2; "
        "wheel 0,0 at 150,50");
    EXPECT_EQ(log.take(), Lines{});
    // Five events make five calls, the one with no delta included. For an ordinary wheel only the
    // sign counts: -10 gives 1 / 1.1 and 3 gives 1.1. Kind 1 with -10 gives 1.01 to the power -10,
    // about 0.905; kind 2 with 5 gives about 1.051; a zero delta gives 1.
    ASSERT_EQ(scales.size(), 5u);
    EXPECT_FLOAT_EQ(scales[0], 1 / 1.1f);
    EXPECT_FLOAT_EQ(scales[1], 1.1f);
    EXPECT_FLOAT_EQ(scales[2], 1 / std::pow(1.01f, 10.0f));
    EXPECT_FLOAT_EQ(scales[3], std::pow(1.01f, 5.0f));
    EXPECT_FLOAT_EQ(scales[4], 1.0f);
    // Without Command the wheel reaches the recognizers.
    run("modifiers 0; wheel 0,-10 at 150,50");
    EXPECT_EQ(log.take(), (Lines{"Z wheel 0,-10 at 50,50"}));
    // With this switch off on the root, the wheel goes to the recognizers even with Command held,
    // and the hook gets no sixth call.
    root->input().wheelMagnify = false;
    run("modifiers 2; wheel 0,-10 at 150,50");
    EXPECT_EQ(log.take(), (Lines{"Z wheel 0,-10 at 50,50"}));
    EXPECT_EQ(scales.size(), 5u);
}

TEST_F(TouchDelivery, APlainWheelCollectsItsRecognizersForEveryEvent)
{
    recognize(content, {"W"});
    run("wheel 0,1 at 10,10; wheel 0,2 at 10,10");
    EXPECT_EQ(log.take(), (Lines{"W wheel 0,1 at 10,10", "W wheel 0,2 at 10,10"}));
    // Outside a phased gesture nothing is kept between events, so the two wheels made two
    // recognizers.
    EXPECT_TRUE(root->input().wheelRecognizers.empty());
    EXPECT_EQ(made.size(), 2u);
    // A phased gesture keeps its recognizers from the start to the end; a new
    // start cancels those of the previous gesture.
    run("wheel 0,1 at 10,10 phase 1; wheel 0,2 at 10,10 phase 2");
    EXPECT_TRUE(root->wheelGestureActive());
    // The earlier gesture never got its end, so its recognizer moves to state 4 before the new one
    // hears the wheel.
    run("wheel 0,1 at 10,10 phase 1");
    EXPECT_EQ(log.take(), (Lines{"W wheel 0,1 at 10,10", "W wheel 0,2 at 10,10", "W 0->4", "W wheel 0,1 at 10,10"}));
    // Phase 4 ends the gesture and empties the list of kept recognizers.
    run("wheel 0,0 at 10,10 phase 4");
    EXPECT_TRUE(root->input().wheelRecognizers.empty());
}

TEST_F(TouchDelivery, ABlockerReplaysThePressAndReleaseWhenItLetsGo)
{
    Item* scroller = make(content, 0, 0, 200, 200);
    Item* button = make(scroller, 10, 10, 50, 50);
    // The flag holds back recognizers on items inside this one. In the first run the scroller
    // never lets go, so the button's recognizer hears nothing at all.
    recognize(scroller, {"scroll"}, GestureRecognizer::BlocksDescendants);
    recognize(button, {"tap"});
    run("press 1 at 20,20; release 1");
    EXPECT_EQ(log.take(), (Lines{"scroll press 1 [1:press 20,20]", "scroll release 1 [1:release 20,20]"}));
    // The finger is up; the records went with it, so a later let-go replays
    // to nobody. Let go while the finger is still down, released meanwhile.
    RecordingRecognizer* scroll = nullptr;
    run("press 2 at 20,20");
    // Fetched after the press because that is when the recognizer is made, and before the release
    // because the hook must be in place by then.
    scroll = last("scroll");
    ASSERT_TRUE(scroll && scroll->hasFlag(GestureRecognizer::IsBlocker));
    // Lets go from within the release, while the touch is still recorded. The button's recognizer
    // then gets both events marked as replays, at 20 - 10 = 10 in its own coordinates.
    scroll->onTouch = [](RecordingRecognizer& r, TouchEvent& e) {
        if (e.type == TouchEvent::Release)
            r.unblockOthers();
    };
    run("release 2");
    EXPECT_EQ(log.take(),
        (Lines{"scroll press 1 [2:press 20,20]", "scroll release 1 [2:release 20,20]",
            "tap press 1 replay [2:press 10,10]", "tap release 1 replay [2:release 10,10]"}));
}

TEST_F(TouchDelivery, RecognizersThatBeginCancelTheirCompetitors)
{
    recognize(content, {"a", "b", "c"});
    run("press 1 at 10,10");
    RecordingRecognizer* a = last("a");
    RecordingRecognizer* b = last("b");
    // a and b allow each other, and b also allows c, but a does not allow c. That missing pair is
    // what gets c cancelled when a begins.
    a->addSimultaneous(b);
    b->addSimultaneous(a);
    b->addSimultaneous(last("c"));
    log.take();
    // a begins and cancels c, while b is spared. When b begins next, c is already in state 4 and
    // adds no second line.
    a->setState(GestureRecognizer::Began);
    // Cancelled by the arbitration: no arbitration of its own, relations kept.
    EXPECT_EQ(last("c")->allowedBy().size(), 1u);
    b->setState(GestureRecognizer::Began);
    EXPECT_EQ(log.take(), (Lines{"a 0->1", "c 0->4", "b 0->1"}));
    run("release 1");
    log.take();

    // A tap that goes straight to ended cancels the others; a failed one is
    // left alone, and cancelling writes state 4 once.
    run("press 2 at 10,10");
    a = last("a");
    b = last("b");
    RecordingRecognizer* c = last("c");
    // c fails before a ends, and its own line is cleared with the log. When a goes from 0 to 2
    // only b is left to cancel.
    c->setState(GestureRecognizer::Failed);
    log.take();
    a->setState(GestureRecognizer::Ended);
    EXPECT_EQ(log.take(), (Lines{"a 0->2", "b 0->4"}));
    // All three recognizers are finished, so a further move of the same finger reaches none of
    // them.
    run("move 2 to 12,10");
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(TouchDelivery, MultiTouchRecognizersSeeAllTheirTouches)
{
    Item* left = make(content, 0, 0, 100, 100);
    Item* right = make(content, 100, 0, 100, 100);
    recognize(left, {"pinch"});
    recognize(right, {"other"});
    // Two fingers on one item in one event reach its recognizer together.
    canvas.input().touchEvent(root.get(), CanvasInput::TouchBegan,
        std::vector<CanvasInput::TouchData>{{{0.05f, 0.05f}, 1, 0}, {{0.25f, 0.05f}, 2, 0}}, CanvasInput::FingerSource);
    // Positions sent directly are fractions of the root: 0.05 of 200 is 10 and 0.25 is 50. One
    // line with both touches shows a single delivery, not two.
    EXPECT_EQ(log.take(), (Lines{"pinch press 2 [1:press 10,10] [2:press 50,10]"}));
    // Lifts both fingers so that the script below starts a new sequence with new recognizers.
    canvas.input().touchEvent(root.get(), CanvasInput::TouchEnded,
        std::vector<CanvasInput::TouchData>{{{0.05f, 0.05f}, 1, 0}, {{0.25f, 0.05f}, 2, 0}}, CanvasInput::FingerSource);
    log.take();

    // A recognizer on touches 0 and 2 sees touch 0 stationary when 2 moves.
    run("press 1 at 10,10; press 2 at 150,10; press 3 at 20,20");
    log.take();
    // Touch 2 lies on the right item, so it is missing from this recognizer's event, which counts
    // only touches 1 and 3.
    run("move 3 to 30,20");
    EXPECT_EQ(log.take(), (Lines{"pinch move 2 [1:still 10,10] [3:move 30,20]"}));
}

TEST_F(TouchDelivery, NineRecognizersKeepTheirOrder)
{
    // The names go in registration order, and the presses must be heard in that same order, with
    // all nine present.
    recognize(content, {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
    run("press 1 at 10,10");
    Lines expected;
    for (int i = 1; i <= 9; ++i)
        expected.push_back("r" + std::to_string(i) + " press 1 [1:press 10,10]");
    EXPECT_EQ(log.take(), expected);
}

TEST_F(TouchDelivery, PriorityRecognizersOfContainersComeFirst)
{
    Item* outer = make(content, 0, 0, 200, 200);
    Item* inner = make(outer, 0, 0, 100, 100);
    // Priority recognizers run from the outer item inwards, the others from the inner item
    // outwards. So o1 and o2 lead, i2 overtakes i1 although it was added later, and o3 comes last.
    recognize(outer, {"o1", "o2"}, GestureRecognizer::Priority);
    recognize(outer, {"o3"});
    recognize(inner, {"i1"});
    recognize(inner, {"i2"}, GestureRecognizer::Priority);
    run("press 1 at 10,10");
    EXPECT_EQ(log.take(),
        (Lines{"o1 press 1 [1:press 10,10]", "o2 press 1 [1:press 10,10]", "i2 press 1 [1:press 10,10]",
            "i1 press 1 [1:press 10,10]", "o3 press 1 [1:press 10,10]"}));
}

TEST_F(TouchDelivery, AHandlerThatDestroysTheRootEndsTheDelivery)
{
    recognize(content, {"first", "second"});
    run("press 1 at 10,10");
    log.take();
    // The first handler destroys the root while the second recognizer still waits for the same
    // move. The delivery must stop there, so the log holds one line only.
    last("first")->onTouch = [this](RecordingRecognizer&, TouchEvent&) { root.reset(); };
    canvas.input().touchEvent(
        root.get(), CanvasInput::TouchMoved, CanvasInput::TouchData{{0.1f, 0.1f}, 1, 0}, CanvasInput::FingerSource);
    EXPECT_EQ(log.take(), (Lines{"first move 1 [1:move 20,20]"}));
    EXPECT_FALSE(root);
}

TEST_F(TouchDelivery, CancellingEndsEveryTouch)
{
    recognize(content, {"R"});
    run("press 1 at 10,10 mouse; press 2 at 20,20");
    log.take();
    // A mouse and a finger are down together, and this ends both without a release from either.
    canvas.input().cancelTouches(root.get());
    EXPECT_EQ(touchCount(), 0u);
    // Both touches share the item's recognizer: cancelled once.
    EXPECT_EQ(log.take(), (Lines{"R 0->4"}));
    // Later events for the cancelled ids find no touch and are ignored.
    run("move 1 to 30,30; release 2");
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(TouchDelivery, ItemsAtAPointListTheTopPaintedItemAndItsContainers)
{
    struct Painted : Item {
        // Together with the flag set below this makes the leaf count as painted. The plain items
        // are listed only as its containers, so a point over them alone gives an empty list.
        bool hasContent() override { return true; }
    };
    Item* group = make(content, 10, 10, 100, 100);
    auto* leaf = make<Painted>(group, 10, 10, 20, 20);
    leaf->flags |= Item::PaintsOwnContent;
    // The leaf starts at 10 + 10 = 20 in root coordinates and ends at 40, so 25,25 hits it and
    // 90,90 hits only its containers.
    EXPECT_EQ(canvas.input().itemsAt(root.get(), {25, 25}), (std::vector<Item*>{leaf, group, content}));
    EXPECT_TRUE(canvas.input().itemsAt(root.get(), {90, 90}).empty());
}

TEST_F(TouchDelivery, AContextsCleanupForgetsItsFiltersAndRecognizers)
{
    Item* loose = items.make();
    RecordingGestureFilter filter([](Item*) { return std::vector<GestureRecognizerRef>(); });
    // Registered directly and not through recognize, so TearDown does not try to remove it from an
    // item that has been collected.
    canvas.input().addGestureFilter(loose, &filter);
    ASSERT_EQ(canvas.input().gestureFilters(loose).size(), 1u);
    // Dropping the item only makes it collectable. The two calls that follow run the collection,
    // and with it the clean-up being tested.
    items.drop(loose);
    GC::requestCollection();
    GC::collect();
    // The address is only compared, never followed.
    EXPECT_TRUE(canvas.input().gestureFilters(loose).empty());
}

TEST_F(TouchDelivery, AFirstPointOnlyRecognizerDropsALaterFinger)
{
    recognize(content, {"one"}, GestureRecognizer::SingleTouch);
    run("press 1 at 10,10");
    run("press 2 at 20,20");
    run("move 2 to 30,30");
    // The first finger is still followed after the second was turned away, and its move counts one
    // touch, not two.
    run("move 1 to 12,10");
    // The second finger's press and its moves never reach it.
    EXPECT_EQ(log.take(), (Lines{"one press 1 [1:press 10,10]", "one move 1 [1:move 12,10]"}));
}

TEST_F(TouchDelivery, ARestingFingerIsStationaryAndALaterPressDoesNotBeginTheSequence)
{
    recognize(content, {"two"});
    run("press 1 at 10,10");
    RecordingRecognizer* two = last("two");
    std::vector<bool> begins;
    // Installed after the first press, so it sees just two events, the second press and its move.
    // Neither counts as the beginning, because a finger was already down.
    two->onTouch = [&](RecordingRecognizer&, TouchEvent& e) { begins.push_back(e.isBegin()); };
    run("press 2 at 20,20");
    run("move 2 to 30,30");
    EXPECT_EQ(log.take(),
        (Lines{"two press 1 [1:press 10,10]", "two press 2 [1:still 10,10] [2:press 20,20]",
            "two move 2 [1:still 10,10] [2:move 30,30]"}));
    EXPECT_EQ(begins, (std::vector<bool>{false, false}));
}

TEST_F(TouchDelivery, AScriptWithTicksStepsTheClockToEachStamp)
{
    std::vector<int> walks;
    // A lambda without captures, so the vector travels through the data pointer and the time is
    // read from the current canvas.
    auto tick = [](Ruda::VM::FramePhase, double, double, bool*, void* data) -> Ruda::VM::FrameResult {
        auto* seen = static_cast<std::vector<int>*>(data);
        seen->push_back(int(Canvas::instance()->frameLoop().frameTime()));
        return Ruda::VM::FrameResult::KeepRunning;
    };
    canvas.frameLoop().startAnimation(tick, &walks);
    // With ticks of 16 ms the clock walks to 48 in three steps from 0. The two actions stamped 48
    // share one frame, so there are four entries and not five.
    ASSERT_EQ(runInputScript(canvas, root.get(), "press 1 at 10,10 @0ms; release 1 @48ms; cancel @48ms", 0.016), "");
    // Stopping names the same function and data as starting. It must happen before the vector goes
    // out of scope, since the callback always asks to keep running.
    canvas.frameLoop().stopAnimation(tick, &walks);
    EXPECT_EQ(walks, (std::vector<int>{0, 16, 32, 48}));
    // A negative stamp is refused with a message that names the script line.
    EXPECT_EQ(runInputScript(canvas, root.get(), "cancel @-1ms", 0.016),
        "line 1: a time stamp must be a number of milliseconds from 0");
}

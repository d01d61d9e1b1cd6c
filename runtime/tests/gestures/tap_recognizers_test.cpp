/*
 * Plays scripted touches on a 400-point root and compares what the tap and button recognizers log
 * with the expected lines. A test offers an item a factory, which the filter calls during a press,
 * so a later press gets a recognizer of its own. After run has fed a script to the canvas,
 * log.take() returns what was written since the last take. Script times keep rising within a test
 * because its runs share one canvas.
 */
#include "core/motion/easing_functions.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/gestures/button_interaction.h"
#include "runtime/gestures/button_tap_gesture_recognizer.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/input/input.h"
#include "runtime/items/item.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class TapRecognizers : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    EventRecorder log;
    std::vector<std::unique_ptr<RecordingGestureFilter>> filters;
    std::vector<std::pair<Item*, RecordingGestureFilter*>> registered;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;

    void SetUp() override
    {
        Input::setCurrentModifiers(0);
        content = make(nullptr, 0, 0, 400, 400);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(400, 400);
    }
    void TearDown() override
    {
        // The order matters: touches in progress are cancelled while their items and the log still
        // exist, filters leave the canvas while their item pointers are valid, and the root goes
        // before its items.
        canvas.input().cancelTouches(root.get());
        for (auto& [item, filter] : registered)
            canvas.input().removeGestureFilter(item, filter);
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
    void offer(Item* item, std::function<std::vector<GestureRecognizerRef>(Item*)> factory)
    {
        filters.push_back(std::make_unique<RecordingGestureFilter>(std::move(factory)));
        canvas.input().addGestureFilter(item, filters.back().get());
        registered.emplace_back(item, filters.back().get());
    }
    // A tap with logging callbacks.
    GestureRecognizerRef tap(Item* item, const std::string& name, int taps = 1, bool immediate = false)
    {
        auto* r = new TapGestureRecognizer(item);
        r->setTapsRequired(taps);
        r->setImmediate(immediate);
        r->onRecognized = [this, name, r] {
            log.add(
                name + " tapped " + std::to_string(int(r->tapPoint().x)) + "," + std::to_string(int(r->tapPoint().y)));
        };
        r->onFailed = [this, name] { log.add(name + " failed"); };
        return GestureRecognizerRef::adopt(r);
    }
    // A failed ASSERT leaves only this function, so the test that called run goes on with its next
    // check.
    void run(const std::string& script) { ASSERT_EQ(runInputScript(canvas, root.get(), script, 0.016), ""); }
};

} // namespace

// From the press at 100,100 either axis may move by 50 but not by 51. The first case moves 50 on
// both, about 70.7 in a straight line, and still taps, so the straight distance does not count.
// The logged point is the last position, not the press.
TEST_F(TapRecognizers, MovementSlopIsPerAxisInBothDirections)
{
    Item* item = make(content, 0, 0, 300, 300);
    offer(item, [this](Item* owner) { return std::vector<GestureRecognizerRef>{tap(owner, "t")}; });
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"press 1 at 100,100 @0ms; move 1 to 150,150 @32ms; release 1 @48ms", "t tapped 150,150"},
        {"press 1 at 100,100 @1000ms; move 1 to 100,151 @1032ms; release 1 @1048ms", "t failed"},
        {"press 1 at 100,100 @2000ms; move 1 to 50,100 @2032ms; release 1 @2048ms", "t tapped 50,100"},
        {"press 1 at 100,100 @3000ms; move 1 to 49,100 @3032ms; release 1 @3048ms", "t failed"},
    };
    for (const Case& c : cases) {
        run(c.script);
        EXPECT_EQ(log.take(), Lines{c.expected}) << c.script;
    }
}

// Once the immediate recognizer begins on the press, the plain one on the same item fails, before
// any release. Taking the log between the two events keeps these steps apart.
TEST_F(TapRecognizers, AnImmediateTapBeginsOnThePressAndTapsOnTheRelease)
{
    Item* item = make(content, 0, 0, 300, 300);
    TapGestureRecognizer* immediate = nullptr;
    offer(item, [&](Item* owner) {
        GestureRecognizerRef r = tap(owner, "immediate", 1, true);
        immediate = static_cast<TapGestureRecognizer*>(r.get());
        return std::vector<GestureRecognizerRef>{r, tap(owner, "plain")};
    });
    run("press 1 at 10,10 @1000ms");
    ASSERT_NE(immediate, nullptr);
    EXPECT_EQ(immediate->state(), GestureRecognizer::Began);
    EXPECT_EQ(log.take(), Lines{"plain failed"});
    run("release 1 @1032ms");
    EXPECT_EQ(log.take(), Lines{"immediate tapped 10,10"});
}

TEST_F(TapRecognizers, AnUnfinishedTapReportsFailureWhenDestroyed)
{
    Item* item = make(content, 0, 0, 100, 100);
    GestureRecognizerRef r = tap(item, "t");
    // Drops the only reference, which destroys the recognizer; it has seen no touch, yet its
    // destruction calls onFailed.
    r = GestureRecognizerRef();
    EXPECT_EQ(log.take(), Lines{"t failed"});
}

TEST_F(TapRecognizers, AButtonTapBeginsOnTouchDownAndFailsBeyondItsMargin)
{
    Item* item = make(content, 100, 100, 50, 50);
    ButtonTapGestureRecognizer* last = nullptr;
    bool margin = true;
    // margin is captured by reference, so changing it below takes effect in the recognizer made
    // for the next press.
    offer(item, [&](Item* owner) {
        auto* r = new ButtonTapGestureRecognizer(owner);
        r->setUseMargin(margin);
        r->onRecognized = [this] { log.add("recognized"); };
        r->onFailed = [this] { log.add("failed"); };
        r->onChanged = [this, r] {
            log.add("down " + std::to_string(r->touchesDown()) + " inside " + std::to_string(r->touchesInside()));
        };
        last = r;
        return std::vector<GestureRecognizerRef>{GestureRecognizerRef::adopt(r)};
    });
    run("press 1 at 110,110 @0ms");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->state(), GestureRecognizer::Began);
    // 219 lies inside the item grown by 70, 221 beyond it.
    run("move 1 to 221,110 @32ms; move 1 to 219,110 @48ms; release 1 @64ms");
    // Leaving the grown item does not end the gesture: the touch may come back, and the release
    // decides by the state just before it. It first reports 0 and 0 through onChanged, then the
    // result.
    EXPECT_EQ(
        log.take(), (Lines{"down 1 inside 1", "down 1 inside 0", "down 1 inside 1", "down 0 inside 0", "recognized"}));
    run("press 1 at 110,110 @1000ms; move 1 to 221,110 @1032ms; release 1 @1048ms");
    EXPECT_EQ(log.take(), (Lines{"down 1 inside 1", "down 1 inside 0", "down 0 inside 0", "failed"}));
    margin = false;
    // Without the margin the item's own right edge counts, 100 + 50 = 150, so 151 is already
    // outside.
    run("press 1 at 110,110 @2000ms; move 1 to 151,110 @2032ms; release 1 @2048ms");
    EXPECT_EQ(log.take(), (Lines{"down 1 inside 1", "down 1 inside 0", "down 0 inside 0", "failed"}));
}

TEST_F(TapRecognizers, TheButtonFadeFollowsTheSmoothCurve)
{
    Item* item = make(content, 0, 0, 100, 100);
    auto* button = items.make<ButtonInteraction>();
    ASSERT_TRUE(button->attach(item));
    button->setFade(0.4f);
    run("press 1 at 10,10 @0ms");
    // At once to the pressed value.
    EXPECT_FLOAT_EQ(button->currentValue(), 0.4f);
    run("move 1 to 300,10 @16ms");
    EXPECT_EQ(button->fadeState(), 2);
    // Outside: back to full over 250 ms, each frame on the curve.
    for (int ms = 32; ms <= 288; ms += 16) {
        // The modifiers stay at 0 and the touch stays put; the line only moves the clock to the
        // next frame.
        run("modifiers 0 @" + std::to_string(ms) + "ms");
        // The fade starts with the move at 16 ms, so the frame at 32 ms is 16/250 = 0.064 along.
        // From 272 ms on the ratio exceeds 1 and fmin caps it, so the last two frames check that
        // full is held.
        const float expected = smoothEase(std::fmin(1.0f, float(ms - 16) / 250.0f), 0.4f, 1.0f, 0, 0, 0.5, 0.5);
        EXPECT_NEAR(button->currentValue(), expected, 1.0 / 255) << ms;
    }
    EXPECT_FLOAT_EQ(button->currentValue(), 1.0f);
    EXPECT_FALSE(button->isAnimating());
    // Back inside: towards the pressed value over 400 ms, each step on the curve.
    run("move 1 to 20,10 @320ms");
    EXPECT_EQ(button->fadeState(), 3);
    for (int ms = 336; ms <= 800; ms += 16) {
        run("modifiers 0 @" + std::to_string(ms) + "ms");
        const float e = float(ms - 320);
        // Starts from 1.0 because the fade before it ran to its end. The end is reached at 320 +
        // 400 = 720 ms; later frames check the resting value.
        const float expected = smoothEase(std::fmin(1.0f, e / 400.0f), 1.0f, 0.4f, 0, 0, 0.5, 0.5);
        EXPECT_NEAR(button->currentValue(), expected, 1.0 / 255) << ms;
    }
    EXPECT_FLOAT_EQ(button->currentValue(), 0.4f);
    run("release 1 @816ms");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Numbers outside 0 to 1 go to the nearer end. NaN gives 0.2, which is neither the 0 held just
    // before nor the earlier 0.4, so the old value is not kept.
    const std::pair<float, float> clamps[] = {{1.5f, 1.0f}, {-0.3f, 0.0f}, {nan, 0.2f}};
    for (const auto& [fade, held] : clamps) {
        button->setFade(fade);
        EXPECT_FLOAT_EQ(button->pressedValue(), held) << fade;
    }
}

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/gestures/pinch_gesture_recognizer.h"
#include "runtime/input/input.h"
#include "runtime/items/item.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Two-finger recognizers on a 400-point root; "kind" picks the pinch or
// the rotation, whose callbacks write to the log.
class TwoFingerRecognizers : public ::testing::TestWithParam<int> {
protected:
    Canvas canvas;
    RootedItems items;
    EventRecorder log;
    std::unique_ptr<RecordingGestureFilter> filter;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;
    GestureRecognizer* last = nullptr;

    void SetUp() override
    {
        Input::setCurrentModifiers(0);
        content = items.make();
        content->setWidth(400);
        content->setHeight(400);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(400, 400);
        filter = std::make_unique<RecordingGestureFilter>([this](Item* owner) {
            GestureRecognizer* made = nullptr;
            if (GetParam() == 0) {
                auto* r = new PinchGestureRecognizer(owner);
                r->onBegan = [this] { log.add("began"); };
                r->onPinch = [this](double ratio) { log.add("pinch " + std::to_string(std::lround(ratio * 100))); };
                r->onEnded = [this] { log.add("ended"); };
                made = r;
            } else {
                auto* r = new RotationGestureRecognizer(owner);
                r->onBegan = [this] { log.add("began"); };
                r->onRotate = [this](double delta) {
                    log.add("rotate " + std::to_string(std::lround(delta * 180 / 3.141592653589793)));
                };
                r->onEnded = [this] { log.add("ended"); };
                made = r;
            }
            last = made;
            return std::vector<GestureRecognizerRef>{GestureRecognizerRef::adopt(made)};
        });
        canvas.input().addGestureFilter(content, filter.get());
    }
    void TearDown() override
    {
        canvas.input().cancelTouches(root.get());
        canvas.input().removeGestureFilter(content, filter.get());
        root.reset();
        items.release();
    }
    void run(const std::string& script) { ASSERT_EQ(runInputScript(canvas, root.get(), script), ""); }
};

} // namespace

// The owner's context goes while the gesture runs: it ends once, with the
// item still reachable, and no callback runs afterwards (they may name
// objects of the dead context).
TEST_P(TwoFingerRecognizers, ARecognizerWhoseContextWentCallsNothing)
{
    // Pinch: 100 apart, 120 (start), 150 (x1.25). Rotation: the second
    // finger turns by 11 and then 11 more degrees around the first.
    if (GetParam() == 0)
        run("press 1 at 100,200; press 2 at 200,200; move 2 to 220,200; move 2 to 250,200");
    else
        run("press 1 at 100,200; press 2 at 200,200; move 2 to 198.16,219.08; move 2 to 192.72,237.46");
    ASSERT_NE(last, nullptr);
    GestureRecognizerRef kept(last);
    EXPECT_EQ(log.take(), (Lines{"began", GetParam() == 0 ? "pinch 125" : "rotate 11"}));
    kept->ownerGone();
    EXPECT_EQ(kept->state(), GestureRecognizer::Cancelled);
    EXPECT_EQ(log.take(), Lines{"ended"});
    run("move 2 to 300,260; release 1; release 2");
    EXPECT_EQ(log.take(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(PinchAndRotation, TwoFingerRecognizers, ::testing::Values(0, 1));

TEST(RotationGestureRecognizer, DeltasAreWrappedIntoTheHalfOpenHalfTurn)
{
    constexpr double Pi = 3.141592653589793;
    const struct {
        double in, out;
    } cases[] = {
        {0.1, 0.1},
        {2 * Pi - 0.1, -0.1}, // across the leftward horizontal
        {-2 * Pi + 0.1, 0.1},
        {Pi, Pi}, // the half turn stays positive
        {-Pi, Pi},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(RotationGestureRecognizer::wrapAngle(c.in), c.out, 1e-12) << c.in;
    EXPECT_TRUE(std::isnan(RotationGestureRecognizer::wrapAngle(std::nan(""))));
}

/*
 * Drives a TestScrollable by hand through flings, jumps, animated scrolls and indicator fades, and
 * checks where its offset ends and which events it raised on the way. A motion case sets offset,
 * style and release velocity directly, starts the motion with settle, scrollTo or jumpTo, and then
 * steps frame times with run or frame. Vertical offsets grow more negative towards the end of the
 * content, and the default bounds run from -1000 to 0. The static helpers for travel, resistance,
 * paging and bounds are called without an engine. The indicator cases set the flags and step the
 * fade themselves, then measure the bars from the commands an NVGPainter recorded.
 */
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/nvg_painter_context.h"
#include "runtime/views/edge_glow.h"
#include "runtime/views/scrollable.h"
#include "support/test_scrollable.h"
#include "vm/handles/handle_batch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

float lnRate(float r)
{
    return std::log(r);
}

} // namespace

TEST(ScrollPhysics, FlingProjectsAndEndsOnAPixel)
{
    // Velocities are in points per ms and carry the direction of the offset, so -2 moves further
    // into the content. The bounds reach far past the expected travel so that no edge takes part
    // in the result.
    TestScrollable s;
    s.b = {{0, -100000}, {0, 0}};
    s.current = {0, -5000};
    s.beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
    s.axisY.velocity = -2;
    HandleBatch batch;
    s.settle(&batch);
    // 114 frames of travel as the target adjustment sees it.
    EXPECT_NEAR(Scrollable::projectedTravel(2, lnRate(0.998f)), 976.7f, 0.1f);
    // The travel is v * (1 - r^t) / -ln r. With v = 2, r = 0.998 and 114 frames at 60 per second
    // (t = 1900), r^t is about 0.0223, which gives 999.0 * 0.9777 = 976.7. Without the cut at 114
    // frames it would be 999.0.
    EXPECT_NEAR(s.lastRequest.target.y, -5000 - 976.7f, 0.1f);
    EXPECT_EQ(s.lastRequest.options, Scrollable::ScrollTarget::HasVelocity);
    EXPECT_TRUE(s.flags() & Scrollable::Decelerating);
    // run returns the time at which the motion ended. Speed decays as 2 * 0.998^t and meets 0.045
    // at t = ln(44.4) / 0.002002, about 1895. The stop is noticed on a frame, hence a window one
    // 16 ms step wide.
    const int32_t end = s.run();
    // Slower than 0.045 points per ms from about 1895 ms on.
    EXPECT_GE(end, 1895);
    EXPECT_LT(end, 1895 + 16);
    EXPECT_EQ(s.current.y, std::round(s.current.y));
    // The tolerance of 2 leaves room for the frame on which the motion stops and for the rounding
    // to a whole point.
    EXPECT_NEAR(s.current.y, -5000 - 976.7f, 2);
    EXPECT_EQ(s.flags(), 0);
    // In phases a run of several Scrolled events is folded into "Scrolled*", so the expectation
    // does not depend on the number of frames.
    EXPECT_EQ(s.phases(), (Lines{"Start", "Scrolled*", "Completed"}));
}

// A release at 0.09 points per ms is too slow to carry on. Inside the bounds the offset stays at
// -500 and no Scrolled is raised; from 40, which is past the start, it still has to travel back to
// 0.
TEST(ScrollPhysics, SlowReleaseIsNoFling)
{
    struct Case {
        float start;
        Lines phases;
        float end;
    };
    for (const Case& c : {Case{-500, {"Start", "Completed"}, -500}, Case{40, {"Start", "Scrolled*", "Completed"}, 0}}) {
        TestScrollable s;
        s.current = {0, c.start};
        s.beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
        s.axisY.velocity = 0.09f;
        HandleBatch batch;
        s.settle(&batch);
        s.run();
        EXPECT_EQ(s.phases(), c.phases) << c.start;
        EXPECT_EQ(s.current.y, c.end) << c.start;
    }
}

// A fling of 3 points per ms from -100 reaches the start with speed left. What becomes of that
// speed depends on style and bouncing together: Apple runs past 0 and returns, Material stops at 0
// and gives it to a glow, and without bouncing both just stop.
TEST(ScrollPhysics, FlingAcrossTheStart)
{
    struct Case {
        Scrollable::ScrollingStyle style;
        bool bounces;
        bool overshoots;
        bool glow;
    };
    for (const Case& c : {Case{Scrollable::Apple, true, true, false}, Case{Scrollable::Material, true, false, true},
             Case{Scrollable::Apple, false, false, false}, Case{Scrollable::Material, false, false, false}}) {
        TestScrollable s;
        s.setScrollingStyle(c.style);
        s.bouncing = c.bounces;
        s.current = {0, -100};
        s.beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
        s.axisY.velocity = 3;
        HandleBatch batch;
        s.settle(&batch);
        s.run();
        // The final offset is 0 in each case, so an overshoot shows only in the recorded offsets.
        // Starting from -FLT_MAX keeps the first one from being compared with a made-up value.
        float highest = -FLT_MAX;
        for (const auto& o : s.offsets)
            highest = std::max(highest, o.y);
        EXPECT_EQ(highest > 0, c.overshoots) << int(c.style) << c.bounces;
        EXPECT_EQ(s.current.y, 0) << int(c.style) << c.bounces;
        EXPECT_EQ(s.existingGlow(Scrollable::TopEdge) != nullptr, c.glow) << int(c.style) << c.bounces;
        if (c.glow) {
            EXPECT_EQ(s.existingGlow(Scrollable::TopEdge)->state(), EdgeGlow::Absorbing);
        }
        EXPECT_EQ(s.phases().back(), "Completed");
    }
    // Horizontally the left glow absorbs.
    TestScrollable s;
    s.setScrollingStyle(Scrollable::Material);
    // Only x has room here, since min and max of y are both 0. A positive x velocity runs into the
    // start of the axis, which is the left edge.
    s.b = {{-1000, 0}, {0, 0}};
    s.current = {-100, 0};
    s.axisX.velocity = 3;
    HandleBatch batch;
    s.settle(&batch);
    s.run();
    EXPECT_NE(s.existingGlow(Scrollable::LeftEdge), nullptr);
    EXPECT_EQ(s.current.x, 0);
}

TEST(ScrollPhysics, ProgrammaticScrolls)
{
    {
        // To the current offset: Start then Completed.
        TestScrollable s;
        s.current = {0, -200};
        s.scrollTo({0, -200}, false);
        // The raw events are compared here rather than the folded phases, to show that a scroll
        // which moves nothing still reports a full Start and Completed pair, with no Scrolled in
        // between and no ticking left behind.
        EXPECT_EQ(s.events, (Lines{"Start", "Completed"}));
        EXPECT_FALSE(s.isTicking());
    }
    {
        // An unclamped jump beyond the end springs back in Apple style.
        TestScrollable s;
        // jumpTo may leave the bounds where scrollTo clamps. The first recorded offset is
        // therefore -1200, 200 past the end, and run brings it back to -1000.
        s.jumpTo({0, -1200}, false);
        EXPECT_EQ(s.offsets.front().y, -1200);
        s.run();
        EXPECT_EQ(s.phases(), (Lines{"Start", "Scrolled*", "Completed"}));
        // More than three events means that the way back was reported in several Scrolled steps,
        // not as one correction.
        EXPECT_GT(s.events.size(), 3u);
        EXPECT_EQ(s.current.y, -1000);
    }
    {
        // Material always clamps.
        TestScrollable s;
        s.setScrollingStyle(Scrollable::Material);
        s.jumpTo({0, -1200}, false);
        EXPECT_EQ(s.current.y, -1000);
        EXPECT_EQ(s.events, (Lines{"Start", "Scrolled", "Completed"}));
        s.scrollTo({0, 300}, false);
        s.run();
        EXPECT_EQ(s.current.y, 0);
    }
    {
        // An animated scroll ends exactly on its target; a new one interrupts.
        TestScrollable s;
        s.scrollTo({0, -333}, true);
        // One frame has to run before the second scroll, so that the first has moved and raised
        // its single Scrolled. The second then closes the first with Interrupted before it raises
        // its own Start.
        s.frame(16);
        s.scrollTo({0, -444}, true);
        s.run();
        EXPECT_EQ(s.current.y, -444);
        EXPECT_EQ(s.phases(), (Lines{"Start", "Scrolled", "Interrupted", "Start", "Scrolled*", "Completed"}));
    }
}

TEST(ScrollPhysics, NonFiniteTargetsAndBoundsEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        TestScrollable s;
        s.current = {0, -50};
        // A NaN target counts as no move on that axis: the offset stays at -50 and the events are
        // those of a scroll to the current place. An infinite target is clamped like any other far
        // value, so -inf ends at -1000.
        s.scrollTo({nan, nan}, false);
        EXPECT_EQ(s.events, (Lines{"Start", "Completed"}));
        s.scrollTo({0, -inf}, true);
        s.run();
        EXPECT_EQ(s.current.y, -1000);
    }
    {
        // A delegate answering NaN or infinity, an infinite content.
        TestScrollable s;
        s.b = {{0, -inf}, {0, 0}};
        // The delegate spoils the target of requests of kind 1 and passes others through. Together
        // with the infinite lower bound, neither the target nor the clamp offers a finite number
        // on y, so the engine has to find one itself.
        s.adjust = [&](const Scrollable::ScrollTarget& r) -> _Vector2<float> {
            return r.kind == 1 ? _Vector2<float>{nan, -inf} : r.target;
        };
        s.current = {0, -10};
        s.axisY.velocity = -1;
        HandleBatch batch;
        s.settle(&batch);
        // The limit keeps a motion that does not end from hanging the test. run may return because
        // of the limit too, so isTicking is asked afterwards.
        s.run(60000);
        EXPECT_FALSE(s.isTicking());
        // One NaN written to the offset would spread through each later step, so every recorded
        // offset is checked and not just the last. ASSERT stops at the first bad one.
        for (const auto& o : s.offsets) {
            ASSERT_TRUE(std::isfinite(o.x) && std::isfinite(o.y));
        }
        s.jumpTo({nan, -inf}, false);
        EXPECT_TRUE(std::isfinite(s.current.y));
        s.run(60000);
        EXPECT_FALSE(s.isTicking());
    }
}

TEST(ScrollPhysics, HandlerDestroyingTheEngineEndsTheStep)
{
    // Each emission re-checks the engine; nothing runs on a deleted one
    // (the sanitizer build sees any such use).
    for (int destroyAt : {0, 1, 2}) {
        auto* s = new TestScrollable;
        int seen = 0;
        // The flag lives in the test and not in the engine, because the loop has to read it when
        // the engine no longer exists.
        bool gone = false;
        s->onEvent = [&](const Scrollable::ScrollEvent&) {
            if (seen++ == destroyAt) {
                // This is set before the delete, which also destroys onEvent and with it the
                // closure now running. Nothing captured may be touched after the delete.
                gone = true;
                delete s;
            }
        };
        s->jumpTo({0, -1200}, false);
        // gone is tested before each frame, also before the first, since jumpTo itself may have
        // ended the engine's life.
        for (int32_t t = 16; !gone && t < 5000; t += 16)
            s->frame(t);
        EXPECT_TRUE(gone) << destroyAt;
    }
}

TEST(ScrollPhysics, RubberBandAndPages)
{
    const float z = 400;
    // Apple halves a small move at the bound; Desktop is ten times stiffer;
    // Material does not resist; zero extent moves only the free part.
    EXPECT_NEAR(Scrollable::rubberBand(-1000, 0, Scrollable::Apple, 0, 1, z), 0.5f, 0.01f);
    EXPECT_NEAR(Scrollable::rubberBand(-1000, 0, Scrollable::Apple, -1000, -1, z), -0.5f, 0.01f);
    EXPECT_NEAR(Scrollable::rubberBand(-1000, 0, Scrollable::Desktop, 0, 1, z), 0.05f, 0.01f);
    EXPECT_EQ(Scrollable::rubberBand(-1000, 0, Scrollable::Material, 0, 10, z), 10);
    // From -5 a move of 10 has 5 free points before the bound and 5 resisted ones after it, so a
    // little more than 5 is applied. With no extent the resisted part is 0, which leaves exactly
    // 5, or 0 when the offset is already outside.
    EXPECT_EQ(Scrollable::rubberBand(-1000, 0, Scrollable::Apple, -5, 10, z) > 5, true);
    EXPECT_EQ(Scrollable::rubberBand(-1000, 0, Scrollable::Apple, -5, 10, 0), 5);
    EXPECT_EQ(Scrollable::rubberBand(-1000, 0, Scrollable::Apple, 20, 10, 0), 0);
    // Many small steps approach one extent.
    float p = 0;
    // Each step starts from the offset the last one gave, so resistance grows with the distance.
    // After 5000 points of finger travel the offset lies between 360 and 400 and has not passed
    // the extent.
    for (int i = 0; i < 5000; ++i)
        p += Scrollable::rubberBand(-1000, 0, Scrollable::Apple, p, 1, z);
    EXPECT_GT(p, 0.9f * z);
    EXPECT_LT(p, z);

    // -450 is halfway between the pages at -300 and -600. At rest the tie goes to -300, and a
    // velocity of either sign picks the page in its direction. With the end at -500 the last page
    // is cut short, and -500 is nearer than -300.
    EXPECT_EQ(Scrollable::snapAxisToPage(-900, 0, -450, -450, 0, 300), -300);
    EXPECT_EQ(Scrollable::snapAxisToPage(-500, 0, -450, -450, 0, 300), -500);
    EXPECT_EQ(Scrollable::snapAxisToPage(-900, 0, -450, -450, 0.5f, 300), -300);
    EXPECT_EQ(Scrollable::snapAxisToPage(-900, 0, -450, -450, -0.5f, 300), -600);
    // An offset exactly on a page stays there even with a velocity, so a page is not skipped.
    EXPECT_EQ(Scrollable::snapAxisToPage(-900, 0, -600, -600, 1, 300), -600);
    EXPECT_EQ(Scrollable::snapAxisToPage(-900, 0, -100, 50, 0, 300), 0);
    Scrollable::ScrollTarget r;
    r.options = Scrollable::ScrollTarget::Clamped;
    r.target = {0, -460};
    r.max = {0, 0};
    // -460 is 160 from -300 but 140 from -600, so the further page wins.
    EXPECT_EQ(Scrollable::snapToPages(r, {0, 300}).y, -600);
}

TEST(ScrollPhysics, BoundsHelpersAndTop)
{
    // The lower bound is viewport less content: 400 - 900 = -500 on y, and 500 - 500 = 0 on x,
    // where nothing scrolls.
    const Scrollable::Bounds b = Scrollable::boundsForContent({0, 0, 500, 900}, {500, 400});
    EXPECT_EQ(b.min.x, 0);
    EXPECT_EQ(b.max.x, 0);
    EXPECT_EQ(b.min.y, -500);
    // A NaN origin becomes 0 and a negative size becomes empty, while an infinite height is kept,
    // as content without an end needs it.
    const KRect r = Scrollable::rectFromOriginAndSize(std::nanf(""), 2, -5, std::numeric_limits<float>::infinity());
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 0);
    EXPECT_TRUE(std::isinf(r.y1));

    TestScrollable s;
    s.current = {0, 0};
    EXPECT_TRUE(s.isAtTop());
    // There is no tolerance: a ten-thousandth of a point below the start is no longer the top.
    // Past the start still counts as top, and the comparison uses bounds.max, not 0.
    s.current = {0, -0.0001f};
    EXPECT_FALSE(s.isAtTop());
    s.b.max.y = 100;
    s.current = {0, 100.0001f};
    EXPECT_TRUE(s.isAtTop());
}

TEST(ScrollPhysics, BoundsChangeWhileDraggingQueuesNothing)
{
    TestScrollable s;
    s.current = {0, 50};
    s.setFlags(Scrollable::Dragging | Scrollable::Tracking, nullptr);
    // While a finger holds the content, an offset of 50 past the start is legitimate and is not
    // reported as out of bounds. A change of bounds in that state must not start a correction, or
    // it would pull against the finger.
    EXPECT_FALSE(s.isOutOfBounds());
    s.boundsMayHaveChanged();
    s.clearFlags(Scrollable::Dragging | Scrollable::Tracking, nullptr);
    EXPECT_TRUE(s.isOutOfBounds());
    EXPECT_EQ(s.current.y, 50);
    // The following settle corrects it.
    s.beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
    HandleBatch batch;
    s.settle(&batch);
    s.run();
    EXPECT_EQ(s.current.y, 0);
}

TEST(ScrollPhysics, IndicatorFade)
{
    TestScrollable s;
    s.setFlags(Scrollable::Dragging, nullptr);
    EXPECT_TRUE(s.indicatorsVisible());
    // Fading in is linear over 33 ms, so 16 ms gives 16 / 33, about 0.485.
    s.indicatorFadeStep(16);
    EXPECT_NEAR(s.indicatorOpacity(), 16.0f / 33, 1e-5);
    s.indicatorFadeStep(33);
    EXPECT_EQ(s.indicatorOpacity(), 1);
    s.clearFlags(Scrollable::Dragging, nullptr);
    s.indicatorFadeStep(135);
    EXPECT_NEAR(s.indicatorOpacity(), 0, 1e-5);
    // Material waits 400 ms first; no indicator style shows none.
    s.setScrollingStyle(Scrollable::Material);
    s.setFlags(Scrollable::Decelerating, nullptr);
    // The times passed to the step are not one running clock: this 40 follows a 135.
    s.indicatorFadeStep(40);
    s.clearFlags(Scrollable::Decelerating, nullptr);
    s.indicatorFadeStep(400);
    // At 400 the wait is just over and the bar is still fully opaque; the fade itself starts from
    // here.
    EXPECT_EQ(s.indicatorOpacity(), 1);
    s.indicatorFadeStep(536);
    EXPECT_EQ(s.indicatorOpacity(), 0);
    s.style = Scrollable::NoIndicators;
    s.setFlags(Scrollable::Dragging, nullptr);
    EXPECT_FALSE(s.indicatorsVisible());
}

namespace {

// The bounding boxes of the vector painter's fills.
std::vector<KRect> fillBoxes(const NVGPainterContext& context)
{
    std::vector<KRect> boxes;
    for (const NVGPainter::DrawRecord& r : context.records) {
        KRect box{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        // A record is a slice of one flat float array in which each command code is followed by
        // its operands. The index advances by 1 + operands, so a wrong count would make the next
        // coordinate be read as a code.
        for (int i = r.firstCommand; i < r.firstCommand + r.commandCount;) {
            const int code = int(context.commands[size_t(i)]);
            int operands = 2;
            if (code == NVGPainter::BezierTo)
                operands = 6;
            else if (code == NVGPainter::Close)
                operands = 0;
            else if (code == NVGPainter::WindingCommand)
                operands = 1;
            // The operand of a winding command is no coordinate and would stretch the box. A close
            // has no operands. The control points of a curve are included, so the box is that of
            // the control points.
            if (code != NVGPainter::WindingCommand) {
                for (int k = 0; k < operands; k += 2) {
                    const float x = context.commands[size_t(i + 1 + k)], y = context.commands[size_t(i + 2 + k)];
                    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
                }
            }
            i += 1 + operands;
        }
        boxes.push_back(box);
    }
    return boxes;
}

} // namespace

TEST(ScrollPhysics, IndicatorBars)
{
    struct Case {
        const char* name;
        Scrollable::Bounds bounds;
        _Vector2<float> offset;
        float length; // the vertical bar's
        float top;
    };
    // Viewport 300 x 400, track 3 inside: 394 long (390.5 with both bars).
    const Case cases[] = {
        {"half", {{0, -400}, {0, 0}}, {0, -200}, 197, 3 + 98.5f},
        {"long content", {{0, -100000}, {0, 0}}, {0, 0}, 36, 3},
        {"overscrolled", {{0, -100000}, {0, 0}}, {0, 100}, 7, 3},
        {"past the end", {{0, -400}, {0, 0}}, {0, -500}, 97, 3 + 394 - 97},
        {"both bars", {{-300, -400}, {0, 0}}, {0, 0}, 390.5f * 400 / 800, 3},
    };
    for (const Case& c : cases) {
        TestScrollable s;
        s.b = c.bounds;
        s.current = c.offset;
        s.setFlags(Scrollable::Dragging, nullptr);
        // 40 ms is past the 33 ms of the fade, so the bars are painted at full opacity.
        s.indicatorFadeStep(40);
        NVGPainterContext context(nullptr);
        {
            // The painter goes out of scope before the records are read, so whatever it still
            // hands over at its end is included.
            NVGPainter painter(&context, 1);
            s.paintIndicators(painter);
        }
        const std::vector<KRect> boxes = fillBoxes(context);
        ASSERT_FALSE(boxes.empty()) << c.name;
        // The vertical bar is painted last. With both bars the horizontal one is boxes[0].
        const KRect v = boxes.back();
        EXPECT_NEAR(v.height(), c.length, 0.01f) << c.name;
        EXPECT_NEAR(v.y0, c.top, 0.01f) << c.name;
        EXPECT_NEAR(v.x1, 297, 0.01f) << c.name;
        EXPECT_NEAR(v.width(), 2.5f, 0.01f) << c.name;
        if (c.bounds.min.x != c.bounds.max.x) {
            ASSERT_EQ(boxes.size(), 2u);
            // The horizontal track is 300 - 6 - 3.5 = 290.5, and a 300-point view of 600 points of
            // content shows half of it.
            EXPECT_NEAR(boxes[0].width(), 290.5f / 2, 0.01f);
            EXPECT_NEAR(boxes[0].y1, 397, 0.01f);
        }
    }
    // A zero-size or infinite viewport draws no bar.
    for (const KRect view : {KRect{0, 0, 0, 0}, KRect{0, 0, 300, std::numeric_limits<float>::infinity()}}) {
        TestScrollable s;
        s.view = view;
        s.setFlags(Scrollable::Dragging, nullptr);
        s.indicatorFadeStep(40);
        NVGPainterContext context(nullptr);
        {
            NVGPainter painter(&context, 1);
            s.paintIndicators(painter);
        }
        // A length computed from 0 or infinity would be meaningless, so no record may be made at
        // all, not even an empty fill.
        EXPECT_TRUE(context.records.empty());
    }
}

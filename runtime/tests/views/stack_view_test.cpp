/*
 * Builds stacks of pages and sheets, moves their transitions to chosen points, and checks where
 * each entry is laid out, who contains it and whether input is blocked. Pages come from
 * RootedItems and enter through pushImpl; the tests then set the progress by hand, tick the canvas
 * clock or call finishTransition, which settles the stack without waiting. Entries are numbered
 * from the bottom, so entry 0 is the first page pushed. Sheets add a group that contains the page,
 * and may add an underlay that contains everything beneath it. The interactive cases drag a sheet
 * through its dismissal controller, or end a back swipe with given numbers, and then ask which
 * animation follows.
 */
#include "core/device/device_info.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/items/item.h"
#include "runtime/views/scrollable_gesture.h"
#include "runtime/views/stack_view.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class StackViewTest : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    StackView* view = nullptr;
    double clock = 0;

    StackView* makeView(float width, float height)
    {
        StackView* v = items.make<StackView>();
        v->setWidth(width);
        v->setHeight(height);
        return v;
    }
    // A portrait phone of 375 x 667, which many of the expected numbers below are derived from.
    void SetUp() override { view = makeView(375, 667); }
    void TearDown() override
    {
        // The status bar height is set on DeviceInfo and not on the fixture, so a value left
        // behind would move the sheets of the next test.
        DeviceInfo::setStatusBarHeight(0);
        items.release();
    }
    // One 16 ms tick of the canvas clock.
    void tick()
    {
        // The clock is in seconds and keeps its value between ticks, so advance sees time that
        // only goes forward.
        clock += 0.016;
        canvas.frameLoop().advance(true, clock);
    }
};

TEST_F(StackViewTest, ANavigatePushMovesBothPagesAndEndsNear660ms)
{
    Item* first = items.make();
    Item* second = items.make();
    // The first page has nothing to move over, so it is in place at once although it asks for the
    // default transition. The second one starts the animation under test.
    view->pushImpl(nullptr, first, View::Default, false, 1);
    view->pushImpl(nullptr, second, View::Default, false, 1);
    ASSERT_EQ(view->transitionKind(), StackView::AnimatedPush);
    EXPECT_TRUE(view->ignoresInput());

    view->setProgress(0.5f);
    // At half way the new page has half the width left, 187.5. The page beneath goes 30 % of the
    // width in all, so -0.3 * 375 * 0.5 = -56.25.
    EXPECT_FLOAT_EQ(view->laidOutOrigin(1).x, 187.5f);
    EXPECT_FLOAT_EQ(view->laidOutOrigin(0).x, -56.25f);
    // Pages keep their x; the stack moves them by their layout offset.
    EXPECT_EQ(second->x(), 0);

    int ticks = 0;
    // The cap of 200 ticks, 3.2 s, turns an animation that does not end into a failure instead of
    // a hang.
    while (view->transitionKind() != StackView::NoTransition && ticks < 200) {
        tick();
        ++ticks;
    }
    // These limits allow 39 to 43 ticks. The progress set by hand above does not shorten the
    // animation.
    EXPECT_GE(ticks * 16, 620);
    EXPECT_LE(ticks * 16, 700);
    EXPECT_EQ(view->laidOutOrigin(1).x, 0);
    EXPECT_FALSE(view->ignoresInput());
    // During the transition the whole stack ignores input. Afterwards that block moves to the
    // covered page alone, so the page on top can be used.
    EXPECT_TRUE(first->ignoresInput());
    EXPECT_FALSE(second->ignoresInput());
}

TEST_F(StackViewTest, TransitionsDisplaceTheirPages)
{
    // Values are those at progress 0.5: half of 667 is 333.5 and half of 375 is 187.5. A push
    // moves both pages by the same amount, a slide leaves the page beneath at rest, and a fade
    // moves neither and changes the opacity of the top one.
    struct Case {
        int32_t transition;
        float topX, topY, topOpacity, belowX, belowY;
    };
    const Case cases[] = {
        {View::PushUp, 0, 333.5f, 1, 0, -333.5f},
        {View::SlideUp, 0, 333.5f, 1, 0, 0},
        {View::PushLeft, 187.5f, 0, 1, -187.5f, 0},
        {View::SlideRight, -187.5f, 0, 1, 0, 0},
        {View::Fade, 0, 0, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transition);
        // Each case has a stack of its own, so entry 0 and entry 1 are its own two pages.
        StackView* v = makeView(375, 667);
        v->pushImpl(nullptr, items.make(), View::None, false, 1);
        v->pushImpl(nullptr, items.make(), c.transition, false, 1);
        v->setProgress(0.5f);
        EXPECT_FLOAT_EQ(v->laidOutOrigin(1).x, c.topX);
        EXPECT_FLOAT_EQ(v->laidOutOrigin(1).y, c.topY);
        EXPECT_FLOAT_EQ(v->entryOpacity(1), c.topOpacity);
        EXPECT_FLOAT_EQ(v->laidOutOrigin(0).x, c.belowX);
        EXPECT_FLOAT_EQ(v->laidOutOrigin(0).y, c.belowY);
        v->finishTransition();
    }
}

TEST_F(StackViewTest, PresentationFrames)
{
    DeviceInfo::setStatusBarHeight(20);
    // A form sheet on a tablet-sized view is 540 x 620 and centred.
    StackView* tablet = makeView(768, 1024);
    tablet->pushImpl(nullptr, items.make(), View::None, false, 1);
    Item* sheet = items.make();
    // For a presentation pushImpl returns the group put around the page, not the page. The group
    // is what the stack lays out, and the page fills it.
    auto* group = static_cast<StackView*>(tablet->pushImpl(nullptr, sheet, View::None, true, View::FormSheet));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(sheet->container(), group);
    EXPECT_EQ(tablet->appliedKind(1), 2);
    // Centred in the whole view: (768 - 540) / 2 = 114 and (1024 - 620) / 2 = 202. The status bar
    // of 20 does not enter into it.
    EXPECT_FLOAT_EQ(tablet->laidOutOrigin(1).x, 114);
    EXPECT_FLOAT_EQ(tablet->laidOutOrigin(1).y, 202);
    EXPECT_FLOAT_EQ(group->width(), 540);
    EXPECT_FLOAT_EQ(group->height(), 620);
    EXPECT_FLOAT_EQ(sheet->width(), 540);

    // On a phone it stands on the bottom edge from 40, over a card.
    view->pushImpl(nullptr, items.make(), View::None, false, 1);
    view->pushImpl(nullptr, items.make(), View::None, true, View::FormSheet);
    EXPECT_EQ(view->appliedKind(1), 3);
    EXPECT_FLOAT_EQ(view->laidOutOrigin(1).y, 40);
    // The height is what remains below the top: 667 - 40 = 627. The page beneath is shrunk to 343
    // of 375 points, which leaves 16 on each side, and its top is moved to 30, so it shows 10
    // points above the sheet.
    EXPECT_FLOAT_EQ(view->entryItem(1)->height(), 627);
    EXPECT_FLOAT_EQ(view->entryScale(0), 343.0f / 375.0f);
    EXPECT_FLOAT_EQ(view->laidOutOrigin(0).y, 30);

    // A modal sheet in landscape is a full frame.
    StackView* wide = makeView(667, 375);
    wide->pushImpl(nullptr, items.make(), View::None, false, 1);
    wide->pushImpl(nullptr, items.make(), View::None, true, View::ModalSheet);
    // At 667 x 375 the same presentation gets kind 1, which fills the view. The page beneath then
    // keeps its scale of 1, as no card is shown behind a full frame.
    EXPECT_EQ(wide->appliedKind(1), 1);
    EXPECT_FLOAT_EQ(wide->entryItem(1)->width(), 667);
    EXPECT_FLOAT_EQ(wide->entryScale(0), 1);
}

TEST_F(StackViewTest, DegenerateMotionFinishes)
{
    // A zero extent ends the animation at once; a non-finite progress ends
    // the transition; neither leaves the input block.
    StackView* flat = makeView(0, 0);
    flat->pushImpl(nullptr, items.make(), View::None, false, 1);
    // With no width there is no distance to animate. The push has to complete inside the call,
    // because a transition left open would keep the stack ignoring input.
    flat->pushImpl(nullptr, items.make(), View::Navigate, false, 1);
    EXPECT_EQ(flat->transitionKind(), StackView::NoTransition);
    EXPECT_FALSE(flat->ignoresInput());

    view->pushImpl(nullptr, items.make(), View::None, false, 1);
    view->pushImpl(nullptr, items.make(), View::Navigate, false, 1);
    // NaN compares false with any limit, so a check for having reached the end would not catch it.
    // The transition ends at its final layout, with the new page at x 0.
    view->setProgress(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(view->transitionKind(), StackView::NoTransition);
    EXPECT_FALSE(view->ignoresInput());
    EXPECT_EQ(view->laidOutOrigin(1).x, 0);

    // A resize mid-transition finishes it and lays every page out again.
    view->pushImpl(nullptr, items.make(), View::Navigate, false, 1);
    view->setProgress(0.3f);
    // Offsets taken from the old width of 375 would be wrong at 400, so the transition is finished
    // and not continued. The new page then has the full new width at x 0.
    view->setWidth(400);
    EXPECT_EQ(view->transitionKind(), StackView::NoTransition);
    EXPECT_FLOAT_EQ(view->entryItem(2)->width(), 400);
    EXPECT_EQ(view->laidOutOrigin(2).x, 0);
}

TEST_F(StackViewTest, RefusedPushesLeaveTheStackAlone)
{
    Item* page = items.make();
    Item* holder = items.make();
    StackView* inner = items.make<StackView>();
    // This makes holder an ancestor of inner, so pushing holder onto inner would close a cycle of
    // containers.
    inner->setContainer(holder);
    view->pushImpl(nullptr, page, View::None, false, 1);
    // Twice, itself, an item holding the stack, a page of another stack.
    EXPECT_EQ(view->pushImpl(nullptr, page, View::None, false, 1), nullptr);
    EXPECT_EQ(view->pushImpl(nullptr, view, View::None, false, 1), nullptr);
    EXPECT_EQ(inner->pushImpl(nullptr, holder, View::None, false, 1), nullptr);
    EXPECT_EQ(inner->pushImpl(nullptr, page, View::None, true, 0), nullptr);
    // A null return alone is not enough: a refused push must also leave counts, containers and
    // managers as they were. The page still belongs to view after inner tried to take it.
    EXPECT_EQ(view->entryCount(), 1);
    EXPECT_EQ(inner->entryCount(), 0);
    EXPECT_EQ(holder->container(), nullptr);
    EXPECT_EQ(page->container(), view);
    EXPECT_EQ(page->manager(), view);

    // A reset detaches every page and its manager.
    view->reset();
    EXPECT_EQ(page->container(), nullptr);
    EXPECT_EQ(page->manager(), nullptr);
    EXPECT_EQ(view->entryCount(), 0);
}

} // namespace

namespace {

TEST_F(StackViewTest, ASheetIsDraggedThroughAScrollView)
{
    // A 600-point sheet from 67 on a 667-point stack (status bar 57).
    DeviceInfo::setStatusBarHeight(57);
    view->pushImpl(nullptr, items.make(), View::None, false, 1);
    view->pushImpl(nullptr, items.make(), View::None, true, View::FormSheet);
    ASSERT_EQ(view->appliedKind(1), 3);
    // The sheet's extent is 667 - 67 = 600, and that is the divisor for the drag's progress below.
    ASSERT_FLOAT_EQ(view->sheetTop(), 67);

    struct Case {
        float drag;
        bool dismissed;
    };
    // Released slowly, 150 returns and 250 dismisses.
    for (const Case& c : {Case{150, false}, Case{250, true}}) {
        SCOPED_TRACE(c.drag);
        ScrollableDismissController* controller = view->scrollableDismissController();
        ASSERT_NE(controller, nullptr);
        // The test holds a reference of its own for the length of the drag, as a scroll view
        // would, and gives it back after end.
        controller->retain();
        controller->begin();
        EXPECT_EQ(view->transitionKind(), StackView::Interactive);
        // consume returns the part of the delta that scrolling may still use. 0 means that the
        // sheet took it whole.
        EXPECT_EQ(controller->consume(c.drag, 0), 0);
        // 150 / 600 is 0.25 and 250 / 600 is about 0.42, so a slow release dismisses a sheet
        // before it is half way down.
        EXPECT_FLOAT_EQ(view->progress(), c.drag / 600);
        controller->end();
        controller->release();
        // A drag that is given up ends as a push, because the sheet moves back to its place the
        // way it came in.
        EXPECT_EQ(view->transitionKind(), c.dismissed ? StackView::AnimatedDismissal : StackView::AnimatedPush);
        view->finishTransition();
        EXPECT_EQ(view->entryCount(), c.dismissed ? 1 : 2);
    }

    // Pushed back up, the sheet comes to rest first, then the rest scrolls.
    view->pushImpl(nullptr, items.make(), View::None, true, View::FormSheet);
    ScrollableDismissController* controller = view->scrollableDismissController();
    controller->retain();
    controller->begin();
    EXPECT_EQ(controller->consume(40, 0), 0);
    EXPECT_EQ(controller->consume(-30, 0), 0);
    // After 40 down and 30 up the sheet is 10 points from rest. Of the next 30 it uses those 10
    // and passes on -20, with the sign kept.
    EXPECT_EQ(controller->consume(-30, 0), -20);
    EXPECT_FLOAT_EQ(view->progress(), 0);
    // A controller that outlives its stack leaves every delta to scrolling.
    view->reset();
    items.release();
    // The items are no longer held after the release, so the fixture's pointer must not be used
    // again.
    view = nullptr;
    EXPECT_EQ(controller->consume(25, 0), 25);
    controller->end();
    controller->release();
}

TEST_F(StackViewTest, OnlySheetsHandOutAController)
{
    EXPECT_EQ(view->scrollableDismissController(), nullptr);
    // Pages pushed without presentation have nothing that could be dragged down, so a scroll view
    // over them keeps its deltas. The same goes for the empty stack above.
    view->pushImpl(nullptr, items.make(), View::None, false, 1);
    view->pushImpl(nullptr, items.make(), View::None, false, 1);
    EXPECT_EQ(view->scrollableDismissController(), nullptr);
    // A full-frame presentation is no sheet either.
    StackView* wide = makeView(667, 375);
    wide->pushImpl(nullptr, items.make(), View::None, false, 1);
    wide->pushImpl(nullptr, items.make(), View::None, true, View::ModalSheet);
    EXPECT_EQ(wide->scrollableDismissController(), nullptr);
}

} // namespace

namespace {

TEST_F(StackViewTest, BackSwipeReleases)
{
    // Released slowly at 40 % of the width the page returns, at 60 % it
    // leaves; a flick from 10 % leaves too. Decided from the release's
    // numbers alone, so no clock is involved.
    struct Case {
        float fraction;
        float velocity; // points per ms
        int32_t kind;
    };
    const Case cases[] = {
        {0.4f, 0, StackView::AnimatedPush},
        {0.6f, 0, StackView::AnimatedDismissal},
        {0.1f, 2, StackView::AnimatedDismissal},
        {0.1f, 0, StackView::AnimatedPush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        StackView* v = makeView(375, 667);
        v->pushImpl(nullptr, items.make(), View::None, false, 1);
        v->pushImpl(nullptr, items.make(), View::None, false, 1);
        // An interactive transition has no animation of its own. It stands where setProgress puts
        // it until endInteractive decides.
        v->beginTransition(StackView::Interactive, 0, 0);
        v->setProgress(c.fraction);
        // The distance is given in points: 0.4, 0.6 and 0.1 of 375 are 150, 225 and 37.5. At rest
        // the distance decides, and at 2 points per ms the velocity outweighs a distance that
        // would return on its own.
        v->endInteractive(false, c.fraction * 375, c.velocity);
        EXPECT_EQ(v->transitionKind(), c.kind);
        v->finishTransition();
        // finishTransition carries out what was decided: the page is removed after a dismissal,
        // and both remain after a return.
        EXPECT_EQ(v->entryCount(), c.kind == StackView::AnimatedDismissal ? 1 : 2);
    }
}

} // namespace

TEST(StackViewUnderlay, TheLookFadesWithTheSheet)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float blur, saturation, visibility;
        StackView::UnderlayLook look;
    };
    // Visibility is limited to 0 to 1 first, with NaN as 0. The blur is then limited radius *
    // visibility, 20 * 0.5 = 10, and the saturation moves from 1 towards its value, 1 + (0 - 1) *
    // 0.5 = 0.5. A saturation of 2 is kept.
    const Case cases[] = {
        {20, 1, 1, {20, 1, 1}},
        {150, 1, 1, {100, 1, 1}}, // the radius is at most 100
        {20, 0, 0.5f, {10, 0.5f, 0.5f}}, // both fade with the sheet
        {-3, 0, 0, {0, 1, 0}}, // hidden: no blur, the colours kept
        {nan, nan, 1, {0, 1, 1}}, // defaults
        {20, 0, nan, {0, 1, 0}},
        {20, 2, 7, {20, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blur << " " << c.saturation << " " << c.visibility);
        const StackView::UnderlayLook look = StackView::underlayLook(c.blur, c.saturation, c.visibility);
        EXPECT_FLOAT_EQ(look.blurRadius, c.look.blurRadius);
        EXPECT_FLOAT_EQ(look.saturation, c.look.saturation);
        EXPECT_FLOAT_EQ(look.visibility, c.look.visibility);
    }
}

TEST_F(StackViewTest, AnUnderlayHoldsWhatLiesBeneathItsPresentation)
{
    StackView* tablet = makeView(768, 1024);
    Item* first = items.make();
    Item* second = items.make();
    tablet->pushImpl(nullptr, first, View::None, false, 1);
    tablet->pushImpl(nullptr, second, View::None, false, 1);
    // A blur: drawn through a layer once the sheet is seen, not before.
    auto* blur = items.make<View::ModalBackground>();
    blur->setBlurRadius(20);
    // The sheet is entry 2, so its underlay is asked for by 2 as well and takes in entries 0 and
    // 1. The default transition starts with the sheet out of view, which the layer checks below
    // depend on.
    Item* group = tablet->pushImpl(nullptr, items.make(), View::Default, true, View::FormSheet, blur);
    ASSERT_NE(group, nullptr);
    Item* underlay = tablet->underlayItem(2);
    ASSERT_NE(underlay, nullptr);
    EXPECT_EQ(first->container(), underlay);
    EXPECT_EQ(second->container(), underlay);
    // The order inside the underlay is the order of drawing, so the pages must keep the order they
    // had in the stack.
    EXPECT_EQ(underlay->childAt(0), first);
    EXPECT_EQ(underlay->childAt(1), second);
    EXPECT_EQ(underlay->container(), tablet);
    EXPECT_EQ(group->container(), tablet);
    EXPECT_FLOAT_EQ(underlay->width(), 768);
    // The page's direct container is now the underlay. holding looks past it and still finds the
    // stack that owns the page.
    EXPECT_EQ(StackView::holding(second), tablet);
    EXPECT_FALSE(tablet->underlayUsesLayer(2)); // the sheet still below the view
    tablet->setProgress(0.5f);
    EXPECT_TRUE(tablet->underlayUsesLayer(2));
    tablet->finishTransition();
    EXPECT_TRUE(tablet->underlayUsesLayer(2));

    // A tint alone only dims: no layer. Its underlay holds the first with
    // its group.
    auto* tint = items.make<View::ModalBackground>();
    tint->setTint(Color::fromArgb(0x804d3366u));
    Item* top = tablet->pushImpl(nullptr, items.make(), View::None, true, View::FormSheet, tint);
    Item* outer = tablet->underlayItem(3);
    ASSERT_NE(outer, nullptr);
    // Underlays nest: the outer one holds the inner one and the first group as its children, not
    // the pages again. holding(first) below therefore has two levels to pass.
    EXPECT_EQ(underlay->container(), outer);
    EXPECT_EQ(group->container(), outer);
    EXPECT_EQ(top->container(), tablet);
    EXPECT_EQ(StackView::holding(first), tablet);
    EXPECT_FALSE(tablet->underlayUsesLayer(3));

    // Dismissals put everything back in its order.
    tablet->dismissTop(nullptr, false);
    tablet->finishTransition();
    EXPECT_EQ(underlay->container(), tablet);
    EXPECT_EQ(group->container(), tablet);
    EXPECT_EQ(outer->container(), nullptr);
    tablet->dismissTop(nullptr, false);
    tablet->finishTransition();
    EXPECT_EQ(tablet->entryCount(), 2);
    EXPECT_EQ(underlay->container(), nullptr);
    EXPECT_EQ(tablet->childAt(0), first);
    EXPECT_EQ(tablet->childAt(1), second);
    // Just the two pages are left: neither group nor underlay may stay behind as an extra child.
    EXPECT_EQ(tablet->childCount(), 2);

    // A removal from beneath the underlay and a reset leave no page inside it.
    tablet->pushImpl(nullptr, items.make(), View::None, true, View::FormSheet, blur);
    // The page is removed from inside the underlay while the sheet stays up, which leaves the
    // second page and the sheet as entries.
    tablet->dismissPage(nullptr, first);
    EXPECT_EQ(first->container(), nullptr);
    EXPECT_EQ(tablet->entryCount(), 2);
    // The second page is still inside the underlay here, so a reset that detached just the stack's
    // own children would leave it with a container.
    tablet->reset();
    EXPECT_EQ(second->container(), nullptr);
    EXPECT_EQ(tablet->childCount(), 0);
}

TEST_F(StackViewTest, APlainPageShownAsACardIsClippedToItsCorners)
{
    Item* base = items.make();
    view->pushImpl(nullptr, base, View::None, false, 1);
    // A page that fills the stack has square corners and needs no clip. The stack adds one when
    // the page becomes a card, and must take it away again with the sheet.
    EXPECT_FALSE(base->hasManagedClip());
    view->pushImpl(nullptr, items.make(), View::None, true, View::FormSheet);
    ASSERT_TRUE(base->hasManagedClip());
    const Item::ClipShape card = base->effectiveClipShape();
    EXPECT_EQ(card.kind, 1);
    for (float r : card.radii)
        EXPECT_FLOAT_EQ(r, 13);
    // The sheet's group has its top corners rounded only.
    const Item::ClipShape sheet = view->entryItem(1)->effectiveClipShape();
    // Index 0 is a top corner and index 2 a bottom one. The sheet stands on the bottom edge, so
    // rounding there would let the page beneath show through.
    EXPECT_FLOAT_EQ(sheet.radii[0], 13);
    EXPECT_FLOAT_EQ(sheet.radii[2], 0);
    view->dismissTop(nullptr, false);
    view->finishTransition();
    EXPECT_FALSE(base->hasManagedClip());
}

/*
 * Checks the segmented control's index bookkeeping, sizing, hit testing, colours, fonts and
 * selection tweens. The fixture makes its objects in a rooted pool, so they stay alive until
 * TearDown releases them or a test drops one. Animation tests call ensureLayout(), then read the
 * thumb and the per-segment state while stepping the frame loop by hand, one advance(true, 0)
 * counting as 16 ms. Touch tests also hang the control under a local root and drive it with input
 * scripts. Style 0 is the iOS 13 look that a new control starts with, style 1 the iOS 12 one.
 */
#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/controls/apple_segmented.h"

#include "support/input_recording.h"
#include "support/rooted_items.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

class Segmented : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;

    void TearDown() override { items.release(); }
    AppleSegmentedSegment* segment(const char* label, bool visible = true)
    {
        auto* s = items.make<AppleSegmentedSegment>();
        s->setLabel(KString(label));
        s->setVisible(visible);
        return s;
    }
    // Segments are added in list order, so a segment's place in the list is its index. A new
    // control has index 0 selected, which several tests rely on without setting it.
    AppleSegmented* control(std::initializer_list<AppleSegmentedSegment*> segments, float w = 300, float h = 32)
    {
        auto* c = items.make<AppleSegmented>();
        for (AppleSegmentedSegment* s : segments)
            c->addSegment(s);
        c->setWidth(w);
        c->setHeight(h);
        return c;
    }
    // Joins the labels in index order. With one-letter labels a single comparison checks both
    // membership and order: "XA" means X at index 0 and A at index 1.
    static std::string labels(AppleSegmented* c)
    {
        std::string out;
        for (int32_t i = 0; i < c->segmentCount(); ++i)
            out += c->segmentAtIndex(i)->label().toStdString();
        return out;
    }
};

TEST_F(Segmented, InvisibleSegmentsKeepTheirIndexButTakeNoCell)
{
    AppleSegmentedSegment* a = segment("A");
    AppleSegmentedSegment* b = segment("B", false);
    AppleSegmentedSegment* c = segment("C");
    AppleSegmented* s = control({a, b, c}, 300, 32);
    // The selection is a plain index that counts the hidden B, so 2 means C even though C fills
    // the second cell.
    s->setSelected(2);
    EXPECT_EQ(s->visibleCount(), 2);
    // visibleIndexOf() goes from index to cell, with -1 for a hidden segment; nthVisible() goes
    // back from cell to index. Here index 2 and cell 1 name the same segment.
    EXPECT_EQ(s->visibleIndexOf(2), 1);
    EXPECT_EQ(s->visibleIndexOf(1), -1);
    EXPECT_EQ(s->nthVisible(1), 2);
    EXPECT_EQ(s->nextVisible(0), 2);
    EXPECT_EQ(s->segmentAt(200), c);
    // iOS 13 cells: inset 2, 5 apart: c = (300 - 4 - 5) / 2.
    EXPECT_EQ(s->cellRect(1), KRect(2 + 150.5f, 2, 2 + 150.5f + 145.5f, 30));
    s->setStyle(1);
    // The iOS 12 cells have no inset and no gap: 300 / 2 = 150, so the second cell runs from 150
    // to 300 over the full height.
    EXPECT_EQ(s->cellRect(1), KRect(150, 0, 300, 32));
    EXPECT_EQ(b->owner(), s);
}

TEST_F(Segmented, RemovingASegmentAdjustsTheSelection)
{
    // Each case starts with B selected at index 1. Removing B clears the selection instead of
    // passing it to a neighbour, while removing A moves the index to 0 so that B stays selected.
    struct Case {
        const char* removed;
        int32_t selectedAfter;
        const char* left;
    };
    const Case cases[] = {
        {"B", -1, "AC"}, // the selected one
        {"A", 0, "BC"}, // before it
        {"C", 1, "AB"}, // after it
    };
    for (const Case& k : cases) {
        AppleSegmentedSegment* segs[3] = {segment("A"), segment("B"), segment("C")};
        AppleSegmented* s = control({segs[0], segs[1], segs[2]});
        s->setSelected(1);
        // The label's letter gives the array index, 'C' - 'A' = 2, so the labels must stay single
        // letters in order from A.
        s->removeSegment(segs[k.removed[0] - 'A']);
        EXPECT_EQ(s->selected(), k.selectedAfter) << k.removed;
        EXPECT_EQ(labels(s), k.left) << k.removed;
        EXPECT_EQ(segs[k.removed[0] - 'A']->owner(), nullptr);
    }
}

TEST_F(Segmented, AddingAnotherControlsSegmentMovesItThere)
{
    AppleSegmentedSegment* a = segment("A");
    AppleSegmentedSegment* b = segment("B");
    AppleSegmented* first = control({a, b});
    first->setSelected(1);
    AppleSegmented* second = control({segment("X")});
    second->addSegment(a);
    EXPECT_EQ(labels(first), "B");
    // Taking A away shifts the old control's selection just as a removal does: B was index 1 and
    // is now 0.
    EXPECT_EQ(first->selected(), 0);
    EXPECT_EQ(labels(second), "XA");
    EXPECT_EQ(a->owner(), second);
    second->addSegment(a); // already here: stays where it is
    EXPECT_EQ(labels(second), "XA");
    // A segment of another control is not found here.
    first->removeSegment(a);
    EXPECT_EQ(labels(second), "XA");
}

TEST_F(Segmented, ImplicitWidthFollowsTheWidestLabel)
{
    AppleSegmented* empty = control({});
    EXPECT_EQ(empty->implicitSize(0), 8);
    AppleSegmented* s = control({segment("One"), segment("Two words"), segment("Three")});
    TextDocument widest(KString("Two words"), s->labelFont());
    const float w = widest.layoutRect().width();
    // Each segment gets the width of the widest label. If that were 58.4, the iOS 13 look would
    // round down to 3 * (58 + 16) + 14 = 236 and the iOS 12 look below would round up to 3 * (59 +
    // 16) = 225.
    EXPECT_EQ(s->implicitSize(0), 3 * (std::floor(w) + 16) + 14);
    s->setStyle(1);
    EXPECT_EQ(s->implicitSize(0), 3 * (std::ceil(w) + 16));
    // An empty document still has the height of one line, so the expected height depends on the
    // font and not on any label.
    TextDocument none(KString(), s->labelFont());
    EXPECT_EQ(s->implicitSize(1), none.layoutRect().height() + 13);
    s->setSize(NAN); // counts as 13
    EXPECT_EQ(s->labelFont().size, 13);
}

TEST_F(Segmented, ASizeThatIsNotAPositiveNumberLaysOutAtThirteen)
{
    AppleSegmented* usual = control({segment("Label"), segment("Longer label")});
    usual->setSize(13);
    // The sizes are compared with those of a control set to 13 instead of fixed numbers, so the
    // test holds whatever the font's metrics are.
    for (float size : {std::nanf(""), INFINITY, -4.0f, 0.0f}) {
        AppleSegmented* odd = control({segment("Label"), segment("Longer label")});
        odd->setSize(size);
        EXPECT_EQ(odd->implicitSize(0), usual->implicitSize(0)) << size;
        EXPECT_EQ(odd->implicitSize(1), usual->implicitSize(1)) << size;
    }
}

TEST_F(Segmented, SegmentAtCoversTheEdgesAndRefusesUnusableWidths)
{
    AppleSegmentedSegment* a = segment("A");
    AppleSegmentedSegment* c = segment("C");
    // Three cells of 30. Positions past either end go to the nearest cell, so 90 and 1000 both
    // give C and -5 gives A.
    AppleSegmented* s = control({a, segment("B"), c}, 90, 30);
    EXPECT_EQ(s->segmentAt(90), c);
    EXPECT_EQ(s->segmentAt(1000), c);
    EXPECT_EQ(s->segmentAt(-5), a);
    // Without a finite positive width there are no cells to divide into, so the answer is null and
    // not the first or last segment.
    for (float w : {0.0f, -10.0f, float(NAN), float(INFINITY)}) {
        s->setWidth(w);
        EXPECT_EQ(s->segmentAt(10), nullptr) << w;
    }
}

TEST_F(Segmented, ColourDefaultsFollowTheStyleUntilWritten)
{
    AppleSegmented* s = control({});
    s->setStyle(1);
    EXPECT_EQ(s->tint().value(), 0u); // opaque black
    EXPECT_EQ(s->labelColor().alpha(), 0);
    EXPECT_EQ(s->backgroundColor().alpha(), 0);
    const Color written = Color::fromArgb(0xFF336699);
    s->setLabelColor(written);
    // Going back to style 0 swaps the tint and background, which were never written, for that
    // style's defaults. The written label colour must survive the switch.
    s->setStyle(0);
    EXPECT_EQ(s->tint().value(), Color::fromPalette(66).value());
    EXPECT_EQ(s->backgroundColor().value(), Color::fromPalette(52).value());
    EXPECT_EQ(s->labelColor().value(), written.value());
}

TEST_F(Segmented, TheSelectedLabelTakesTheMediumWeightOnlyForSanFrancisco)
{
    AppleSegmentedSegment* a = segment("A");
    AppleSegmentedSegment* b = segment("B");
    AppleSegmented* s = control({a, b});
    s->setSelected(1);
    EXPECT_EQ(s->labelFont().fontName().toStdString(), "San Francisco");
    EXPECT_EQ(s->labelFontFor(b).fontName().toStdString(), "San Francisco Medium");
    EXPECT_EQ(s->labelFontFor(a).fontName().toStdString(), "San Francisco");
    s->ensureLayout();
    TextDocument* bold = s->boldLabel(s->stateOf(b));
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->font().fontName().toStdString(), "San Francisco Medium");

    // This name begins with "San Francisco" too, yet the selected label must keep it as given. A
    // check on the prefix alone would fail here.
    s->setFont(KString("San Francisco Light"));
    EXPECT_EQ(s->labelFontFor(b).fontName().toStdString(), "San Francisco Light");
    // Laying out again before reading boldLabel() shows that the font change reaches the text
    // document and not just labelFontFor().
    s->ensureLayout();
    EXPECT_EQ(s->boldLabel(s->stateOf(b))->font().fontName().toStdString(), "San Francisco Light");
}

TEST_F(Segmented, TheThumbSlidesOnItsOwnMovesAndJumpsOnScriptWrites)
{
    canvas.frameLoop().advance(true, 0);
    AppleSegmentedSegment* segs[3] = {segment("A"), segment("B"), segment("C")};
    AppleSegmented* s = control({segs[0], segs[1], segs[2]});
    s->ensureLayout();
    AppleSegmented::Thumb* t = s->thumb();
    // The thumb's position is counted in cells, not points: it runs from 0 to 2 here.
    EXPECT_EQ(t->position.value(), 0);
    // The control's own move: 350 ms of slide, the separator beside the
    // destination fading out over 250 ms, none after the last segment.
    s->moveThumb(2, true);
    EXPECT_EQ(s->selected(), 2);
    EXPECT_TRUE(t->position.isAnimating());
    AppleSegmentedSegment::Private* b = s->stateOf(segs[1]);
    // No frame has passed since the move, so the separator still has its old value and only its
    // target has changed. B's separator lies between B and C, next to the thumb's destination.
    EXPECT_EQ(b->separator.value(), 1);
    EXPECT_EQ(b->separator.target(), 0);
    EXPECT_EQ(s->stateOf(segs[2])->separator.target(), 0);
    // 256 ms lies between the two durations: the 250 ms fade is over while the 350 ms slide still
    // runs.
    for (int i = 0; i < 16; ++i) // 256 ms
        canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(b->separator.value(), 0);
    EXPECT_TRUE(t->position.isAnimating());
    for (int i = 0; i < 6; ++i) // 352 ms
        canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(t->position.value(), 2);
    EXPECT_FALSE(t->position.isAnimating());

    // A script write: at once, no tween.
    s->setSelected(0);
    EXPECT_EQ(t->position.value(), 0);
    EXPECT_FALSE(t->position.isAnimating());
    // With the thumb back on cell 0, the separator between B and C is no longer beside it and
    // returns to full at once, without a fade.
    EXPECT_EQ(b->separator.value(), 1);
    EXPECT_FALSE(b->separator.isAnimating());
}

TEST_F(Segmented, TheIOS12LookFillsTheCellUnderTheFingerAndFadesBetweenCells)
{
    // A control of three cells 100 wide at the root's origin, cell 0 selected.
    canvas.frameLoop().advance(true, 0);
    AppleSegmentedSegment* segs[3] = {segment("A"), segment("B"), segment("C")};
    AppleSegmented* s = control({segs[0], segs[1], segs[2]}, 300, 30);
    s->setStyle(1);
    s->ensureLayout();
    Canvas::Root root(true);
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setItem(s);
    root.setSize(300, 200);
    AppleSegmentedSegment::Private* a = s->stateOf(segs[0]);
    AppleSegmentedSegment::Private* c = s->stateOf(segs[2]);

    // A finger resting on cell 2 marks it pressed (the 0.15 tint); sliding
    // more than 70 below takes that away and a release there selects nothing.
    ASSERT_EQ(runInputScript(canvas, &root, "press 1 at 250,15 @0ms", 0.016), "");
    EXPECT_TRUE(c->pressed);
    // The control is 30 high, so y = 101 is 71 below its bottom edge, just past the limit of 70.
    ASSERT_EQ(runInputScript(canvas, &root, "move 1 to 250,101 @16ms; release 1 @32ms", 0.016), "");
    EXPECT_FALSE(c->pressed);
    EXPECT_EQ(s->selected(), 0);

    // A tap on cell 2: selected at once, cell 0 fades from 1 and cell 2
    // from 0.15, both linearly over 100 ms.
    ASSERT_EQ(runInputScript(canvas, &root, "press 1 at 250,15 @48ms; release 1 @64ms", 0.016), "");
    EXPECT_EQ(s->selected(), 2);
    EXPECT_EQ(a->highlight.value(), 1);
    EXPECT_FLOAT_EQ(c->highlight.value(), 0.15f);
    for (int i = 0; i < 3; ++i) // 48 ms
        canvas.frameLoop().advance(true, 0);
    // After 48 of 100 ms the fade out stands at 1 - 0.48 = 0.52, and the fade in has covered 48 %
    // of the way from 0.15 to 1, about 0.56.
    EXPECT_NEAR(a->highlight.value(), 0.52f, 0.02f);
    EXPECT_NEAR(c->highlight.value(), 0.15f + 0.85f * 0.48f, 0.02f);
    for (int i = 0; i < 4; ++i) // 112 ms
        canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(a->highlight.value(), 0);
    EXPECT_EQ(c->highlight.value(), 1);
    // The root is local and goes away before TearDown releases the control, so the touches are
    // cancelled and the control detached while both still exist.
    canvas.input().cancelTouches(&root);
    root.setItem(nullptr);
}

TEST_F(Segmented, TheIOS13LookDimsAPressedLabelAndSlidesTheThumbOnRelease)
{
    canvas.frameLoop().advance(true, 0);
    AppleSegmentedSegment* segs[3] = {segment("A"), segment("B"), segment("C")};
    AppleSegmented* s = control({segs[0], segs[1], segs[2]}, 300, 30);
    s->ensureLayout();
    Canvas::Root root(true);
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setItem(s);
    root.setSize(300, 200);
    AppleSegmentedSegment::Private* c = s->stateOf(segs[2]);

    // Pressing another segment dims its label to 0.2 over 350 ms.
    ASSERT_EQ(runInputScript(canvas, &root, "press 1 at 250,15 @0ms", 0.016), "");
    // In this look the highlight acts as the label's opacity, resting at 1, whereas in the iOS 12
    // look it is the cell's fill, resting at 0 for an unselected cell.
    EXPECT_EQ(c->highlight.target(), 0.2f);
    EXPECT_EQ(s->stateOf(segs[0])->highlight.target(), 1);
    EXPECT_TRUE(c->highlight.isAnimating());
    for (int i = 0; i < 22; ++i) // 352 ms
        canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(c->highlight.value(), 0.2f);
    // Holding the finger down only dims the label; the selection waits for the release.
    EXPECT_EQ(s->selected(), 0);

    // The release selects it and slides the thumb there in 350 ms; the
    // label comes back to full opacity.
    ASSERT_EQ(runInputScript(canvas, &root, "release 1 @400ms", 0.016), "");
    EXPECT_EQ(s->selected(), 2);
    AppleSegmented::Thumb* t = s->thumb();
    EXPECT_TRUE(t->position.isAnimating());
    EXPECT_EQ(t->position.target(), 2);
    EXPECT_EQ(c->highlight.target(), 1);
    for (int i = 0; i < 22; ++i) // 352 ms
        canvas.frameLoop().advance(true, 0);
    EXPECT_EQ(t->position.value(), 2);
    EXPECT_EQ(c->highlight.value(), 1);
    canvas.input().cancelTouches(&root);
    root.setItem(nullptr);
}

TEST_F(Segmented, SegmentsOutliveTheirControl)
{
    AppleSegmentedSegment* a = segment("A");
    AppleSegmentedSegment* b = segment("B");
    AppleSegmented* s = control({a, b, segment("C")});
    s->ensureLayout();
    s->moveThumb(2, false); // tweens that repaint the control
    // A tween must be running at this point, or the checks after the collection would pass without
    // testing anything.
    ASSERT_TRUE(s->stateOf(a)->separator.isAnimating() || s->stateOf(b)->separator.isAnimating());
    // Only the control loses its root. The segments stay in the pool, so the collection can take
    // the control and leave them alive.
    items.drop(s);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(a->owner(), nullptr);
    // The state is read through the segment itself, since stateOf() would need the control that is
    // gone.
    EXPECT_FALSE(a->existingPrivate()->separator.isAnimating());
    a->setLabel(KString("later")); // touches nothing dead
    // Runs one more frame, in which a tween left over from the control would still try to repaint
    // it.
    canvas.frameLoop().advance(true, 0);
}

} // namespace

/*
 * Checks the numbers behind the Material shadow, what the shadow paints, and the clip shape of the
 * layer. The shadow's arithmetic is tested through plain function calls without a canvas. The
 * painting tests attach a shadow to an item, call paintBehind() within a frame and count the
 * recorded operations.
 */
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/controls/material_layer.h"
#include "runtime/effects/box_shadow.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_paint_script.h"

#include "controls/control_painting_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(MaterialShadowMath, ElevationsAndRadiiAreUsedWithinTheirRanges)
{
    // Elevations are held between 0 and 24. NaN becomes 0 like a negative value, so it cannot
    // spread into the shadow's sizes.
    const struct {
        float in, out;
    } elevations[] = {{0, 0}, {-1, 0}, {nan, 0}, {2, 2}, {24, 24}, {100, 24}};
    for (const auto& c : elevations)
        EXPECT_EQ(MaterialShadow::usableElevation(c.in), c.out) << c.in;
    const MaterialShadow::Parameters two = MaterialShadow::parameters(2);
    EXPECT_NEAR(two.key, 1.332192f, 1e-5);
    EXPECT_NEAR(two.ambient, 1.775387f, 1e-5);
    EXPECT_NEAR(two.offset, 2.42303f, 1e-5);
    const MaterialShadow::Parameters top = MaterialShadow::parameters(24);
    EXPECT_NEAR(top.key, 16.00443f, 1e-4);
    EXPECT_NEAR(top.ambient, 21.34536f, 1e-4);
    EXPECT_NEAR(top.offset, 29.50899f, 1e-4);
    // The corner radius is limited to half the shorter side: on 60 x 20 a radius of 50 becomes 10.
    const struct {
        float radius, expected;
    } radii[] = {{4, 4}, {50, 10}, {-5, 0}, {nan, 0}};
    for (const auto& c : radii)
        EXPECT_EQ(MaterialShadow::cornerRadius(c.radius, 60, 20), c.expected) << c.radius;
}

class MaterialSurfaces : public ControlPainting {
protected:
    // The shadow is attached before its elevation is set, so the change already has an item to
    // repaint.
    MaterialShadow* shadowOn(Item* item, float elevation)
    {
        auto* s = items.make<MaterialShadow>();
        s->attach(item);
        s->setElevation(elevation);
        return s;
    }
};

TEST_F(MaterialSurfaces, AShadowBelowElevationZeroPaintsNothingAndAChangeRepaintsAtOnce)
{
    Item* surface = make<Item>(60, 40);
    MaterialShadow* s = shadowOn(surface, 0);
    begin(200, 200, 1);
    s->paintBehind(canvas->recorder().painter(), surface);
    EXPECT_EQ(opCount(), 0);
    EXPECT_FALSE(s->bounds().x0 < s->bounds().x1); // no graph node either
    s->setElevation(-1);
    s->paintBehind(canvas->recorder().painter(), surface);
    EXPECT_EQ(opCount(), 0);
    end();

    // Marks left from the setup are cleared first, or the flag tested below could be set without
    // the elevation change.
    surface->clearRepaintMarks();
    s->setElevation(100);
    EXPECT_TRUE(surface->flags & Item::RepaintPending);
    // 100 paints as 24: the key shadow reaches its offset plus three sigmas.
    const MaterialShadow::Parameters p = MaterialShadow::parameters(24);
    const KRect b = s->bounds();
    // The key shadow is the 60 x 40 surface moved down by the offset. Its blur is twice the sigma,
    // so the lower edge lies near 40 + 29.5 + 3 * 16 = 117.5.
    const KRect key = boxShadowBounds(KRect(0, p.offset, 60, p.offset + 40), 0, 0, 2 * p.key, 0);
    EXPECT_EQ(b.y1, key.y1);
    begin(200, 200, 1);
    canvas->recorder().painter().translate(70, 40);
    s->paintBehind(canvas->recorder().painter(), surface);
    EXPECT_GE(opCount(), 2); // the key shadow, then the ambient one
    end();
    // Wholly outside the target's clip: skipped before any work.
    begin(200, 200, 1);
    // Moved 5000 to the right, the surface and its shadow lie far outside the 200 wide frame.
    canvas->recorder().painter().translate(5000, 40);
    s->paintBehind(canvas->recorder().painter(), surface);
    EXPECT_EQ(opCount(), 0);
    end();
}

TEST_F(MaterialSurfaces, TheLayerClipKeepsItsRadiusWhereTheRectangleWouldHalveIt)
{
    auto* layer = make<MaterialLayer>(100, 10);
    layer->setRadius(8);
    EXPECT_EQ(layer->clipShape().kind, Item::ClipShape::PlainRect); // "clip" off: no shape
    layer->setClip(true);
    Item::ClipShape shape = layer->clipShape();
    EXPECT_EQ(shape.kind, Item::ClipShape::RoundedRect);
    for (float r : shape.radii)
        EXPECT_EQ(r, 8);
    auto* rectangle = make<KRectangle>(100, 10);
    rectangle->setRadius(8);
    rectangle->setClip(true);
    // The rectangle limits its radius to half its height, 10 / 2 = 5, while the layer above keeps
    // 8 at the same size.
    EXPECT_EQ(rectangle->clipShape().radii[0], 5);
    // Clipping is still on here, so an unusable radius gives square corners and does not remove
    // the clip.
    for (float radius : {-1.0f, nan}) {
        layer->setRadius(radius);
        EXPECT_EQ(layer->clipShape().radii[2], 0) << radius;
    }
}

} // namespace

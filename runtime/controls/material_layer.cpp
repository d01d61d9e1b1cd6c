/*
 * Provides a rounded clip for an item's children and an elevation shadow painted behind an item.
 * The shadow turns its elevation into blur sizes and an offset, and both painting and bounds start
 * from these same numbers. Direct painting draws two box shadows, after a cheap test against the
 * clip; graph painting passes on the bounds and the shadow itself. Cell writes after the initial
 * one repaint the attached item.
 */
#include "runtime/controls/material_layer.h"

#include "core/geometry/matrix4.h"
#include "runtime/effects/box_shadow.h"
#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "vm/handles/handle_state.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>

namespace {

const Color KeyShade = Color::fromArgb(0xFF000000u).withOpacity(0.26f);
const Color AmbientShade = Color::fromArgb(0xFF000000u).withOpacity(0.08f);

// Whether a rectangle of item units may show inside the state's clip.
bool mayIntersectClip(const ItemPaintData& state, const KRect& rect)
{
    // Errs towards true: with no target to ask, or with a mapped corner that is not finite, the
    // shadow is drawn rather than wrongly dropped.
    if (!state.target)
        return true;
    const KRect mapped = state.transform.mapRect(rect);
    const KRect clip = state.target->clipRect();
    if (!std::isfinite(mapped.x0) || !std::isfinite(mapped.y0) || !std::isfinite(mapped.x1) ||
        !std::isfinite(mapped.y1))
        return true;
    // A mirroring transform can swap the corners, so they are sorted before the comparison.
    // Touching edges count as overlap.
    const float x0 = std::min(mapped.x0, mapped.x1), x1 = std::max(mapped.x0, mapped.x1);
    const float y0 = std::min(mapped.y0, mapped.y1), y1 = std::max(mapped.y0, mapped.y1);
    return x1 >= clip.x0 && x0 <= clip.x1 && y1 >= clip.y0 && y0 <= clip.y1;
}

KRect unite(const KRect& a, const KRect& b)
{
    // An empty rectangle is ignored; otherwise a default one would stretch the union to the
    // origin.
    if (a.x0 >= a.x1 || a.y0 >= a.y1)
        return b;
    if (b.x0 >= b.x1 || b.y0 >= b.y1)
        return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

} // namespace

struct MaterialMembers {
    static void layer(MetaObject* m)
    {
        NativeMembers::Members<MaterialLayer> members(m);
        members.cell("$radius", &MaterialLayer::m_radius);
    }
    static void shadow(MetaObject* m)
    {
        NativeMembers::Members<MaterialShadow> members(m);
        members.cell("radius", &MaterialShadow::m_radius);
        members.cell("elevation", &MaterialShadow::m_elevation);
    }
};

// --- the layer ---

MetaObject* MaterialLayer::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* MaterialLayer::staticMetaObject()
{
    return rowMetaObject<MaterialLayer>(&MaterialMembers::layer);
}

Item::ClipShape MaterialLayer::clipShape()
{
    ClipShape shape;
    // With "clip" off, the shape keeps its default kind and the radius is not read.
    if (clip()) {
        shape.kind = ClipShape::RoundedRect;
        const float r = radius();
        std::fill(shape.radii, shape.radii + 4, r > 0 ? r : 0); // NaN and negative: square
    }
    return shape;
}

// --- the shadow ---

MetaObject* MaterialShadow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* MaterialShadow::staticMetaObject()
{
    return rowMetaObject<MaterialShadow>(&MaterialMembers::shadow);
}

void MaterialShadow::repaintItem(void*, uint32_t writeFlags)
{
    // The initial write sets a starting value and needs no repaint.
    if (writeFlags & HandleState::Initial)
        return;
    if (Item* target = item())
        target->update();
}

float MaterialShadow::usableElevation(float e)
{
    if (!(e > 0))
        return 0; // NaN too
    return std::min(e, 24.0f);
}

// Linear in the elevation. For 2 this gives a key half-blur of about 1.332, an ambient half-blur
// of about 1.775 and an offset of about 2.423. Callers pass the result of usableElevation.
MaterialShadow::Parameters MaterialShadow::parameters(float e)
{
    return {0.66692f * e - 0.001648f, 0.889544f * e - 0.003701f, 1.23118f * e - 0.03933f};
}

float MaterialShadow::cornerRadius(float radius, float w, float h)
{
    // Tested first because NaN compares false with everything and would make the min and max below
    // depend on argument order. A radius of 50 on a 40 x 20 item becomes 10, a negative one 0.
    if (std::isnan(radius))
        return 0;
    return std::max(0.0f, std::min({radius, w / 2, h / 2}));
}

KRect MaterialShadow::bounds()
{
    Item* target = item();
    const float e = usableElevation(elevation());
    if (!target || e <= 0)
        return {};
    // Written as !(w > 0) so that a NaN size is rejected along with zero and negative ones.
    const float w = target->width(), h = target->height();
    if (!(w > 0) || !(h > 0))
        return {};
    const Parameters p = parameters(e);
    // The parameters hold half-blurs, hence the factor 2. Rectangles and blurs must match those in
    // paintBehind, or the graph would get bounds that do not fit the drawing.
    return unite(boxShadowBounds(KRect(0, p.offset, w, p.offset + h), 0, 0, 2 * p.key, 0),
        boxShadowBounds(KRect(0, 0, w, h), 0, 0, 2 * p.ambient, 0));
}

void MaterialShadow::paintBehind(const CanvasPainter& painter, Item* target)
{
    if (!target || !painter.state)
        return;
    const float e = usableElevation(elevation());
    if (e <= 0)
        return;
    const float w = target->width(), h = target->height();
    if (!(w > 0) || !(h > 0))
        return;
    const Parameters p = parameters(e);
    // A generous margin used on all four sides, only to skip shadows far outside the clip. For
    // elevation 2 it is 3 * (3 * 1.775 + 2.423), about 23.2.
    const float reach = 3 * (3 * std::max(p.key, p.ambient) + p.offset);
    if (!mayIntersectClip(*painter.state, KRect(-reach, -reach, w + reach, h + reach)))
        return;
    const float t = cornerRadius(radius(), w, h);
    // The key shadow goes down first and the ambient one over it, both with the same corner
    // radius.
    drawBoxShadow(
        painter, KRect(0, p.offset, w, p.offset + h), Color(painter.resolveColor(KeyShade)), t, 0, 0, 2 * p.key, 0);
    drawBoxShadow(painter, KRect(0, 0, w, h), Color(painter.resolveColor(AmbientShade)), t, 0, 0, 2 * p.ambient, 0);
}

void MaterialShadow::paintGraph(const CanvasGraphPainter& painter)
{
    const KRect b = bounds();
    if (b.x0 < b.x1 && b.y0 < b.y1)
        painter.paint(b, this);
}

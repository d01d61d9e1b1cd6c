/*
 * Paints the blurred backdrop from the base class over the item's rectangle, with saturation, tint
 * and rounded corners. paint draws nothing when blurLayer returns null. drawBlurred takes a plain
 * layer draw when neither tint nor saturation would change the picture, and otherwise builds a
 * coverage shape and records a saturated draw.
 */
#include "runtime/effects/blur_layer_effect.h"

#include "runtime/effects/coverage_rect.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/material.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

struct BlurLayerMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<BlurLayerEffect> members(m);
        members.cell("saturation", &BlurLayerEffect::m_saturation);
        // This handle is a protected member of the base, which is why both classes name this
        // struct as a friend.
        members.cell("radius", &BlurLayerBase::m_radius);
        members.cell("blurRadius", &BlurLayerEffect::m_blurRadius);
        members.cell("tintColor", &BlurLayerEffect::m_tintColor);
        members.cell("tintOpacity", &BlurLayerEffect::m_tintOpacity);
    }
};
;

BlurLayerEffect::BlurLayerEffect()
{
    flags |= Item::PaintsOwnContent;
    // "none" until set (the cell's zero word is opaque black).
    const Color none(0xFF000000u);
    static_assert(sizeof(none) <= sizeof(m_tintColor.slot), "a colour fits its cell");
    // Copied straight into the slot instead of going through setTintColor, so no handle write
    // takes place during construction.
    std::memcpy(m_tintColor.slot, &none, sizeof(none));
}

MetaObject* BlurLayerEffect::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* BlurLayerEffect::staticMetaObject()
{
    return rowMetaObject<BlurLayerEffect>(&BlurLayerMembers::build);
}

void BlurLayerEffect::paint(const CanvasPainter& painter)
{
    if (CanvasPaintLayer* blurred = blurLayer(painter))
        drawBlurred(painter, blurred);
}

void BlurLayerEffect::drawBlurred(const CanvasPainter& painter, CanvasPaintLayer* blurred)
{
    const float w = width(), h = height();
    const float corner = radius();
    const float s = saturation();
    const Color tint = Color(painter.resolveColor(tintColor())).withOpacity(tintOpacity());
    // Clamped once, before the branch, so that both ways of drawing round the corners alike.
    const float r = KRectangle::clampedRadius(corner, w, h);
    // The exact comparison is intended for the default: unitRead yields precisely 1. A value such
    // as 0.999 takes the longer path.
    if (tint.alpha() == 0 && s == 1) {
        // Opaque operations are drawn without blending: only a square on
        // whole pixels has no anti-aliased fringe to lose.
        PaintOp* op = painter.drawLayer(KRect(0, 0, w, h), blurred, r);
        // The draw may return null, so op is tested before its kind is changed.
        if (op && r == 0 && painter.isPixelAligned(KRect(0, 0, w, h)))
            op->kind |= PaintOp::Opaque;
        return;
    }
    CoverageRect shape;
    // Without a shape there are no vertices or indices to draw with, so nothing is recorded.
    if (!shape.build(painter, w, h, r))
        return;
    auto* draw = painter.frameAllocator()->make<SaturatedLayerDraw>();
    draw->layer = blurred;
    draw->width = w;
    draw->height = h;
    draw->layerTransform = true;
    draw->saturation = s;
    draw->tint = tint.word();
    draw->indices = shape.indices;
    draw->vertices = shape.vertices;
    // Here the shape decides whether blending can be skipped, in place of the pixel alignment test
    // above.
    DrawOps::saturatedLayer(painter, draw, shape.opaque ? PaintOp::Opaque : 0);
}

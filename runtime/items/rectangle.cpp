/*
 * Draws a rectangle with optional rounded corners, border and linear gradient, and answers the
 * questions about its opacity, content and clipping. paint reads the cells, makes the lengths
 * usable and resolves the colours, then hands plain values to paintPlain or paintGradient.
 * paintGradient turns back to paintPlain when an opaque border hides the whole gradient. The top
 * byte of a colour word counts transparency, so 0xFF there means nothing to draw, and the
 * visibility tests rest on that.
 */
#include "runtime/items/rectangle.h"

#include "core/log/kdebug.h"
#include "runtime/items/gradient_painting.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/rectangle_mesh.h"
#include "runtime/paint/shape_mesh.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isVisible(Color c)
{
    return (c.word() >> 24) < 0xFF;
}

// A finite, non-negative length: NaN and negative values count as 0, and an
// infinite or huge one is held at a size no item reaches.
float sanitized(float v)
{
    // The negated test also catches NaN, for which every comparison is false; v <= 0 would let it
    // through.
    if (!(v > 0))
        return 0;
    return std::min(v, 1.0e7f);
}

} // namespace

// The meta-object builder (friend, for the cells' offsets).
struct RectangleMembers {
    static void build(MetaObject* m)
    {
        // The gradient's class is made before the cells, as it always was.
        const auto gradientType = NativeMembers::objectType(Gradient::Linear::staticMetaObject());
        // These four cells take their type word from the value they hold, and a value type without
        // one fails to compile. The gradient cell holds an object, so its type and flags are
        // spelled out.
        NativeMembers::Members<KRectangle> members(m);
        members.cell("color", &KRectangle::m_color);
        members.cell("radius", &KRectangle::m_radius);
        members.cell("borderWidth", &KRectangle::m_borderWidth);
        members.cell("borderColor", &KRectangle::m_borderColor);
        // An object reference: a "Gradient.Linear" block may be assigned.
        members.cell(
            "gradient", &KRectangle::m_gradient, gradientType, MemberFlag::ValueProperty | MemberFlag::ObjectValue);
    }
};

KRectangle::KRectangle()
{
    // Replaces only the bits under the mask; the other flags stay as the base constructor left
    // them.
    flags = (flags & ~uint64_t(0x201F)) | 0x2014;
}

MetaObject* KRectangle::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KRectangle::staticMetaObject()
{
    return rowMetaObject<KRectangle>(&RectangleMembers::build);
}

// Limits a radius to half the shorter side, so that two corners never overlap: 30 on a 100 by 40
// rectangle becomes 20. NaN and negative radii give 0.
float KRectangle::clampedRadius(float radius, float width, float height)
{
    float r = std::isnan(radius) ? 0 : radius;
    if (r != 0)
        r = std::min(r, std::min(width, height) * 0.5f);
    return r > 0 ? r : 0;
}

bool KRectangle::isOpaque()
{
    // Rounded corners leave part of the bounds uncovered and a border may be translucent, so
    // either one rules out a claim of opacity.
    return Color(color().resolved()).isOpaque() && radius() == 0 && borderWidth() == 0;
}

bool KRectangle::paintsContent()
{
    // The plain transparent word is answered before resolving; any other colour must be resolved
    // first, since its own word need not be what is drawn.
    const Color c = color();
    if (c.value() != 0xFF000000u && isVisible(Color(c.resolved())))
        return true;
    return gradient() != nullptr;
}

Item::ClipShape KRectangle::clipShape()
{
    ClipShape shape;
    if (clip()) {
        shape.kind = ClipShape::RoundedRect;
        // Cleaned and clamped just as in paint, so children are clipped along the same corners
        // that are drawn.
        const float r = clampedRadius(sanitized(radius()), width(), height());
        std::fill(shape.radii, shape.radii + 4, r);
    }
    return shape;
}

bool KRectangle::needsOpacityGroup()
{
    // A border is drawn over the gradient fill (the raw width: a negative
    // one paints as none but still asks).
    return gradient() != nullptr && borderWidth() != 0;
}

void KRectangle::paint(const CanvasPainter& painter)
{
    // Written so that a NaN size also paints nothing.
    const float w = width(), h = height();
    if (!(w > 0) || !(h > 0))
        return;
    float r = sanitized(radius());
    float b = sanitized(borderWidth());
    const Color fill = Color(painter.resolveColor(color()));
    // Without a border the colour is a mere filler: Color(0) would pass isVisible, but both paint
    // helpers ignore the border when b is 0.
    Color border = b != 0 ? Color(painter.resolveColor(borderColor())) : Color(0);
    r = clampedRadius(r, w, h);
    // The gradient is tried before the border shortcuts below, because paintGradient treats a
    // covering border in its own way.
    if (Gradient::Linear* g = GradientPainting::effectiveGradient(gradient())) {
        paintGradient(painter, g, w, h, r, b, fill, border);
        return;
    }
    // Borders from opposite sides meet here: on 100 by 40, a width of 20 leaves no interior. The
    // whole shape is then one fill, with the border blended over the fill colour.
    if (b != 0 && 2 * b >= std::min(w, h)) {
        paintPlain(painter, w, h, r, 0, RectangleMesh::over(border, fill), Color(0));
        return;
    }
    if (b == 0) {
        paintPlain(painter, w, h, r, 0, fill, border);
        return;
    }
    // An opaque border of the fill colour adds nothing.
    if (border.value() == fill.value() && fill.isOpaque())
        b = 0;
    paintPlain(painter, w, h, r, b, fill, border);
}

// Expects lengths already cleaned and clamped by the caller. With b at 0 the border colour is not
// looked at.
void KRectangle::paintPlain(const CanvasPainter& painter, float w, float h, float r, float b, Color fill, Color border)
{
    const KRect rect(0, 0, w, h);
    if (b == 0) {
        if (isVisible(fill))
            painter.fillRoundedRect(rect, fill, r);
        return;
    }
    if (!isVisible(fill) && !isVisible(border))
        return;
    FrameRecorder* canvas = painter.canvas;
    if (!canvas || !painter.state)
        return;
    // One scratch mesh for every rectangle: its storage is kept.
    static thread_local ShapeMesh mesh;
    // The mesh still holds the previous rectangle's vertices and indices, so it must be emptied
    // before use.
    mesh.clear();
    if (r != 0) {
        RectangleMesh::borderedRounded(mesh, *painter.state, rect, r, b, fill, border);
        canvas->addMeshOp(painter, mesh);
        return;
    }
    // Both the outer and the inner edge must lie on the pixel grid for this path; a fractional
    // border width sends the rectangle to squareBordered instead.
    if (painter.isPixelAligned(rect) && painter.isPixelAligned(KRect(b, b, w - b, h - b))) {
        if (isVisible(border)) {
            // The interior fill below stops at the inner edge, so the frame has to carry the fill
            // colour blended under the border itself.
            const Color e = RectangleMesh::over(border, fill);
            const uint32_t c = e.premultiplied();
            const float x0 = 0, y0 = 0, x1 = w, y1 = h;
            // Outer and inner corners alternate around the frame, and the first pair is repeated
            // to close it. Ten points give eight triangles, two for each side.
            const float strip[10][2] = {{x0, y0}, {x0 + b, y0 + b}, {x1, y0}, {x1 - b, y0 + b}, {x1, y1},
                {x1 - b, y1 - b}, {x0, y1}, {x0 + b, y1 - b}, {x0, y0}, {x0 + b, y0 + b}};
            for (const auto& p : strip)
                mesh.vertices.push_back({p[0], p[1], c, 0, 0, 0});
            // The strip as triangles.
            for (uint16_t i = 0; i + 2 < 10; ++i) {
                mesh.indices.push_back(i);
                mesh.indices.push_back(uint16_t(i + 1));
                mesh.indices.push_back(uint16_t(i + 2));
            }
            canvas->addMeshOp(painter, mesh, e.isOpaque());
        }
        if (isVisible(fill))
            painter.fillRectAliased(KRect(b, b, w - b, h - b), fill);
        return;
    }
    RectangleMesh::squareBordered(mesh, rect, b, fill, border);
    canvas->addMeshOp(painter, mesh);
}

void KRectangle::paintGradient(
    const CanvasPainter& painter, Gradient::Linear* g, float w, float h, float r, float b, Color fill, Color border)
{
    FrameRecorder* canvas = painter.canvas;
    if (!canvas || !painter.state)
        return;
    Color overlay(0xFF000000ull); // fully transparent
    if (b != 0 && 2 * b >= std::min(w, h)) {
        // The border covers the rectangle: a translucent one tints the
        // gradient's colours, an opaque one is all there is to see.
        if (border.isOpaque()) {
            paintPlain(painter, w, h, r, 0, border, Color(0));
            return;
        }
        // The tint now stands for the border, and b drops to 0 so that the border is not drawn a
        // second time at the end.
        overlay = border;
        b = 0;
    }
    const KRect rect(0, 0, w, h);
    static thread_local ShapeMesh mesh;
    mesh.clear();
    if (r == 0) {
        // Vertex colours along the orientation: exact on the pixel grid.
        GradientPainting::bandMesh(mesh, g, fill, overlay, painter.isDark() ? 1 : 0, w, h);
        canvas->addMeshOp(painter, mesh);
    } else {
        // Rounded corners need a coverage mesh first, which is then coloured along the gradient's
        // axis: on 100 by 40 the last two arguments are 0 and 40 when vertical, 100 and 0 when
        // horizontal.
        RectangleMesh::roundedFill(mesh, *painter.state, rect, r, GradientPainting::coverage(1));
        const bool vertical = g->orientation() != Gradient::Linear::Horizontal;
        GradientPainting::fillCoverageMesh(
            painter, mesh, g, fill, overlay, rect, 0, 0, vertical ? 0 : w, vertical ? h : 0);
    }
    if (b == 0 || !isVisible(border))
        return;
    mesh.clear();
    // A transparent fill keeps the interior of the border mesh from hiding the gradient already
    // recorded beneath it.
    const Color none(0xFF000000ull);
    if (r != 0)
        RectangleMesh::borderedRounded(mesh, *painter.state, rect, r, b, none, border);
    else
        RectangleMesh::squareBordered(mesh, rect, b, none, border);
    canvas->addMeshOp(painter, mesh);
}

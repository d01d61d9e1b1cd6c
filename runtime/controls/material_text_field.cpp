/*
 * Draws the background of a text field as vector paths: either a filled box with an indicator
 * line, or a rounded outline that can open along its top edge. paint() checks the size, resolves
 * the two colours and hands a painter to paintContainer(), which picks the path by style and asks
 * gapEnds() where the opening lies. Line width and gap values pass through finite() before they
 * reach a path.
 */
#include "runtime/controls/material_text_field.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int32_t Clockwise = 2;
constexpr float R = MaterialTextField::Radius;

// A value that is not finite counts as 0: nothing that is not a number
// reaches the vector painter.
float finite(float v)
{
    return std::isfinite(v) ? v : 0;
}

} // namespace

struct MaterialTextFieldMembers {
    static void build(MetaObject* m)
    {
        using F = MaterialTextField;
        NativeMembers::Members<F> members(m);
        members.cell("style", &F::m_style);
        members.cell("lineWidth", &F::m_lineWidth);
        members.cell("lineColor", &F::m_lineColor);
        members.cell("fillColor", &F::m_fillColor);
        members.cell("gapX", &F::m_gapX);
        members.cell("gapWidth", &F::m_gapWidth);
    }
};

MaterialTextField::MaterialTextField()
{
    flags |= Item::PaintsOwnContent;
}

MetaObject* MaterialTextField::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* MaterialTextField::staticMetaObject()
{
    return rowMetaObject<MaterialTextField>(&MaterialTextFieldMembers::build);
}

std::pair<float, float> MaterialTextField::gapEnds(float gapX, float gapWidth, float w)
{
    gapX = finite(gapX);
    gapWidth = finite(gapWidth);
    // Raw ends too near a side are pulled in by the corner radius: with w 200, gapX 10 and
    // gapWidth 30, the ends -5 and 25 become 4 and 25.
    const float right = std::min(std::max(gapX + gapWidth / 2, R), w - R);
    const float left = std::max(gapX - gapWidth / 2, R);
    return {left, right};
}

void MaterialTextField::paintContainer(NVGPainter& vg, float w, float h, const Color& line, const Color& fill)
{
    const float lw = finite(lineWidth());
    // A stroke lies half on each side of its path, so insetting the path by o keeps the outer edge
    // of the outline on the item's bounds.
    const float o = lw / 2;
    if (style() != 0) {
        vg.beginPath();
        // A width that is NaN or infinite becomes 0 here and so gives the closed outline.
        const float gap = finite(gapWidth());
        if (gap != 0) {
            const auto [left, right] = gapEnds(gapX(), gap, w);
            // Runs clockwise from the gap's right end round the four corners to its left end and
            // stays unclosed, so the stroke leaves the top edge open there. The fill still covers
            // the whole shape, because filling closes a path by itself.
            vg.moveTo(right, o);
            vg.arc(Clockwise, w - R - o, o + R, R, 270, 0);
            vg.arc(Clockwise, w - R - o, h - R - o, R, 0, 90);
            vg.arc(Clockwise, o + R, h - R - o, R, 90, 180);
            vg.arc(Clockwise, o + R, o + R, R, 180, 270);
            vg.lineTo(left, o);
        } else {
            vg.roundedRect(o, o, w - lw, h - lw, R);
        }
        if (fill.alpha() != 0) {
            vg.setFillColor(fill);
            vg.fill();
        }
        vg.setStrokeColor(line);
        vg.setStrokeWidth(lw);
        vg.stroke();
        return;
    }
    vg.beginPath();
    vg.moveTo(0, h);
    vg.arc(Clockwise, R, R, R, 180, 270);
    vg.arc(Clockwise, w - R, R, R, 270, 0);
    vg.lineTo(w, h);
    vg.closePath();
    vg.setFillColor(fill);
    vg.fill();
    // Painted after the fill so that it lies on top: with h 56 and a line width of 2 it covers y
    // 54 to 56.
    if (lw != 0) {
        vg.beginPath();
        vg.rect(0, h - lw, w, lw);
        vg.setFillColor(line);
        vg.fill();
    }
}

void MaterialTextField::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (!std::isfinite(w) || !std::isfinite(h) || !painter.state)
        return;
    const Color line(painter.resolveColor(lineColor()));
    const Color fill(painter.resolveColor(fillColor()));
    NVGPainter vg(painter);
    paintContainer(vg, w, h, line, fill);
}

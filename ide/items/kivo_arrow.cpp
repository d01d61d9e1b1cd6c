/*
 * Draws an arrow along the diagonal of its item. geometry() works out the shaft and head points
 * from plain numbers without touching the item, and paintVector() feeds it the current size and
 * property values, then strokes the shaft and fills the heads over it. The property cells call
 * update() when they change.
 */
#include "ide/items/kivo_arrow.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>

struct KivoArrowMembers {
    static void build(MetaObject* m)
    {
        using T = KivoArrow;
        NativeMembers::Members<T> members(m);
        using GestureLanguage::addCell;
        members.cell("gap", &T::m_gap, MemberFlag::ValueProperty);
        members.cell("color", &T::m_color, MemberFlag::ValueProperty);
        members.cell("reversible", &T::m_reversible, MemberFlag::ValueProperty);
        members.cell("reversibleOffset", &T::m_reversibleOffset, MemberFlag::ValueProperty);
    }
};

MetaObject* KivoArrow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoArrow::staticMetaObject()
{
    // The lambda runs once, on the first call, so later callers get the same meta-object with its
    // four cells in place.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("Arrow"));
        KivoArrowMembers::build(m);
        return m;
    }();
    return meta;
}

KivoArrow::Geometry KivoArrow::geometry(float w, float h, float gap, bool reversible, float reversibleOffset)
{
    Geometry g;
    const float length = std::sqrt(w * w + h * h);
    // The negated test also catches NaN. Returning here leaves empty true and keeps the division
    // below from using a zero or infinite length.
    if (!(length > 0) || !std::isfinite(length))
        return g;
    g.empty = false;
    const float ex = w / length, ey = h / length;
    const float nx = -ey, ny = ex;
    // The shaft stops 6 units short of the tip, halfway into the 12 unit head. The head is 6 wide
    // there, so it covers the end of the 2 wide stroke.
    const float endX = w - 6 * ex, endY = h - 6 * ey;
    const float start = reversible ? reversibleOffset + 3 : 0;
    const float sx = ex * start, sy = ey * start;
    if (gap == 0) {
        g.shaftSegments = 1;
        const float segment[4] = {sx, sy, endX, endY};
        std::copy(segment, segment + 4, g.shaft[0]);
    } else if (length > gap) {
        // For a 30 by 40 item the length is 50; a gap of 10 gives half = 20, so the shaft runs to
        // (12, 16) and resumes at (18, 24). A gap equal to the length leaves no shaft, but the
        // heads are still drawn.
        const float half = (length - gap) / 2;
        g.shaftSegments = 2;
        const float first[4] = {sx, sy, ex * half, ey * half};
        const float second[4] = {ex * (half + gap), ey * (half + gap), endX, endY};
        std::copy(first, first + 4, g.shaft[0]);
        std::copy(second, second + 4, g.shaft[1]);
    }
    // The base centre lies 12 units back from the tip, and the normal (nx, ny) puts a corner 6
    // units to each side. For 30 by 40 the centre is (22.8, 30.4) and the corners are (18, 34) and
    // (27.6, 26.8).
    const float baseX = w - 12 * ex, baseY = h - 12 * ey;
    const float head[6] = {w, h, baseX + 6 * nx, baseY + 6 * ny, baseX - 6 * nx, baseY - 6 * ny};
    std::copy(head, head + 6, g.head);
    if (reversible) {
        g.hasBackHead = true;
        const float bx = ex * reversibleOffset, by = ey * reversibleOffset;
        const float backX = bx + 8.4f * ex, backY = by + 8.4f * ey;
        const float back[6] = {bx, by, backX + 4.2f * nx, backY + 4.2f * ny, backX - 4.2f * nx, backY - 4.2f * ny};
        std::copy(back, back + 6, g.backHead);
    }
    return g;
}

void KivoArrow::paintVector(NVGPainter& painter)
{
    const Geometry g =
        geometry(width(), height(), m_gap.read(this), m_reversible.read(this), m_reversibleOffset.read(this));
    if (g.empty)
        return;
    const Color color = m_color.read(this);
    if (g.shaftSegments > 0) {
        painter.beginPath();
        for (int i = 0; i < g.shaftSegments; ++i) {
            painter.moveTo(g.shaft[i][0], g.shaft[i][1]);
            painter.lineTo(g.shaft[i][2], g.shaft[i][3]);
        }
        painter.setStrokeColor(color);
        painter.setStrokeWidth(2.0f);
        painter.stroke();
    }
    auto triangle = [&](const float* p) {
        painter.beginPath();
        painter.moveTo(p[0], p[1]);
        painter.lineTo(p[2], p[3]);
        painter.lineTo(p[4], p[5]);
        painter.closePath();
        painter.setFillColor(color);
        painter.fill();
    };
    triangle(g.head);
    if (g.hasBackHead)
        triangle(g.backHead);
}

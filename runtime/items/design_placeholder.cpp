#include "runtime/items/design_placeholder.h"

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"

#include <cmath>

namespace DesignPlaceholder {

bool paint(const Item* item, const CanvasPainter& painter, const KRect& rect, const char* label, int options)
{
    if (!item || !item->isDesignPlaceholder())
        return false;
    const KRect r = rect.normalized();
    const float w = r.width(), h = r.height();
    // Written as !(w > 0) so that a NaN width fails too, which w <= 0 would let through.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return true;
    if (options & Fill)
        painter.fillRect(Color::fromArgb(FillColor), r.x0, r.y0, w, h);
    NVGPainter nvg(painter);
    if (options & Frame) {
        // A one-unit line inside the rectangle, so that it is not cut at the
        // item's edges.
        nvg.setStrokeColor(Color::fromArgb(FrameColor));
        nvg.setStrokeWidth(1);
        nvg.setStrokeAlignment(NVGPainter::Inside);
        nvg.beginPath();
        nvg.rect(r.x0, r.y0, w, h);
        nvg.stroke();
        nvg.setStrokeAlignment(NVGPainter::Center);
        // A fresh path keeps the outline from being stroked a second time. The alignment goes back
        // to Center first because an open diagonal has no inside.
        nvg.beginPath();
        nvg.line(r.x0, r.y0, r.x1, r.y1);
        nvg.line(r.x1, r.y0, r.x0, r.y1);
        nvg.stroke();
    }
    if (label && *label) {
        nvg.setFillColor(Color::fromArgb(FrameColor));
        nvg.setFontSize(12);
        nvg.drawText(KString::fromCString(label), NVGPainter::HorizontalCenter | NVGPainter::VerticalCenter,
            r.x0 + w / 2, r.y0 + h / 2);
    }
    nvg.flush();
    return true;
}

} // namespace DesignPlaceholder

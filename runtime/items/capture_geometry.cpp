/*
 * Works out how large a capture layer must be and which part of it the source fills, taking sizes
 * from the capture source or, where none is set, from its item. Bad paddings become 0, while bad
 * sizes or source positions end in false.
 */
#include "runtime/items/capture_geometry.h"

#include "runtime/items/item.h"
#include "runtime/paint/canvas_paint_layer.h"

#include <algorithm>
#include <cmath>

namespace {

float padding(float value)
{
    return value > 0 && std::isfinite(value) ? std::ceil(value) : 0;
}

} // namespace

bool CaptureGeometry::of(const CaptureSource& s, float rootScale, CaptureGeometry& out)
{
    Item* item = s.sourceItem;
    if (!item)
        return false;
    const double sw = s.sourceWidth ? double(*s.sourceWidth) : double(item->width());
    const double sh = s.sourceHeight ? double(*s.sourceHeight) : double(item->height());
    if (!(sw > 0) || !(sh > 0) || !std::isfinite(sw) || !std::isfinite(sh))
        return false;
    const double l = padding(s.leftPadding), r = padding(s.rightPadding);
    const double t = padding(s.topPadding), b = padding(s.bottomPadding);
    // An unset side is the source size plus its paddings: 100 with paddings 3 and 5 gives 108. A
    // set side replaces that sum, paddings included, and is rounded up; a negative or non-finite
    // one becomes 0 and is refused by the check below.
    auto side = [](const std::optional<float>& set, double size, double a, double z) {
        if (!set)
            return size + a + z;
        const double v = double(*set);
        return v > 0 && std::isfinite(v) ? std::ceil(v) : 0.0;
    };
    const double w = side(s.width, sw, l, r), h = side(s.height, sh, t, b);
    if (!(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    const double scale = std::isfinite(rootScale) && rootScale > 1 ? double(rootScale) : 1.0;
    out.width = float(w);
    out.height = float(h);
    // Paddings may exceed a set width: width 10 with paddings 8 and 5 gives 8 to 8, an empty
    // rectangle, not an inverted one.
    out.content = KRect(float(l), float(t), float(std::max(l, w - r)), float(std::max(t, h - b)));
    out.source = KRect(s.sourceX, s.sourceY, float(s.sourceX + sw), float(s.sourceY + sh));
    out.scale = float(scale);
    out.pixelWidth = CanvasPaintLayer::pixelsFor(w, scale);
    out.pixelHeight = CanvasPaintLayer::pixelsFor(h, scale);
    // out is already filled here, so its contents count only when true is returned.
    if (!std::isfinite(s.sourceX) || !std::isfinite(s.sourceY))
        return false;
    return out.pixelWidth > 0 && out.pixelHeight > 0;
}

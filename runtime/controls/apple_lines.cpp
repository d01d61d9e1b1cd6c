/*
 * Registers and paints two separator items that differ only in axis. The static meta object of
 * each is built from its callback in AppleLineMembers, and layout gets the line's thickness from
 * implicitSize(). paint() then fills a strip from the item's origin, with the thickness taken from
 * the screen scale and not from the item's own size.
 */
#include "runtime/controls/apple_lines.h"

#include "core/device/device_info.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "vm/object/meta_object.h"

namespace {

// One device pixel in points; a scale that is not positive counts as 1.
float devicePixel()
{
    // Scale 2 gives 0.5 and scale 3 gives a third; zero, a negative scale and NaN fail the
    // comparison and give 1.
    const float s = DeviceInfo::scale();
    return s > 0 ? 1 / s : 1;
}

} // namespace

struct AppleLineMembers {
    static void buildH(MetaObject* m)
    {
        NativeMembers::Members<AppleHLine> members(m);
        members.cell("$color", &AppleHLine::m_color);
        members.cell("$adjustForScale", &AppleHLine::m_adjustForScale);
    }
    static void buildV(MetaObject* m) { NativeMembers::Members<AppleVLine>(m).cell("$color", &AppleVLine::m_color); }
};

AppleHLine::AppleHLine()
{
    flags |= Item::PaintsOwnContent;
}

MetaObject* AppleHLine::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleHLine::staticMetaObject()
{
    return rowMetaObject<AppleHLine>(&AppleLineMembers::buildH);
}

float AppleHLine::implicitSize(int axis)
{
    return axis == 1 ? devicePixel() : 0;
}

void AppleHLine::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    // The negated comparisons also turn away a NaN size, which "w <= 0" would let through.
    if (!(w > 0) || !(h > 0))
        return;
    // The height only decides whether to paint: at scale 2 the strip is 0.5 thick, or 1 with
    // adjustForScale set.
    painter.fillRect(Color(painter.resolveColor(color())), 0, 0, w, adjustForScale() ? 1 : devicePixel());
}

AppleVLine::AppleVLine()
{
    flags |= Item::PaintsOwnContent;
}

MetaObject* AppleVLine::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleVLine::staticMetaObject()
{
    return rowMetaObject<AppleVLine>(&AppleLineMembers::buildV);
}

float AppleVLine::implicitSize(int axis)
{
    return axis == 0 ? devicePixel() : 0;
}

void AppleVLine::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (!(w > 0) || !(h > 0))
        return;
    painter.fillRect(Color(painter.resolveColor(color())), 0, 0, devicePixel(), h);
}

#include "runtime/items/flow.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <algorithm>

using PositionerSupport::finite;

void Flow::layout()
{
    if (m_state & InLayoutFlag)
        return;
    // A flow whose width follows its own height would otherwise nest
    // layouts until the binding engine stops it.
    if (((m_state & DepthMask) >> DepthShift) >= 4) {
        logRecursion();
        return;
    }
    m_state += 1u << DepthShift;
    m_state |= LaidOutFlag | InLayoutFlag;

    const float flowWidth = finite(width());
    const float marginX = finite(m_marginX.read(this));
    const float marginY = finite(m_marginY.read(this));
    const float spacingX = finite(m_spacingX.read(this));
    const float spacingY = finite(m_spacingY.read(this));

    float x = marginX;
    float y = marginY;
    float lineHeight = 0;
    bool placed = false;
    const int32_t count = childCount();
    for (int32_t i = 0; i < count; ++i) {
        Item* child = childAt(i);
        if (!child || !visibleAndIncluded(child) || !writable(child, 3))
            continue;
        const float w = finite(child->width());
        const float h = finite(child->height());
        // The first child of a line never wraps.
        if (placed && flowWidth - (x + w + marginX) < -0.5f) {
            x = marginX;
            y += lineHeight + spacingY;
            lineHeight = 0;
        }
        child->layoutWrite(0, x);
        child->layoutWrite(1, y);
        x += w + spacingX;
        lineHeight = std::max(lineHeight, h);
        placed = true;
    }
    publish(flowWidth, placed ? y + lineHeight + marginY : 0);
    m_state -= 1u << DepthShift;
}

float Flow::defaultChildPosition(int axis, Item* child)
{
    if (!child || (axis != 0 && axis != 1))
        return 0;
    layout();
    if (!child->hasLayoutMark(axis))
        return 0;
    return axis == 0 ? child->x() : child->y();
}

void Flow::sizeChanged(int)
{
    // Only a width other than the one the last layout used lays out again,
    // so publishing the size never starts another layout by itself.
    if ((m_state & LaidOutFlag) && width() != m_implicit[0])
        layout();
}

struct FlowMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<Flow> members(m);
        members.cell("marginX", &Flow::m_marginX);
        members.cell("marginY", &Flow::m_marginY);
        members.cell("spacingX", &Flow::m_spacingX);
        members.cell("spacingY", &Flow::m_spacingY);
    }
};

MetaObject* Flow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Flow::staticMetaObject()
{
    return rowMetaObject<Flow>(&FlowMembers::build);
}

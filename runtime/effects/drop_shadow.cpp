/*
 * Paints soft shadows for the drop shadow extensions attached to an item. paintShadows walks the
 * item's extension list and calls paintShadow on the matching ones, which reads the cells at that
 * moment and passes the resolved geometry and colour to drawBoxShadow. The cells are published to
 * programs by staticMetaObject, and a later write to one of them asks the item to repaint.
 */
#include "runtime/effects/drop_shadow.h"

#include "runtime/effects/box_shadow.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "vm/handles/handle_state.h"
#include "vm/object/meta_object.h"

#include <vector>

MetaObject* DropShadow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DropShadow::staticMetaObject()
{
    return rowMetaObject<DropShadow>([](MetaObject* m) {
        NativeMembers::Members<DropShadow> members(m);
        members.cell("enabled", &DropShadow::m_enabled);
        members.cell("x", &DropShadow::m_x);
        members.cell("y", &DropShadow::m_y);
        // Editor hints of the property panel: the radii from 0, the opacity
        // 0 to 1 in steps of 0.1.
        members.cell("blurRadius", &DropShadow::m_blurRadius,
            MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMinimumZero);
        members.cell("spreadRadius", &DropShadow::m_spreadRadius,
            MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMinimumZero);
        // These hints do not replace the clamp in paintShadow, since setOpacity passes on any
        // float.
        members.cell("opacity", &DropShadow::m_opacity,
            MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMinimumZero |
                MemberFlag::HintMaximumOne | MemberFlag::HintStepTenth);
        members.cell("color", &DropShadow::m_color);
    });
}

void DropShadow::repaintItem(void*, uint32_t writeFlags)
{
    // The initial write of a cell changes nothing on screen yet, so only later ones request a
    // repaint.
    if (writeFlags & HandleState::Initial)
        return;
    if (Item* target = item())
        target->update();
}

void DropShadow::paintShadow(const CanvasPainter& painter)
{
    Item* target = item();
    if (!target || !enabled())
        return;
    // Items other than rectangles have no radius to follow and get a square-cornered shadow.
    float radius = 0;
    if (Object::castTo(target, KRectangle::staticMetaObject()))
        radius = static_cast<KRectangle*>(target)->radius();
    float alpha = opacity();
    // Clamps to 0..1; NaN fails the first comparison and becomes 0, while 1.5 becomes 1.
    alpha = alpha > 0 ? (alpha < 1 ? alpha : 1) : 0;
    const Color shade = Color(painter.resolveColor(color())).withOpacity(alpha);
    // The rectangle starts at (0, 0) because it is in the item's own coordinates; x and y are
    // passed apart, as the shadow's offset.
    drawBoxShadow(
        painter, KRect(0, 0, target->width(), target->height()), shade, radius, x(), y(), blurRadius(), spreadRadius());
}

bool DropShadow::hasShadow(const Item* item)
{
    // Drop shadows only: other extensions with the shadow feature paint
    // through the layer chain's paint-behind call.
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
        if (Object::castTo(e, staticMetaObject()))
            return true;
    // Reached for an item without extensions as well as for one that carries only other kinds. The
    // enabled cell is not looked at.
    return false;
}

void DropShadow::paintShadows(const CanvasPainter& painter, Item* item)
{
    // Painted in list order: the first painted lies lowest.
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
        if (Object* shadow = Object::castTo(e, staticMetaObject()))
            static_cast<DropShadow*>(shadow)->paintShadow(painter);
}

#include "runtime/effects/drop_shadow.h"

#include "runtime/canvas/canvas_painter.h"
#include "runtime/effects/box_shadow.h"
#include "runtime/items/builtin_component_types.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/rectangle.h"
#include "vm/handles/handle_state.h"
#include "vm/object/meta_object.h"

#include <vector>

namespace {

template <class M>
MetaObject::PropertyData cell(M DropShadow::*member, uint64_t type, uint32_t hints = 0)
{
    using Cell = std::remove_reference_t<decltype(std::declval<DropShadow>().*member)>;
    return NativeMembers::cell(NativeMembers::offsetIn(member), Cell::dispatcherId(), type,
        MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::DesignerSimple | hints);
}

} // namespace

MetaObject* DropShadow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DropShadow::staticMetaObject()
{
    return BuiltinComponentTypes::metaObject<DropShadow>([](MetaObject* m) {
        using ItemLanguage::BoolType;
        using ItemLanguage::FloatType;
        const uint64_t colorType = NativeMembers::typeWordOf(Ruda::ValueType::Color);
        m->addProperty(KString::fromLiteral("enabled"), cell(&DropShadow::m_enabled, BoolType));
        m->addProperty(KString::fromLiteral("x"), cell(&DropShadow::m_x, FloatType));
        m->addProperty(KString::fromLiteral("y"), cell(&DropShadow::m_y, FloatType));
        // Editor hints of the property panel: the radii from 0, the opacity
        // 0 to 1 in steps of 0.1.
        using Hints = MetaObject::PropertyData;
        m->addProperty(
            KString::fromLiteral("blurRadius"), cell(&DropShadow::m_blurRadius, FloatType, Hints::HintMinimumZero));
        m->addProperty(
            KString::fromLiteral("spreadRadius"), cell(&DropShadow::m_spreadRadius, FloatType, Hints::HintMinimumZero));
        m->addProperty(KString::fromLiteral("opacity"),
            cell(&DropShadow::m_opacity, FloatType,
                Hints::HintMinimumZero | Hints::HintMaximumOne | Hints::HintStepTenth));
        m->addProperty(KString::fromLiteral("color"), cell(&DropShadow::m_color, colorType));
    });
}

void DropShadow::repaintItem(void*, uint32_t writeFlags)
{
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
    float radius = 0;
    if (Object::castTo(target, KRectangle::staticMetaObject()))
        radius = static_cast<KRectangle*>(target)->radius();
    float alpha = opacity();
    alpha = alpha > 0 ? (alpha < 1 ? alpha : 1) : 0;
    const Color shade = Color(painter.resolveColor(color())).withOpacity(alpha);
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
    return false;
}

void DropShadow::paintShadows(const CanvasPainter& painter, Item* item)
{
    // Painted in list order: the first painted lies lowest.
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
        if (Object* shadow = Object::castTo(e, staticMetaObject()))
            static_cast<DropShadow*>(shadow)->paintShadow(painter);
}

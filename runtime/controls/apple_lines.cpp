#include "runtime/controls/apple_lines.h"

#include "core/device/device_info.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/items/builtin_component_types.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/object/meta_object.h"

namespace {

// One device pixel in points; a scale that is not positive counts as 1.
float devicePixel()
{
    const float s = DeviceInfo::scale();
    return s > 0 ? 1 / s : 1;
}

constexpr uint64_t colorType()
{
    return NativeMembers::typeWordOf(Ruda::ValueType::Color);
}

} // namespace

struct AppleLineMembers {
    template <class C, class M>
    static MetaObject::PropertyData cell(M C::*member, uint64_t type)
    {
        using Cell = std::remove_reference_t<decltype(std::declval<C>().*member)>;
        return NativeMembers::cell(NativeMembers::offsetIn(member), Cell::dispatcherId(), type);
    }
    static void buildH(MetaObject* m)
    {
        m->addProperty(KString::fromLiteral("$color"), cell(&AppleHLine::m_color, colorType()));
        m->addProperty(
            KString::fromLiteral("$adjustForScale"), cell(&AppleHLine::m_adjustForScale, ItemLanguage::BoolType));
    }
    static void buildV(MetaObject* m)
    {
        m->addProperty(KString::fromLiteral("$color"), cell(&AppleVLine::m_color, colorType()));
    }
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
    return BuiltinComponentTypes::metaObject<AppleHLine>(&AppleLineMembers::buildH);
}

float AppleHLine::implicitSize(int axis)
{
    return axis == 1 ? devicePixel() : 0;
}

void AppleHLine::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (!(w > 0) || !(h > 0))
        return;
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
    return BuiltinComponentTypes::metaObject<AppleVLine>(&AppleLineMembers::buildV);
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

/*
 * Sets up a panel item that is recognised by its class code and carries one colour, which scripts
 * see as "backgroundColor". The constructor stores the code and the initial colour, and the
 * builder describes the colour's cell to the meta-object.
 */
#include "runtime/items/shader_capture_under_panel.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/meta_object.h"

#include <cstring>

// The meta-object builder (friend, for the cell's offset).
struct CaptureUnderPanelMembers {
    static void build(MetaObject* m)
    {
        // One instance is kept for good just to measure the distance from the object's start to
        // its private colour cell.
        static const ShaderEffectCaptureUnderPanel* const object = new ShaderEffectCaptureUnderPanel();
        MetaObject::PropertyData data;
        data.offset = static_cast<uint64_t>(
            reinterpret_cast<const char*>(&object->m_backgroundColor) - reinterpret_cast<const char*>(object));
        data.handleOps = decltype(ShaderEffectCaptureUnderPanel::m_backgroundColor)::dispatcherId();
        data.typeWord = NativeMembers::typeWordOf(Ruda::ValueType::Color);
        data.flags = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::DesignerSimple;
        m->addProperty(KString::fromLiteral("backgroundColor"), data);
    }
};

ShaderEffectCaptureUnderPanel::ShaderEffectCaptureUnderPanel()
{
    // Replaces the kind bits alone and keeps the other flags; isPanel compares exactly these bits.
    flags = (flags & ~Item::KindMask) | ClassCode;
    // Transparent until set (the cell's zero word is opaque black).
    const Color transparent(0xFF000000u);
    static_assert(sizeof(transparent) <= sizeof(m_backgroundColor.slot), "a colour fits its cell");
    // Fills the slot's bytes directly, without going through the cell's write.
    std::memcpy(m_backgroundColor.slot, &transparent, sizeof(transparent));
}

MetaObject* ShaderEffectCaptureUnderPanel::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ShaderEffectCaptureUnderPanel::staticMetaObject()
{
    return rowMetaObject<ShaderEffectCaptureUnderPanel>(
        [](MetaObject* meta) { CaptureUnderPanelMembers::build(meta); });
}

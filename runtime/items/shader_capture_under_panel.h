#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

// "Shader.$CaptureUnderPanel": bounds what a source capturing the scene
// beneath its item shows. Such a capture starts at the nearest panel above
// the item and is cleared with the panel's colour. It draws nothing itself.
class ShaderEffectCaptureUnderPanel : public Item {
public:
    static constexpr uint64_t ClassCode = 13;

    ShaderEffectCaptureUnderPanel();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Color backgroundColor() { return m_backgroundColor.read(this); }
    bool setBackgroundColor(Color v, uint32_t flags = 0) { return m_backgroundColor.write(this, v, flags); }
    // Whether an item is a panel (its class code).
    static bool isPanel(const Item* item) { return item && (item->flags & Item::KindMask) == ClassCode; }

private:
    friend struct CaptureUnderPanelMembers;
    KHandle<Color, HandleConfig<0>> m_backgroundColor; // transparent by default
};

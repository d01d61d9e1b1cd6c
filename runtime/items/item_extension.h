#pragma once

#include "vm/object/object.h"

#include <cstdint>
#include <initializer_list>

class Item;

// Behaviour attached to an item (gestures, key handlers, focus scopes,
// effects, "Item.Transform"). An item's extension link points at the most
// recently attached extension; each extension's own extension link (the
// ExtObject chain) points at the next one. Attaching records the extension's
// features in the item's object flags, which stay set after a detach.
class ItemExtension : public ExtObject {
public:
    // Feature bits and the item flags they set.
    static constexpr uint32_t TouchGestures = 0x1;
    static constexpr uint32_t KeyHandler = 0x2;
    static constexpr uint32_t Shadow = 0x4;
    static constexpr uint32_t EffectLayer = 0x8;
    static constexpr uint32_t DragBlocker = 0x10;
    static constexpr uint32_t MouseArea = 0x20;
    static constexpr uint32_t FocusInfo = 0x40;
    static constexpr uint32_t FocusScope = 0x80;
    static constexpr uint32_t DropTarget = 0x100;
    static constexpr uint32_t DropHover = 0x200;
    static constexpr uint32_t DropOver = 0x400;
    static constexpr uint32_t DragSource = 0x800;
    static constexpr uint32_t GesturePanel = 0x1000;
    static constexpr uint32_t GestureBlocker = 0x2000;
    static constexpr uint32_t TransformFeature = 0x4000;
    static constexpr uint32_t FixedOwner = 0x8000;
    static constexpr uint32_t TabGroup = 0x10000;
    // The item object flags a feature word sets.
    static uint64_t itemFlagsFor(uint32_t features);

    ItemExtension() = default;

    void* asItemExtension() override { return this; }
    const void* asConstItemExtension() const override { return this; }
    // Prepends the extension to the item's chain; false (nothing changed) for
    // a null target or one that is not an item.
    bool attach(Object* target) override;
    virtual uint32_t features() const = 0;

    Item* item() const;
    ItemExtension* next() const;
    static ItemExtension* first(const Item* item);
    // Removes the given extensions from the item's chain; the rest keep their order.
    static void detachFrom(Item* item, std::initializer_list<ItemExtension*> extensions);
    // Detaches from the current item, then attaches to another.
    void moveTo(Item* item);

private:
    int64_t m_item = 0; // self-relative, 0 when detached

protected:
    ~ItemExtension() = default;
};

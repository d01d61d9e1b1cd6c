#pragma once

// Small types that hang off Item: "Item.Transform", a second animatable
// translation, rotation and scale; "Item.$FixedOwner", the object that
// manages an item's place in the tree; and the lazily made record of the
// eight safe-area cells.

#include "runtime/items/item.h"

#include <cstdint>

// "Item.Transform": while it is the first transform extension of its item
// and enabled, its translation, rotation and scale follow the item's own.
// Its rotation and scale act about the item's transform-origin point; its
// own "transformOrigin" is stored and repaints but does not choose the pivot.
class Item::Transform : public ItemExtension {
public:
    Transform();

    MetaObject* classMetaObject() const override;
    uint32_t features() const override { return TransformFeature; }
    static MetaObject* staticMetaObject();

    bool enabled() { return m_enabled.read(this); }
    float x() { return m_x.read(this); }
    float y() { return m_y.read(this); }
    float scale() { return m_scale.read(this); }
    float rotation() { return m_rotation.read(this); }
    int32_t transformOrigin() { return m_transformOrigin.read(this); }
    bool setEnabled(bool v, uint32_t flags = 0) { return m_enabled.write(this, v, flags); }
    bool setX(float v, uint32_t flags = 0) { return m_x.write(this, v, flags); }
    bool setY(float v, uint32_t flags = 0) { return m_y.write(this, v, flags); }
    bool setScale(float v, uint32_t flags = 0) { return m_scale.write(this, v, flags); }
    bool setRotation(float v, uint32_t flags = 0) { return m_rotation.write(this, v, flags); }
    bool setTransformOrigin(int32_t v, uint32_t flags = 0) { return m_transformOrigin.write(this, v, flags); }

    // Appends this extension's transform to its item's local transform.
    void appendTransform(Matrix4& m) override;

private:
    // The change step of every cell: repaint the item it is attached to.
    void repaintItem(void*, uint32_t flags);
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void unitRead(void*, float* out, uint32_t) { *out = 1; }

    KHandle<bool, HandleConfig<0, &Transform::repaintItem, &Transform::trueRead>> m_enabled;
    KHandle<float, HandleConfig<0, &Transform::repaintItem>> m_x;
    KHandle<float, HandleConfig<0, &Transform::repaintItem>> m_y;
    KHandle<float, HandleConfig<0, &Transform::repaintItem, &Transform::unitRead>> m_scale;
    KHandle<float, HandleConfig<0, &Transform::repaintItem>> m_rotation;
    KHandle<int32_t, HandleConfig<0, &Transform::repaintItem>> m_transformOrigin;
};

// "Item.$FixedOwner": the object that manages the item it is attached to
// (a component that listed the item in a model property). While its owner
// link is 0 the extension itself counts as the owner.
class ItemFixedOwner : public ItemExtension {
public:
    ItemFixedOwner() = default;

    MetaObject* classMetaObject() const override;
    uint32_t features() const override { return FixedOwner; }
    static MetaObject* staticMetaObject();

    Object* owner() const;
    void setOwner(Object* owner);

private:
    // The compiler writes model items' extensions with the owner link at 48.
    [[maybe_unused]] int64_t m_reserved = 0;
    int64_t m_owner = 0; // self-relative, bit 0 kept clear; 0: none

    friend struct ItemFixedOwnerLayout;
};

// The frozen layout the compiler writes for items of a static model.
struct ItemFixedOwnerLayout {
    static constexpr size_t OwnerOffset = 48;
    static constexpr size_t Size = 56;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(ItemFixedOwner, m_owner) == OwnerOffset);
#pragma GCC diagnostic pop
    static_assert(sizeof(ItemFixedOwner) == Size);
};

// The eight safe-area cells of an item: insets left, right, top, bottom,
// then borders left, right, top, bottom. Each is a full float cell.
struct Item::SafeAreaInsets {
    static constexpr int CellCount = 8;
    static constexpr size_t CellBytes = 32;
    alignas(8) unsigned char cells[CellCount][CellBytes] = {};

    // The value of a cell, marked read and valid, without running a binding.
    float peek(int index);
};

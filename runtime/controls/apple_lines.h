#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

class CanvasPainter;

// "$AppleHLine" and "$AppleVLine": separator lines one device pixel thick,
// along the item's top and left edges.
class AppleHLine : public Item {
public:
    AppleHLine();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Color color() { return m_color.read(this); }
    bool adjustForScale() { return m_adjustForScale.read(this); }
    bool setColor(Color c) { return m_color.write(this, c); }
    bool setAdjustForScale(bool on) { return m_adjustForScale.write(this, on); }

    void paint(const CanvasPainter& painter) override;
    // Height 1 / the screen scale; no implicit width.
    float implicitSize(int axis) override;
    // Only the width is the designer's to resize.
    LayoutTraits layoutTraits() override { return {{0, 0, 1, 0}}; }

private:
    friend struct AppleLineMembers;
    KHandle<Color, HandleConfig<0>> m_color;
    KHandle<bool, HandleConfig<0>> m_adjustForScale;
};

class AppleVLine : public Item {
public:
    AppleVLine();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Color color() { return m_color.read(this); }
    bool setColor(Color c) { return m_color.write(this, c); }

    void paint(const CanvasPainter& painter) override;
    // Width 1 / the screen scale; no implicit height.
    float implicitSize(int axis) override;
    LayoutTraits layoutTraits() override { return {{0, 0, 2, 0}}; }

private:
    friend struct AppleLineMembers;
    KHandle<Color, HandleConfig<0>> m_color;
};

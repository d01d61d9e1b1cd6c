/*
 * Declares an item whose colour, sweep and band thickness live in handles. The getters and setters
 * pass the item itself to the handle, and paint reads the current values through them.
 */
#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

class CanvasPainter;

// "$ArcEllipse": a band of borderWidth along the item's ellipse from 12
// o'clock clockwise over arcLength degrees (progress rings).
class ArcEllipse : public Item {
public:
    ArcEllipse();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Color color() { return m_color.read(this); }
    float arcLength() { return m_arcLength.read(this); }
    float borderWidth() { return m_borderWidth.read(this); }
    bool setColor(Color v, uint32_t flags = 0) { return m_color.write(this, v, flags); }
    bool setArcLength(float v, uint32_t flags = 0) { return m_arcLength.write(this, v, flags); }
    bool setBorderWidth(float v, uint32_t flags = 0) { return m_borderWidth.write(this, v, flags); }

    void paint(const CanvasPainter& painter) override;

private:
    friend struct ArcEllipseMembers;

    KHandle<Color, HandleConfig<0>> m_color;
    // The constructor sets this default to 360, so an item given a border width and a visible
    // colour but no arc length shows a closed ring.
    KHandle<float, HandleConfig<0>> m_arcLength;
    KHandle<float, HandleConfig<0>> m_borderWidth;
};

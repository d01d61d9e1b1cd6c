#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

class CanvasPainter;

// "Ellipse": the ellipse inscribed in the item's rectangle, filled with a
// colour, with an optional border band inside its edge.
class KEllipse : public Item {
public:
    // Written into the kind bits (KindMask) of the flags.
    static constexpr uint64_t KindCode = 6;

    KEllipse();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Color color() { return m_color.read(this); }
    Object* gradient() { return m_gradient.read(this); }
    float borderWidth() { return m_borderWidth.read(this); }
    Color borderColor() { return m_borderColor.read(this); }
    bool setColor(Color v, uint32_t flags = 0) { return m_color.write(this, v, flags); }
    bool setGradient(Object* v, uint32_t flags = 0) { return m_gradient.write(this, v, flags); }
    bool setBorderWidth(float v, uint32_t flags = 0) { return m_borderWidth.write(this, v, flags); }
    bool setBorderColor(Color v, uint32_t flags = 0) { return m_borderColor.write(this, v, flags); }

    void paint(const CanvasPainter& painter) override;
    // A colour that is not fully transparent, or a gradient; the border does
    // not count.
    bool paintsContent() override;
    // The inscribed ellipse when clip is on.
    ClipShape clipShape() override;
    // A border drawn over a gradient overlaps it.
    bool needsOpacityGroup() override;

private:
    friend struct EllipseMembers;

    KHandle<Color, HandleConfig<0>> m_color;
    KHandle<Object*, HandleConfig<0>> m_gradient;
    KHandle<float, HandleConfig<0>> m_borderWidth;
    KHandle<Color, HandleConfig<0>> m_borderColor;
};

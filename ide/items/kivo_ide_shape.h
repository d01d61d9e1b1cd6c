#pragma once

#include "core/color/color.h"
#include "runtime/items/item_nvg.h"
#include "vm/handles/khandle.h"

class EnumType;

// "IDEShape": one glyph of a fixed set in "color": the sensor housings of
// two phones, phone status-bar glyphs and the designer's two scroll-area
// resize handles. Each glyph has a natural size, which an item without an
// explicit width or height takes.
class KivoIDEShape : public ItemNVG {
public:
    // "IDEShape.Shape".
    enum Shape : int32_t {
        None = 0,
        IPhoneXNotch = 1,
        IPhoneXRNotch = 2,
        IPhoneWiFi = 3,
        IPhoneSignal = 4,
        IPhoneBattery = 5,
        AndroidIndicators = 6,
        DesignScrollSizeHandle = 7,
        DesignScrollSizeHandleH = 8
    };

    KivoIDEShape() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* shapeEnum();
    float implicitSize(int axis) override;
    void paintVector(NVGPainter& painter) override;

    int32_t shape() { return m_shape.read(this); }
    bool setShape(int32_t shape) { return m_shape.write(this, shape); }
    bool setColor(Color color) { return m_color.write(this, color); }

    // The natural width (axis 0) or height of a glyph; 0 for any other value.
    static float naturalSize(int32_t shape, int axis);

private:
    friend struct KivoIDEShapeMembers;
    void shapeChanged(void*, uint32_t);
    void colorChanged(void*, uint32_t) { update(); }

    KHandle<Color, HandleConfig<0, &KivoIDEShape::colorChanged>> m_color;
    KHandle<int32_t, HandleConfig<0, &KivoIDEShape::shapeChanged>> m_shape;
};

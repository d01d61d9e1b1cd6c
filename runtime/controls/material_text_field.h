#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPainter;
class NVGPainter;

// "$MaterialTextField": the container of a Material text field, through the
// vector painter. "style" 0 is the filled container (rounded top corners,
// an indicator line of "lineWidth" along the bottom); any other the
// outlined one (a rounded outline of "lineWidth", its top edge open over
// "gapWidth" around "gapX" for the floating label). The text is the
// script's.
class MaterialTextField : public Item {
public:
    static constexpr float Radius = 4;

    MaterialTextField();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    uint32_t style() { return m_style.read(this); }
    float lineWidth() { return m_lineWidth.read(this); }
    Color lineColor() { return m_lineColor.read(this); }
    Color fillColor() { return m_fillColor.read(this); }
    float gapX() { return m_gapX.read(this); }
    float gapWidth() { return m_gapWidth.read(this); }
    bool setStyle(uint32_t s) { return m_style.write(this, s); }
    bool setLineWidth(float w) { return m_lineWidth.write(this, w); }
    bool setLineColor(Color c) { return m_lineColor.write(this, c); }
    bool setFillColor(Color c) { return m_fillColor.write(this, c); }
    bool setGapX(float x) { return m_gapX.write(this, x); }
    bool setGapWidth(float w) { return m_gapWidth.write(this, w); }

    // The ends of the outline's gap: {left, right}, each at least 4 from the
    // left edge, the right one at most 4 short of the right edge.
    static std::pair<float, float> gapEnds(float gapX, float gapWidth, float w);
    // Builds and paints the container into a vector painter in item units.
    void paintContainer(NVGPainter& vg, float w, float h, const Color& line, const Color& fill);
    void paint(const CanvasPainter& painter) override;

private:
    friend struct MaterialTextFieldMembers;

    KHandle<uint32_t, HandleConfig<0>> m_style;
    KHandle<float, HandleConfig<0>> m_lineWidth;
    KHandle<Color, HandleConfig<0>> m_lineColor;
    KHandle<Color, HandleConfig<0>> m_fillColor;
    KHandle<float, HandleConfig<0>> m_gapX;
    KHandle<float, HandleConfig<0>> m_gapWidth;
};

#pragma once

#include "core/color/color.h"
#include "runtime/items/gradient.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

class CanvasPainter;
struct CanvasGraphPainter;

// "Rectangle": a filled rectangle with an optional uniform corner radius,
// border and gradient. Its drawing picks the cheapest geometry that stays
// exact on the pixel grid: plain quads and strips when aligned, anti-aliased
// meshes otherwise, rounded outlines for radii.
class KRectangle : public Item {
public:
    KRectangle();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Color color() { return m_color.read(this); }
    float radius() { return m_radius.read(this); }
    float borderWidth() { return m_borderWidth.read(this); }
    Color borderColor() { return m_borderColor.read(this); }
    Object* gradient() { return m_gradient.read(this); }
    bool setColor(Color v, uint32_t flags = 0) { return m_color.write(this, v, flags); }
    bool setGradient(Object* v, uint32_t flags = 0) { return m_gradient.write(this, v, flags); }
    bool setRadius(float v, uint32_t flags = 0) { return m_radius.write(this, v, flags); }
    bool setBorderWidth(float v, uint32_t flags = 0) { return m_borderWidth.write(this, v, flags); }
    bool setBorderColor(Color v, uint32_t flags = 0) { return m_borderColor.write(this, v, flags); }

    // The radius drawn: min(radius, half the smaller side), at least 0; NaN
    // counts as 0 (as it does for the border width).
    static float clampedRadius(float radius, float width, float height);
    // Whether the resolved colour is opaque and there is neither radius nor
    // border.
    bool isOpaque() override;

    void paint(const CanvasPainter& painter) override;
    // A solid, borderless fill becomes a rectangle node (runtime/graph/rectangle_paint_graph.cpp).
    void paintGraph(const CanvasGraphPainter& painter) override;
    // Found under a point: a colour that is not fully transparent, or a
    // gradient (a border alone does not count).
    bool paintsContent() override;
    ClipShape clipShape() override;
    bool needsOpacityGroup() override;

private:
    friend struct RectangleMembers;
    // The plain path of painting (no counting gradient).
    void paintPlain(const CanvasPainter& painter, float w, float h, float r, float b, Color fill, Color border);
    // The path of a gradient with stops: fill from its ramp, border over it.
    void paintGradient(const CanvasPainter& painter, Gradient::Linear* g, float w, float h, float r, float b,
        Color fill, Color border);

    KHandle<Color, HandleConfig<0>> m_color;
    KHandle<float, HandleConfig<0>> m_radius;
    KHandle<float, HandleConfig<0>> m_borderWidth;
    KHandle<Color, HandleConfig<0>> m_borderColor;
    KHandle<Object*, HandleConfig<0>> m_gradient;
};

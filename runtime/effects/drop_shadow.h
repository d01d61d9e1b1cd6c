#pragma once

#include "core/color/color.h"
#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"

class CanvasPainter;
struct CanvasGraphPainter;
class Item;

// "Effect.DropShadow": a soft analytic shadow of the item's rectangle (the
// rounded one of a "Rectangle" with a radius), painted before the item so
// that it lies under the item and its children.
class DropShadow : public ItemExtension {
public:
    DropShadow() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return Shadow; }

    bool enabled() { return m_enabled.read(this); }
    float x() { return m_x.read(this); }
    float y() { return m_y.read(this); }
    float blurRadius() { return m_blurRadius.read(this); }
    float spreadRadius() { return m_spreadRadius.read(this); }
    float opacity() { return m_opacity.read(this); }
    Color color() { return m_color.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setX(float v) { return m_x.write(this, v); }
    bool setY(float v) { return m_y.write(this, v); }
    bool setBlurRadius(float v) { return m_blurRadius.write(this, v); }
    bool setSpreadRadius(float v) { return m_spreadRadius.write(this, v); }
    bool setOpacity(float v) { return m_opacity.write(this, v); }
    bool setColor(Color v) { return m_color.write(this, v); }

    // Paints this shadow with the item's paint state current.
    void paintShadow(const CanvasPainter& painter);
    // Paints every drop shadow attached to the item, the most recently
    // attached first (so the last one lies lowest).
    static void paintShadows(const CanvasPainter& painter, Item* item);
    // Graph mode: one paint node over the shadow's bounds that paints it;
    // nothing while disabled.
    void paintShadowGraph(const CanvasGraphPainter& painter);
    // Every drop shadow of the item into the graph, in paintShadows' order.
    static void paintShadowsGraph(const CanvasGraphPainter& painter, Item* item);
    // Whether the item carries a drop shadow, enabled or not.
    static bool hasShadow(const Item* item);

private:
    void repaintItem(void*, uint32_t flags);
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void fiveRead(void*, float* out, uint32_t) { *out = 5; }
    void halfRead(void*, float* out, uint32_t) { *out = 0.5f; }

    KHandle<bool, HandleConfig<0, &DropShadow::repaintItem, &DropShadow::trueRead>> m_enabled;
    KHandle<float, HandleConfig<0, &DropShadow::repaintItem>> m_x;
    KHandle<float, HandleConfig<0, &DropShadow::repaintItem>> m_y;
    KHandle<float, HandleConfig<0, &DropShadow::repaintItem, &DropShadow::fiveRead>> m_blurRadius;
    KHandle<float, HandleConfig<0, &DropShadow::repaintItem>> m_spreadRadius;
    KHandle<float, HandleConfig<0, &DropShadow::repaintItem, &DropShadow::halfRead>> m_opacity;
    KHandle<Color, HandleConfig<0, &DropShadow::repaintItem>> m_color; // opaque black (zero word)
};

#pragma once

#include "core/geometry/rect.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"

class CanvasPainter;
struct CanvasGraphPainter;

// "$MaterialLayer": an item whose clip shape is a rounded rectangle of any
// corner radius ("$radius"; not limited to half the smaller side as the
// rectangle's is), so that with "clip" its children are cut to it.
class MaterialLayer : public Item {
public:
    MaterialLayer() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    float radius() { return m_radius.read(this); }
    bool setRadius(float r) { return m_radius.write(this, r); }
    // Kind 1 with all corners at "$radius" (a negative or NaN one square)
    // while "clip" is on; none otherwise.
    ClipShape clipShape() override;

private:
    friend struct MaterialMembers;
    KHandle<float, HandleConfig<0>> m_radius;
};

// "$MaterialShadow": the two-layer shadow of a Material surface raised to an
// "elevation" (0 to 24): a sharper key shadow offset downwards and a softer
// ambient one, painted behind the item it is attached to.
class MaterialShadow : public ItemExtension {
public:
    // The shadows of one elevation, in item units.
    struct Parameters {
        float key; // key shadow half-blur
        float ambient; // ambient shadow half-blur
        float offset; // key shadow downward offset
    };

    MaterialShadow() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return Shadow; }
    uint32_t capabilities() const override { return PaintsBehind; }

    float radius() { return m_radius.read(this); }
    float elevation() { return m_elevation.read(this); }
    bool setRadius(float r) { return m_radius.write(this, r); }
    bool setElevation(float e) { return m_elevation.write(this, e); }

    // The elevation in use: NaN as 0, clamped to 0..24.
    static float usableElevation(float e);
    static Parameters parameters(float e);
    // The corner radius of both shadows on a w x h item.
    static float cornerRadius(float radius, float w, float h);
    // What both shadows cover; empty when nothing is painted.
    KRect bounds();

    void paintBehind(const CanvasPainter& painter, Item* item) override;
    void paintGraph(const CanvasGraphPainter& painter) override;

private:
    friend struct MaterialMembers;
    void repaintItem(void*, uint32_t flags);
    void elevationRead(void*, float* out, uint32_t) { *out = 2; }

    KHandle<float, HandleConfig<0, &MaterialShadow::repaintItem>> m_radius;
    KHandle<float, HandleConfig<0, &MaterialShadow::repaintItem, &MaterialShadow::elevationRead>> m_elevation;
};

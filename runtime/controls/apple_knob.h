#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
class EnumType;

// "$AppleKnob": the rounded thumb of sliders, switches and segmented
// controls with its soft drop shadows. The shadows of a knob at least
// 28 x 28 are blurred once per style into a cached layer at twice the unit
// scale and stretched; smaller knobs paint them directly. The white legacy
// knob at pixel scale 1 is one strip of the built-in sprite atlas.
class AppleKnob : public Item {
public:
    enum Style : int32_t {
        Legacy = 0,
        ModernSlider = 1,
        ModernSwitch = 2,
        ModernSegmented = 3
    };
    static constexpr int StyleCount = 4;

    AppleKnob();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* styleEnum();

    int32_t style() { return m_style.read(this); }
    Color color() { return m_color.read(this); }
    bool setStyle(int32_t s) { return m_style.write(this, s); }
    bool setColor(Color c) { return m_color.write(this, c); }

    void paint(const CanvasPainter& painter) override;
    float implicitSize(int axis) override { return axis == 0 || axis == 1 ? 28 : 0; }
    // Grown by the style's shadow margins; Item's for a style out of range.
    KRect boundingRect() override;

    // One knob of a style into rect of the painter's current coordinates:
    // its shadows (unless shadow is false), then its body in color. A style
    // outside the four draws nothing.
    static void paintKnob(
        const CanvasPainter& painter, const KRect& rect, int32_t style, const Color& color, bool shadow);
    // The margins of a style's shadows around a knob (left, top, right,
    // bottom, the first two negative); false for a style outside the four.
    static bool shadowMargins(int32_t style, KRect& out);
    // The union of a style's shadows around a 28 x 28 knob at the origin,
    // rounded out to whole units: the extent of its cached layer.
    static KRect shadowBounds(int32_t style);
    // How many times a style's cached shadow layer was rendered in this
    // process (for the frame checks of tests and benchmarks).
    static int shadowRenders(int32_t style);
    // A style's cached shadow layer (null before its first use or for a
    // style outside the four), for the benchmark's read-back.
    static CanvasPaintLayer* shadowLayer(int32_t style);
    // Drops the cached shadow layers: their textures belong to a canvas
    // that goes away.
    static void releaseShadowLayers();

private:
    friend struct AppleKnobMembers;
    void colorRead(void*, Color* out, uint32_t) { *out = Color(0x00FFFFFFu); }

    KHandle<int32_t, HandleConfig<0>> m_style;
    KHandle<Color, HandleConfig<0, &NullHandleCallback, &AppleKnob::colorRead>> m_color;
};

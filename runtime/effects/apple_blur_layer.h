#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
class ShaderEffectSource;

// "$AppleBlurLayer": the material panel of the look-alike controls. It
// draws the capture of its "$blurSource" through one of 22 material styles:
// a saturation boost and tint (basic materials 0 to 4) or a colour transform
// (system materials 12 to 21), light or dark by the painter's appearance.
class AppleBlurLayer : public Item {
public:
    static constexpr uint32_t LastStyle = 21;

    AppleBlurLayer();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    bool enabled() { return m_enabled.read(this); }
    uint32_t style() { return uint32_t(m_style.read(this)); }
    Color customColor() { return m_customColor.read(this); }
    float customColorOpacity() { return m_customColorOpacity.read(this); }
    float radius() { return m_radius.read(this); }
    ShaderEffectSource* blurSource();
    float blurRadius() { return m_blurRadius.read(this); }
    bool setStyle(uint32_t v) { return m_style.write(this, int32_t(v)); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setCustomColor(Color v) { return m_customColor.write(this, v); }
    bool setRadius(float v) { return m_radius.write(this, v); }
    bool setBlurSource(Object* v) { return m_blurSource.write(this, v); }

    // The material of a style in an appearance; a style above 21 is drawn
    // as style 0 (logged once).
    static int materialIndex(uint32_t style, bool dark);
    float defaultBlurRadius() { return style() == 0 ? 30.0f : 20.0f; }
    // The "s" and straight "tint" of a basic material (0 to 4).
    static void basicMaterial(int material, Color customColor, float opacity, float& s, Color& tint);

    void paint(const CanvasPainter& painter) override;
    // Graph mode: a blur node whose backdrop (the scene under the panel) is
    // blurred with the style's default radius and drawn as the material.
    void paintGraph(const CanvasGraphPainter& painter) override;
    // Draws the panel over the item's rectangle from a backdrop layer.
    void paintMaterial(const CanvasPainter& painter, CanvasPaintLayer* backdrop);
    ClipShape clipShape() override;

private:
    friend struct AppleBlurLayerMembers;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void opacityRead(void*, float* out, uint32_t) { *out = 219.0f / 255.0f; }
    void blurRadiusRead(void*, float* out, uint32_t) { *out = defaultBlurRadius(); }
    void styleChanged(void*, uint32_t) { m_blurRadius.setDefault(this, defaultBlurRadius()); }

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &AppleBlurLayer::trueRead>> m_enabled;
    KHandle<int32_t, HandleConfig<0, &AppleBlurLayer::styleChanged>> m_style;
    KHandle<Color, HandleConfig<0>> m_customColor;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &AppleBlurLayer::opacityRead>> m_customColorOpacity;
    KHandle<float, HandleConfig<0>> m_radius;
    KHandle<Object*, HandleConfig<0>> m_blurSource;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &AppleBlurLayer::blurRadiusRead>> m_blurRadius;
};

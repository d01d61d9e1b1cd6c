#pragma once

#include "core/color/color.h"
#include "runtime/effects/blur_layer_base.h"

// "Effect.BlurLayer": a frosted-glass panel showing the scene under its
// rectangle blurred, then saturated and tinted, with rounded corners.
class BlurLayerEffect : public BlurLayerBase {
public:
    BlurLayerEffect();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    float saturation() { return m_saturation.read(this); }
    Color tintColor() { return m_tintColor.read(this); }
    float tintOpacity() { return m_tintOpacity.read(this); }
    float blurRadius() override { return m_blurRadius.read(this); }
    bool setSaturation(float v) { return m_saturation.write(this, v); }
    bool setTintColor(Color v) { return m_tintColor.write(this, v); }
    bool setTintOpacity(float v) { return m_tintOpacity.write(this, v); }
    bool setBlurRadius(float v) { return m_blurRadius.write(this, v); }

    void paint(const CanvasPainter& painter) override;
    // Graph mode: a blur node whose backdrop is blurred and drawn as paint does.
    void paintGraph(const CanvasGraphPainter& painter) override;
    // Draws a blurred layer over the item's rectangle with the saturation,
    // the tint and the corner radius.
    void drawBlurred(const CanvasPainter& painter, CanvasPaintLayer* blurred);

private:
    friend struct BlurLayerMembers;
    void unitRead(void*, float* out, uint32_t) { *out = 1; }
    void halfRead(void*, float* out, uint32_t) { *out = 0.5f; }
    void fiveRead(void*, float* out, uint32_t) { *out = 5; }

    KHandle<float, HandleConfig<0, &NullHandleCallback, &BlurLayerEffect::unitRead>> m_saturation;
    KHandle<Color, HandleConfig<0>> m_tintColor;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &BlurLayerEffect::halfRead>> m_tintOpacity;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &BlurLayerEffect::fiveRead>> m_blurRadius;
};

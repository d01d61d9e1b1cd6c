#pragma once

#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/draw_ops/gaussian_blur.h"
#include "vm/handles/khandle.h"
#include "vm/object/memory_pool.h"

class CanvasPainter;

// "Effect.Blur": blurs the item's own rendering, children included, by
// "blurRadius" item units; the blur spills past the item's edges. Drawn
// through the layer chain with the sigma-5 program on a scaled-down copy.
class BlurEffect : public ItemExtension {
public:
    BlurEffect() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return EffectLayer; }
    uint32_t capabilities() const override { return DrawsThroughLayer; }
    // 2 while enabled: the blur covers everything the item paints.
    LayerKind layerKind() const override { return const_cast<BlurEffect*>(this)->enabled() ? FullLayer : NoLayer; }
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size,
        const LayerTexture& texture) override;

    bool enabled() { return m_enabled.read(this); }
    float blurRadius() { return m_blurRadius.read(this); }
    float quality() { return m_quality.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setBlurRadius(float v) { return m_blurRadius.write(this, v); }
    bool setQuality(float v) { return m_quality.write(this, v); }

private:
    void repaintItem(void*, uint32_t flags);
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void fiveRead(void*, float* out, uint32_t) { *out = 5; }

    KHandle<bool, HandleConfig<0, &BlurEffect::repaintItem, &BlurEffect::trueRead>> m_enabled;
    KHandle<float, HandleConfig<0, &BlurEffect::repaintItem, &BlurEffect::fiveRead>> m_blurRadius;
    KHandle<float, HandleConfig<0, &BlurEffect::repaintItem, &BlurEffect::fiveRead>> m_quality;
};

#pragma once

#include "core/geometry/matrix4.h"
#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/handles/khandle.h"
#include "vm/object/memory_pool.h"
#include "vm/object/meta_object.h"

class CanvasPainter;

// The common shape of the colour effects ("Effect.Tint", "Effect.Sepia",
// "Effect.Grayscale"): the item is painted into a layer, which the effect
// composites through the canvas's colour-matrix program (matrix times the
// premultiplied texel). Holds "enabled" and "amount"; every change repaints.
class ColorMatrixEffect : public ItemExtension {
public:
    uint32_t features() const override { return EffectLayer; }
    uint32_t capabilities() const override { return DrawsThroughLayer; }
    LayerKind layerKind() const override { return const_cast<ColorMatrixEffect*>(this)->effectMode(); }
    // NoLayer inactive (the item paints as without the effect), FullLayer
    // active over all the item paints.
    virtual LayerKind effectMode() = 0;
    // The matrix applied to the layer's premultiplied texels.
    virtual Matrix4 colorMatrix(const CanvasPainter& painter) = 0;
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size,
        const LayerTexture& texture) override;

    bool enabled() { return m_enabled.read(this); }
    float amount() { return m_amount.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setAmount(float v) { return m_amount.write(this, v); }

    // "amount" clamped to 0..1, NaN as 0.
    static float unitAmount(float amount);

    // Appends the layer's quad over (0, 0)-(size) to the frame's vertices.
    static GLBufferRef layerQuad(
        const CanvasPainter& painter, const _Vector2<float>& size, const LayerTexture& texture);
    // Draws the layer over (0, 0)-(size) through the matrix (also for
    // other layer effects that end in a colour matrix).
    static void addMatrixOp(
        const CanvasPainter& painter, const _Vector2<float>& size, const LayerTexture& texture, const Matrix4& matrix);

protected:
    ColorMatrixEffect() = default;
    ~ColorMatrixEffect() = default;
    // The records of "enabled" and "amount": a concrete probe object gives
    // the offsets, start being its address as its most derived class.
    static MetaObject::PropertyData enabledProperty(const ColorMatrixEffect* probe, const void* start);
    static MetaObject::PropertyData amountProperty(const ColorMatrixEffect* probe, const void* start);

public:
    // The change callback of every cell of the colour effects.
    void repaintItem(void*, uint32_t flags);

private:
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void unitRead(void*, float* out, uint32_t) { *out = 1; }

    KHandle<bool, HandleConfig<0, &ColorMatrixEffect::repaintItem, &ColorMatrixEffect::trueRead>> m_enabled;
    KHandle<float, HandleConfig<0, &ColorMatrixEffect::repaintItem, &ColorMatrixEffect::unitRead>> m_amount;
};

#pragma once

#include "core/color/color.h"
#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/handles/khandle.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class AppleBlurLayer;
class CanvasPainter;

// "$AppleVibrancyEffect": content on a material panel redrawn in colours
// taken from the panel's backdrop, so that labels and icons on the panel pick
// up what shows through it. Active (clipped to the item) while enabled and
// inside a panel; the item's rendering only gives the shape (its alpha).
class AppleVibrancyEffect : public ItemExtension {
public:
    // Which program draws the content.
    enum class Program : int32_t {
        None,
        Light,
        Dark,
        Tint,
        Material,
        Plain
    };

    AppleVibrancyEffect() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return EffectLayer; }
    uint32_t capabilities() const override { return DrawsThroughLayer; }
    // 1 (clipped to the item) while enabled inside a panel; else inactive.
    LayerKind layerKind() const override;
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size,
        const LayerTexture& texture) override;

    // The nearest "$AppleBlurLayer" among the item's containers, or null.
    AppleBlurLayer* blurLayer() const;
    // The program a material and vibrancy style draw with (backdrop or not).
    static Program programFor(int material, uint32_t style);
    // The record the material program uses: styles without a row of their own
    // (above 8) take style 0's.
    static const struct MaterialTransform* materialRecord(int material, uint32_t style);
    // The tint path's colour for a system material: black at 245 on 12 to 16,
    // white at 245 on 17 to 21.
    static Color tintColor(int material);

    bool enabled() { return m_enabled.read(this); }
    uint32_t style() { return uint32_t(m_style.read(this)); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setStyle(uint32_t v) { return m_style.write(this, int32_t(v)); }

private:
    friend struct AppleVibrancyEffectMembers;
    void repaintItem(void*, uint32_t flags);
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &AppleVibrancyEffect::repaintItem, &AppleVibrancyEffect::trueRead>> m_enabled;
    KHandle<int32_t, HandleConfig<0, &AppleVibrancyEffect::repaintItem>> m_style;
};

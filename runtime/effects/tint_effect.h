#pragma once

#include "core/color/color.h"
#include "runtime/effects/color_matrices.h"
#include "runtime/effects/color_matrix_effect.h"

class EnumType;

// "Effect.Tint": recolours the item with "color" by "amount", either through
// its luminance (Luminance) or its alpha alone (Alpha).
class TintEffect : public ColorMatrixEffect {
public:
    TintEffect() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* styleEnum();

    // Active while enabled with an amount above 0.
    LayerKind effectMode() override { return enabled() && unitAmount(amount()) != 0 ? FullLayer : NoLayer; }
    Matrix4 colorMatrix(const CanvasPainter& painter) override;
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size,
        const LayerTexture& texture) override;

    int32_t style() { return m_style.read(this); }
    Color color() { return m_color.read(this); }
    bool setStyle(int32_t v) { return m_style.write(this, v); }
    bool setColor(Color v) { return m_color.write(this, v); }

private:
    KHandle<int32_t, HandleConfig<0, &ColorMatrixEffect::repaintItem>> m_style;
    KHandle<Color, HandleConfig<0, &ColorMatrixEffect::repaintItem>> m_color; // opaque black (zero word)
};

#pragma once

#include "runtime/effects/color_matrix_effect.h"

// "Effect.Sepia": tones the item towards sepia by "amount".
class SepiaEffect : public ColorMatrixEffect {
public:
    SepiaEffect() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // Active while enabled, also at amount 0 (the identity).
    LayerKind effectMode() override { return enabled() ? FullLayer : NoLayer; }
    Matrix4 colorMatrix(const CanvasPainter& painter) override;
};

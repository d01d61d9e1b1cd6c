#pragma once

#include "runtime/effects/color_matrix_effect.h"

// "Effect.Grayscale": desaturates the item by "amount" (1 pure luminance).
class GrayscaleEffect : public ColorMatrixEffect {
public:
    GrayscaleEffect() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // Active while enabled, also at amount 0 (the identity).
    LayerKind effectMode() override { return enabled() ? FullLayer : NoLayer; }
    Matrix4 colorMatrix(const CanvasPainter& painter) override;
};

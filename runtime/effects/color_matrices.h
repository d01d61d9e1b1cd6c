#pragma once

// The colour matrices of the colour effects, applied by the canvas's
// colour-matrix program to premultiplied texels taken as column vectors
// (R, G, B, A): tint (two styles) and sepia. Saturation is the canvas's own
// `colorMatrixSaturation` (runtime/paint/canvas_programs.h).

#include "core/geometry/matrix4.h"

class Color;

enum class TintStyle : int32_t {
    Luminance = 0,
    Alpha = 1
};

// amount clamped to 0..1 (NaN as 0); colour straight (not premultiplied).
// Alpha: the content blends towards the premultiplied tint times its alpha.
// Luminance: the saturation matrix at 1 - amount, then the channels scaled
// towards the tint.
Matrix4 tintColorMatrix(TintStyle style, Color color, float amount);
// amount clamped to 0..1; 0 or below (or NaN) is the identity.
Matrix4 sepiaColorMatrix(float amount);

#pragma once

#include "core/glyphs/df_alpha_image.h"

#include <cstdint>

class DFVectorPath;

// Glyph distance fields: 8-bit images in which each pixel holds the signed
// distance to the outline, limited to a margin of 5 field pixels: 0 at the
// margin or farther outside, 255 at the margin or farther inside, 127 or 128
// on the outline.

// The side of an atlas page. A field that would not fit one is not built.
constexpr int32_t DFDistanceFieldMaxSide = 2048;

struct DFFieldSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The font size at which glyph outlines are read for fields.
float outlineFontSize(bool fine);

// The size of the image buildDistanceField gives for the same arguments, and
// the margin (5) in marginOut when given. The path's bounds start at the
// origin; fine reads 8 path units per field pixel, else 16; border is a ring
// of zero pixels around the field. 0 x 0 when nothing would be built: the
// image would exceed DFDistanceFieldMaxSide a side, the border is negative,
// or the path has a non-finite point or bound or a point beyond the reach of
// the field arithmetic.
DFFieldSize distanceFieldSize(const DFVectorPath& path, bool fine, int32_t border, int32_t* marginOut = nullptr);

// The field. An empty image, built without allocating, when
// distanceFieldSize answers 0 x 0; also when the outline's crossings cannot
// be resolved or the memory cannot be had. An empty path gives the image all
// zero.
DFAlphaImage buildDistanceField(const DFVectorPath& path, bool fine, int32_t border, int32_t* marginOut = nullptr);

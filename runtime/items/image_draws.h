#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"

class CanvasPainter;
class Texture;

// The image item's textured draws beyond the painter's stretched and tiled
// quads: a picture placed with its own texture coordinates (tinted or not),
// and the hand-made tiling of a picture stored as several GPU textures.
namespace ImageDraws {

// Draws the coordinates (s0, t0)–(s1, t1) of texture into target; a picture
// stored in parts is drawn part by part. Tinted: the tint colour through the
// picture's alpha.
void drawPlaced(const CanvasPainter& painter, const Texture& texture, const KRect& target, float s0, float t0, float s1,
    float t1, float opacity, bool tinted, Color tint);
// Repeats a picture stored in parts over (0, 0, w, h) at its own size from
// the top-left corner; of the repeats that may show, at most MaxCells
// (logged once beyond).
void drawTiledParts(const CanvasPainter& painter, const Texture& texture, float w, float h, float opacity);

constexpr int MaxCells = 16384;

// The cells of a tiling of (0, 0, w, h) by cells of cw x ch that the
// painter's current clip may show: columns [column0, column1) and rows
// [row0, row1), empty when none shows.
struct CellRange {
    int64_t column0 = 0, column1 = 0, row0 = 0, row1 = 0;
    double count() const { return double(column1 - column0) * double(row1 - row0); }
};
CellRange visibleCells(const CanvasPainter& painter, double w, double h, double cw, double ch);

} // namespace ImageDraws

#pragma once

#include "core/color/color.h"

class NVGPainter;

namespace VectorIcons {
// Fills built-in icon kind (1 to 13) in its own points with a colour; other
// kinds draw nothing.
void draw(NVGPainter& vg, int kind, Color color);
} // namespace VectorIcons

#pragma once

// The designer's stand-in picture of an item that the designer shows as a
// placeholder (the item's private placeholder flag): what the item base's
// placeholder painting draws in place of the item's own content.

#include "core/geometry/rect.h"

class CanvasPainter;
class Item;

namespace DesignPlaceholder {

enum Option : int {
    Fill = 1, // a light background over the rectangle
    Frame = 2, // its outline and both diagonals
    All = Fill | Frame,
};

// Paints the placeholder picture over rect (item units): the options' parts,
// then the label centred in it. False, with nothing drawn, when the item is
// not drawn as a placeholder; true otherwise (an empty rectangle draws
// nothing but still stands for the item).
bool paint(const Item* item, const CanvasPainter& painter, const KRect& rect, const char* label, int options);

// The colours of the picture (ARGB, not premultiplied).
constexpr uint32_t FillColor = 0x40808080;
constexpr uint32_t FrameColor = 0xFF808080;

} // namespace DesignPlaceholder

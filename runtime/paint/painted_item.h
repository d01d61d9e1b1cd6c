#pragma once

#include "core/text/platform/text_glyph_cache.h"

class Item;

// What the paint layer asks of the item a painter paints, answered by the
// items above it, which install the answers as the run time loads: its width
// and height, read when they are needed (a binding may move them between two
// drawings), and the font lists of its context (runtime/text/context_fonts.h).
// Before the answers are installed an item has no area and no fonts of its
// own.
struct PaintedItem {
    float (*width)(Item* item) = nullptr;
    float (*height)(Item* item) = nullptr;
    const TextGlyphCache::LookupContext* (*fontLookup)(Item* item) = nullptr;

    static void install(const PaintedItem& answers);
    static float widthOf(Item* item);
    static float heightOf(Item* item);
    static const TextGlyphCache::LookupContext* fontLookupOf(Item* item);
};

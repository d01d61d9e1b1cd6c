#pragma once

#include "core/text/platform/text_glyph_cache.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

// One draw of text glyphs from one atlas page, in one colour.
struct TextGlyphDrawPayload : MemoryPool::SimplePOD {
    const TextGlyphCache::Page* page = nullptr; // its texture is read when the frame executes
    GLBufferRef vertices; // TextGlyphVertex triangles
    int32_t vertexCount = 0;
    float color[4] = {0, 0, 0, 0}; // premultiplied (alpha pages); the opacity is applied when drawn
    float alphaMin = 0, alphaMax = 1; // the distance-field edge window
};

struct TextGlyphVertex {
    float x, y, u, v;
};
static_assert(sizeof(TextGlyphVertex) == 16, "glyph vertices are 16 bytes");

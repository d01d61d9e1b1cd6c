#pragma once

#include "core/text/platform/text_glyph_cache.h"

#include <functional>
#include <memory>
#include <vector>

// What a recorded frame hands the GL side besides its operations: closures
// to run after the frame with the context current (work posted with
// Canvas::postGL before the frame was recorded).
struct CanvasGLWorkList {
    std::vector<std::function<void()>> closures;
    // The glyph cache's writes of the frame, uploaded before it draws.
    std::unique_ptr<TextGlyphCache::UploadBatch> glyphUploads;
};

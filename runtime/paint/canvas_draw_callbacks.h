#pragma once

#include "runtime/paint/paint_op.h"

// The GL routines that the recording side's drawing calls name in their
// operations. Recording never draws: it stores these function pointers, and
// the executor calls them with the frame's GL state. The GL back end installs
// its routines when it is set up (before the first frame is recorded); until
// then each entry is a routine that draws nothing and logs once, naming
// itself, when it is executed.
struct CanvasDrawCallbacks {
    // fillRect with a fringe: vertexColorShader, 30 indices (payload
    // CanvasPainter::ColoredMeshPayload).
    PaintDrawCallback antialiasedRect = nullptr;
    // fillRectAliased: colorShader, a 4-vertex strip (AliasedRectPayload).
    PaintDrawCallback aliasedRect = nullptr;
    // The no-overlap bracket: begin, the three steps of its end (the quad's
    // payload is a NoOverlapPayload).
    PaintDrawCallback noOverlapBegin = nullptr;
    PaintDrawCallback noOverlapEndFirst = nullptr;
    PaintDrawCallback noOverlapEndQuad = nullptr;
    PaintDrawCallback noOverlapEndLast = nullptr;
    // Canvas::addMeshOp: vertexColorShader, indexed triangles of coloured
    // vertices {x, y, premultiplied RGBA8} (payload CanvasPainter::ColoredMeshPayload).
    PaintDrawCallback vertexColorMesh = nullptr;
    // drawSprite: textureShader over the sprite atlas, a 4-vertex strip of
    // {x, y, s, t} (payload CanvasPainter::SpritePayload).
    PaintDrawCallback sprite = nullptr;
    // Text glyphs of one atlas page: dfTextureShader over alpha pages,
    // textureShader over colour pages, triangles of {x, y, u, v} (payload
    // TextGlyphDrawPayload, runtime/paint/draw_ops/glyphs.h).
    PaintDrawCallback textGlyphs = nullptr;

    // The routines in use.
    static const CanvasDrawCallbacks& current();
    // Installs the GL back end's routines; a null entry keeps the routine in use.
    static void install(const CanvasDrawCallbacks& callbacks);
};

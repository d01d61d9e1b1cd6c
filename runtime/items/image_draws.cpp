/*
 * Turns pictures into lists of textured triangles and records them as draw operations of the
 * painter. Both drawing functions call prepare first, because partsOf reads the painter state that
 * prepare has checked. They then choose between the picture's single texture and its parts, build
 * quads with addQuad and hand them to record, once per texture since a draw carries just one.
 * Tiling also asks visibleCells which repeats can show, so the vertex count follows the clip and
 * not the size of the item.
 */
#include "runtime/items/image_draws.h"

#include "core/gl/platform/gl_context.h"
#include "core/log/kdebug.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/image.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/textures/texture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Vertex = CanvasPainter::TexturedVertex;

// Appends one rectangle as two triangles that share the diagonal from top right to bottom left.
// Nothing is cleared here, so a caller can collect many quads for one draw.
void addQuad(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1)
{
    out.insert(out.end(),
        {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x0, y1, s0, t1}, {x1, y0, s1, t0}, {x0, y1, s0, t1}, {x1, y1, s1, t1}});
}

void record(const CanvasPainter& painter, const std::vector<Vertex>& vertices, uint32_t texture, float opacity,
    bool tinted, Color tint)
{
    // A texture name of 0 is skipped here, so a part without a texture leaves a gap while the
    // other parts still draw.
    if (vertices.empty() || !texture || !painter.canvas)
        return;
    auto* payload = painter.frameAllocator()->make<ImageTrianglesDraw>();
    payload->vertices = painter.canvas->appendVertices(vertices.data(), int32_t(vertices.size()));
    payload->count = int32_t(vertices.size());
    payload->texture = int32_t(texture);
    payload->opacity = opacity;
    payload->tinted = tinted;
    payload->tint = tint;
    DrawOps::imageTriangles(painter, payload);
}

// The parts for the painter's scale, or null for a picture in one piece.
const std::vector<Texture::Tile>* partsOf(const CanvasPainter& painter, const Texture& texture)
{
    const Texture::SharedData* s = texture.shared();
    if (!s)
        return nullptr;
    // Without parts made for the double scale, a dense display falls back to the ordinary ones.
    if (painter.state->pixelScale() > 1 && s->tiles2x && !s->tiles2x->empty())
        return s->tiles2x.get();
    return s->tiles && !s->tiles->empty() ? s->tiles.get() : nullptr;
}

bool prepare(const CanvasPainter& painter, const Texture& texture)
{
    if (!painter.state || !painter.script() || !texture.isReady())
        return false;
    Texture::SharedData* s = texture.shared();
    // The wait needs a current GL context on this thread and must come before the draw that
    // samples the texture is recorded.
    if (s->uploadFence && GLContext::current())
        s->waitForUpload();
    return true;
}

} // namespace

namespace ImageDraws {

void drawPlaced(const CanvasPainter& painter, const Texture& texture, const KRect& target, float s0, float t0, float s1,
    float t1, float opacity, bool tinted, Color tint)
{
    // The comparisons are negated so that a NaN edge is refused along with an empty or reversed
    // range.
    if (!prepare(painter, texture) || !(target.x1 > target.x0) || !(target.y1 > target.y0) || !(s1 > s0) || !(t1 > t0))
        return;
    painter.reportBounds(target);
    std::vector<Vertex> vertices;
    const std::vector<Texture::Tile>* parts = partsOf(painter, texture);
    if (!parts) {
        addQuad(vertices, target.x0, target.y0, target.x1, target.y1, s0, t0, s1, t1);
        record(painter, vertices, texture.glTexture(painter.state->pixelScale()), opacity, tinted, tint);
        return;
    }
    // Each part's share of the coordinate rectangle, mapped into the target
    // and into the part's own coordinates.
    const float sx = (target.x1 - target.x0) / (s1 - s0), sy = (target.y1 - target.y0) / (t1 - t0);
    for (const Texture::Tile& part : *parts) {
        // The part's range and the shown range overlap in u0 to u1. With a target 200 wide from 0,
        // coordinates 0.25 to 0.75 and a part covering 0.5 to 1, sx is 400 and the overlap 0.5 to
        // 0.75: the quad runs from x 100 to 200 and samples the part from 0 to 0.5.
        const float u0 = std::max(s0, part.uMin), u1 = std::min(s1, part.uMax);
        const float v0 = std::max(t0, part.vMin), v1 = std::min(t1, part.vMax);
        const float pw = part.uMax - part.uMin, ph = part.vMax - part.vMin;
        // Skips parts outside the shown range, and parts of no size before their width and height
        // divide below.
        if (!(u1 > u0) || !(v1 > v0) || !(pw > 0) || !(ph > 0))
            continue;
        vertices.clear();
        addQuad(vertices, target.x0 + (u0 - s0) * sx, target.y0 + (v0 - t0) * sy, target.x0 + (u1 - s0) * sx,
            target.y0 + (v1 - t0) * sy, (u0 - part.uMin) / pw, (v0 - part.vMin) / ph, (u1 - part.uMin) / pw,
            (v1 - part.vMin) / ph);
        record(painter, vertices, part.texture, opacity, tinted, tint);
    }
}

void drawTiledParts(const CanvasPainter& painter, const Texture& texture, float w, float h, float opacity)
{
    if (!prepare(painter, texture))
        return;
    // A picture in one piece has no parts and draws nothing here.
    const std::vector<Texture::Tile>* parts = partsOf(painter, texture);
    const float iw = float(texture.width()), ih = float(texture.height());
    // A cell of no size would repeat for ever.
    if (!parts || !(iw > 0) || !(ih > 0) || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    // Repeats across and down, with the fraction kept: an item 250 wide with a picture 100 wide
    // gives 2.5.
    const double sx = double(w) / iw, sy = double(h) / ih;
    // Only the repeats the clip may show, then the cap.
    const CellRange cells = visibleCells(painter, w, h, iw, ih);
    if (cells.count() > MaxCells) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            KDebug::errorFormat(
                "Image: a tiled picture shows %.0f cells; at most %d are drawn", cells.count(), MaxCells);
        }
    }
    painter.reportBounds(KRect(0, 0, w, h));
    std::vector<Vertex> vertices;
    for (const Texture::Tile& part : *parts) {
        const float pw = part.uMax - part.uMin, ph = part.vMax - part.vMin;
        if (!(pw > 0) || !(ph > 0))
            continue;
        vertices.clear();
        // The count restarts for each part, so all parts stop at the same cell and no repeat is
        // left half assembled. Cells this part doesn't reach count too. Rows fill from the top, so
        // the cap drops the last ones.
        int drawn = 0;
        for (int64_t ry = cells.row0; ry < cells.row1 && drawn < MaxCells; ++ry) {
            for (int64_t rx = cells.column0; rx < cells.column1 && drawn < MaxCells; ++rx, ++drawn) {
                // The share of this cell that lies inside the item, at most 1. With 2.5 repeats,
                // column 2 gets 0.5: a part covering 0 to 0.5 is drawn whole and one covering 0.5
                // to 1 is skipped.
                const float fx = float(std::min(sx - double(rx), 1.0)), fy = float(std::min(sy - double(ry), 1.0));
                const float u0 = part.uMin, u1 = std::min(fx, part.uMax);
                const float v0 = part.vMin, v1 = std::min(fy, part.vMax);
                if (!(u1 > u0) || !(v1 > v0))
                    continue;
                // Cells are cut only at the right and bottom, so sampling starts at the part's own
                // 0, 0.
                addQuad(vertices, (float(rx) + u0) * iw, (float(ry) + v0) * ih, (float(rx) + u1) * iw,
                    (float(ry) + v1) * ih, 0, 0, (u1 - part.uMin) / pw, (v1 - part.vMin) / ph);
            }
        }
        record(painter, vertices, part.texture, opacity, false, Color());
    }
}

CellRange visibleCells(const CanvasPainter& painter, double w, double h, double cw, double ch)
{
    CellRange r;
    if (!(w > 0) || !(h > 0) || !(cw > 0) || !(ch > 0) || !std::isfinite(w) || !std::isfinite(h))
        return r;
    // The item's part inside the clip, in item units. The clip is mapped
    // back through the item's transform when that is a plane one (a tilt
    // out of the plane keeps the whole item).
    double x0 = 0, y0 = 0, x1 = w, y1 = h;
    CanvasPaintScript* script = painter.script();
    if (script && painter.state && !(painter.state->transform.type() & (Matrix4::Rotation | Matrix4::Projective))) {
        bool invertible = false;
        const Matrix4 back = painter.state->transform.inverted(&invertible);
        if (invertible) {
            const KRect clip = back.mapRect(script->currentClip(painter.state->target)).normalized();
            // A clip that isn't finite is ignored and the whole item kept.
            if (std::isfinite(clip.x0) && std::isfinite(clip.y0) && std::isfinite(clip.x1) && std::isfinite(clip.y1)) {
                x0 = std::max(x0, double(clip.x0)), y0 = std::max(y0, double(clip.y0));
                x1 = std::min(x1, double(clip.x1)), y1 = std::min(y1, double(clip.y1));
            }
        }
    }
    if (!(x1 > x0) || !(y1 > y0))
        return r;
    const double columns = std::ceil(w / cw), rows = std::ceil(h / ch);
    // Rounds outward so that partly shown cells are included, and clamps to the tiling before the
    // conversion to integers. For cells 100 wide in an item of 250, a clip from 120 to 230 gives
    // columns 1 up to but not including 3.
    r.column0 = int64_t(std::clamp(std::floor(x0 / cw), 0.0, columns));
    r.column1 = int64_t(std::clamp(std::ceil(x1 / cw), 0.0, columns));
    r.row0 = int64_t(std::clamp(std::floor(y0 / ch), 0.0, rows));
    r.row1 = int64_t(std::clamp(std::ceil(y1 / ch), 0.0, rows));
    if (r.column1 <= r.column0 || r.row1 <= r.row0)
        r = CellRange();
    return r;
}

} // namespace ImageDraws

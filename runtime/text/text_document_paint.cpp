// Painting a laid-out TextDocument into the canvas's current frame: the
// visible lines' glyphs from the glyph atlas, grouped per page and colour,
// and the underline and strike-through bands.

#include "core/text/text_document.h"
#include "core/text/text_layout.h"
#include "core/vector_path/vector_path.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/glyphs.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/shape_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr float OutlineThreshold = 200;
constexpr float SmoothingAmount = 0.065f;
constexpr float SmoothingFrom = 0.15f;
constexpr float SmoothingTo = 0.3f;
constexpr float EdgeWindow = 0.06f;

struct GlyphQuad {
    const TextGlyphCache::Glyph* glyph;
    const TextGlyphCache::Face* face;
    Color::Static colour;
    float x, y; // pen position in painter units
    float scale; // painter units per face pixel
};

struct DecorationRun {
    float x0, x1;
    int line;
    int style;
    Color::Static colour;
    const void* colourSource; // the format range whose colour it is, or null for the default colour
};

bool intersects(const KRect& a, const KRect& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

KRect intersection(const KRect& a, const KRect& b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool isEmpty(const KRect& r)
{
    return !(r.x1 > r.x0) || !(r.y1 > r.y0);
}

bool isBlank(KChar c)
{
    const char16_t u = c.unicode();
    return u == '\t' || u == '\n' || u == 0x0B || u == 0x0C || u == '\r' || u == ' ';
}

// The format range holding a position, walking forward from a hint.
const TextFormatRange* formatAt(const TextFormatRange*& hint, int position)
{
    while (hint && hint->end() < position)
        hint = hint->next;
    return hint && hint->start() <= position ? hint : nullptr;
}

// Appends the two triangles of a quad clipped to a region, with its texture
// coordinates cut in proportion.
void appendQuad(std::vector<TextGlyphVertex>& out, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
    float v1, const KRect* region)
{
    if (region) {
        const float left = std::min(x0, x1), right = std::max(x0, x1);
        const float top = std::min(y0, y1), bottom = std::max(y0, y1);
        if (right <= region->x0 || left >= region->x1 || bottom <= region->y0 || top >= region->y1)
            return;
        auto cut = [](float& a, float& b, float& ta, float& tb, float lo, float hi) {
            // a and b in either order; keep the texture coordinates in step.
            const float span = b - a;
            if (span == 0)
                return;
            const float na = std::clamp(a, std::min(lo, hi), std::max(lo, hi));
            const float nb = std::clamp(b, std::min(lo, hi), std::max(lo, hi));
            const float t0 = (na - a) / span, t1 = (nb - a) / span;
            const float du = tb - ta;
            const float oa = ta;
            ta = oa + du * t0;
            tb = oa + du * t1;
            a = na;
            b = nb;
        };
        cut(x0, x1, u0, u1, region->x0, region->x1);
        cut(y0, y1, v0, v1, region->y0, region->y1);
    }
    out.push_back({x0, y0, u0, v0});
    out.push_back({x1, y0, u1, v0});
    out.push_back({x0, y1, u0, v1});
    out.push_back({x1, y0, u1, v0});
    out.push_back({x1, y1, u1, v1});
    out.push_back({x0, y1, u0, v1});
}

// Adds a glyph's outline to the vector painter's path: the outline's units
// (the face's outline size) scaled by factor, the pen at (x, y), y down.
// Every contour keeps its own direction, so that the nonzero fill leaves
// the counters of the letters open.
void addGlyphOutline(NVGPainter& vector, const TextGlyphCache::Glyph& glyph, float x, float y, float factor)
{
    const DFVectorPath& path = *glyph.outline;
    // The stored outline has its box at (0, 0): back to the pen's frame.
    const float dx = glyph.boxX, dy = -glyph.boxY - path.bounds.height();
    auto at = [&](int32_t i, float* px, float* py) {
        *px = x + (path.points[i].x + dx) * factor;
        *py = y + (path.points[i].y + dy) * factor;
    };
    bool open = false;
    for (int32_t i = 0; i < path.count; ++i) {
        float px = 0, py = 0;
        switch (path.kinds[i]) {
        case DFVectorPath::MoveToElement:
            if (open)
                vector.closePath();
            at(i, &px, &py);
            vector.moveTo(px, py);
            vector.pathWinding(NVGPainter::Keep);
            open = true;
            break;
        case DFVectorPath::LineToElement:
            at(i, &px, &py);
            vector.lineTo(px, py);
            break;
        case DFVectorPath::CurveToElement: {
            if (i + 2 >= path.count)
                return;
            float c2x = 0, c2y = 0, ex = 0, ey = 0;
            at(i, &px, &py);
            at(i + 1, &c2x, &c2y);
            at(i + 2, &ex, &ey);
            vector.bezierTo(px, py, c2x, c2y, ex, ey);
            i += 2;
            break;
        }
        default:
            break;
        }
    }
    if (open)
        vector.closePath();
}

} // namespace

unsigned TextDocument::paint(const CanvasPainter& painter, const Color& colour, _Vector2<float> origin,
    const KRect& clip, unsigned flags, NVGPainter** vectorPainter)
{
    if (!painter.canvas || !painter.state || !painter.script())
        return 0;
    // Lays out when needed.
    const KRect bounds = layoutRect();
    const TextLayout* lay = existingLayout();
    if (!lay || lay->lines().empty())
        return 0;
    const ItemPaintData& state = *painter.state;

    // The visible region in painter units: the target's device square
    // through the inverse transform, met with the clip.
    KRect region = (clip.x0 == clip.x1 && clip.y0 == clip.y1)
        ? KRect(bounds.x0 + origin.x, bounds.y0 + origin.y, bounds.x1 + origin.x, bounds.y1 + origin.y)
        : clip;
    const bool axisAligned = state.transform.type() <= (Matrix4::Translation | Matrix4::Scale);
    if (axisAligned) {
        bool invertible = false;
        const Matrix4 inverse = state.transform.inverted(&invertible);
        if (!invertible)
            return 0;
        const _Vector2<float> a = inverse.map({-1, -1}), b = inverse.map({1, 1});
        region = intersection(region, {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
    }
    if (isEmpty(region))
        return 0;

    // The visible run of line records.
    const std::vector<TextLayoutLine>& lines = lay->lines();
    size_t first = lines.size(), last = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLayoutLine& record = lines[i];
        const KRect box(
            bounds.x0 + origin.x, record.top + origin.y, bounds.x1 + origin.x, record.top + record.height + origin.y);
        const bool meets = intersects(box, region) || (box.x0 == box.x1 && box.y1 > region.y0 && box.y0 < region.y1);
        if (first == lines.size()) {
            if (meets)
                first = i;
        } else if (!meets) {
            last = i;
            break;
        }
    }
    if (first == lines.size())
        return 0;
    // A target that gathers the bounds of what is drawn (a translucent group,
    // an effect's layer) learns of the text, glyph overhangs included.
    {
        const float m = std::max(0.0f, font().size) * 0.25f;
        painter.reportBounds(intersection(region,
            KRect(bounds.x0 + origin.x - m, bounds.y0 + origin.y - m, bounds.x1 + origin.x + m,
                bounds.y1 + origin.y + m)));
    }
    region = {region.x0 - origin.x, region.y0 - origin.y, region.x1 - origin.x, region.y1 - origin.y};

    const float scale = lay->scale();
    const float pointSize = font().size;
    const float unitScale = state.pixelScale() * (state.target ? state.target->scale : 1);
    const float pixelSize = unitScale * pointSize;
    if (!(scale > 0) || !std::isfinite(scale) || !(pixelSize > 0))
        return 0;
    // Large monochrome glyphs are filled from their outlines by the vector
    // painter: the distance field would blur their edges.
    const bool outlines = pixelSize >= OutlineThreshold && !(flags & AtlasAtAnySize);

    // Snapping: on an axis-aligned transform, baselines land on whole device
    // pixels (the distance field takes care of fractional x).
    const float m11 = state.transform(1, 1), m13 = state.transform(1, 3);
    const float targetHeight = state.target ? state.target->pixelSize[1] : 0;
    const bool snaps = axisAligned && targetHeight > 0 && m11 != 0;
    auto snapY = [&](float y) {
        if (!snaps)
            return y;
        const float py = (m11 * (y + origin.y) + m13 + 1) * 0.5f * targetHeight;
        const float snapped = std::round(py);
        return (snapped * 2 / targetHeight - 1 - m13) / m11 - origin.y;
    };

    TextGlyphCache& cache = painter.canvas->glyphCache();
    const TextFormatList* formatList = formats();
    const TextFormatRange* hint = formatList ? formatList->first() : nullptr;
    const Color::Static defaultColour = painter.resolveColor(colour);
    unsigned result = 0;
    // Scratch arrays kept between paints (their storage grows once).
    static thread_local std::vector<GlyphQuad> quads;
    static thread_local std::vector<GlyphQuad> outlineGlyphs;
    static thread_local std::vector<DecorationRun> decorations;
    static thread_local std::vector<uint16_t> pending;
    quads.clear();
    outlineGlyphs.clear();
    decorations.clear();
    pending.clear();
    TextGlyphCache::Face* pendingFace = nullptr;
    auto flush = [&] {
        if (pendingFace && !pending.empty())
            cache.prepareGlyphs(pendingFace, pending.data(), int32_t(pending.size()));
        pending.clear();
    };

    for (size_t li = first; li < last; ++li) {
        const TextLayoutLine& record = lines[li];
        if (!record.line.isValid() && record.segments.empty())
            continue;
        const float baseline = snapY(record.baseline);
        // The open decoration run of this line (an index: the list grows).
        size_t open = SIZE_MAX;
        // A segmented line: only the segments the region meets (with a
        // margin for overhangs); their indices count from their start.
        size_t segment = 0, segmentsEnd = record.segments.size();
        if (!record.segments.empty()) {
            const float margin = std::max(0.0f, font().size) * 2;
            auto it = std::partition_point(record.segments.begin(), record.segments.end(),
                [&](const TextLayoutSegment& s) { return (record.x + s.x + s.width) * scale < region.x0 - margin; });
            segment = size_t(it - record.segments.begin());
            while (
                segmentsEnd > segment && (record.x + record.segments[segmentsEnd - 1].x) * scale > region.x1 + margin)
                --segmentsEnd;
        }
        for (;;) {
            const bool segmented = !record.segments.empty();
            if (segmented && segment >= segmentsEnd)
                break;
            const TextLine& typeset = segmented ? record.segments[segment].line : record.line;
            const int base = segmented ? record.segments[segment].start : (record.ownIndices ? record.start : 0);
            const float lineX = segmented ? record.x + record.segments[segment].x : record.x;
            for (const TextGlyphRun& run : typeset.glyphRuns()) {
                TextGlyphCache::Face* face = run.face;
                if (!face)
                    continue;
                if (!face->vector)
                    face = cache.faceForSize(face, 0, pixelSize);
                if (!face)
                    continue;
                const bool colourFace = face->colour != 0;
                // Bitmap faces have their own size: the run's positions are in
                // document face pixels, their boxes in their own.
                const float quadScale = face->vector ? scale : pointSize / face->size;
                for (int g = 0; g < run.glyphCount(); ++g) {
                    const uint32_t id = run.glyphIds[size_t(g)];
                    const int position = base + int(run.indices[size_t(g)]);
                    if ((id == 0 && isBlank(at(position))) || id >= 0xFFFF || id >= face->glyphCount)
                        continue;
                    const TextFormatRange* range = formatAt(hint, position);
                    const TextFormat* format = range ? &range->format : nullptr;
                    const Color::Static glyphColour =
                        format && format->hasColor() ? painter.resolveColor(format->color) : defaultColour;
                    const float x =
                        float(run.glyphPositions[size_t(g)].x + lineX) * scale + (format ? format->offsetX : 0);
                    const float y =
                        baseline - float(run.glyphPositions[size_t(g)].y) * scale + (format ? format->offsetY : 0);
                    // Decorations.
                    const int style = format ? format->style() & 3 : 0;
                    if (style) {
                        const void* source = format && format->hasColor() ? static_cast<const void*>(range) : nullptr;
                        if (open == SIZE_MAX || decorations[open].colourSource != source) {
                            if (open != SIZE_MAX)
                                decorations[open].x1 = x;
                            decorations.push_back({x, x, int(li), style, glyphColour, source});
                            open = decorations.size() - 1;
                        }
                    } else if (open != SIZE_MAX) {
                        decorations[open].x1 = x;
                        open = SIZE_MAX;
                    }
                    if (colourFace)
                        result |= 1;
                    if (colourFace ? (flags & SkipColourGlyphs) : (flags & SkipMonochromeGlyphs))
                        continue;
                    TextGlyphCache::Glyph* glyph = face->glyph(id);
                    if (!glyph)
                        continue;
                    if (!(glyph->flags & TextGlyphCache::Glyph::Prepared)) {
                        if (pendingFace != face) {
                            flush();
                            pendingFace = face;
                        }
                        pending.push_back(uint16_t(id));
                    }
                    if (outlines && face->vector && !colourFace && face->outlineSize > 0)
                        outlineGlyphs.push_back({glyph, face, glyphColour, x, y, quadScale});
                    else
                        quads.push_back({glyph, face, glyphColour, x, y, quadScale});
                }
            }
            if (!segmented || ++segment >= segmentsEnd)
                break;
        }
        if (open != SIZE_MAX)
            decorations[open].x1 = (record.x + record.width) * scale;
    }
    flush();

    // Glyph quads: one draw per run of quads that share page and colour.
    FrameRecorder* canvas = painter.canvas;
    const bool inside =
        region.x0 <= bounds.x0 && region.y0 <= bounds.y0 && region.x1 >= bounds.x1 && region.y1 >= bounds.y1;
    const KRect* cut = inside ? nullptr : &region;
    const float ratio = scale * unitScale;
    const float smoothing =
        (1 - (std::min(std::max(ratio, SmoothingFrom), SmoothingTo) - SmoothingFrom) / SmoothingFrom) * SmoothingAmount;
    const float centre = 0.5f - smoothing;
    const float alphaMin = std::max(0.0f, centre - EdgeWindow / ratio);
    const float alphaMax = std::min(1.0f, centre + EdgeWindow / ratio);
    static thread_local std::vector<TextGlyphVertex> vertices;
    size_t i = 0;
    while (i < quads.size()) {
        const TextGlyphCache::Page* page = quads[i].glyph->page;
        const Color::Static groupColour = quads[i].colour;
        vertices.clear();
        size_t j = i;
        for (; j < quads.size() && quads[j].glyph->page == page &&
             (!page || page->kind == TextGlyphCache::Page::Colour || quads[j].colour == groupColour);
             ++j) {
            const GlyphQuad& q = quads[j];
            const TextGlyphCache::Glyph& e = *q.glyph;
            if (!page)
                continue;
            const float x0 = origin.x + q.x + e.quadLeft * q.scale;
            const float y0 = origin.y + q.y + e.quadBottom * q.scale;
            const float x1 = x0 + float(e.quadWidth) * q.scale;
            const float y1 = y0 + float(e.quadHeight) * q.scale;
            KRect moved;
            if (cut)
                moved = {cut->x0 + origin.x, cut->y0 + origin.y, cut->x1 + origin.x, cut->y1 + origin.y};
            // Field rows run top down: the quad's bottom edge samples v + dv.
            const bool field = page->kind == TextGlyphCache::Page::Alpha;
            const float vb = field ? e.v + e.dv : e.v, vt = field ? e.v : e.v + e.dv;
            appendQuad(vertices, x0, y0, x1, y1, e.u, vb, e.u + e.du, vt, cut ? &moved : nullptr);
        }
        if (page && !vertices.empty()) {
            auto* payload = painter.frameAllocator()->make<TextGlyphDrawPayload>();
            payload->page = page;
            payload->vertices = canvas->appendVertices(vertices.data(), int32_t(vertices.size()));
            payload->vertexCount = int32_t(vertices.size());
            const Color c(groupColour);
            const float a = c.alphaF();
            payload->color[0] = c.redF() * a;
            payload->color[1] = c.greenF() * a;
            payload->color[2] = c.blueF() * a;
            payload->color[3] = a;
            payload->alphaMin = alphaMin;
            payload->alphaMax = alphaMax;
            PaintOp* op = painter.addOp();
            if (op) {
                op->kind = PaintOp::Draw;
                op->state = state;
                op->setDrawCallback(CanvasDrawCallbacks::current().textGlyphs);
                op->payload = payload;
            }
        }
        i = j;
    }

    // Outline glyphs: one fill per run of one colour, through the caller's
    // vector painter or one of this paint's own. Only the lines that meet
    // the region come here; the glyphs of such a line are filled whole.
    if (!outlineGlyphs.empty()) {
        std::unique_ptr<NVGPainter> own;
        NVGPainter* vector = vectorPainter ? *vectorPainter : nullptr;
        if (!vector) {
            own = std::make_unique<NVGPainter>(painter);
            vector = own.get();
        }
        vector->save();
        size_t k = 0;
        while (k < outlineGlyphs.size()) {
            const Color::Static groupColour = outlineGlyphs[k].colour;
            vector->beginPath();
            bool any = false;
            for (; k < outlineGlyphs.size() && outlineGlyphs[k].colour == groupColour; ++k) {
                const GlyphQuad& q = outlineGlyphs[k];
                if (!q.glyph->outline)
                    continue; // no ink
                addGlyphOutline(
                    *vector, *q.glyph, origin.x + q.x, origin.y + q.y, q.scale * q.face->size / q.face->outlineSize);
                any = true;
            }
            if (any) {
                vector->setFillColor(Color(groupColour));
                vector->fill();
            }
        }
        vector->restore();
    }

    // Decorations: bands under and through the runs, clipped to the region.
    // They belong to the monochrome pass when a caller splits the two.
    if (!decorations.empty() && !(flags & SkipMonochromeGlyphs)) {
        TextFont documentFont = font();
        TextGlyphCache::Face* face = documentFont.face();
        const float d = face ? std::floor(face->capHeight() / 2) * scale : 0;
        static thread_local ShapeMesh mesh;
        mesh.clear();
        for (const DecorationRun& run : decorations) {
            const float lineBaseline = snapY(lines[size_t(run.line)].baseline);
            const Color c(run.colour);
            const uint32_t premultiplied = c.premultiplied();
            auto band = [&](float top) {
                KRect b(run.x0, top, run.x1, top + 1);
                if (!intersects(b, region))
                    return;
                b = intersection(b, region);
                const uint16_t base = uint16_t(mesh.vertices.size());
                if (mesh.vertices.size() > 65000)
                    return;
                mesh.vertices.push_back({b.x0 + origin.x, b.y0 + origin.y, premultiplied, 0, 0, 0});
                mesh.vertices.push_back({b.x1 + origin.x, b.y0 + origin.y, premultiplied, 0, 0, 0});
                mesh.vertices.push_back({b.x0 + origin.x, b.y1 + origin.y, premultiplied, 0, 0, 0});
                mesh.vertices.push_back({b.x1 + origin.x, b.y1 + origin.y, premultiplied, 0, 0, 0});
                for (uint16_t k : {0, 1, 2, 1, 3, 2})
                    mesh.indices.push_back(uint16_t(base + k));
            };
            if (run.style & TextFormat::StrikeThrough)
                band(lineBaseline - d);
            if (run.style & TextFormat::Underline)
                band(lineBaseline + 1);
        }
        if (!mesh.indices.empty())
            canvas->addMeshOp(painter, mesh);
    }
    return result;
}

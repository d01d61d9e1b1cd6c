// Linear gradients: the stops over a span, the frame's ramp atlases, the
// painter's ramp allocation and texture transform, and the GL routine that
// fills a mesh with a ramp.

#include "runtime/paint/canvas_gradient.h"

#include "core/gl/platform/gl_context.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Puts red in the low byte and alpha in the high one. Clamping keeps each component in its byte:
// {1, 0.5, 0, 1} gives 0xFF0080FF.
uint32_t packPremultiplied(const float c[4])
{
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k)
        word |= uint32_t(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f)) << (8 * k);
    return word;
}

// Blends byte by byte, so 0 and 255 at t = 0.25 give 64. t must lie in 0 to 1, or a channel could
// spill into its neighbour; texels() clamps it for that reason.
uint32_t mixWords(uint32_t a, uint32_t b, float t)
{
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
        const float x = float((a >> (8 * k)) & 0xFF), y = float((b >> (8 * k)) & 0xFF);
        word |= uint32_t(std::lround(x + (y - x) * t)) << (8 * k);
    }
    return word;
}

// Maps -1 to 1 onto 0 to the target's size: x = 0 on a target 800 wide lands on pixel 400. No axis
// is flipped here.
_Vector2<float> toPixels(const ItemPaintData& state, _Vector2<float> p)
{
    const _Vector2<float> ndc = state.transform.map(p);
    return {(ndc.x + 1) * 0.5f * state.target->pixelSize[0], (ndc.y + 1) * 0.5f * state.target->pixelSize[1]};
}

} // namespace

// ---- stops ---------------------------------------------------------------------------------------------------------

GradientStops GradientStops::fromRelative(const std::vector<std::pair<float, Color>>& stops, float length)
{
    GradientStops out;
    // The result has no stops, which colorAt turns into transparent.
    if (!std::isfinite(length))
        return out;
    for (const auto& [position, color] : stops) {
        if (!std::isfinite(position))
            continue;
        Stop stop;
        stop.position = position * length;
        // Colours are premultiplied before any blending, so a fully transparent stop adds no tint
        // of its own to the colours between it and its neighbour.
        const float a = color.alphaF();
        stop.color[0] = color.redF() * a;
        stop.color[1] = color.greenF() * a;
        stop.color[2] = color.blueF() * a;
        stop.color[3] = a;
        out.m_stops.push_back(stop);
    }
    // Stability matters: stops at one position keep their given order, and that order decides
    // which colour comes before a step and which after.
    std::stable_sort(
        out.m_stops.begin(), out.m_stops.end(), [](const Stop& a, const Stop& b) { return a.position < b.position; });
    return out;
}

void GradientStops::colorAt(float position, float out[4]) const
{
    if (m_stops.empty()) {
        std::fill(out, out + 4, 0.0f);
        return;
    }
    // Written as a negation so that a NaN position also ends here, with the first colour.
    if (!(position > m_stops.front().position)) {
        std::copy(m_stops.front().color, m_stops.front().color + 4, out);
        return;
    }
    for (size_t i = 1; i < m_stops.size(); ++i) {
        const Stop& b = m_stops[i];
        // Stops at the first stop not below the position, so exactly on a step the earlier colour
        // wins. With red and then blue both at 10, colorAt(10) gives red and
        // premultipliedAfter(10) gives blue.
        if (position > b.position)
            continue;
        const Stop& a = m_stops[i - 1];
        const float span = b.position - a.position;
        const float t = span > 0 ? (position - a.position) / span : 1;
        for (int k = 0; k < 4; ++k)
            out[k] = a.color[k] + (b.color[k] - a.color[k]) * t;
        return;
    }
    std::copy(m_stops.back().color, m_stops.back().color + 4, out);
}

uint32_t GradientStops::premultipliedAt(float position) const
{
    float c[4];
    colorAt(position, c);
    return packPremultiplied(c);
}

uint32_t GradientStops::premultipliedAfter(float position) const
{
    // Stops are sorted: the last one at the position is what follows it.
    for (size_t i = m_stops.size(); i-- > 0;) {
        // Exact comparison works because linearGradient passes back positions that nextStop
        // returned unchanged.
        if (m_stops[i].position == position)
            return packPremultiplied(m_stops[i].color);
        if (m_stops[i].position < position)
            break;
    }
    return premultipliedAt(position);
}

// Strictly later, so a caller stepping from stop to stop always advances and passes all stops of a
// step at once.
float GradientStops::nextStop(float position) const
{
    for (const Stop& stop : m_stops) {
        if (stop.position > position)
            return stop.position;
    }
    return FLT_MAX;
}

// ---- atlases -------------------------------------------------------------------------------------------------------

GradientAtlas::~GradientAtlas()
{
    // Deleting needs a current context; without one the GL call is skipped.
    if (m_texture && GLContext::current())
        kgl().glDeleteTextures(1, &m_texture);
}

// First fit: with a limit of 4096, a row filled to 4000 refuses 102 texels and the next row is
// tried. A new row takes n unchecked, so the caller must keep n within the limit.
bool GradientAtlas::allocate(int32_t n, int32_t* row, int32_t* x)
{
    for (size_t i = 0; i < m_fill.size(); ++i) {
        if (m_fill[i] + n <= m_maxSize) {
            *row = int32_t(i);
            *x = m_fill[i];
            m_fill[i] += n;
            return true;
        }
    }
    if (int32_t(m_fill.size()) < m_maxSize) {
        m_fill.push_back(n);
        *row = int32_t(m_fill.size()) - 1;
        *x = 0;
        return true;
    }
    return false;
}

int32_t GradientAtlas::height() const
{
    int32_t h = 0;
    for (int32_t f : m_fill)
        h = std::max(h, f);
    return h;
}

// Writes the atlas transposed: a segment's row picks the column, and its position along the ramp
// picks y. Texels no segment covers stay transparent.
std::vector<uint32_t> GradientAtlas::texels() const
{
    const int32_t w = width(), h = height();
    std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
    for (const Segment& s : m_segments) {
        // Segments without length are dropped, which also keeps the division below away from zero.
        if (s.row < 0 || s.row >= w || !(s.to > s.from))
            continue;
        // Texels whose centre lies in [from, to): the colour there, as the
        // GPU interpolates it across a quad from from to to.
        const int32_t first = std::max(0, int32_t(std::ceil(s.from - 0.5f)));
        // A segment from 1 to 4 fills texels 1, 2 and 3 with t = 1/6, 1/2 and 5/6. Segments that
        // meet at a boundary round it the same way, so they leave no gap and no overlap.
        const int32_t last = std::min(h, int32_t(std::ceil(s.to - 0.5f)));
        for (int32_t y = first; y < last; ++y) {
            const float t = (float(y) + 0.5f - s.from) / (s.to - s.from);
            out[size_t(y) * size_t(w) + size_t(s.row)] = mixWords(s.fromColor, s.toColor, std::clamp(t, 0.0f, 1.0f));
        }
    }
    return out;
}

uint32_t GradientAtlas::glTexture()
{
    // The texture is built once and then reused, so segments added later would not appear in it.
    // All ramps of the atlas must be in place before the first draw asks for it.
    if (m_texture || width() <= 0 || height() <= 0)
        return m_texture;
    const std::vector<uint32_t> pixels = texels();
    const GLApi& gl = kgl();
    gl.glGenTextures(1, &m_texture);
    if (!m_texture)
        return 0;
    gl.glBindTexture(GL_TEXTURE_2D, m_texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width(), height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return m_texture;
}

GradientAtlas* GradientAtlases::allocate(int32_t n, int32_t* row, int32_t* x)
{
    for (const auto& atlas : m_atlases) {
        if (atlas->allocate(n, row, x))
            return atlas.get();
    }
    // Each atlas has its own heap allocation, so the pointers kept in ramps stay valid while the
    // vector grows. A fresh atlas has room for the request as long as n does not exceed the limit.
    m_atlases.push_back(std::make_unique<GradientAtlas>(m_maxSize));
    m_atlases.back()->allocate(n, row, x);
    return m_atlases.back().get();
}

// ---- the painter's part --------------------------------------------------------------------------------------------

GradientRamp* CanvasPainter::linearGradient(GradientRamp& ramp, const KRect& bounds,
    const std::vector<std::pair<float, Color>>& stops, _Vector2<float> start, _Vector2<float> end) const
{
    // Resetting first means that a null return leaves the ramp without an atlas, for which
    // gradientTexture gives 0 and drawGradient draws nothing.
    ramp = GradientRamp();
    if (!state || !state->target || !script())
        return nullptr;
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(end.x) || !std::isfinite(end.y))
        return nullptr;
    // The axis is measured in target pixels, so the ramp's resolution follows the size on screen
    // and not the item's own units.
    const _Vector2<float> p0 = toPixels(*state, start), p1 = toPixels(*state, end);
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    float length = std::sqrt(dx * dx + dy * dy);

    // The visible part of the bounds, in pixels.
    float box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    // All four corners are mapped because the transform may rotate; the box then encloses them.
    for (const _Vector2<float>& corner : {bounds.topLeft(), _Vector2<float>{bounds.x1, bounds.y0},
             _Vector2<float>{bounds.x0, bounds.y1}, bounds.bottomRight()}) {
        const _Vector2<float> ndc = state->transform.map(corner);
        box[0] = std::min(box[0], ndc.x);
        box[1] = std::min(box[1], ndc.y);
        box[2] = std::max(box[2], ndc.x);
        box[3] = std::max(box[3], ndc.y);
    }
    const float* clip = state->target->clip;
    box[0] = std::max(box[0], clip[0]);
    box[1] = std::max(box[1], clip[1]);
    box[2] = std::min(box[2], clip[2]);
    box[3] = std::min(box[3], clip[3]);
    const float pw = state->target->pixelSize[0], ph = state->target->pixelSize[1];
    const float left = (box[0] + 1) * 0.5f * pw, top = (box[1] + 1) * 0.5f * ph;
    // When the bounds lie outside the clip the box would turn inside out; the inner max collapses
    // it to zero size instead.
    const float right = (std::max(box[2], box[0]) + 1) * 0.5f * pw, bottom = (std::max(box[3], box[1]) + 1) * 0.5f * ph;

    float min = 0, max = 0;
    if (length > 0 && std::isfinite(length)) {
        min = FLT_MAX;
        max = -FLT_MAX;
        for (const _Vector2<float>& c : {_Vector2<float>{left, top}, _Vector2<float>{right, top},
                 _Vector2<float>{left, bottom}, _Vector2<float>{right, bottom}}) {
            // Projects each visible corner onto the axis, in pixels from the start. For an axis
            // from (0, 0) to (100, 0) with x from 20 to 60 visible, min = 20 and max = 60.
            const float t = (dx * (c.x - p0.x) + dy * (c.y - p0.y)) / length;
            min = std::min(min, t);
            max = std::max(max, t);
        }
    } else {
        // A degenerate axis leaves min and max at 0, and a length of 1 keeps the stops finite and
        // distinct.
        length = 1;
    }
    const GradientStops ramped = GradientStops::fromRelative(stops, length);

    int32_t maxSize = 4096;
    if (GLContext* context = GLContext::current(); context && context->maxTextureSize() > 2)
        maxSize = context->maxTextureSize();
    GradientAtlases& atlases = script()->gradientAtlases(maxSize);
    const float span = max - min;
    // An empty span (or none visible) is one texel of the colour at min.
    int32_t n = span > 0 ? int32_t(std::min(std::ceil(double(span)), double(atlases.maxSize() - 2))) : 1;
    n = std::max(n, 1);
    int32_t row = 0, x = 0;
    // The two extra texels repeat the end colours on either side of the ramp. Linear filtering at
    // its ends then blends with the same colour and not with a neighbouring ramp.
    GradientAtlas* atlas = atlases.allocate(n + 2, &row, &x);
    const float base = float(x) + 1;
    // A step at min shows its later colour from there on.
    const uint32_t atMin = ramped.premultipliedAfter(min), atMax = ramped.premultipliedAt(span > 0 ? max : min);
    atlas->addSegment({row, float(x), atMin, base, atMin});
    if (span > 0) {
        float from = base, position = min;
        uint32_t fromColor = atMin;
        // Emits one segment per stretch between stops. With min = 20, n = 40 and base = 1, a stop
        // at pixel 30 ends its segment at texel (30 - 20) * 40 / 40 + 1 = 11.
        for (;;) {
            const float next = std::min(ramped.nextStop(position), max);
            const float to = (next - min) * float(n) / span + base;
            const uint32_t toColor = ramped.premultipliedAt(next);
            atlas->addSegment({row, from, fromColor, to, toColor});
            // Past the last stop nextStop gives the float maximum, which the min above turns into
            // max, so the loop ends there.
            if (!(next < max))
                break;
            from = to;
            // Past a step the next segment starts from its later colour.
            fromColor = ramped.premultipliedAfter(next);
            position = next;
        }
    } else {
        atlas->addSegment({row, base, atMin, base + 1, atMin});
    }
    atlas->addSegment({row, base + float(n), atMax, base + float(n) + 1, atMax});

    ramp.kind = 0;
    ramp.start[0] = start.x;
    ramp.start[1] = start.y;
    ramp.end[0] = end.x;
    ramp.end[1] = end.y;
    if (span > 0) {
        // These place the gradient's start and end relative to the stored part and may fall
        // outside 0 to 1: with min = 20, span = 40 and length = 100 they are -0.5 and 2.
        ramp.t0 = (0 - min) / span;
        ramp.t1 = (length - min) / span;
    } else {
        // Both ends point at the middle of the single texel, so the whole mesh samples one colour.
        ramp.t0 = ramp.t1 = 0.5f;
    }
    ramp.row = row;
    ramp.texelBegin = int32_t(base);
    ramp.texelEnd = int32_t(base) + n;
    ramp.atlas = atlas;
    return &ramp;
}

// Maps item coordinates to the ramp's place in the atlas texture. It divides by the atlas's
// present width and height, so it has to be called after the frame's ramps are allocated, when
// those match the texture.
Matrix4 CanvasPainter::gradientTransform(const GradientRamp& ramp)
{
    Matrix4 m;
    if (!ramp.atlas || ramp.atlas->width() <= 0 || ramp.atlas->height() <= 0)
        return m;
    const float w = float(ramp.atlas->width()), h = float(ramp.atlas->height());
    const float s0 = float(ramp.texelBegin) / h, s1 = float(ramp.texelEnd) / h;
    // Extends the stored part to the full axis. For 40 texels from 1 in a height of 42, t0 = -0.5
    // and t1 = 2 give -19/42 and 81/42, and a point 20% along lands on 1/42, the first stored
    // edge.
    const float a0 = s0 + (s1 - s0) * ramp.t0, a1 = s0 + (s1 - s0) * ramp.t1;
    const float dx = ramp.end[0] - ramp.start[0], dy = ramp.end[1] - ramp.start[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    const float angle = length > 0 ? std::atan2(dy, dx) * 180.0f / float(M_PI) : 0;
    // The calls act on a point in reverse: move the start to the origin, turn the axis onto y,
    // scale, then shift to the ramp. The half texel aims at the column's centre, so filtering
    // takes nothing from neighbouring columns.
    m.translate((float(ramp.row) + 0.5f) / w, a0);
    // Scaling x to zero discards the distance across the axis, so every point on a line
    // perpendicular to it gets the same colour.
    m.scale(0, length > 0 ? (a1 - a0) / length : 0);
    m.rotate(90.0f - angle, 0, 0, 1);
    m.translate(-ramp.start[0], -ramp.start[1]);
    return m;
}

uint32_t CanvasPainter::gradientTexture(const GradientRamp& ramp)
{
    return ramp.atlas ? ramp.atlas->glTexture() : 0;
}

// Draws the mesh with the ramp as an ordinary texture whose coordinates come from the vertex
// positions through gradientTransform. A ramp without a texture draws nothing.
void CanvasPainter::drawGradient(GLStateCache* gl, const ItemPaintData& state, GradientRamp& ramp,
    const GLBufferRef& vertices, const GLIndexRange& indices)
{
    const uint32_t texture = gradientTexture(ramp);
    if (!texture)
        return;
    CanvasProgram& program = gl->canvas->programs().opacityTextureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniformPair(program.kivo_Matrix, program.kivo_Viewport, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.xformToTexture, gradientTransform(ramp));
    // The sampler value is a texture unit number and must agree with the unit the ramp is bound to
    // on the next line.
    binding.setUniform(program.tex, int32_t(0));
    gl->bindTexture(0, GL_TEXTURE_2D, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_opacityTextureShader, vertices);
    binding.drawElements(GL_TRIANGLES, indices);
}

// Images on the canvas: stretched quads, nine-patch grids and tiled images,
// recorded by the painter and drawn by the GL routines below.

#include "core/gl/platform/gl_context.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/textures/texture.h"

#include <cmath>

namespace {

CanvasPrograms& programsOf(GLStateCache* gl)
{
    // Programs are looked up through the state cache's canvas at draw time, so the payloads need
    // not carry them.
    return gl->canvas->programs();
}

// One textured triangle strip (or fan of four): a plain texture, or a
// rectangle texture (a video frame's, an owner's) with its own shader.
void drawQuad(GLStateCache* gl, const ItemPaintData& state, const CanvasPainter::TexturedQuadPayload* quad,
    CanvasProgram& program, CanvasPrograms::Slot slot, uint32_t target, bool fan = false)
{
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    // The image's own opacity multiplies the item's: 0.5 on an item at 0.5 draws at 0.25.
    binding.setUniform(program.kivo_Opacity, quad->opacity * state.opacity);
    // A sampler uniform holds a texture unit, not a texture name, so this 0 has to match the unit
    // given to bindTexture below.
    binding.setUniform(program.tex, int32_t(0));
    gl->bindTexture(0, target, uint32_t(quad->texture));
    setVertexLayout(binding, slot, quad->vertices);
    if (fan)
        binding.drawArrays(GL_TRIANGLE_FAN, 0, 4);
    else
        binding.drawArrays(GL_TRIANGLE_STRIP, 0, int32_t(quad->count));
}

void drawTexturedQuad(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    // The cast must name the type the recording method allocated, since the payload arrives as a
    // bare pointer. drawImage records this routine with a TexturedQuadPayload.
    drawQuad(gl, state, static_cast<const CanvasPainter::TexturedQuadPayload*>(payload), programsOf(gl).textureShader,
        CanvasPrograms::Slot_textureShader, GL_TEXTURE_2D);
}

void drawNinePatch(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* grid = static_cast<const CanvasPainter::NinePatchPayload*>(payload);
    CanvasProgram& program = programsOf(gl).textureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, grid->opacity * state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    gl->bindTexture(0, GL_TEXTURE_2D, uint32_t(grid->texture));
    setVertexLayout(binding, CanvasPrograms::Slot_textureShader, grid->vertices);
    // The indices form separate triangles, three per triangle, as drawImage builds them, so the
    // mode has to stay GL_TRIANGLES.
    binding.drawElements(GL_TRIANGLES, grid->indices);
}

void drawTiled(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* tiled = static_cast<const CanvasPainter::TiledImagePayload*>(payload);
    CanvasProgram& program = programsOf(gl).tileTextureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, tiled->opacity * state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    // The size of the image's range in texture coordinates, not in pixels. The vertices' own
    // coordinates count tiles, as drawTiledImage sets them.
    binding.setUniform(program.texSize, GLVec2{{tiled->rangeWidth, tiled->rangeHeight}});
    gl->bindTexture(0, GL_TEXTURE_2D, uint32_t(tiled->texture));
    setVertexLayout(binding, CanvasPrograms::Slot_tileTextureShader, tiled->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void drawVideoTexture(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    drawQuad(gl, state, static_cast<const CanvasPainter::TexturedQuadPayload*>(payload), programsOf(gl).textureRShader,
        CanvasPrograms::Slot_textureRShader, GL_TEXTURE_RECTANGLE);
}

// A rectangle texture of its owner as a fan of four vertices.
void drawRectangleFan(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    // A fan of four makes triangles 0-1-2 and 0-2-3, so the vertices must run around the outline.
    // The strip used for video frames instead takes top left, top right, bottom left, bottom
    // right.
    drawQuad(gl, state, static_cast<const CanvasPainter::TexturedQuadPayload*>(payload), programsOf(gl).textureRShader,
        CanvasPrograms::Slot_textureRShader, GL_TEXTURE_RECTANGLE, true);
}

// The same through the alpha of a mask texture on unit 1.
void drawMaskedRectangleFan(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* quad = static_cast<const CanvasPainter::MaskedQuadPayload*>(payload);
    CanvasProgram& program = programsOf(gl).textureRMaskShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, quad->opacity * state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    // The two samplers need different units: the picture is on 0 and the mask on 1, matching the
    // two binds below.
    binding.setUniform(program.mask, int32_t(1));
    gl->bindTexture(0, GL_TEXTURE_RECTANGLE, uint32_t(quad->texture));
    gl->bindTexture(1, GL_TEXTURE_2D, uint32_t(quad->mask));
    setVertexLayout(binding, CanvasPrograms::Slot_textureRMaskShader, quad->vertices);
    binding.drawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// Destination lengths of one axis of a nine-patch: fixed segments keep their
// length unless the destination is shorter than their sum (then they shrink
// to fit and the stretchable ones collapse); stretchable segments share the
// rest. A grid without stretchable length scales its fixed segments to the
// destination; one without fixed length stretches all.
std::vector<float> axisLengths(const std::vector<uint32_t>& entries, float fixedSum, float textureLength, float length)
{
    // Example: segments of 10 fixed, 20 stretchable and 10 fixed have a fixedSum of 20 and a
    // textureLength of 40. A length of 100 gives a stretchScale of 80 / 20 = 4 and the lengths 10,
    // 80, 10. A length of 15 gives a fixedScale of 0.75 and the lengths 7.5, 0, 7.5.
    std::vector<float> out;
    out.reserve(entries.size());
    const float stretchable = textureLength - fixedSum;
    float fixedScale = 1, stretchScale = 0;
    // Written as a negation so that NaN lands here along with zero and negative lengths. Both
    // scales are then 0 and every segment collapses.
    if (!(length > 0)) {
        fixedScale = 0;
    } else if (fixedSum > 0 && (length <= fixedSum || !(stretchable > 0))) {
        // stretchScale stays 0 here, so stretchable segments vanish. At length equal to fixedSum
        // the scale is exactly 1, which meets the stretching case without a jump.
        fixedScale = length / fixedSum;
    } else if (stretchable > 0) {
        // fixedSum can be 0 here; the whole length is then spread over the stretchable segments.
        stretchScale = (length - fixedSum) / stretchable;
    }
    for (uint32_t entry : entries) {
        // An entry packs a length in 1/32 units above its lowest bit, and that bit marks a fixed
        // segment. For example 641 is 320 * 2 + 1: a fixed segment of 320 / 32 = 10.
        const float segment = float(entry >> 1) / 32.0f;
        out.push_back(segment * ((entry & 1) ? fixedScale : stretchScale));
    }
    return out;
}

bool finite(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

} // namespace

struct CanvasTexturePainting {
    // The callback and payload have to belong together: the payload travels as void* and the
    // callback casts it back unchecked.
    static PaintOp* addDraw(const CanvasPainter& painter, PaintDrawCallback callback, void* payload)
    {
        return painter.addDraw(callback, payload);
    }
};

// Lays out the grid's vertices row by row, left to right. An axis of n segments has n + 1 lines,
// so 3 by 3 segments give 16 vertices. An empty result means there is no usable grid, and
// drawImage then falls back to a plain quad.
std::vector<CanvasPainter::TexturedVertex> CanvasPainter::nineGridVertices(
    const Texture::NineGrid& grid, float tw, float th, const Texture::Range& range, float x, float y, float w, float h)
{
    std::vector<TexturedVertex> out;
    const size_t columns = grid.horizontal.size() + 1, rows = grid.vertical.size() + 1;
    // The limit of 65536 vertices keeps the highest index at 65535, which the 16-bit indices in
    // drawImage can still hold. The size tests also reject NaN and keep tw and th from dividing by
    // zero below.
    if (grid.horizontal.empty() || grid.vertical.empty() || columns * rows > 65536 || !(tw > 0) || !(th > 0))
        return out;
    const std::vector<float> widths = axisLengths(grid.horizontal, grid.fixedWidth, tw, w);
    const std::vector<float> heights = axisLengths(grid.vertical, grid.fixedHeight, th, h);
    out.reserve(columns * rows);
    float py = y, v = range.vMin;
    for (size_t row = 0; row < rows; ++row) {
        float px = x, u = range.uMin;
        for (size_t column = 0; column < columns; ++column) {
            out.push_back({px, py, u, v});
            // The last column only closes the grid: its vertex is written, but no segment follows
            // it to step over.
            if (column < widths.size()) {
                px += widths[column];
                // The position moves by the drawn length but u by the source length, which is what
                // stretches the picture. A 10-unit segment of a 40-unit texture moves u by a
                // quarter of the range, however wide it is drawn. Scaling by the range keeps the
                // coordinates inside the image's part of a shared texture.
                u += float(grid.horizontal[column] >> 1) / 32.0f / tw * (range.uMax - range.uMin);
            }
        }
        if (row < heights.size()) {
            py += heights[row];
            v += float(grid.vertical[row] >> 1) / 32.0f / th * (range.vMax - range.vMin);
        }
    }
    return out;
}

// Records a nine-patch when the texture carries a usable grid and a plain quad otherwise. Null
// means nothing was recorded: no state or script, a texture that is not ready or is flagged out of
// bitmap drawing, a coordinate that is not finite, or no GL name.
PaintOp* CanvasPainter::drawImage(const Texture& texture, float x, float y, float w, float h, float opacity) const
{
    if (!state || !script())
        return nullptr;
    Texture::SharedData* shared = texture.shared();
    // Comes before the ready test, so a texture that cannot be drawn yet is passed on as well.
    useTexture(shared);
    // The ready test stands first, so the flags are read only for a ready texture.
    if (!texture.isReady() || (shared->flags & (Texture::Data::Vector | Texture::Data::SkipBitmapDraws)))
        return nullptr;
    if (!finite(x, y, w, h))
        return nullptr;
    const uint32_t name = texture.glTexture(state->pixelScale());
    if (!name)
        return nullptr;
    // The loader's upload must have reached the GPU before this context
    // samples it.
    if (shared->uploadFence && GLContext::current())
        shared->waitForUpload();
    const Texture::Range range = texture.textureRange();
    if (const Texture::NineGrid* grid = texture.nineGrid()) {
        const std::vector<TexturedVertex> vertices =
            nineGridVertices(*grid, float(shared->width), float(shared->height), range, x, y, w, h);
        // No vertices means the grid was refused; control then drops to the plain quad below, so
        // the image is still drawn.
        if (!vertices.empty()) {
            // These counts must be worked out as nineGridVertices does, or the indices would point
            // at the wrong vertices.
            const size_t columns = grid->horizontal.size() + 1, rows = grid->vertical.size() + 1;
            std::vector<uint16_t> indices;
            indices.reserve((columns - 1) * (rows - 1) * 6);
            for (size_t r = 0; r + 1 < rows; ++r) {
                for (size_t c = 0; c + 1 < columns; ++c) {
                    // a and b are the cell's top corners, d and e the ones a row below. With 4
                    // columns, the cell at row 1, column 2 has a = 6, b = 7, d = 10, e = 11 and
                    // gives the triangles 6-7-10 and 7-10-11.
                    const auto a = uint16_t(r * columns + c), b = uint16_t(a + 1);
                    const auto d = uint16_t(a + columns), e = uint16_t(d + 1);
                    indices.insert(indices.end(), {a, b, d, b, d, e});
                }
            }
            // The payload is read when the frame is drawn, after the local vectors are gone, so it
            // takes what the append calls return and not pointers into them.
            auto* payload = frameAllocator()->make<NinePatchPayload>();
            payload->vertices = canvas->appendVertices(vertices.data(), int32_t(vertices.size()));
            payload->indices = canvas->appendIndices(
                indices.data(), int32_t(indices.size() * sizeof(uint16_t)), int32_t(indices.size()));
            payload->opacity = opacity;
            payload->texture = int32_t(name);
            return CanvasTexturePainting::addDraw(*this, drawNinePatch, payload);
        }
    }
    // Strip order: the second triangle reuses vertices 1 and 2, the top right and bottom left
    // corners. Listing the corners around the outline would fold the quad.
    const TexturedVertex vertices[4] = {
        {x, y, range.uMin, range.vMin},
        {x + w, y, range.uMax, range.vMin},
        {x, y + h, range.uMin, range.vMax},
        {x + w, y + h, range.uMax, range.vMax},
    };
    auto* payload = frameAllocator()->make<TexturedQuadPayload>();
    payload->texture = int32_t(name);
    payload->opacity = opacity;
    payload->vertices = canvas->appendVertices(vertices, 4);
    payload->count = 4;
    return CanvasTexturePainting::addDraw(*this, drawTexturedQuad, payload);
}

PaintOp* CanvasPainter::drawVideoFrame(const uint32_t* pixels, int width, int height, const TexturedVertex corners[4],
    float opacity, uint64_t serial, bool texelPerPixel) const
{
    if (!state || !script() || !pixels || width <= 0 || height <= 0)
        return nullptr;
    // All corners are checked before the frame's texture is asked for, so a bad corner causes no
    // texture work.
    for (int i = 0; i < 4; ++i) {
        if (!finite(corners[i].x, corners[i].y, corners[i].u, corners[i].v))
            return nullptr;
    }
    const uint32_t name = canvas->videoFrameTexture(pixels, width, height, serial, texelPerPixel);
    if (!name)
        return nullptr;
    auto* payload = frameAllocator()->make<TexturedQuadPayload>();
    payload->texture = int32_t(name);
    payload->opacity = opacity;
    // The corners go in as given, so the caller must pass them in strip order. GL addresses
    // rectangle textures in texels, not 0 to 1, and u and v are not rescaled here.
    payload->vertices = canvas->appendVertices(corners, 4);
    payload->count = 4;
    return CanvasTexturePainting::addDraw(*this, drawVideoTexture, payload);
}

PaintOp* CanvasPainter::drawRectangleTexture(uint32_t texture, const TexturedVertex fan[4], float opacity) const
{
    if (!state || !script() || !texture)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        if (!finite(fan[i].x, fan[i].y, fan[i].u, fan[i].v))
            return nullptr;
    }
    auto* payload = frameAllocator()->make<TexturedQuadPayload>();
    // Only the name is recorded and it is bound when the frame is drawn, so the owner must keep
    // the texture alive until then.
    payload->texture = int32_t(texture);
    payload->opacity = opacity;
    payload->vertices = canvas->appendVertices(fan, 4);
    payload->count = 4;
    return CanvasTexturePainting::addDraw(*this, drawRectangleFan, payload);
}

PaintOp* CanvasPainter::drawMaskedRectangleTexture(
    uint32_t texture, const MaskedTexturedVertex fan[4], const Texture& mask, float opacity) const
{
    if (!state || !script() || !texture)
        return nullptr;
    Texture::SharedData* shared = mask.shared();
    useTexture(shared);
    if (!mask.isReady() || (shared->flags & (Texture::Data::Vector | Texture::Data::SkipBitmapDraws)))
        return nullptr;
    const uint32_t maskName = mask.glTexture(state->pixelScale());
    if (!maskName)
        return nullptr;
    // The mask is sampled like any loaded image, so its upload has to be waited for too. The
    // rectangle texture comes as a bare name, with no fence to wait on.
    if (shared->uploadFence && GLContext::current())
        shared->waitForUpload();
    const Texture::Range range = mask.textureRange();
    MaskedTexturedVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        // The two zeros only fill up the four-value test.
        if (!finite(fan[i].x, fan[i].y, fan[i].u, fan[i].v) || !finite(fan[i].maskU, fan[i].maskV, 0, 0))
            return nullptr;
        vertices[i] = fan[i];
        // The caller gives mask coordinates relative to the mask image; this maps them into its
        // part of the texture. With a range from 0.25 to 0.5, a maskU of 0.5 becomes 0.25 + 0.5 *
        // 0.25 = 0.375.
        vertices[i].maskU = range.uMin + fan[i].maskU * (range.uMax - range.uMin);
        vertices[i].maskV = range.vMin + fan[i].maskV * (range.vMax - range.vMin);
    }
    auto* payload = frameAllocator()->make<MaskedQuadPayload>();
    payload->texture = int32_t(texture);
    payload->mask = int32_t(maskName);
    payload->opacity = opacity;
    payload->vertices = canvas->appendVertices(vertices, 4);
    return CanvasTexturePainting::addDraw(*this, drawMaskedRectangleFan, payload);
}

PaintOp* CanvasPainter::drawTiledImage(const Texture& texture, float x, float y, float w, float h, float opacity) const
{
    if (!state || !script())
        return nullptr;
    Texture::SharedData* shared = texture.shared();
    useTexture(shared);
    if (!texture.isReady() || (shared->flags & (Texture::Data::Vector | Texture::Data::SkipBitmapDraws)))
        return nullptr;
    const int32_t tw = shared->width, th = shared->height;
    // A texture of no size has no tiles to repeat.
    if (tw <= 0 || th <= 0 || !finite(x, y, w, h))
        return nullptr;
    const uint32_t name = texture.glTexture(state->pixelScale());
    if (!name)
        return nullptr;
    if (shared->uploadFence && GLContext::current())
        shared->waitForUpload();
    const Texture::Range range = texture.textureRange();
    // How many times the image repeats along each axis. A width of 100 with a 40-wide texture
    // gives 2.5: two whole tiles and half of a third, counted from the left edge.
    const float us = w / float(tw), vs = h / float(th);
    const TexturedVertex vertices[4] = {{x, y, 0, 0}, {x + w, y, us, 0}, {x, y + h, 0, vs}, {x + w, y + h, us, vs}};
    auto* payload = frameAllocator()->make<TiledImagePayload>();
    payload->vertices = canvas->appendVertices(vertices, 4);
    payload->rangeWidth = range.uMax - range.uMin;
    payload->rangeHeight = range.vMax - range.vMin;
    payload->texture = int32_t(name);
    payload->opacity = opacity;
    return CanvasTexturePainting::addDraw(*this, drawTiled, payload);
}

/*
 * Collects vector fills and strokes as data and replays them as GL draws. addFill and addStroke
 * append to four arrays, in which a call names its paths, cover vertices and uniform blocks by
 * index; merge appends another context's arrays and shifts those indices. drawOp then replays a
 * span of calls from the vertices that vertexRange names, so that range has to be valid by then.
 * During the replay the stencil buffer holds both the clip's depth and the winding counts of
 * fills, which is what most of the state changes are about.
 */
#include "runtime/paint/gl_nvg_context.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/item_paint_data.h"

#include <algorithm>
#include <cmath>

// The arrays are emptied together because calls and paths hold indices into the others.
void GLNVGcontext::reset()
{
    calls.clear();
    paths.clear();
    vertices.clear();
    blocks.clear();
    vertexRange = {0, -1, 0};
}

// Builds the uniforms of one paint: the inverse of its transform, which leads from positions back
// into the paint's own space, premultiplied colours, and the stroke's scale in fringe units.
GLNVGcontext::UniformBlock GLNVGcontext::paintBlock(const NVGPainter::Paint& paint, float width, float fringe)
{
    UniformBlock block{};
    const float* t = paint.transform;
    double inv[6] = {1, 0, 0, 1, 0, 0};
    const double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    // A determinant within 1e-6 of zero has no usable inverse, so the identity stays. Otherwise, a
    // transform {2, 0, 0, 2, 10, 20} has determinant 4 and inverts to {0.5, 0, 0, 0.5, -5, -10},
    // which takes (10, 20) back to (0, 0).
    if (!(det > -1e-6 && det < 1e-6)) {
        const double invdet = 1.0 / det;
        inv[0] = t[3] * invdet;
        inv[2] = -t[2] * invdet;
        inv[4] = (double(t[2]) * t[5] - double(t[3]) * t[4]) * invdet;
        inv[1] = -t[1] * invdet;
        inv[3] = t[0] * invdet;
        inv[5] = (double(t[1]) * t[4] - double(t[0]) * t[5]) * invdet;
    }
    // Three matrix columns, each padded to four floats because the block is uploaded as vec4s.
    const float m[12] = {
        float(inv[0]), float(inv[1]), 0, 0, float(inv[2]), float(inv[3]), 0, 0, float(inv[4]), float(inv[5]), 1, 0};
    std::copy(m, m + 12, block.paintMatrix);
    for (int i = 0; i < 3; i++) {
        block.innerColor[i] = paint.innerColor[i] * paint.innerColor[3];
        block.outerColor[i] = paint.outerColor[i] * paint.outerColor[3];
    }
    block.innerColor[3] = paint.innerColor[3];
    block.outerColor[3] = paint.outerColor[3];
    block.extent[0] = paint.extent[0];
    block.extent[1] = paint.extent[1];
    block.radius = paint.radius;
    block.feather = paint.feather;
    // Half the width plus half a fringe, counted in fringes: width 3 with fringe 1 gives 2. Fills
    // pass the fringe as the width and get 1.
    block.strokeMultiplier = fringe > 0 ? (width * 0.5f + fringe * 0.5f) / fringe : 1.0f;
    block.strokeThreshold = -1;
    return block;
}

// Appends one fill: the fan and fringe vertices of each path, then a cover quad. A single convex
// path can be drawn directly; several paths, or a concave one, go through the stencil and need two
// uniform blocks.
void GLNVGcontext::addFill(const NVGPathCache& cache, const NVGPainter::DrawRecord& record, float fringe)
{
    const auto& cachePaths = cache.paths();
    const NVGPathCache::Vertex* source = cache.vertices();
    Call call{};
    call.type = StencilFill;
    if (cachePaths.size() == 1 && cachePaths[0].convex)
        call.type = ConvexFill;
    call.firstPath = int32_t(paths.size());
    call.pathCount = int32_t(cachePaths.size());
    size_t needed = 6;
    for (const auto& p : cachePaths)
        needed += size_t(p.fillCount) + size_t(p.strokeCount);
    vertices.reserve(vertices.size() + needed);
    for (const auto& p : cachePaths) {
        PathRange range{};
        if (p.fillCount > 0) {
            range.fillFirst = int32_t(vertices.size());
            range.fillCount = p.fillCount;
            vertices.insert(vertices.end(), source + p.fillOffset, source + p.fillOffset + p.fillCount);
        }
        if (p.strokeCount > 0) {
            range.strokeFirst = int32_t(vertices.size());
            range.strokeCount = p.strokeCount;
            vertices.insert(vertices.end(), source + p.strokeOffset, source + p.strokeOffset + p.strokeCount);
        }
        // A path without vertices still gets its range, so that firstPath and pathCount keep
        // matching the cache's paths; its zero counts make drawOp skip it.
        paths.push_back(range);
    }
    // The cover quad over the bounds, two triangles.
    const float* b = cache.bounds();
    call.firstCoverVertex = int32_t(vertices.size());
    call.coverVertexCount = 6;
    const NVGPathCache::Vertex quad[6] = {{b[0], b[3], 0.5f, 1}, {b[2], b[3], 0.5f, 1}, {b[2], b[1], 0.5f, 1},
        {b[0], b[3], 0.5f, 1}, {b[2], b[1], 0.5f, 1}, {b[0], b[1], 0.5f, 1}};
    vertices.insert(vertices.end(), quad, quad + 6);

    call.firstBlock = int32_t(blocks.size());
    // The order is fixed: drawOp uses firstBlock while counting in the stencil and firstBlock + 1
    // for the fringes and the cover quad.
    if (call.type == StencilFill) {
        UniformBlock stencil{};
        stencil.strokeThreshold = -1;
        stencil.typeFlag = 1;
        blocks.push_back(stencil);
    }
    blocks.push_back(paintBlock(record.paint, fringe, fringe));
    calls.push_back(call);
}

// Appends one stroke: a strip for each path and a single block made with the record's stroke
// width. The cover count of 0 tells merge that there is no cover index to shift.
void GLNVGcontext::addStroke(const NVGPathCache& cache, const NVGPainter::DrawRecord& record, float fringe)
{
    const auto& cachePaths = cache.paths();
    const NVGPathCache::Vertex* source = cache.vertices();
    Call call{};
    call.type = Stroke;
    call.firstPath = int32_t(paths.size());
    call.pathCount = int32_t(cachePaths.size());
    for (const auto& p : cachePaths) {
        PathRange range{};
        if (p.strokeCount > 0) {
            range.strokeFirst = int32_t(vertices.size());
            range.strokeCount = p.strokeCount;
            vertices.insert(vertices.end(), source + p.strokeOffset, source + p.strokeOffset + p.strokeCount);
        }
        paths.push_back(range);
    }
    call.firstCoverVertex = 0;
    call.coverVertexCount = 0;
    call.firstBlock = int32_t(blocks.size());
    blocks.push_back(paintBlock(record.paint, record.strokeWidth, fringe));
    calls.push_back(call);
}

// Appends the other context's calls after the ones here. Both bases must be read before anything
// is appended: with 3 paths and 4 blocks present, a call at path 0 and block 1 moves to path 3 and
// block 5. Vertex indices move by the caller's vertexOffset instead, and ranges without vertices
// keep theirs.
void GLNVGcontext::merge(const GLNVGcontext& other, int32_t vertexOffset)
{
    const int32_t pathBase = int32_t(paths.size());
    const int32_t blockBase = int32_t(blocks.size());
    for (Call call : other.calls) {
        call.firstPath += pathBase;
        if (call.coverVertexCount > 0)
            call.firstCoverVertex += vertexOffset;
        call.firstBlock += blockBase;
        calls.push_back(call);
    }
    for (PathRange range : other.paths) {
        if (range.fillCount > 0)
            range.fillFirst += vertexOffset;
        if (range.strokeCount > 0)
            range.strokeFirst += vertexOffset;
        paths.push_back(range);
    }
    blocks.insert(blocks.end(), other.blocks.begin(), other.blocks.end());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
}

namespace {

// The affine test of the painter's begin: such transforms had their
// vertices placed in target coordinates.
bool isAffine2D(const Matrix4& m)
{
    if (m.type() < 5)
        return true;
    const float* e = m.data();
    // In column-major order these elements mix z or perspective with x and y. Elements 10 and 14,
    // z's own scale and offset, may have any value.
    if (e[2] != 0 || e[3] != 0 || e[6] != 0 || e[7] != 0 || e[8] != 0 || e[9] != 0 || e[11] != 0)
        return false;
    // A relative comparison with 1: 1.000005 passes, 1.0001 does not.
    return std::fabs(e[15] - 1) * 100000 <= std::min(1.0f, std::fabs(e[15]));
}

// Sends the block as 7 vec4s, or 28 consecutive floats, so the order and size of its fields must
// match the shader's uniform array. A negative location is GL's answer for an absent uniform and
// uploads nothing.
void uploadBlock(int32_t location, const GLNVGcontext::UniformBlock& block)
{
    if (location >= 0)
        kgl().glUniform4fv(location, 7, reinterpret_cast<const float*>(&block));
}

} // namespace

void GLNVGcontext::drawOp(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    const auto* payload = static_cast<const OpPayload*>(data);
    const GLNVGcontext* context = payload->glContext;
    if (!context || !gl->canvas)
        return;
    // Added in 64 bits so that the sum cannot overflow before the range check; a span outside the
    // recorded calls draws nothing.
    const int64_t end = int64_t(payload->firstRecord) + payload->recordCount;
    if (payload->firstRecord < 0 || end > int64_t(context->calls.size()))
        return;
    CanvasPrograms& programs = gl->canvas->programs();

    Matrix4 drawMatrix = state.transform;
    // Vertices already in target coordinates need only the projection. The transform's z offset is
    // carried over so that the drawing keeps the item's depth.
    if (isAffine2D(state.transform) && state.target) {
        drawMatrix = state.target->projection;
        drawMatrix(2, 3) = state.transform(2, 3);
    }

    bool clip = false;
    if (payload->itemWidth != 0 && payload->itemHeight != 0) {
        clip = payload->clipToItem != 0;
        // A stencil fill changes the values that hold the clip, and its cover quad would also pass
        // its test on pixels outside that clip. One such call under an active clip therefore makes
        // the whole span use the depth mask below.
        if (!clip && gl->clipStencilDepth() != 0) {
            for (int64_t i = payload->firstRecord; i < end; i++)
                clip = clip || context->calls[size_t(i)].type == StencilFill;
        }
    }
    // Writes the item's rectangle to the depth buffer with colour masked off; GL_EQUAL then admits
    // only pixels of exactly that depth. This relies on drawMatrix having the same z offset as the
    // transform. From here the depth buffer does the clipping, so the stencil test can go off.
    if (clip) {
        CanvasProgram& color = programs.colorShader;
        GLProgramBinding binding(&color.shader, gl);
        Matrix4 rect = state.transform;
        rect.scale(payload->itemWidth, payload->itemHeight);
        gl->setDepthMask(true);
        binding.setUniform(color.kivo_Matrix, rect);
        setVertexLayout(binding, CanvasPrograms::Slot_colorShader, gl->unitQuad());
        gl->setColorMask(false, false, false, false);
        binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gl->setColorMask(true, true, true, true);
        gl->setDepthMask(false);
        gl->setDepthFunc(GL_EQUAL);
        gl->disable(GL_STENCIL_TEST);
        gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        gl->setStencilFunc(GL_ALWAYS, 0, 0xFF);
    }

    const int32_t clipDepth = gl->clipStencilDepth();
    // Fans and fringes are wound for a target whose projection turns y up
    // (the root's); a target that keeps y (a layer's texture) flips their
    // winding, so culling must keep the other face.
    const float* m = drawMatrix.data();
    // The determinant's sign decides: scales of 0.01 and -0.02 give a negative value and leave the
    // front face alone, while two positive scales select GL_CW.
    const bool keepsOrientation = m[0] * m[5] - m[1] * m[4] > 0;
    if (keepsOrientation)
        kgl().glFrontFace(GL_CW);
    {
        CanvasProgram& program = programs.nvgaaShader;
        GLProgramBinding binding(&program.shader, gl);
        gl->enable(GL_CULL_FACE);
        gl->enable(GL_BLEND);
        binding.setUniform(program.kivo_Opacity, state.opacity);
        binding.setUniform(program.matrix, drawMatrix);
        setVertexLayout(binding, CanvasPrograms::Slot_nvgaaShader, context->vertexRange);
        if (binding.hasProgram()) {
            for (int64_t i = payload->firstRecord; i < end; i++) {
                const Call& call = context->calls[size_t(i)];
                const PathRange* ranges = context->paths.data() + call.firstPath;
                if (call.type == Stroke) {
                    uploadBlock(program.frag, context->blocks[size_t(call.firstBlock)]);
                    for (int32_t p = 0; p < call.pathCount; p++)
                        if (ranges[p].strokeCount > 0)
                            gl->drawArrays(GL_TRIANGLE_STRIP, ranges[p].strokeFirst, ranges[p].strokeCount);
                } else if (call.type == ConvexFill) {
                    uploadBlock(program.frag, context->blocks[size_t(call.firstBlock)]);
                    for (int32_t p = 0; p < call.pathCount; p++)
                        if (ranges[p].fillCount > 0)
                            gl->drawArrays(GL_TRIANGLE_FAN, ranges[p].fillFirst, ranges[p].fillCount);
                    // The fan of a convex path does not overlap itself, so it needs no counting;
                    // the fringes follow with the same uniforms.
                    for (int32_t p = 0; p < call.pathCount; p++)
                        if (ranges[p].strokeCount > 0)
                            gl->drawArrays(GL_TRIANGLE_STRIP, ranges[p].strokeFirst, ranges[p].strokeCount);
                } else {
                    // Non-zero winding counted in the stencil, then the
                    // fringes where the count is zero, then the cover quad
                    // paints the counted pixels and sets them back.
                    gl->enable(GL_STENCIL_TEST);
                    gl->setStencilFunc(GL_ALWAYS, 0, 0xFF);
                    gl->setColorMask(false, false, false, false);
                    uploadBlock(program.frag, context->blocks[size_t(call.firstBlock)]);
                    // Front faces count up and back faces down, so culling has to be off or one
                    // direction would be lost. With a clip depth of 1, two front faces and one
                    // back face leave 2, which is painted; one of each leaves 1, which counts as
                    // outside. Wrapping lets a count dip below 0 and come back.
                    gl->setStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
                    gl->setStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
                    gl->disable(GL_CULL_FACE);
                    for (int32_t p = 0; p < call.pathCount; p++)
                        if (ranges[p].fillCount > 0)
                            gl->drawArrays(GL_TRIANGLE_FAN, ranges[p].fillFirst, ranges[p].fillCount);
                    gl->enable(GL_CULL_FACE);
                    gl->setColorMask(true, true, true, true);
                    uploadBlock(program.frag, context->blocks[size_t(call.firstBlock + 1)]);
                    // Counting started from the clip's depth, so a winding of zero reads as
                    // clipDepth, not 0.
                    gl->setStencilFunc(GL_EQUAL, clipDepth, 0xFF);
                    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                    for (int32_t p = 0; p < call.pathCount; p++)
                        if (ranges[p].strokeCount > 0)
                            gl->drawArrays(GL_TRIANGLE_STRIP, ranges[p].strokeFirst, ranges[p].strokeCount);
                    gl->setStencilFunc(GL_NOTEQUAL, clipDepth, 0xFF);
                    gl->disable(GL_CULL_FACE);
                    // GL_REPLACE writes the reference value, clipDepth, into each painted pixel,
                    // so the next fill counts from the clip's value again.
                    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                    gl->drawArrays(GL_TRIANGLES, call.firstCoverVertex, call.coverVertexCount);
                    gl->disable(GL_STENCIL_TEST);
                }
            }
        }
        gl->disable(GL_CULL_FACE);
    }
    if (keepsOrientation)
        kgl().glFrontFace(GL_CCW);
    // Undoes the state left by the depth mask and the fills; otherwise later drawing could still
    // be tested with GL_EQUAL or without the clip's stencil.
    gl->setDepthFunc(GL_GEQUAL);
    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl->enable(GL_STENCIL_TEST);
    gl->applyClipStencil();
}

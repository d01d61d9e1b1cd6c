// Execution of a recorded frame: upload of its data, the root target, and
// the three passes over each range of operations (depth ordinals, opaque
// front to back, everything else in order).

#include "core/geometry/matrix4.h"
#include "core/log/kdebug.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/gl_work_list.h"
#include "runtime/paint/layer_targets.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/recorded_frame.h"

#include <cmath>
#include <vector>

namespace {

// The caller owns the flag, so each call site has its own single line.
void logOnce(bool& logged, const char* line)
{
    if (logged)
        return;
    logged = true;
    KDebug() << line << '\n';
}

// The next index of a pass at op i: i + 1, a Jump's forward target, or end
// (a Jump back or past the range ends the pass).
int32_t nextIndex(const PaintOp* op, int32_t i, int32_t end)
{
    if (!(op->kind & PaintOp::Jump))
        return i + 1;
    int32_t to = op->jumpTarget();
    // Accepting only forward targets makes the index grow at each step, so a pass always
    // terminates. With i = 4 and end = 10, a target of 7 skips 5 and 6, a target of 10 finishes
    // the pass normally, and a target of 4 returns 10 and logs.
    if (to <= i || to > end) {
        static bool logged = false;
        if (to <= i)
            logOnce(logged, "Canvas: a Jump without a forward target ends the pass");
        return end;
    }
    return to;
}

// Draws the clip's rectangle into the stencil buffer alone, one step up for a push and one step
// down for a pop. The stencil changes whether the depth test passes or fails, so opaque draws
// already in the depth buffer leave no holes in the clip.
void stencilStep(CanvasGL* canvas, CanvasPaintScript* script, GLStateCache* gl, PaintOp* op)
{
    bool push = op->kind & PaintOp::StencilPush;
    gl->setColorMask(false, false, false, false);
    if (push)
        gl->setStencilOp(GL_KEEP, GL_INCR, GL_INCR);
    else
        gl->setStencilOp(GL_KEEP, GL_DECR, GL_DECR);
    CanvasProgram& program = canvas->programs().colorShader;
    {
        GLProgramBinding binding(&program.shader, gl);
        Matrix4 m = op->state.transform;
        // Scaling a copy stretches the unit quad to the clip's size and leaves the recorded
        // transform alone: for a 200 x 50 clip the corner (1, 1) becomes (200, 50) before the
        // transform applies.
        m.scale(op->clip.width, op->clip.height);
        binding.setUniform(program.kivo_Matrix, m);
        setVertexLayout(binding, CanvasPrograms::Slot_colorShader, gl->unitQuad());
        binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Back to KEEP before anything else draws, or ordinary draws would go on changing the clip
        // count. The script's depth is updated before the clip test is applied again.
        gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        script->stencilDepth += push ? 1 : -1;
        gl->applyClipStencil();
        gl->setColorMask(true, true, true, true);
    }
}

} // namespace

void CanvasGL::applyScissor(CanvasPaintScript* script, GLStateCache* gl, const PaintOp* op)
{
    if (!op) {
        gl->disable(GL_SCISSOR_TEST);
        return;
    }
    const PaintScriptLayer* target = script->currentTarget() ? script->currentTarget() : script->rootTarget();
    // Without a target these stay 0, both edges map to 0 and the scissor is empty, so nothing is
    // drawn.
    float vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;
    if (target) {
        vx0 = float(target->viewport[0]);
        vy0 = float(target->viewport[1]);
        vx1 = float(target->viewport[2]);
        vy1 = float(target->viewport[3]);
    }
    // Maps a clip-space coordinate from -1..1 to a whole pixel of the viewport. With a viewport
    // from 0 to 800, -0.5 gives 200 and 0.5 gives 600.
    auto toPixels = [](float c, float origin, float size) { return roundf((c + 1) * 0.5f * size + origin); };
    float x0 = toPixels(op->scissor.left, vx0, vx1 - vx0);
    float y0 = toPixels(op->scissor.top, vy0, vy1 - vy0);
    float x1 = toPixels(op->scissor.right, vx0, vx1 - vx0);
    float y1 = toPixels(op->scissor.bottom, vy0, vy1 - vy0);
    // A flipped projection can put the edges in reverse order, and glScissor rejects a negative
    // width or height.
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    gl->enable(GL_SCISSOR_TEST);
    // The size is the difference of the rounded edges, not a rounded size, so two scissors that
    // share an edge neither overlap nor leave a gap.
    kgl().glScissor(GLint(x0), GLint(y0), GLsizei(GLint(x1) - GLint(x0)), GLsizei(GLint(y1) - GLint(y0)));
}

void CanvasGL::executeOps(CanvasPaintScript* script, GLStateCache* gl, int32_t first, int32_t count)
{
    const int32_t opCount = script->opCount();
    if (first < 0 || count <= 0 || first >= opCount)
        return;
    // A range that runs past the script is cut: first 90 and count 20 in a script of 100
    // operations end at 100.
    const int32_t end = first + count > opCount ? opCount : first + count;

    // The range in depth parts: each holds at most 65,535 ordinals, the
    // depth buffer is cleared between them and numbering starts again.
    const PaintScriptLayer* target = script->currentTarget() ? script->currentTarget() : script->rootTarget();
    // A part can start inside clips and under a scissor that were opened before it. openClips and
    // scissorOp carry that state in; scissorOp -1 means no scissor.
    struct Part {
        int32_t first, end, openClips, scissorOp;
    };
    std::vector<Part> parts;
    parts.push_back({first, end, 0, -1});
    // The recorded split points belong to the target's whole range, so they are used only when
    // this range starts where the target's does; otherwise everything is one part.
    if (target && target->first == first && !target->depthParts.empty()) {
        for (const PaintScriptLayer::DepthPart& p : target->depthParts) {
            // Split points must rise strictly and lie inside the range; others are ignored. For
            // the range 0 to 100, points 40 and 70 give the parts 0-40, 40-70 and 70-100.
            if (p.firstOp <= parts.back().first || p.firstOp >= end)
                continue;
            parts.back().end = p.firstOp;
            parts.push_back({p.firstOp, end, p.openStencilClips, p.scissorOp});
        }
    }

    for (size_t partIndex = 0; partIndex < parts.size(); ++partIndex) {
        const Part& part = parts[partIndex];
        if (partIndex > 0) {
            kgl().glClearDepth(0);
            kgl().glClear(GL_DEPTH_BUFFER_BIT);
        }

        // Pass 1: depth ordinals in visiting order.
        int32_t ordinal = 0;
        for (int32_t i = part.first; i < part.end;) {
            PaintOp* op = script->op(i);
            if (!(op->kind & (PaintOp::Jump | PaintOp::Done))) {
                // The ordinal goes into the operation's own transform, so all later passes see the
                // same depth whatever order they draw in. It is added in place: numbering the same
                // operations a second time would shift them again.
                op->state.transform.translate(0, 0, float(ordinal));
                ++ordinal;
            }
            i = nextIndex(op, i, part.end);
        }

        // Pass 2: covering draws outside stencil clips, front to back with
        // depth writes, so that what they hide costs no fragment work.
        gl->setDepthMask(true);
        kgl().glDisable(GL_BLEND);
        struct Opaque {
            PaintOp* op;
            int32_t scissor;
        };
        std::vector<Opaque> opaque;
        int32_t openClips = part.openClips;
        int32_t scissor = part.scissorOp;
        for (int32_t i = part.first; i < part.end;) {
            PaintOp* op = script->op(i);
            if (!(op->kind & (PaintOp::Jump | PaintOp::Done))) {
                // Clips and scissors are only tracked here. A draw inside an open clip must wait
                // for pass 3, where the stencil is built; a scissored draw can go early because
                // its scissor's index is stored with it. Any opacity below 1 needs blending and
                // waits too.
                if (op->kind & PaintOp::StencilPush)
                    ++openClips;
                else if (op->kind & PaintOp::StencilPop)
                    --openClips;
                else if (op->kind & PaintOp::Scissor)
                    scissor = i;
                else if ((op->kind & PaintOp::Draw) && (op->kind & PaintOp::Opaque) && op->state.opacity == 1.0f &&
                    openClips == 0)
                    opaque.push_back({op, scissor});
            }
            i = nextIndex(op, i, part.end);
        }
        // It must differ from -1, which stands for a draw without a scissor, so that the first
        // draw sets the scissor test in either case.
        int32_t applied = -2; // nothing applied yet in this pass
        // The test comes before the decrement, so three entries are visited as 2, 1, 0 and an
        // empty list is skipped without the unsigned index wrapping into the loop.
        for (size_t k = opaque.size(); k-- > 0;) {
            if (opaque[k].scissor != applied) {
                applyScissor(script, gl, opaque[k].scissor >= 0 ? script->op(opaque[k].scissor) : nullptr);
                applied = opaque[k].scissor;
            }
            if (PaintDrawCallback draw = opaque[k].op->drawCallback())
                draw(gl, opaque[k].op->state, opaque[k].op->payload);
            // Marks the draw so that pass 3 does not paint it a second time, this time blended.
            opaque[k].op->kind |= PaintOp::Done;
        }
        if (applied >= 0)
            applyScissor(script, gl, nullptr);
        // Pass 3 starts again at the part's first operation, so the clip depth must be the one in
        // force there before its pushes and pops are counted.
        script->stencilDepth = part.openClips;
        script->stencilMask = -1;
        // Blended draws are still tested against the opaque depths but leave none of their own, so
        // they cannot hide one another.
        gl->setDepthMask(false);
        kgl().glEnable(GL_BLEND);

        // Pass 3: in order, back to front.
        if (part.scissorOp >= 0)
            applyScissor(script, gl, script->op(part.scissorOp));
        gl->applyClipStencil();
        for (int32_t i = part.first; i < part.end;) {
            PaintOp* op = script->op(i);
            if (!(op->kind & (PaintOp::Jump | PaintOp::Done))) {
                if (op->kind & (PaintOp::StencilPush | PaintOp::StencilPop))
                    stencilStep(this, script, gl, op);
                else if (op->kind & PaintOp::Scissor)
                    applyScissor(script, gl, op);
                else if (op->kind & PaintOp::Draw) {
                    if (PaintDrawCallback draw = op->drawCallback())
                        draw(gl, op->state, op->payload);
                }
            }
            i = nextIndex(op, i, part.end);
        }
    }
}

void CanvasGL::executeGL(GLContext* context, CanvasPaintScript* script)
{
    if (!script)
        return;
    CanvasGLPrivate& g = state();
    PaintScriptLayer* root = script->rootTarget();
    const GLApi& gl = kgl();
    if (context) {
        context->makeCurrent();
        if (root)
            gl.glViewport(root->viewport[0], root->viewport[1], root->viewport[2] - root->viewport[0],
                root->viewport[3] - root->viewport[1]);
    }
    // Item code's programs are built before the operations that use them.
    beforeExecution();
    GLStateCache& cache = g.state;
    cache = GLStateCache(&m_recorder, script);
    cache.reset();

    gl.glEnable(GL_BLEND);
    cache.enable(GL_STENCIL_TEST);
    cache.disable(GL_SCISSOR_TEST);
    // Colours are premultiplied, so the source is added unscaled: half-transparent white is (0.5,
    // 0.5, 0.5, 0.5) and gives 0.5 grey over black.
    cache.setBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    cache.setVertexState(0, 0, 0);

    // One vertex and one index buffer for the whole frame.
    GLuint buffers[2] = {0, 0};
    gl.glGenBuffers(2, buffers);
    // Recorded ranges name the frame's buffers as -1, since no GL name exists while recording; the
    // cache holds the real names for this execution. The data is uploaded once, so it has to be
    // complete by now.
    cache.frameVertexBuffer = int32_t(buffers[0]);
    cache.frameIndexBuffer = int32_t(buffers[1]);
    cache.bindArrayBuffer(cache.frameVertexBuffer);
    gl.glBufferData(GL_ARRAY_BUFFER, script->vertexData().length(), script->vertexData().bytes(), GL_STREAM_DRAW);
    cache.bindArrayBuffer(0);
    cache.bindElementBuffer(cache.frameIndexBuffer);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, script->indexData().length(), script->indexData().bytes(), GL_STREAM_DRAW);
    cache.bindElementBuffer(0);

    // Layer targets first, children before the targets that draw them.
    LayerTargets::render(script, &cache,
        [this, script, &cache](int32_t first, int32_t count) { executeOps(script, &cache, first, count); });

    if (root) {
        script->setCurrentTarget(root);
        gl.glEnable(GL_DEPTH_TEST);
        // Depth runs in reverse: the buffer starts at 0 and GL_GEQUAL lets larger values win, with
        // ties going to the later draw.
        gl.glClearDepth(0);
        // glClear obeys the depth mask and the scissor test, so writes are switched on and the
        // scissor off before the clear below.
        cache.setDepthMask(true);
        cache.setDepthFunc(GL_GEQUAL);
        cache.disable(GL_SCISSOR_TEST);
        LayerTargets::setClearColor(root->clearColor);
        gl.glClearStencil(0);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        cache.setStencilFunc(GL_ALWAYS, 0, 0xFF);
        cache.setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        // Matches the stencil buffer just cleared to 0: no clip is open at the start of the root.
        script->stencilDepth = 0;
        script->stencilMask = -1;
        executeOps(script, &cache, root->first, root->count);
        script->setCurrentTarget(nullptr);
        cache.setVertexState(0, 0, 0);
    }

    // The buffers are unbound before they are deleted, and the cached names are zeroed so that
    // nothing later binds a dead buffer.
    cache.bindArrayBuffer(0);
    cache.bindElementBuffer(0);
    gl.glDeleteBuffers(2, buffers);
    cache.frameVertexBuffer = 0;
    cache.frameIndexBuffer = 0;
    cache.disable(GL_SCISSOR_TEST);
    cache.setDepthMask(true);
    afterExecution(script, &cache);
}

void CanvasGL::runPostFrameGLWork(GLContext* context, CanvasGLWorkList* work)
{
    if (!work)
        return;
    if (context)
        context->makeCurrent();
    if (!work->closures.empty()) {
        GLStateCache fresh(&m_recorder, nullptr);
        fresh.reset();
    }
    // A closure may post again: that work waits for the next frame.
    std::vector<std::function<void()>> closures = std::move(work->closures);
    // The loop runs over the local vector, so a closure that adds to the list does not invalidate
    // the iteration.
    work->closures.clear();
    for (auto& closure : closures)
        closure();
}

// The order matters: glyphs reach the atlas before the operations that sample it, posted closures
// run after the drawing, and the video textures are flushed last because the drawing may use them.
// The flush also happens for a frame with neither script nor work.
void CanvasGL::executeFrame(GLContext* context, RecordedFrame& frame)
{
    if (frame.work && frame.work->glyphUploads)
        uploadFrameGlyphs(context, frame.work.get());
    if (frame.script) {
        executeGL(context, frame.script.get());
        frame.script.reset();
    }
    if (frame.work) {
        runPostFrameGLWork(context, frame.work.get());
        frame.work.reset();
    }
    flushVideoTextures();
}

/*
 * Paints a custom GLSL ramp through the canvas's recorder into a pixel target and compares each
 * pixel with the same formula computed on the CPU. paintRamp records the frame by hand: begin the
 * frame, install a paint state, add one draw operation, close the root target, end the frame, then
 * execute it. Execution calls drawRamp back, which reads its uniforms and vertices from a payload
 * in the frame's allocator. The test does this at two opacities and checks that one cached program
 * served both.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_shader.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/gl_shader_program.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/shader_program_cache.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* VertexText = "uniform highp mat4 kivo_Matrix;\n"
                                   "attribute highp vec4 kivo_Vertex;\n"
                                   "attribute highp vec2 kivo_MultiTexCoord0;\n"
                                   "varying highp vec2 kivo_TexCoord0;\n"
                                   "void main() {\n"
                                   "    kivo_TexCoord0 = kivo_MultiTexCoord0;\n"
                                   "    gl_Position = kivo_Matrix * kivo_Vertex;\n"
                                   "}";
// A horizontal ramp of a tint, scaled by a progress uniform.
constexpr const char* RampText = "varying highp vec2 kivo_TexCoord0;\n"
                                 "uniform lowp float kivo_Opacity;\n"
                                 "uniform highp float progress;\n"
                                 "uniform lowp vec4 tint;\n"
                                 "void main() {\n"
                                 "    gl_FragColor = tint * (kivo_TexCoord0.x * progress) * kivo_Opacity;\n"
                                 "}";

// A program of the ramp texts with its uniform locations.
struct RampShader {
    GLUniform<GLMat4> matrix;
    GLUniform<float> opacity;
    GLUniform<float> progress;
    GLUniform<GLVec4> tint;

    // The cache is keyed by the two texts, so two descriptions share a program while each holds
    // its own locations. The names must match the GLSL text exactly: a uniform renamed there has
    // to be renamed here.
    std::shared_ptr<GLShaderProgram> init()
    {
        std::shared_ptr<GLShaderProgram> program = ShaderProgramCache::instance().program(VertexText, RampText);
        matrix.lookUp(program->program, "kivo_Matrix");
        opacity.lookUp(program->program, "kivo_Opacity");
        progress.lookUp(program->program, "progress");
        tint.lookUp(program->program, "tint");
        return program;
    }
};

using RampHandle = CanvasPainter::Shader<RampShader>;

struct RampPayload {
    RampHandle shader; // the frame's copy keeps the program alive
    GLBufferRef vertices;
    float progress;
    GLVec4 tint;
};

void drawRamp(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    // The payload arrives untyped. The cast holds because paintRamp sets this callback and a
    // RampPayload on the same operation, so the two must change together.
    auto* ramp = static_cast<RampPayload*>(payload);
    RampShader* d = ramp->shader.description();
    GLProgramBinding binding(ramp->shader.program(), gl);
    if (!binding.hasProgram())
        return;
    binding.setUniform(d->matrix, state.transform);
    binding.setUniform(d->opacity, state.opacity);
    binding.setUniform(d->progress, ramp->progress);
    binding.setUniform(d->tint, ramp->tint);
    // A vertex is four floats, x, y, u, v, so the stride is 16 bytes, with the position at byte 0
    // and the texture coordinate 8 bytes in.
    binding.pointer(0, 2, GL_FLOAT, false, 16, ramp->vertices, 0);
    binding.pointer(1, 2, GL_FLOAT, false, 16, ramp->vertices, 8);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// A w x h frame holding one ramp over the whole root, at an opacity.
PixelImage paintRamp(Canvas& canvas, int w, int h, float progress, GLVec4 tint, float opacity)
{
    GLPixelTarget target(w, h);
    // EXPECT rather than ASSERT, because ASSERT macros need a function returning void and this one
    // returns an image.
    EXPECT_TRUE(target.isComplete());
    Canvas::Root root;
    root.setSize(float(w), float(h));
    root.setScale(1);
    CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, w, h});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    // The transform is the bare projection with no item offset, so the vertices below are in root
    // coordinates.
    data.transform = data.target->projection;
    data.opacity = opacity;
    // The painter points at a local here, so the old state has to be put back before returning or
    // the pointer would dangle.
    ItemPaintData* const saved = std::exchange(canvas.recorder().painter().state, &data);
    {
        RampHandle shader(canvas.recorder().painter(), new RampShader);
        // Corners in triangle strip order: top two, then bottom two. u runs from 0 at the left
        // edge to 1 at the right, which the expected values in the test rely on.
        const CanvasPainter::TexturedVertex vertices[4] = {
            {0, 0, 0, 0}, {float(w), 0, 1, 0}, {0, float(h), 0, 1}, {float(w), float(h), 1, 1}};
        // The callback runs in executeGL, after this scope has ended, so a payload on the stack
        // would be gone by then.
        auto* payload = canvas.recorder().painter().frameAllocator()->make<RampPayload>();
        payload->shader = shader;
        payload->vertices = canvas.recorder().appendVertices(vertices, 4);
        payload->progress = progress;
        payload->tint = tint;
        PaintOp* op = canvas.recorder().painter().addOp();
        op->kind = PaintOp::Draw;
        op->state = data;
        op->setDrawCallback(drawRamp);
        op->payload = payload;
    } // the painter's handle goes; the frame's copy stays
    script->closeTarget(script->rootTarget());
    canvas.recorder().painter().state = saved;
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    canvas.gl().executeGL(nullptr, frame.get());
    return target.read();
}

TEST(CanvasShaderPixels, ACustomRampMatchesItsFormulaWithinOnePerChannel)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas canvas;
    ASSERT_TRUE(canvas.gl().setupGL(pixelTestContext()));
    const GLVec4 tint{{0.5f, 0.25f, 0.125f, 0.5f}}; // premultiplied
    const float progress = 0.75f;
    const int w = 64, h = 8;
    for (float opacity : {1.0f, 0.5f}) {
        PixelImage image = paintRamp(canvas, w, h, progress, tint, opacity);
        ASSERT_EQ(image.width, w);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Fragments are sampled at pixel centres, hence the half. For x = 63 of 64, u is
                // 63.5 / 64 = 0.992.
                const float u = (float(x) + 0.5f) / float(w);
                for (int c = 0; c < 4; ++c) {
                    // At x = 63 and opacity 1, red is 255 * 0.5 * 0.992 * 0.75 = 94.9, so 95; at
                    // opacity 0.5 it is 47.4, so 47. y plays no part, as the ramp is horizontal.
                    const int expected = int(std::lround(255.0f * tint.v[c] * u * progress * opacity));
                    // Channel c occupies bits 8c to 8c + 7, which puts red in the lowest byte.
                    const int actual = int((image.at(x, y) >> (8 * c)) & 0xFF);
                    // Keeping the largest difference gives one failure per opacity instead of one
                    // per channel and pixel.
                    worst = std::max(worst, std::abs(actual - expected));
                }
            }
        EXPECT_LE(worst, 1) << "opacity " << opacity;
    }
    // Both frames used one program: the texts were compiled once.
    EXPECT_EQ(ShaderProgramCache::instance().builds(), 1u);
    // The deletions posted by the frames' copies run after the next frame.
    Canvas::Root root;
    root.setSize(4, 4);
    root.setScale(1);
    GLPixelTarget target(4, 4);
    RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 4, 4}, true, nullptr);
    canvas.gl().executeFrame(nullptr, frame);
}

} // namespace

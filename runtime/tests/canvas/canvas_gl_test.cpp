/*
 * Runs the GL drawing code of the canvas against a call recorder and compares the GL calls it
 * makes with exact lists or counts. The first tests drive the state cache and the program binding
 * directly; the later ones build small recorded frames, execute them and look at both the GL calls
 * and the order in which test draws ran. The recorder is set up before the calls it has to see,
 * and is cleared wherever earlier calls would blur the expectation. The rest checks capability
 * bits, contexts that setup must refuse, and the numbers in colour matrices.
 */
#include "core/color/color.h"
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using R = GLRecorder;

TEST(GLStateCache, SuppressesRedundantStateCalls)
{
    GLApi none;
    R recorder(none);
    GLStateCache gl;
    gl.reset();
    gl.bindTexture(2, GL_TEXTURE_2D, 7);
    gl.bindTexture(2, GL_TEXTURE_2D, 7);
    EXPECT_EQ(recorder.count("glBindTexture"), 1);
    recorder.clear();
    // Unlike unit 2 above, unit 5 has no remembered binding, so both calls reach GL. The active
    // unit itself is remembered, which is why glActiveTexture appears once and not twice.
    gl.bindTexture(5, GL_TEXTURE_2D, 7);
    gl.bindTexture(5, GL_TEXTURE_2D, 7);
    EXPECT_EQ(recorder.count("glBindTexture"), 2);
    EXPECT_EQ(recorder.count("glActiveTexture"), 1);
    // A rectangle texture on unit 1 clears its 2D entry.
    recorder.clear();
    gl.bindTexture(1, GL_TEXTURE_2D, 3);
    gl.bindTexture(1, GL_TEXTURE_RECTANGLE, 4);
    gl.bindTexture(1, GL_TEXTURE_2D, 3);
    // All three binds must arrive: 3, then 4, then 3 again. Had the 2D entry survived the
    // rectangle bind, the last call would look redundant and the count would be 2.
    EXPECT_EQ(recorder.count("glBindTexture"), 3);

    // After reset the same program is made current again.
    gl.useProgram(9);
    gl.useProgram(9);
    gl.reset();
    // Cleared after the reset, not before it, because reset makes state calls of its own and the
    // list below expects nothing but glUseProgram.
    recorder.clear();
    gl.useProgram(9);
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{R::call("glUseProgram", 9)});

    // Scissor and stencil switches are cached; other capabilities are not.
    recorder.clear();
    gl.enable(GL_STENCIL_TEST); // on since reset
    gl.disable(GL_SCISSOR_TEST); // off since reset
    gl.enable(GL_BLEND);
    gl.enable(GL_BLEND);
    gl.setStencilFunc(GL_ALWAYS, 0, 0xFF); // as reset left it
    gl.setDepthFunc(GL_GEQUAL);
    gl.setBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // This call and the three before it ask for values that reset has already set, so none of them
    // may show up in the list.
    gl.setFramebufferSRGB(false);
    EXPECT_EQ(
        recorder.calls(), (std::vector<std::string>{R::call("glEnable", GL_BLEND), R::call("glEnable", GL_BLEND)}));

    // Arrays 0 and 1 after 0, 1 and 2: only 2 goes off.
    gl.setVertexState(0x7, 0, 0);
    recorder.clear();
    gl.setVertexState(0x3, 0, 0);
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{R::call("glDisableVertexAttribArray", 2)});
}

TEST(GLStateCache, ResetSetsTheFrameDefaults)
{
    GLApi none;
    R recorder(none);
    GLStateCache gl;
    gl.reset();
    // The whole list is compared, so an added, missing or reordered call fails. The cache is new
    // here, and reset must still send each default, since later calls are suppressed on the
    // strength of these values.
    EXPECT_EQ(recorder.calls(),
        (std::vector<std::string>{R::call("glEnable", GL_STENCIL_TEST), R::call("glDisable", GL_SCISSOR_TEST),
            R::call("glStencilFunc", GL_ALWAYS, 0, 0xFF), R::call("glBlendFunc", GL_ONE, GL_ONE_MINUS_SRC_ALPHA),
            R::call("glDepthFunc", GL_GEQUAL), R::call("glDisable", GL_FRAMEBUFFER_SRGB)}));
}

TEST(GLProgramBinding, DrawsOnlyWithABuiltProgramAndRestoresBlending)
{
    GLApi none;
    R recorder(none);
    GLStateCache gl;
    // Buffer -1 in a vertex or index reference stands for the frame's own buffer, so the expected
    // binds below show 12 for vertices and 11 for indices. The second indexed draw names buffer 30
    // and gets that one instead.
    gl.frameIndexBuffer = 11;
    gl.frameVertexBuffer = 12;
    GLShaderProgram built;
    built.program = 5;
    {
        GLProgramBinding binding(&built, &gl);
        binding.setBlendFunc(GL_ONE, GL_ZERO);
        binding.pointer(0, 2, GL_FLOAT, GLBufferRef{32, -1, 64}, 8);
        binding.drawElements(GL_TRIANGLES, GLIndexRange{6, GLIndexRange::UnsignedShort, -1, 10});
        binding.drawElements(GL_TRIANGLES, GLIndexRange{6, GLIndexRange::UnsignedShort, 30, 0});
    }
    EXPECT_EQ(recorder.callsOf("glBindBuffer"),
        (std::vector<std::string>{R::call("glBindBuffer", GL_ARRAY_BUFFER, 12),
            R::call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 11),
            R::call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 30)}));
    EXPECT_EQ(recorder.count("glDrawElements"), 2);
    // Read after the binding's scope has closed: the last blend call must be the default pair
    // again, not the GL_ONE, GL_ZERO set inside.
    EXPECT_EQ(recorder.callsOf("glBlendFunc").back(), R::call("glBlendFunc", GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
    built.program = 0; // not ours to delete

    // A program that failed to build (0), or none: no draw, no uniform.
    GLShaderProgram failed;
    for (const GLShaderProgram* program :
        {static_cast<const GLShaderProgram*>(&failed), static_cast<const GLShaderProgram*>(nullptr)}) {
        recorder.clear();
        GLProgramBinding binding(program, &gl);
        GLUniform<float> opacity{3, 0};
        binding.setUniform(opacity, 0.5f);
        // The value kept in the uniform must stay 0 as well, so it does not claim that 0.5 was
        // sent.
        EXPECT_EQ(opacity.value, 0.0f);
        binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        binding.drawElements(GL_TRIANGLES, GLIndexRange{6, GLIndexRange::UnsignedShort, -1, 0});
        EXPECT_EQ(
            recorder.count("glDrawArrays") + recorder.count("glDrawElements") + recorder.count("glUniform1fv"), 0);
    }
}

TEST(CanvasGLCapabilities, FollowsWholeExtensionEntriesAndTheRendererPrefix)
{
    struct Case {
        const char* extensions;
        const char* renderer;
        // 0x200 is set in every row. Either packed depth-stencil name adds 0x2, GL_OES_depth24
        // adds 0x4 and the discard extension 0x8, so the second row gives 0x200 + 0x2 + 0x4 + 0x8
        // = 0x20E. The renderer adds 0x1 when it starts with the right text, whatever follows it;
        // a null renderer adds nothing.
        uint32_t bits;
    } cases[] = {
        {"GL_OES_packed_depth_stencil", "llvmpipe", 0x202},
        {"GL_EXT_packed_depth_stencil GL_OES_depth24 GL_EXT_discard_framebuffer", "x", 0x20E},
        {"GL_EXT_packed_depth_stencil_more GL_OES_depth24x", "x", 0x200},
        {"  GL_OES_depth24  ", nullptr, 0x204},
        {"", "Intel HD Graphics 3000 OpenGL Engine", 0x201},
        {"", "Intel HD Graphics 3000", 0x201},
        {"", "Intel\xC2\xAE HD Graphics 3000", 0x200},
        {"", "Intel HD Graphics 300", 0x200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanvasGL::glCapabilitiesFor(c.extensions, c.renderer), c.bits) << c.extensions << " / " << c.renderer;
}

// A recorded frame of a 200 x 100 root whose operations are test draws that
// write down their order.
struct Execution : ::testing::Test {
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;
    std::unique_ptr<CanvasPaintScript> frame;
    // Static because the draw callback is a plain function that gets no fixture pointer. It
    // outlives each test, so SetUp has to empty it.
    static inline std::vector<int> drawn;

    void SetUp() override
    {
        drawn.clear();
        root.setSize(200, 100);
        root.setScale(1);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
        // The operations added later take their state from this data, so target and transform must
        // be in place before the first one. Both point into the script that beginFrame returned.
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
    }
    // The painter belongs to the canvas, which is destroyed after data because it is declared
    // first; without this it would be left holding a pointer to a dead member.
    void TearDown() override { canvas.recorder().painter().state = nullptr; }

    static void draw(GLStateCache*, const ItemPaintData&, void* payload)
    {
        // The payload is the draw's number stored in the pointer itself. It points at nothing and
        // must not be dereferenced or freed.
        drawn.push_back(int(reinterpret_cast<intptr_t>(payload)));
    }
    PaintOp* addDraw(int id, bool opaque, float opacity = 1)
    {
        PaintOp* op = canvas.recorder().painter().addOp();
        op->kind = PaintOp::Draw | (opaque ? PaintOp::Opaque : 0);
        op->state.opacity = opacity;
        op->setDrawCallback(draw);
        op->payload = reinterpret_cast<void*>(intptr_t(id));
        return op;
    }
    PaintOp* addKind(uint32_t kind)
    {
        PaintOp* op = canvas.recorder().painter().addOp();
        op->kind = kind;
        op->setClipSize(10, 10);
        return op;
    }
    // Call it once, after the last operation is added: it closes the root target, ends the frame
    // and then runs it. The finished script is kept in a member so that it stays alive beyond the
    // call.
    void execute()
    {
        script->closeTarget(script->rootTarget());
        frame = canvas.recorder().endFrame();
        canvas.gl().executeGL(nullptr, frame.get());
    }
};

TEST_F(Execution, OpaqueFrontToBackThenTheRestInOrder)
{
    GLApi none;
    R recorder(none);
    addDraw(1, true);
    addDraw(2, true);
    addDraw(3, false, 0.5f);
    addDraw(4, true, 0.99f); // not fully opaque: in order
    addKind(PaintOp::StencilPush);
    addDraw(5, true); // inside a stencil clip: in order
    addKind(PaintOp::StencilPop);
    execute();
    // Draws 1 and 2 qualify for the opaque pass and run from the front, last recorded first: 2, 1.
    // The others follow as recorded: 3, 4, 5. Front to back lets the depth test drop pixels that
    // are already covered.
    EXPECT_EQ(drawn, (std::vector<int>{2, 1, 3, 4, 5}));
}

TEST_F(Execution, NestedStencilClipsSetTheStencilFunction)
{
    GLApi none;
    R recorder(none);
    addKind(PaintOp::StencilPush);
    addKind(PaintOp::StencilPush);
    addDraw(1, false);
    addKind(PaintOp::StencilPop);
    addKind(PaintOp::StencilPop);
    addDraw(2, false);
    execute();
    std::vector<std::string> funcs = recorder.callsOf("glStencilFunc");
    // The first entry comes from the reset at the start of the frame. The reference then follows
    // the nesting depth: 1, 2, back to 1. Leaving the outermost clip returns to GL_ALWAYS instead
    // of testing for equality with 0.
    std::vector<std::string> expected = {R::call("glStencilFunc", GL_ALWAYS, 0, 0xFF),
        R::call("glStencilFunc", GL_EQUAL, 1, 0xFFFFFFFFu), R::call("glStencilFunc", GL_EQUAL, 2, 0xFFFFFFFFu),
        R::call("glStencilFunc", GL_EQUAL, 1, 0xFFFFFFFFu), R::call("glStencilFunc", GL_ALWAYS, 0, 0xFF)};
    EXPECT_EQ(funcs, expected);
    EXPECT_EQ(drawn, (std::vector<int>{1, 2}));
}

TEST_F(Execution, ScissorCoversTheTargetAndJumpsEndPasses)
{
    GLApi none;
    R recorder(none);
    PaintOp* scissor = addKind(PaintOp::Scissor);
    // The rectangle is in normalized coordinates, where -1 to 1 spans the target: (-1 + 1) / 2 *
    // 200 = 0 up to 200 across, and likewise 0 to 100 down.
    scissor->setScissorRect(KRect(-1, -1, 1, 1));
    addDraw(1, false);
    PaintOp* jump = canvas.recorder().painter().addJumpOp();
    // With -1 as its target the jump ends the pass, so draw 2 behind it must not run.
    jump->setJumpTarget(-1); // never given a target
    addDraw(2, false);
    execute();
    EXPECT_EQ(recorder.callsOf("glScissor"), std::vector<std::string>{R::call("glScissor", 0, 0, 200, 100)});
    EXPECT_EQ(drawn, std::vector<int>{1});
}

TEST_F(Execution, ClosurePostedFromAnotherThreadRunsOnceAfterTheNextFrameOnTheMainThread)
{
    GLApi none;
    R recorder(none);
    // Ends the frame that SetUp began, because recordFrame below records a complete frame of its
    // own.
    canvas.recorder().endFrame();
    int runs = 0;
    std::thread::id ranOn;
    std::thread poster([&] {
        canvas.recorder().postGL([&] {
            ++runs;
            ranOn = std::this_thread::get_id();
        });
    });
    // Joining first guarantees that the closure is posted before the frame is recorded. Recording
    // alone must not run it; executing that frame does, and the second frame must not run it
    // again.
    poster.join();
    RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 200, 100}, true, nullptr);
    EXPECT_EQ(runs, 0);
    canvas.gl().executeFrame(nullptr, frame);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    RecordedFrame next = canvas.recorder().recordFrame(&root, KRecti{0, 0, 200, 100}, true, nullptr);
    canvas.gl().executeFrame(nullptr, next);
    EXPECT_EQ(runs, 1);
}

TEST(CanvasSetupGL, RefusesAContextWithoutAnExtensionString)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas canvas;
    // A core-profile driver: no single extension string.
    GLApi fake = GLApi::driver();
    fake.glGetString = [](GLenum name) -> const GLubyte* {
        return name == GL_EXTENSIONS ? nullptr : reinterpret_cast<const GLubyte*>("fake");
    };
    R recorder(fake);
    EXPECT_FALSE(canvas.gl().setupGL(pixelTestContext()));
    // The refusal has to come before any program is created, so that a failed setup leaves none
    // behind.
    EXPECT_EQ(recorder.count("glCreateProgram"), 0);
}

} // namespace

#include "core/geometry/matrix4.h"
#include "runtime/paint/canvas_programs.h"

namespace {

TEST(CanvasColorMatrix, SaturationAndConstantColour)
{
    Matrix4 identity = colorMatrixSaturation(1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(identity(r, c), r == c ? 1 : 0, 1e-6) << r << "," << c;
    // Grey: three identical rows of the luminance weights.
    Matrix4 grey = colorMatrixSaturation(0);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FLOAT_EQ(grey(r, 0), 0.2126f);
        EXPECT_FLOAT_EQ(grey(r, 1), 0.7152f);
        EXPECT_FLOAT_EQ(grey(r, 2), 0.0722f);
    }
    // The matrix must carry the general type; a simpler one could let matrix code skip entries
    // that matter here.
    EXPECT_EQ(grey.type(), Matrix4::General);
    // The colour is premultiplied by its alpha: red 1 * 0.5 = 0.5, green 0.5 * 0.5 = 0.25. It sits
    // in the last column and the red input's factor is 0, so the source's red has no influence on
    // the result.
    Matrix4 constant = colorMatrixConstant(1, 0.5f, 0, 0.5f);
    EXPECT_FLOAT_EQ(constant(0, 3), 0.5f);
    EXPECT_FLOAT_EQ(constant(1, 3), 0.25f);
    EXPECT_FLOAT_EQ(constant(2, 3), 0);
    EXPECT_FLOAT_EQ(constant(3, 3), 0.5f);
    EXPECT_FLOAT_EQ(constant(0, 0), 0);
}

TEST(CanvasSetupGL, RefusesAMissingContext)
{
    Canvas canvas;
    GLContext empty;
    EXPECT_FALSE(canvas.gl().setupGL(nullptr));
    EXPECT_FALSE(canvas.gl().setupGL(&empty));
    // Even the bit that glCapabilitiesFor sets for every input is absent, so a refused setup never
    // stored any capabilities.
    EXPECT_EQ(canvas.gl().glCapabilities(), 0u);
}

} // namespace

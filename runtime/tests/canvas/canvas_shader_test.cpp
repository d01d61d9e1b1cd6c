/*
 * Checks when a shader description is built and when it is deleted, using a fake description that
 * counts both and a recorder that logs GL calls. A new handle registers its description with the
 * painter, and the next executed frame builds it. Releasing the last handle only schedules the
 * deletion, which a later frame carries out on the thread running the frames. Tests therefore step
 * with runFrame and compare counters between frames.
 */
#include "runtime/paint/canvas_shader.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_shader_program.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A description whose program is a fake GL name; it notes its builds and the
// thread it was deleted on.
struct CountingShader {
    // Static, because the tests read these after the description itself has been deleted.
    static inline int builds = 0;
    static inline int deleted = 0;
    static inline std::thread::id deletedOn;
    static inline uint32_t nextName = 100;

    ~CountingShader()
    {
        ++deleted;
        deletedOn = std::this_thread::get_id();
    }
    std::shared_ptr<GLShaderProgram> init()
    {
        ++builds;
        auto program = std::make_shared<GLShaderProgram>();
        // No GL call creates this name. SetUp restarts the count at 100, so the first program
        // built in a test is 100 and can be matched in the recorded calls.
        program->program = nextName++;
        return program;
    }
};

using Handle = CanvasPainter::Shader<CountingShader>;

struct CanvasShaders : ::testing::Test {
    GLApi none;
    // Declared before the canvas, so it is constructed first and still exists while the canvas is
    // destroyed. It takes the table above it, which must come earlier still.
    GLRecorder recorder{none};
    Canvas canvas;
    Canvas::Root root;

    void SetUp() override
    {
        CountingShader::builds = 0;
        CountingShader::deleted = 0;
        CountingShader::nextName = 100;
        root.setSize(20, 10);
        root.setScale(1);
    }
    void runFrame()
    {
        RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 20, 10}, true, nullptr);
        canvas.gl().executeFrame(nullptr, frame);
    }
};

TEST_F(CanvasShaders, CreatedAndDroppedInOneFrameIsBuiltThenDeletedAfterTheNext)
{
    Handle shader(canvas.recorder().painter(), new CountingShader);
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader.d()->refCount.load(), 2); // the creator and the registry
    EXPECT_EQ(shader.program(), nullptr);
    // The registry's reference keeps the description alive here, so the first frame still builds
    // it. That frame then lets it go, and the second frame deletes it.
    shader.reset();
    EXPECT_EQ(CountingShader::builds, 0);
    runFrame();
    EXPECT_EQ(CountingShader::builds, 1);
    EXPECT_EQ(CountingShader::deleted, 0);
    EXPECT_EQ(recorder.count("glDeleteProgram"), 0);
    runFrame();
    EXPECT_EQ(CountingShader::deleted, 1);
    EXPECT_EQ(recorder.callsOf("glDeleteProgram"), std::vector<std::string>{"glDeleteProgram(100)"});
    // One more frame shows that neither the build nor the deletion is repeated.
    runFrame();
    EXPECT_EQ(CountingShader::builds, 1);
    EXPECT_EQ(recorder.count("glDeleteProgram"), 1);
}

TEST_F(CanvasShaders, AnUnchangedShaderIsBuiltOnceAndANullDescriptionIsEmpty)
{
    Handle empty(canvas.recorder().painter(), nullptr);
    EXPECT_FALSE(empty);
    Handle shader(canvas.recorder().painter(), new CountingShader);
    runFrame();
    // A handle has no program until a frame has executed, so this can only be read after runFrame.
    ASSERT_NE(shader.program(), nullptr);
    const uint32_t name = shader.program()->program;
    runFrame();
    runFrame();
    EXPECT_EQ(CountingShader::builds, 1);
    EXPECT_EQ(shader.program()->program, name);
    // The registry gave up its reference after the build, so the count fell from 2 to the one held
    // by this handle.
    EXPECT_EQ(shader.d()->refCount.load(), 1);
    Handle copy = shader;
    EXPECT_EQ(shader.d()->refCount.load(), 2);
    copy = Handle();
    EXPECT_EQ(shader.d()->refCount.load(), 1);
    // This is the last reference to a shader already built, so a single frame is enough to delete
    // it, unlike a shader dropped before its first frame.
    shader.reset();
    runFrame();
    EXPECT_EQ(CountingShader::deleted, 1);
}

// A draw that reads the program through the operation's arena copy.
struct ArenaDraw {
    static inline uint32_t seenName = 0;
    static void draw(GLStateCache*, const ItemPaintData&, void* payload)
    {
        // The payload is a handle, not a description, and must be the type that the test below
        // allocates for this callback.
        const Handle* held = static_cast<const Handle*>(payload);
        // 0 stands for no program; it cannot be mistaken for a built one, as names start at 100.
        seenName = held->program() ? held->program()->program : 0;
    }
};

TEST_F(CanvasShaders, AnArenaCopyKeepsTheShaderAliveUntilTheFrameGoes)
{
    ArenaDraw::seenName = 0;
    ItemPaintData data;
    CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 20, 10});
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    // The state is a local, so the saved pointer is restored below, before the frame ends.
    ItemPaintData* const saved = std::exchange(canvas.recorder().painter().state, &data);
    {
        Handle shader(canvas.recorder().painter(), new CountingShader);
        PaintOp* op = canvas.recorder().painter().addOp();
        op->kind = PaintOp::Draw;
        op->setDrawCallback(ArenaDraw::draw);
        // This copy holds its own reference for as long as the frame's allocator lives. Once the
        // scope closes it is the only handle left.
        op->payload = canvas.recorder().painter().frameAllocator()->make<Handle>(shader);
    } // the owner drops its handle while painting
    canvas.recorder().painter().state = saved;
    script->closeTarget(script->rootTarget());
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    // The shader is built in this call before the draw callback runs, which is why the callback
    // sees name 100 and not 0.
    canvas.gl().executeGL(nullptr, frame.get());
    EXPECT_EQ(ArenaDraw::seenName, 100u);
    EXPECT_EQ(CountingShader::deleted, 0);
    frame.reset(); // the arena's copy goes: the deletion is posted
    EXPECT_EQ(CountingShader::deleted, 0);
    runFrame();
    EXPECT_EQ(CountingShader::deleted, 1);
    EXPECT_EQ(recorder.count("glDeleteProgram"), 1);
}

TEST_F(CanvasShaders, AReleaseOnAnotherThreadDeletesOnTheMainThread)
{
    Handle shader(canvas.recorder().painter(), new CountingShader);
    runFrame();
    // The handle is moved, not copied, so the reset on the other thread drops the last reference.
    // A copy left here would keep the shader alive.
    std::thread dropper([held = std::move(shader)]() mutable { held.reset(); });
    // The join comes before the checks because the counters are plain variables with no locking.
    dropper.join();
    EXPECT_EQ(CountingShader::deleted, 0);
    EXPECT_EQ(recorder.count("glDeleteProgram"), 0);
    runFrame();
    EXPECT_EQ(CountingShader::deleted, 1);
    EXPECT_EQ(CountingShader::deletedOn, std::this_thread::get_id());
    EXPECT_EQ(recorder.count("glDeleteProgram"), 1);
}

} // namespace

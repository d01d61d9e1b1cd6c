#include "app/tests/support/project_runner.h"

#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/items/item_language.h"
#include "runtime/items/shader_effect.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_shader_program.h"
#include "runtime/paint/shader_program_cache.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The values every plain uniform call sent, by location, with the driver's
// entries behind them.
struct UniformCapture {
    static inline GLApi driver;
    static inline std::map<GLint, std::vector<float>> sent;

    static GLApi table()
    {
        driver = kgl();
        sent.clear();
        GLApi t = driver;
        t.glUniform1fv = [](GLint l, GLsizei n, const GLfloat* v) {
            sent[l] = {v[0]};
            driver.glUniform1fv(l, n, v);
        };
        t.glUniform2fv = [](GLint l, GLsizei n, const GLfloat* v) {
            sent[l] = {v[0], v[1]};
            driver.glUniform2fv(l, n, v);
        };
        t.glUniform4fv = [](GLint l, GLsizei n, const GLfloat* v) {
            sent[l] = {v[0], v[1], v[2], v[3]};
            driver.glUniform4fv(l, n, v);
        };
        t.glUniform1i = [](GLint l, GLint v) {
            sent[l] = {float(v)};
            driver.glUniform1i(l, v);
        };
        return t;
    }
};

// The calls from the use of a program up to its draw.
std::vector<std::string> drawOf(const std::vector<std::string>& calls, uint32_t program)
{
    const std::string use = GLRecorder::call("glUseProgram", program);
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& c : calls) {
        if (c == use)
            in = true;
        if (!in)
            continue;
        out.push_back(c);
        if (c.rfind("glDrawArrays", 0) == 0)
            break;
    }
    return out;
}

int uniformCalls(const std::vector<std::string>& calls)
{
    int n = 0;
    for (const std::string& c : calls)
        n += c.rfind("glUniform", 0) == 0 ? 1 : 0;
    return n;
}

uint32_t programOf(ShaderEffect* effect)
{
    const GLShaderProgram* p = effect ? effect->painterShader().program() : nullptr;
    return p ? p->program : 0;
}

// Runs the fixture and hands its settled root, painted once on GL, to check.
void runPainted(const char* fixture, const std::function<void(Canvas*, Canvas::Root*, Item*)>& check)
{
    KivoTest::RunOptions options;
    const std::filesystem::path main =
        std::filesystem::path(KIVO_FIXTURES_DIR) / "compile_project" / fixture / "App.kivo";
    options.mainFile = KString::fromUtf8(main.string());
    options.whenSettled = [&](Context* context) -> int {
        GLContext* gl = pixelTestContext();
        Canvas* canvas = Canvas::instance();
        if (!gl || !canvas || !canvas->gl().setupGL(gl))
            return 1;
        auto* item = static_cast<Item*>(Object::castTo(context->rootObject(), Item::staticMetaObject()));
        if (!item)
            return 1;
        Canvas::Root* root = canvas->mainRoot();
        root->setItem(item);
        root->setSize(120, 30);
        root->setScale(1);
        Object::flushPolish();
        GLPixelTarget target(120, 30);
        if (!target.isComplete())
            return 1;
        check(canvas, root, item);
        root->setItem(nullptr);
        return 0;
    };
    EXPECT_EQ(KivoTest::runProject(options, stderr), 0);
}

ShaderEffect* effectAt(Item* root, int index)
{
    return static_cast<ShaderEffect*>(Object::castTo(root->childAt(index), ShaderEffect::staticMetaObject()));
}

} // namespace

// One frame: every plain kind arrives as its uniform (a Bool as 1.0 or 0.0,
// red at alpha 128 premultiplied), a shader without properties sends only
// the matrix and the opacity, two shaders with the same texts share one
// program, a failing fragment text is logged once with its stage, and an
// opaque shader at full opacity draws in the unblended pass.
TEST(ShaderEffectPaint, UniformsProgramsAndPasses)
{
    runPainted("shader_paint", [](Canvas* canvas, Canvas::Root* root, Item* item) {
        ShaderEffect* values = effectAt(item, 0);
        ShaderEffect* plain = effectAt(item, 1);
        ShaderEffect* twinA = effectAt(item, 2);
        ShaderEffect* twinB = effectAt(item, 3);
        ShaderEffect* broken = effectAt(item, 4);
        ShaderEffect* solid = effectAt(item, 5);
        ASSERT_TRUE(values && plain && twinA && twinB && broken && solid);

        const uint64_t builds = ShaderProgramCache::instance().builds();
        const GLApi capture = UniformCapture::table();
        GLRecorder recorder(capture);
        ::testing::internal::CaptureStdout();
        canvas->gl().paintCurrentViewport(root, nullptr);
        const std::string log = ::testing::internal::GetCapturedStdout();

        // values, plain, the twins' pair, broken and solid: five builds.
        EXPECT_EQ(ShaderProgramCache::instance().builds() - builds, 5u);
        EXPECT_EQ(recorder.count("glLinkProgram"), 4); // the broken one never links
        ASSERT_NE(programOf(twinA), 0u);
        EXPECT_EQ(twinA->painterShader().program(), twinB->painterShader().program());
        EXPECT_EQ(programOf(broken), 0u);
        size_t first = log.find("fragmentShader: ");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("fragmentShader: ", first + 1), std::string::npos) << log;

        const uint32_t program = programOf(values);
        ASSERT_NE(program, 0u);
        auto sent = [&](const char* name) {
            const GLint location = UniformCapture::driver.glGetUniformLocation(program, name);
            auto found = UniformCapture::sent.find(location);
            return location >= 0 && found != UniformCapture::sent.end() ? found->second : std::vector<float>{};
        };
        EXPECT_EQ(sent("lit"), std::vector<float>{1.0f});
        EXPECT_EQ(sent("unlit"), std::vector<float>{0.0f});
        EXPECT_EQ(sent("count"), std::vector<float>{3.0f});
        EXPECT_EQ(sent("progress"), std::vector<float>{0.25f});
        EXPECT_EQ(sent("center"), (std::vector<float>{1.5f, -2.0f}));
        const float a = 128.0f / 255.0f;
        const std::vector<float> tint = sent("tint");
        ASSERT_EQ(tint.size(), 4u);
        EXPECT_FLOAT_EQ(tint[0], a);
        EXPECT_FLOAT_EQ(tint[1], 0);
        EXPECT_FLOAT_EQ(tint[2], 0);
        EXPECT_FLOAT_EQ(tint[3], a);
        EXPECT_EQ(uniformCalls(drawOf(recorder.calls(), program)), 8);

        const std::vector<std::string> plainDraw = drawOf(recorder.calls(), programOf(plain));
        ASSERT_FALSE(plainDraw.empty());
        EXPECT_EQ(uniformCalls(plainDraw), 2);
        EXPECT_EQ(plainDraw.back(), "glDrawArrays(5, 0, 4)");

        // The opaque one draws between the blend switches of the opaque pass.
        const std::vector<std::string>& calls = recorder.calls();
        const auto off = std::find(calls.begin(), calls.end(), "glDisable(3042)");
        const auto on = std::find(off, calls.end(), "glEnable(3042)");
        const std::string useSolid = GLRecorder::call("glUseProgram", programOf(solid));
        const auto drawn = std::find(calls.begin(), calls.end(), useSolid);
        ASSERT_NE(drawn, calls.end());
        EXPECT_TRUE(drawn > off && drawn < on);

        // Unchanged values are not sent again: the next frame's draw sends
        // only the matrix and the opacity; a changed one goes alone.
        {
            recorder.clear();
            canvas->gl().paintCurrentViewport(root, nullptr);
            EXPECT_EQ(uniformCalls(drawOf(recorder.calls(), program)), 2);
            const MetaObject::PropertyData* progress = values->metaObject()->findProperty(KString("progress"));
            ASSERT_NE(progress, nullptr);
            const double half = 0.5;
            const uint32_t flags = 0;
            HandleOps::WriteArgs args{&half, &flags};
            HandleOps::dispatch(HandleOps::Write, values, reinterpret_cast<const MemberReference*>(progress), &args);
            recorder.clear();
            canvas->gl().paintCurrentViewport(root, nullptr);
            EXPECT_EQ(uniformCalls(drawOf(recorder.calls(), program)), 3);
            EXPECT_EQ(sent("progress"), std::vector<float>{0.5f});
        }

        // At half opacity it goes with the blended operations.
        solid->setOpacity(0.5f);
        recorder.clear();
        canvas->gl().paintCurrentViewport(root, nullptr);
        const auto off2 = std::find(recorder.calls().begin(), recorder.calls().end(), "glDisable(3042)");
        const auto on2 = std::find(off2, recorder.calls().end(), "glEnable(3042)");
        const auto drawn2 = std::find(on2, recorder.calls().end(), useSolid);
        EXPECT_NE(drawn2, recorder.calls().end());
    });
}

// Texts seen before are not compiled again: a second failing user is not
// logged and a text set back reuses its program. A change drops the painter
// shader, rebuilt at the next paint.
TEST(ShaderEffectPaint, TextChangesReuseTheCache)
{
    runPainted("shader_paint", [](Canvas* canvas, Canvas::Root* root, Item* item) {
        ShaderEffect* plain = effectAt(item, 1);
        ShaderEffect* twinA = effectAt(item, 2);
        ShaderEffect* broken = effectAt(item, 4);
        ASSERT_TRUE(plain && twinA && broken);
        ::testing::internal::CaptureStdout();
        canvas->gl().paintCurrentViewport(root, nullptr);
        ::testing::internal::GetCapturedStdout();

        const KString plainText = plain->fragmentShader();
        plain->setFragmentShader(broken->fragmentShader());
        EXPECT_FALSE(plain->painterShader());
        broken->setFragmentShader(twinA->fragmentShader());

        GLRecorder recorder;
        ::testing::internal::CaptureStdout();
        canvas->gl().paintCurrentViewport(root, nullptr);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find("fragmentShader: "), std::string::npos) << log;
        EXPECT_EQ(programOf(plain), 0u);
        EXPECT_EQ(broken->painterShader().program(), twinA->painterShader().program());

        plain->setFragmentShader(plainText);
        canvas->gl().paintCurrentViewport(root, nullptr);
        EXPECT_NE(programOf(plain), 0u);
        EXPECT_EQ(recorder.count("glCompileShader"), 0);
    });
}

// A source feeding two shaders renders its layer once a frame: the three
// consumers of two sources sample two layers, each filled once.
TEST(ShaderEffectPaint, ASourceRendersOnceForAllItsConsumers)
{
    runPainted("shader_sources", [](Canvas* canvas, Canvas::Root* root, Item*) {
        GLRecorder recorder;
        canvas->gl().paintCurrentViewport(root, nullptr);
        EXPECT_EQ(recorder.count("glFramebufferTexture2D"), 2);
    });
}

// A captured item that is hidden, or that no shown tree holds, is painted
// only into its capture: a change inside it still repaints its consumer (the
// root is marked dirty and the next frame shows the change).
TEST(ShaderEffectPaint, HiddenAndLooseSourcesRepaintTheirConsumers)
{
    KivoTest::RunOptions options;
    const std::filesystem::path main =
        std::filesystem::path(KIVO_FIXTURES_DIR) / "compile_project" / "shader_watched" / "App.kivo";
    options.mainFile = KString::fromUtf8(main.string());
    options.whenSettled = [&](Context* context) -> int {
        GLContext* gl = pixelTestContext();
        Canvas* canvas = Canvas::instance();
        if (!gl || !canvas || !canvas->gl().setupGL(gl))
            return 1;
        auto* item = static_cast<Item*>(Object::castTo(context->rootObject(), Item::staticMetaObject()));
        ShaderEffect* first = item ? effectAt(item, 1) : nullptr;
        ShaderEffect* second = item ? effectAt(item, 2) : nullptr;
        if (!first || !second || !first->sourceAt(0) || !second->sourceAt(0))
            return 1;
        Item* hidden = first->sourceAt(0)->sourceItem();
        Item* loose = second->sourceAt(0)->sourceItem();
        if (!hidden || !loose || loose->container() || hidden->childCount() != 1 || loose->childCount() != 1)
            return 1;
        Canvas::Root* root = canvas->mainRoot();
        root->setItem(item);
        root->setSize(120, 30);
        root->setScale(1);
        Object::flushPolish();
        GLPixelTarget target(120, 30);
        if (!target.isComplete())
            return 1;
        const uint32_t red = 0xFF0000FFu, blue = 0xFFFF0000u; // ABGR words
        auto paint = [&] {
            canvas->gl().paintCurrentViewport(root, nullptr);
            return target.read();
        };
        PixelImage frame = paint();
        EXPECT_EQ(frame.at(8, 15), blue);
        EXPECT_EQ(frame.at(21, 15), red);
        EXPECT_EQ(frame.at(68, 15), blue);
        EXPECT_EQ(frame.at(81, 15), red);
        Kivo::I::CallSiteCache cache;
        for (Item* source : {hidden, loose}) {
            SCOPED_TRACE(source == hidden ? "hidden" : "loose");
            EXPECT_FALSE(root->dirtyFlags() & 1);
            // The stripe moves to the right half.
            EXPECT_TRUE(Kivo::I::kivoWrite(&cache, source->childAt(0), "x", 10.0f));
            EXPECT_TRUE(root->dirtyFlags() & 1);
            frame = paint();
        }
        EXPECT_EQ(frame.at(8, 15), red);
        EXPECT_EQ(frame.at(21, 15), blue);
        EXPECT_EQ(frame.at(68, 15), red);
        EXPECT_EQ(frame.at(81, 15), blue);
        root->setItem(nullptr);
        return 0;
    };
    if (!pixelTestContext())
        GTEST_SKIP() << "no GL context";
    EXPECT_EQ(KivoTest::runProject(options, stderr), 0);
}

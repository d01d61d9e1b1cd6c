// 100 "Shader" items with six uniforms each (a float, a bool, an integer, a
// Vec2, a colour and a second float, the same on every item), unchanged
// between frames, on a 1280 x 800 root: a frame recorded and drawn with GL
// (glFinish included) against a frame of 100 Rectangles of the same sizes. Counted on one steady frame:
// uniform calls per Shader draw (the matrix and the opacity only, once the
// values were sent) and program-cache lookups (all hits; none at all once the
// painter shaders exist).

#include "bench/support/bench_report.h"
#include "bench/support/gl_framebuffer.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/gl_api.h"
#include "runtime/canvas/shader_program_cache.h"
#include "runtime/items/builtin_component_types.h"
#include "runtime/items/item.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Count = 100;

// The project text: Count children of one kind in a 10 x 10 grid.
std::string projectText(bool shaders)
{
    std::string text = "Rectangle as root {\n    color: #FFFFFF\n";
    for (int i = 0; i < Count; ++i) {
        const int x = (i % 10) * 128 + 4, y = (i / 10) * 80 + 4;
        text += "    " + std::string(shaders ? "Shader" : "Rectangle") + " {\n";
        text += "        x: " + std::to_string(x) + "; y: " + std::to_string(y) + "; width: 120; height: 72\n";
        if (shaders) {
            // The same values on every item: they share one program, whose
            // uniforms then keep what the previous draw sent.
            text += "        property Float progress: 0.25\n";
            text += "        property Bool flip: true\n";
            text += "        property Int bands: 4\n";
            text += "        property Vec2 center: Vec2(0.5, 0.5)\n";
            text += "        property Color tint: #3366CC\n";
            text += "        property Float strength: 0.5\n";
            text += "        fragmentShader: \"varying highp vec2 kivo_TexCoord0;\\nuniform lowp float "
                    "kivo_Opacity;\\nuniform float progress;\\nuniform float flip;\\nuniform int bands;\\nuniform "
                    "vec2 center;\\nuniform vec4 tint;\\nuniform float strength;\\nvoid main() {\\n    vec2 p = "
                    "kivo_TexCoord0 - center;\\n    float b = mod(floor(kivo_TexCoord0.x * float(bands)), 2.0);\\n "
                    "   float v = mix(b, 1.0 - b, flip) * strength + progress * length(p);\\n    gl_FragColor = "
                    "vec4(tint.rgb * v, 1.0) * kivo_Opacity;\\n}\"\n";
        } else {
            text += "        color: #3366CC\n";
        }
        text += "    }\n";
    }
    return text + "}\n";
}

struct Scene {
    KivoModule* module = nullptr;
    Context* context = nullptr;
    Canvas::Root root;

    bool setUp(Canvas& canvas, bool shaders)
    {
        const std::string path = shaders ? "shaders/App.kivo" : "rectangles/App.kivo";
        PackFile pack;
        pack.appendData(KString(path.c_str()), KString::fromUtf8(projectText(shaders)).toUtf8(), 0);
        auto* drive = new MemoryDrive(pack.image());
        auto compiler = std::make_unique<Helium::Compiler>();
        const KString image = compiler->compile(FS::Path(drive, KString(path.c_str())));
        drive->release();
        if (image.isEmpty()) {
            std::fprintf(stderr, "kivo_bench_drawn_items: the %s project did not compile: %s\n",
                shaders ? "Shader" : "Rectangle",
                compiler->errors().empty() ? "" : compiler->errors().front().toString().toUtf8().toStdString().c_str());
            return false;
        }
        module = KivoModule::create(image);
        if (!module)
            return false;
        const CompiledContextRecord record = module->rootRecord();
        context = Context::create(module, &record);
        Item* top =
            context ? static_cast<Item*>(Object::castTo(context->rootObject(), Item::staticMetaObject())) : nullptr;
        if (!top)
            return false;
        root.setItem(top);
        root.setSize(Width, Height);
        root.setScale(1);
        (void)canvas;
        return true;
    }

    void paint(Canvas& canvas)
    {
        canvas.paintGL(&root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        GLApi::driver().glFinish();
    }
};

Canvas* g_canvas = nullptr;
Scene* g_shaders = nullptr;
Scene* g_rectangles = nullptr;

// Uniform and draw calls of a frame.
struct Counting {
    static inline GLApi table;
    static inline long uniforms = 0;
    static inline long draws = 0;

    static void install()
    {
        table = GLApi::driver();
        table.glUniform1fv = [](GLint l, GLsizei n, const GLfloat* v) {
            ++uniforms;
            GLApi::driver().glUniform1fv(l, n, v);
        };
        table.glUniform2fv = [](GLint l, GLsizei n, const GLfloat* v) {
            ++uniforms;
            GLApi::driver().glUniform2fv(l, n, v);
        };
        table.glUniform4fv = [](GLint l, GLsizei n, const GLfloat* v) {
            ++uniforms;
            GLApi::driver().glUniform4fv(l, n, v);
        };
        table.glUniform1i = [](GLint l, GLint v) {
            ++uniforms;
            GLApi::driver().glUniform1i(l, v);
        };
        table.glUniformMatrix4fv = [](GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
            ++uniforms;
            GLApi::driver().glUniformMatrix4fv(l, n, t, v);
        };
        table.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            ++draws;
            GLApi::driver().glDrawArrays(mode, first, count);
        };
        uniforms = draws = 0;
        GLApi::install(&table);
    }
};

void BM_Shaders(benchmark::State& state)
{
    for (auto _ : state)
        g_shaders->paint(*g_canvas);
}
BENCHMARK(BM_Shaders)->Unit(benchmark::kMicrosecond);

void BM_Rectangles(benchmark::State& state)
{
    for (auto _ : state)
        g_rectangles->paint(*g_canvas);
}
BENCHMARK(BM_Rectangles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Silver::registerScriptTokenizer();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EventLoop::initMainLoop();
    static Canvas canvas;
    static BenchFramebuffer target;
    g_canvas = &canvas;
    if (!target.setUp(canvas, Width, Height)) {
        std::fprintf(stderr, "kivo_bench_drawn_items: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    static Scene shaders, rectangles;
    if (!shaders.setUp(canvas, true) || !rectangles.setUp(canvas, false))
        return 1;
    g_shaders = &shaders;
    g_rectangles = &rectangles;

    // The first frame builds the painter shaders: one program for the 100.
    ShaderProgramCache& cache = ShaderProgramCache::instance();
    const uint64_t builds0 = cache.builds(), hits0 = cache.hits();
    shaders.paint(canvas);
    const uint64_t builds = cache.builds() - builds0, hits = cache.hits() - hits0;
    std::printf("first frame: %llu program build(s), %llu cache hit(s) for %d Shader items\n",
        static_cast<unsigned long long>(builds), static_cast<unsigned long long>(hits), Count);
    if (builds != 1)
        KivoBench::mismatch("kivo_bench_drawn_items", "the 100 Shader items did not share one program");

    // A steady frame through the counting table.
    const uint64_t steadyBuilds = cache.builds(), steadyHits = cache.hits();
    Counting::install();
    shaders.paint(canvas);
    GLApi::install(nullptr);
    const long lookups = long(cache.builds() - steadyBuilds + cache.hits() - steadyHits);
    const long misses = long(cache.builds() - steadyBuilds);
    std::printf("steady frame: %ld uniform calls over %ld draws, %ld program-cache lookups (%ld misses)\n",
        Counting::uniforms, Counting::draws, lookups, misses);

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double shaderFrame = reporter.medians["BM_Shaders"];
    const double rectangleFrame = reporter.medians["BM_Rectangles"];
    const double perDraw = Counting::draws ? double(Counting::uniforms) / double(Counting::draws) : 0;
    KivoBench::reportRatio("kivo_bench_drawn_items", "uniform_calls_per_shader_draw", "-", perDraw, "<=", 2);
    KivoBench::reportRatio("kivo_bench_drawn_items", "program_cache_hit_rate_first_frame", "-",
        double(hits) / double(hits + builds), "-", 0);
    KivoBench::reportRatio("kivo_bench_drawn_items", "program_cache_misses_steady_frame", "-", double(misses), "<=", 0);
    KivoBench::reportRatio("kivo_bench_drawn_items", "frame_100_shaders_us", "-", shaderFrame);
    KivoBench::reportRatio("kivo_bench_drawn_items", "frame_100_rectangles_us", "-", rectangleFrame);
    KivoBench::reportRatio(
        "kivo_bench_drawn_items", "frame_100_shaders", "100_rectangles", shaderFrame / rectangleFrame, "<=", 1.5);
    return 0;
}

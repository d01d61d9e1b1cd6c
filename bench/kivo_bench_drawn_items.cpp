// 100 "Shader" items with six uniforms each (a float, a bool, an integer, a
// Vec2, a colour and a second float, the same on every item), unchanged
// between frames, on a 1280 x 800 root: a frame recorded and drawn with GL
// (glFinish included) against a frame of 100 Rectangles of the same sizes. Counted on one steady frame:
// uniform calls per Shader draw (the matrix and the opacity only, once the
// values were sent) and program-cache lookups (all hits; none at all once the
// painter shaders exist).
//
// A script Canvas whose recording holds about 10,000 path commands (moves,
// lines, curves, arcs, rectangles, fills and strokes) on the same root:
// a steady frame (replay, tessellation, execution, glFinish) against cairo
// executing the same recording into an ARGB32 surface (images compared
// first), and the replay alone against the same commands issued natively on
// the vector painter. The steady frames run no script (counted).

#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/items/item_vg.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_nvg_context.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/nvg_painter_context.h"
#include "runtime/paint/shader_program_cache.h"
#include "runtime/registry/builtin_component_types.h"
#include "runtime/tests/support/cairo_canvas_replay.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The GL framebuffer, the scene roots, the script canvas and the cairo surfaces share this size,
// so the images can be compared pixel by pixel without scaling.
constexpr int Width = 1280;
constexpr int Height = 800;
// projectText lays the items out ten to a row, so another count changes the number of rows; above
// 100 the rows would run below the 800-pixel root.
constexpr int Count = 100;

// The project text: Count children of one kind in a 10 x 10 grid.
std::string projectText(bool shaders)
{
    std::string text = "Rectangle as root {\n    color: #FFFFFF\n";
    for (int i = 0; i < Count; ++i) {
        // The pitch of 128 x 80 divides the root evenly by ten both ways. Item 99 sits at 1156,
        // 724 and, being 120 x 72, ends at 1276, 796, so the whole grid is visible and no two
        // items overlap.
        const int x = (i % 10) * 128 + 4, y = (i / 10) * 80 + 4;
        text += "    " + std::string(shaders ? "Shader" : "Rectangle") + " {\n";
        text += "        x: " + std::to_string(x) + "; y: " + std::to_string(y) + "; width: 120; height: 72\n";
        if (shaders) {
            // The same values on every item: they share one program, whose
            // uniforms then keep what the previous draw sent.
            text += "        property Float progress: 0.25\n";
            // A Bool property feeds a uniform declared as float in the shader below, while the Int
            // one feeds a real int. The property names must equal the uniform names there.
            text += "        property Bool flip: true\n";
            text += "        property Int bands: 4\n";
            text += "        property Vec2 center: Vec2(0.5, 0.5)\n";
            text += "        property Color tint: #3366CC\n";
            text += "        property Float strength: 0.5\n";
            // The text is escaped twice: C++ turns the doubled backslashes into single ones, and
            // the project's own string literal then turns those into line breaks. With flip at 1
            // and four bands, a texture x of 0.3 lies in band 1, so b is 1, the mix gives 0 and
            // only the distance term, a quarter of the length of p, is left.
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

// The drawing of the script canvas: shapes of a few commands each, until
// the recording holds about CanvasCommands commands. The script text and the
// native peer are both made from this one list.
constexpr int CanvasCommands = 10000;

// Meaning of v: 0 and 1 are the centre, 2 is the size or radius, 3 and 4 are the start and end
// angles, and 5 is a sign of 1 or -1 that varies triangles and curves. The colour is packed with
// red in the top byte and alpha in the lowest.
struct CanvasShape {
    int kind; // 0 triangle fill, 1 rectangle stroke, 2 curve stroke, 3 sector fill, 4 arc stroke
    float v[6];
    uint32_t rgba;
    float width;
};

// The kind must be 0 to 4, as it indexes the table directly. The counts must follow shapeCalls: a
// triangle is begin, move, two lines, close and fill, so 6. Line widths that do change come on
// top, which makes the sum a lower bound for what the canvas records.
int commandsOf(int kind)
{
    // beginPath and the draw included; a sector is a move, an arc and a
    // close. Line widths are not counted: an unchanged one records nothing.
    static const int counts[] = {6, 3, 4, 5, 3};
    return counts[kind];
}

const std::vector<CanvasShape>& canvasShapes()
{
    // Built on the first call and then shared, so the script text and the native list describe
    // identical shapes. The fixed seed gives the same drawing on each run.
    static const std::vector<CanvasShape> list = [] {
        std::vector<CanvasShape> out;
        uint32_t seed = 4321;
        auto next = [&] {
            // The multiplication wraps at 32 bits, which is well defined for unsigned values. The
            // low bits of such a generator repeat after very short periods, the lowest one just
            // alternating, so the low eight are dropped before the callers take remainders.
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        int commands = 0;
        // Five shapes in a row, one of each kind, cost 21 commands. After 476 such rounds the sum
        // is 9,996, so one more triangle is added and the list ends with 2,381 shapes and 10,002
        // commands.
        while (commands < CanvasCommands) {
            CanvasShape s;
            // The kinds take turns by position in the list, so fills and strokes alternate
            // irregularly and no long run of one kind forms.
            s.kind = int(out.size() % 5);
            // Centres fall in 30 to 1249 across and 30 to 769 down. With a size of up to 31 a
            // shape can reach just past the edge, for instance to x = -1, which is why the cairo
            // and native sides clip to the canvas as well.
            const float x = float(next() % (Width - 60) + 30), y = float(next() % (Height - 60) + 30);
            const float size = float(8 + next() % 24);
            s.v[0] = x;
            s.v[1] = y;
            s.v[2] = size;
            s.v[3] = float(next() % 360);
            s.v[4] = s.v[3] + float(30 + next() % 270);
            // The end lies 30 to 299 beyond the start and is not wrapped, so it can pass 360: a
            // start of 350 with a span of 100 ends at 450. The end therefore stays greater than
            // the start.
            s.v[5] = float(next() % 2 ? 1 : -1);
            // Alpha runs from 0x60 to 0xFE, so no shape is fully opaque. Overlapping shapes blend,
            // and a wrong drawing order would show in the image comparison.
            s.rgba = (next() & 0xFFFFFF00u) | (0x60 + next() % 0x9F);
            s.width = float(1 + next() % 8);
            commands += commandsOf(s.kind);
            out.push_back(s);
        }
        return out;
    }();
    return list;
}

// The shape's commands as painter calls: emit(kind of call, arguments).
template <class Emit>
void shapeCalls(const CanvasShape& s, Emit&& emit)
{
    const float x = s.v[0], y = s.v[1], r = s.v[2];
    // Sent for each shape, even for fills and unchanged widths, so that the script and the native
    // peer do the same work per shape.
    emit("lineWidth", std::vector<float>{s.width});
    // Starts an empty path. Without it the earlier shapes would stay in the path and be drawn
    // again with each later colour.
    emit("beginPath", std::vector<float>{});
    switch (s.kind) {
    case 0:
        emit("moveTo", std::vector<float>{x, y - r});
        emit("lineTo", std::vector<float>{x + r, y + r});
        // The sign moves the last corner. For a centre of 100, 100 and a size of 10 the corners
        // are (100, 90), (110, 110) and then (90, 110) for 1 or (90, 90) for -1, which halves the
        // area but keeps the same turning direction.
        emit("lineTo", std::vector<float>{x - r, y + r * s.v[5]});
        emit("closePath", std::vector<float>{});
        emit("fill", std::vector<float>{});
        break;
    case 1:
        // Twice as wide as high and centred: a size of 10 at 100, 100 covers 90 to 110 across and
        // 95 to 105 down.
        emit("rect", std::vector<float>{x - r, y - r * 0.5f, 2 * r, r});
        emit("stroke", std::vector<float>{});
        break;
    case 2:
        emit("moveTo", std::vector<float>{x - r, y});
        // Both ends are at height y and the control points lie on opposite sides of it, so the
        // curve is S-shaped; the sign mirrors it.
        emit("bezierTo", std::vector<float>{x - r * 0.5f, y - r * s.v[5], x + r * 0.5f, y + r * s.v[5], x + r, y});
        emit("stroke", std::vector<float>{});
        break;
    case 3:
        // One call here, but three commands in the count (move to the centre, arc, close).
        // paintNative spells out those three itself.
        emit("sector", std::vector<float>{x, y, r, s.v[3], s.v[4]});
        emit("fill", std::vector<float>{});
        break;
    default:
        emit("arc", std::vector<float>{x, y, r, s.v[3], s.v[4]});
        emit("stroke", std::vector<float>{});
        break;
    }
}

std::string colourText(uint32_t rgba)
{
    char text[16];
    // The zero padding matters: 0x00336680 must become #00336680, as a shorter literal would shift
    // the channels. Nine characters and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "#%08X", rgba);
    return text;
}

std::string canvasProjectText()
{
    // The Canvas has to stay the first child of the root, since main fetches it by that position.
    // Its updates property counts runs of the handler and is read back through updatesOf.
    std::string text = "Item as root {\n    Canvas {\n        width: " + std::to_string(Width) +
        "; height: " + std::to_string(Height) + "\n        property Int updates: 0\n        on update(p) {\n" +
        "            updates = updates + 1\n";
    for (const CanvasShape& s : canvasShapes()) {
        shapeCalls(s, [&](const char* call, const std::vector<float>& a) {
            const std::string name = call;
            std::string line = "            p.";
            // The width is a property in the script and so becomes an assignment; the other names
            // become method calls with the same spelling.
            if (name == "lineWidth") {
                line += "lineWidth = " + std::to_string(a[0]);
            } else {
                line += name + "(";
                // The coordinates are whole numbers or halves, so six decimals hold them exactly
                // (15.5 becomes 15.500000) and the script sees the same values as the native peer.
                for (size_t i = 0; i < a.size(); ++i)
                    line += (i ? ", " : "") + std::to_string(a[i]);
                // These two calls carry no numbers, so the colour is their only argument and needs
                // no comma before it.
                if (name == "fill" || name == "stroke")
                    line += colourText(s.rgba);
                line += ")";
            }
            text += line + "\n";
        });
    }
    return text + "        }\n    }\n}\n";
}

// The same shapes as native vector painter calls, made once: the peer of
// the replay issues them from a flat list, as native item code would.
struct NativeCall {
    // The order must match the names table in nativeCalls, where the index of a name is cast to
    // this type.
    enum Kind : uint8_t {
        Width,
        Begin,
        Move,
        Line,
        Close,
        Curve,
        Rect,
        Sector,
        Arc,
        Fill,
        Stroke
    } kind;
    // Sized for the longest argument list, the six numbers of a curve. Shorter lists leave the
    // rest at zero.
    float a[6];
    float colour[4];
};

const std::vector<NativeCall>& nativeCalls()
{
    // The lookup by string happens only while this list is built, on the first call. Later passes
    // walk plain structs, so the measured peer does no text work.
    static const std::vector<NativeCall> list = [] {
        std::vector<NativeCall> out;
        for (const CanvasShape& s : canvasShapes()) {
            // Unpacks in the order that colourText prints. For 0x00336680 this gives red 0, green
            // 51 / 255 = 0.2, blue 102 / 255 = 0.4 and alpha 128 / 255, about 0.5.
            const float colour[4] = {float(s.rgba >> 24) / 255, float((s.rgba >> 16) & 0xFF) / 255,
                float((s.rgba >> 8) & 0xFF) / 255, float(s.rgba & 0xFF) / 255};
            shapeCalls(s, [&](const char* call, const std::vector<float>& a) {
                static const char* const names[] = {"lineWidth", "beginPath", "moveTo", "lineTo", "closePath",
                    "bezierTo", "rect", "sector", "arc", "fill", "stroke"};
                NativeCall c{};
                // The bound is the length of the table above and of the enum. "sector" is found at
                // index 7, which is Sector. A name missing from the table would keep the zeroed
                // kind, which is Width, so a new call needs an entry in both places.
                for (uint8_t k = 0; k < 11; ++k) {
                    if (std::string(names[k]) == call)
                        c.kind = NativeCall::Kind(k);
                }
                std::copy(a.begin(), a.end(), c.a);
                std::copy(colour, colour + 4, c.colour);
                out.push_back(c);
            });
        }
        return out;
    }();
    return list;
}

// The native peer, set up as the replay sets its painter up (a per-call
// colour is set for its draw and put back).
void paintNative(NVGPainter& p)
{
    // The clip and the reset colours are part of the timed work, because the replay being compared
    // has the same start.
    p.clipToItem();
    p.setStrokeColor(Color());
    p.setFillColor(Color());
    p.beginPath();
    for (const NativeCall& c : nativeCalls()) {
        const float* a = c.a;
        switch (c.kind) {
        case NativeCall::Width:
            p.setStrokeWidth(a[0]);
            break;
        case NativeCall::Begin:
            p.beginPath();
            break;
        case NativeCall::Move:
            p.moveTo(a[0], a[1]);
            break;
        case NativeCall::Line:
            p.lineTo(a[0], a[1]);
            break;
        case NativeCall::Close:
            p.closePath();
            break;
        case NativeCall::Curve:
            p.bezierTo(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case NativeCall::Rect:
            p.rect(a[0], a[1], a[2], a[3]);
            break;
        case NativeCall::Sector:
            // Starting at the centre makes the arc join it with a straight edge, and closing adds
            // the second edge. The plain arc below leaves out both and is an open curve.
            p.moveTo(a[0], a[1]);
            p.arc(NVGPainter::Clockwise, a[0], a[1], a[2], a[3], a[4]);
            p.closePath();
            break;
        case NativeCall::Arc:
            p.arc(NVGPainter::Clockwise, a[0], a[1], a[2], a[3], a[4]);
            break;
        case NativeCall::Fill: {
            // The whole paint is copied, not just its colour, and put back after the draw, so a
            // colour given to one call does not leak into the painter's state. Strokes do the same
            // with their own paint.
            const NVGPainter::Paint kept = p.state().fill;
            p.setFillColor(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
            p.fill();
            p.state().fill = kept;
            break;
        }
        case NativeCall::Stroke: {
            const NVGPainter::Paint kept = p.state().stroke;
            p.setStrokeColor(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
            p.stroke();
            p.state().stroke = kept;
            break;
        }
        }
    }
}

struct Scene {
    // One compiled project with its instantiated item tree. The root refers to the item owned by
    // that tree, so the three have to stay together; main keeps its scenes static for the whole
    // run.
    KivoModule* module = nullptr;
    Context* context = nullptr;
    Canvas::Root root;

    bool setUp(Canvas& canvas, bool shaders)
    {
        return setUp(canvas, shaders ? "Shader" : "Rectangle", projectText(shaders));
    }

    bool setUp(Canvas& canvas, const char* name, const std::string& text)
    {
        // The name serves both as the folder inside the pack and as the label in the error
        // message.
        const std::string path = std::string(name) + "/App.kivo";
        PackFile pack;
        pack.appendData(KString(path.c_str()), KString::fromUtf8(text).toUtf8(), 0);
        // The project is compiled from a pack held in memory, so no file is written. The drive is
        // needed only while the compiler reads and is released before the result is checked, so
        // the failure path gives it up too.
        auto* drive = new MemoryDrive(pack.image());
        auto compiler = std::make_unique<Helium::Compiler>();
        const KString image = compiler->compile(FS::Path(drive, KString(path.c_str())));
        drive->release();
        // An empty image means the compile failed. Only the first error is printed, and the list
        // may be empty.
        if (image.isEmpty()) {
            std::fprintf(stderr, "kivo_bench_drawn_items: the %s project did not compile: %s\n", name,
                compiler->errors().empty() ? "" : compiler->errors().front().toString().toUtf8().toStdString().c_str());
            return false;
        }
        module = KivoModule::create(image);
        if (!module)
            return false;
        const CompiledContextRecord record = module->rootRecord();
        context = Context::create(module, &record);
        // A missing context gives a null item here instead of a call through it, and the check
        // below then fails the setup.
        Item* top =
            context ? static_cast<Item*>(Object::castTo(context->rootObject(), Item::staticMetaObject())) : nullptr;
        if (!top)
            return false;
        root.setItem(top);
        root.setSize(Width, Height);
        // One item unit is one pixel, which the comparison with cairo relies on.
        root.setScale(1);
        (void)canvas;
        return true;
    }

    void paint(Canvas& canvas)
    {
        canvas.gl().paintGL(&root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        // GL calls may return before the drawing is done. Waiting here puts the execution into the
        // measured time and not only the submission.
        GLApi::driver().glFinish();
    }
};

// Benchmark functions receive nothing but their state, so they reach the scenes through these.
// main fills them in before it runs the benchmarks.
Canvas* g_canvas = nullptr;
Scene* g_shaders = nullptr;
Scene* g_rectangles = nullptr;
Scene* g_script = nullptr;
ItemVG* g_scriptCanvas = nullptr;

int32_t updatesOf(ItemVG* item)
{
    // Returns -1 if the property is not found, a value the handler cannot produce, as it counts up
    // from 0.
    const MetaObject::PropertyData* data = item->metaObject()->findProperty(KString("updates"));
    int32_t value = -1;
    if (data)
        HandleOps::dispatch(HandleOps::Read, item, reinterpret_cast<const MemberReference*>(data), &value);
    return value;
}

void drawCairo(cairo_surface_t* surface)
{
    cairo_t* cr = cairo_create(surface);
    // The surface is reused between iterations. Without clearing, the translucent shapes would
    // pile up from one pass to the next. The operator must then go back to OVER for normal
    // blending.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, 0, 0, Width, Height);
    cairo_clip(cr);
    // Dereferences the recording, so the canvas must have been painted once before; main does that
    // ahead of the first call.
    KivoTest::cairoReplay(cr, *g_scriptCanvas->recording());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

std::vector<uint32_t> readFrame()
{
    return BenchFramebuffer::readTopDown(Width, Height);
}

// Recording alone, without GL: the replay of the recording, and the same
// commands issued natively.
void recordOnce(NVGPainterContext& context, bool replay)
{
    context.bind(nullptr);
    {
        // The inner scope ends the painter's life before the records are read and the frame is
        // closed.
        NVGPainter p(&context, 1);
        if (replay)
            g_scriptCanvas->paintVector(p);
        else
            paintNative(p);
    }
    benchmark::DoNotOptimize(context.records.data());
    context.endFrame();
}

void BM_CanvasFrame(benchmark::State& state)
{
    for (auto _ : state)
        g_script->paint(*g_canvas);
}
BENCHMARK(BM_CanvasFrame)->Unit(benchmark::kMicrosecond);

void BM_CanvasCairo(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CanvasCairo)->Unit(benchmark::kMicrosecond);

void BM_CanvasReplay(benchmark::State& state)
{
    // Kept across the iterations, so building the context is not part of the measured time.
    NVGPainterContext context;
    for (auto _ : state)
        recordOnce(context, true);
}
BENCHMARK(BM_CanvasReplay)->Unit(benchmark::kMicrosecond);

// Where a frame's time goes: the replay and the tessellation pass, no GL.
void BM_CanvasTessellate(benchmark::State& state)
{
    NVGPainterContext context;
    for (auto _ : state) {
        context.bind(nullptr);
        {
            NVGPainter p(&context, 1);
            g_scriptCanvas->paintVector(p);
        }
        // The only work added to BM_CanvasReplay, so the difference between the two medians is
        // about the cost of tessellation.
        context.tessellate(true);
        benchmark::DoNotOptimize(context.mainContext->vertices.data());
        context.endFrame();
    }
}
BENCHMARK(BM_CanvasTessellate)->Unit(benchmark::kMicrosecond);

void BM_CanvasNative(benchmark::State& state)
{
    NVGPainterContext context;
    for (auto _ : state)
        recordOnce(context, false);
}
BENCHMARK(BM_CanvasNative)->Unit(benchmark::kMicrosecond);

// Uniform and draw calls of a frame.
struct Counting {
    // The replacements are lambdas without captures, as plain function pointers demand, so the
    // counters must be static. The table is static too because GL calls go through it for as long
    // as it is installed.
    static inline GLApi table;
    static inline long uniforms = 0;
    static inline long draws = 0;

    static void install()
    {
        table = GLApi::driver();
        // Forwards to the driver's table and not to the installed one, which would call this
        // function again without end. Uniform calls of kinds not replaced here pass through
        // uncounted.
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
        // Reset on each install, so the counts cover only what is drawn until the table is taken
        // out again.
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
    // These registrations come first because the scene setups below compile and instantiate
    // projects that use the built-in types.
    Silver::registerScriptTokenizer();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EventLoop::initMainLoop();
    // Static objects are destroyed in reverse order, so the canvas, declared first, outlives the
    // framebuffer and the scenes that draw with it.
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
    static Scene script;
    if (!script.setUp(canvas, "Canvas", canvasProjectText()))
        return 1;
    g_script = &script;
    Item* scriptRoot = script.root.item();
    g_scriptCanvas = scriptRoot && scriptRoot->childCount() > 0
        ? static_cast<ItemVG*>(Object::castTo(scriptRoot->childAt(0), ItemVG::staticMetaObject()))
        : nullptr;
    if (!g_scriptCanvas) {
        std::fprintf(stderr, "kivo_bench_drawn_items: the Canvas project has no canvas\n");
        return 1;
    }

    // The first frame builds the painter shaders: one program for the 100.
    ShaderProgramCache& cache = ShaderProgramCache::instance();
    // The cache is shared by the process, so the first frame is measured as a difference between
    // two readings.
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
    // Puts the driver's own table back, so the counting wrappers do not slow the timed frames.
    GLApi::install(nullptr);
    // A lookup ends either in a build or in a hit, so their sum is the number of lookups and the
    // builds alone are the misses.
    const long lookups = long(cache.builds() - steadyBuilds + cache.hits() - steadyHits);
    const long misses = long(cache.builds() - steadyBuilds);
    std::printf("steady frame: %ld uniform calls over %ld draws, %ld program-cache lookups (%ld misses)\n",
        Counting::uniforms, Counting::draws, lookups, misses);

    // The script canvas: the first frame runs the handler; the images are
    // compared before anything is timed.
    GLApi::driver().glClearColor(0, 0, 0, 0);
    // The shader scene was drawn into this same framebuffer. Its pixels would show through the
    // translucent shapes, whereas the cairo surface starts out transparent.
    GLApi::driver().glClear(GL_COLOR_BUFFER_BIT);
    // Must come before drawCairo and the command count, which both read the recording this frame
    // makes.
    script.paint(canvas);
    const std::vector<uint32_t> ours = readFrame();
    size_t recorded = 0;
    if (const Ruda::VM::CanvasRecording* r = g_scriptCanvas->recording()) {
        // The list is flat, each command followed by its arguments. One with six arguments moves i
        // by 7 and counts once. A negative argument count is taken as zero, so the walk still
        // advances.
        for (size_t i = 0; i < r->commands.size(); ++recorded)
            i += 1 + size_t(std::max(Ruda::VM::CanvasRecording::argumentCount(uint32_t(r->commands[i])), 0));
    }
    cairo_surface_t* oracle = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    drawCairo(oracle);
    const double canvasMean = KivoBench::meanDifference(ours, KivoBench::cairoPixels(oracle));
    cairo_surface_destroy(oracle);
    std::printf("script canvas: %zu recorded commands, mean difference to cairo %.3f / 255\n", recorded, canvasMean);
    // The generated list holds 10,002 commands before any line widths, so a complete recording
    // passes and a truncated one shows up here.
    if (recorded < size_t(CanvasCommands))
        KivoBench::mismatch("kivo_bench_drawn_items", "the canvas recorded " + std::to_string(recorded) + " commands");
    if (canvasMean > 2)
        KivoBench::mismatch(
            "kivo_bench_drawn_items", "the canvas frame differs from cairo's by " + std::to_string(canvasMean));
    // Read after the first frame, which ran the handler once. Whatever is added by the end of the
    // benchmarks comes from steady frames.
    const int32_t updatesBefore = updatesOf(g_scriptCanvas);

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double shaderFrame = reporter.medians["BM_Shaders"];
    const double rectangleFrame = reporter.medians["BM_Rectangles"];
    // 200 uniform calls over 100 draws would give 2, the matrix and the opacity. The guard avoids
    // a division by zero when nothing was counted.
    const double perDraw = Counting::draws ? double(Counting::uniforms) / double(Counting::draws) : 0;
    KivoBench::reportRatio("kivo_bench_drawn_items", "uniform_calls_per_shader_draw", "-", perDraw, "<=", 2);
    KivoBench::reportRatio("kivo_bench_drawn_items", "program_cache_hit_rate_first_frame", "-",
        double(hits) / double(hits + builds), "-", 0);
    KivoBench::reportRatio("kivo_bench_drawn_items", "program_cache_misses_steady_frame", "-", double(misses), "<=", 0);
    KivoBench::reportRatio("kivo_bench_drawn_items", "frame_100_shaders_us", "-", shaderFrame);
    KivoBench::reportRatio("kivo_bench_drawn_items", "frame_100_rectangles_us", "-", rectangleFrame);
    // Both medians are in microseconds, so the quotient has no unit: up to 1.5 times the cost of
    // plain rectangles is within the limit.
    KivoBench::reportRatio(
        "kivo_bench_drawn_items", "frame_100_shaders", "100_rectangles", shaderFrame / rectangleFrame, "<=", 1.5);
    const double canvasFrame = reporter.medians["BM_CanvasFrame"];
    const double canvasCairo = reporter.medians["BM_CanvasCairo"];
    const double replay = reporter.medians["BM_CanvasReplay"];
    const double native = reporter.medians["BM_CanvasNative"];
    KivoBench::reportRatio("kivo_bench_drawn_items", "canvas_frame_us", "-", canvasFrame);
    KivoBench::reportRatio("kivo_bench_drawn_items", "canvas_cairo_us", "-", canvasCairo);
    KivoBench::reportRatio("kivo_bench_drawn_items", "canvas_replay_us", "-", replay);
    KivoBench::reportRatio("kivo_bench_drawn_items", "canvas_native_us", "-", native);
    // Includes the replay, so canvas_replay_us has to be subtracted to get the tessellation alone.
    KivoBench::reportRatio(
        "kivo_bench_drawn_items", "canvas_replay_and_tessellation_us", "-", reporter.medians["BM_CanvasTessellate"]);
    KivoBench::reportRatio("kivo_bench_drawn_items", "canvas_frame", "cairo", canvasFrame / canvasCairo, "<=", 1);
    // Allows the replay ten percent over the native calls, for reading its commands from the
    // recording.
    KivoBench::reportRatio("kivo_bench_drawn_items", "canvas_replay", "native", replay / native, "<=", 1.1);
    // The difference covers the benchmarks that paint the canvas or replay its recording, and has
    // to be zero.
    KivoBench::reportRatio("kivo_bench_drawn_items", "canvas_script_calls_steady_frames", "-",
        double(updatesOf(g_scriptCanvas) - updatesBefore), "<=", 0);
    return 0;
}

#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "core/text/text_layout.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/glyphs.h"
#include "runtime/paint/gl_work_list.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

struct Painted {
    unsigned result = 0;
    int alphaVertices = 0; // glyph vertices on distance-field pages
    int colourVertices = 0; // glyph vertices on colour pages
    int meshOps = 0; // decoration draws
    int ops = 0;
    PixelImage image;
};

// Records one frame of a w x h root through paint and, when pixels are
// wanted, uploads the frame's glyphs and executes it into a framebuffer.
Painted paintFrame(float w, float h, float scale, bool pixels, const std::function<unsigned(CanvasPainter&)>& paint)
{
    Painted out;
    std::unique_ptr<Canvas> canvas = std::make_unique<Canvas>();
    EXPECT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    const int pw = int(w * scale), ph = int(h * scale);
    std::unique_ptr<GLPixelTarget> target;
    if (pixels)
        target = std::make_unique<GLPixelTarget>(pw, ph);
    Canvas::Root root;
    root.setSize(w, h);
    root.setScale(scale);
    CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    canvas->recorder().painter().state = &data;
    const int32_t before = script->opCount();
    out.result = paint(canvas->recorder().painter());
    for (int32_t i = before; i < script->opCount(); ++i) {
        PaintOp* op = script->op(i);
        if (!(op->kind & PaintOp::Draw))
            continue;
        ++out.ops;
        if (op->drawCallback() == CanvasDrawCallbacks::current().textGlyphs) {
            auto* payload = static_cast<TextGlyphDrawPayload*>(op->payload);
            (payload->page->kind == TextGlyphCache::Page::Colour ? out.colourVertices : out.alphaVertices) +=
                payload->vertexCount;
        } else if (op->drawCallback() == CanvasDrawCallbacks::current().vertexColorMesh) {
            ++out.meshOps;
        }
    }
    script->closeTarget(script->rootTarget());
    canvas->recorder().painter().state = nullptr;
    CanvasGLWorkList work;
    work.glyphUploads = canvas->recorder().glyphCache().takeUploads();
    std::unique_ptr<CanvasPaintScript> frame = canvas->recorder().endFrame();
    // Glyphs prepared in a frame are written only by its upload: every
    // frame uploads, so that later frames find them in the atlas.
    canvas->gl().uploadFrameGlyphs(nullptr, &work);
    if (pixels) {
        canvas->gl().executeGL(nullptr, frame.get());
        out.image = target->read();
    }
    return out;
}

struct Document {
    explicit Document(const char* text, float size = 12, const char* font = "San Francisco")
    {
        document.setFont(TextFont::lookup(KString(font), size));
        document.setText(KString::fromUtf8(std::string(text)));
    }
    TextDocument document;
};

unsigned paintAt(TextDocument& document, CanvasPainter& painter, const KRect& clip, unsigned flags = 0)
{
    return document.paint(painter, Color(0), {4, 4}, clip, flags);
}

TEST(TextPaint, AClipThatMissesDrawsNothing)
{
    ASSERT_TRUE(pixelTestContext());
    Document text("Hello");
    const Painted p = paintFrame(100, 40, 1, false,
        [&](CanvasPainter& painter) { return paintAt(text.document, painter, KRect(200, 200, 300, 300)); });
    EXPECT_EQ(p.result, 0u);
    EXPECT_EQ(p.ops, 0);
    // The same text inside the clip draws its five glyphs.
    const Painted q = paintFrame(100, 40, 1, false,
        [&](CanvasPainter& painter) { return paintAt(text.document, painter, KRect(0, 0, 100, 40)); });
    EXPECT_EQ(q.alphaVertices, 5 * 6);
}

TEST(TextPaint, BlanksMakeNoQuads)
{
    ASSERT_TRUE(pixelTestContext());
    struct Case {
        const char* text;
        int glyphs;
    } cases[] = {{"ab", 2}, {"a b", 2}, {"a\tb", 2}, {"   ", 0}, {"a\nb", 2}};
    for (const Case& c : cases) {
        Document text(c.text);
        const Painted p = paintFrame(100, 60, 1, false,
            [&](CanvasPainter& painter) { return paintAt(text.document, painter, KRect(0, 0, 100, 60)); });
        EXPECT_EQ(p.alphaVertices, c.glyphs * 6) << c.text;
    }
}

TEST(TextPaint, ColourGlyphsInTheirOwnPass)
{
    ASSERT_TRUE(pixelTestContext());
    // The colour font first: the installed fallback for U+1F600 may be a
    // monochrome face, the Latin letter falls back to one.
    Document text("\xF0\x9F\x98\x80"
                  "A",
        12, "Noto Color Emoji");
    auto run = [&](unsigned flags) {
        return paintFrame(100, 40, 1, false,
            [&](CanvasPainter& painter) { return paintAt(text.document, painter, KRect(0, 0, 100, 40), flags); });
    };
    const Painted both = run(0);
    EXPECT_EQ(both.result & 1, 1u);
    EXPECT_EQ(both.alphaVertices, 6);
    EXPECT_EQ(both.colourVertices, 6);
    const Painted monochrome = run(TextDocument::SkipColourGlyphs);
    EXPECT_EQ(monochrome.result & 1, 1u);
    EXPECT_EQ(monochrome.alphaVertices, 6);
    EXPECT_EQ(monochrome.colourVertices, 0);
    const Painted colour = run(TextDocument::SkipMonochromeGlyphs);
    EXPECT_EQ(colour.result & 1, 1u);
    EXPECT_EQ(colour.alphaVertices, 0);
    EXPECT_EQ(colour.colourVertices, 6);
    // Without colour glyphs the result bit stays clear.
    Document plain("A");
    const Painted none = paintFrame(100, 40, 1, false,
        [&](CanvasPainter& painter) { return paintAt(plain.document, painter, KRect(0, 0, 100, 40)); });
    EXPECT_EQ(none.result, 0u);
}

// At 200 pixels the glyphs are filled from their outlines (no atlas quads);
// with flag 2 they come from the atlas. Both ink about the same pixels, and
// the counter of the "o" stays open in the outline fill.
TEST(TextPaint, LargeTextIsFilledFromOutlines)
{
    ASSERT_TRUE(pixelTestContext());
    Document text("oA", 220);
    auto inked = [](const PixelImage& image, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += (image.at(x, y) >> 24) > 128 ? 1 : 0;
        return n;
    };
    int ink[2] = {0, 0};
    for (unsigned flags : {0u, unsigned(TextDocument::AtlasAtAnySize)}) {
        const Painted p = paintFrame(400, 300, 1, true,
            [&](CanvasPainter& painter) { return paintAt(text.document, painter, KRect(0, 0, 400, 300), flags); });
        const bool outlines = flags == 0;
        EXPECT_EQ(p.alphaVertices, outlines ? 0 : 2 * 6) << flags;
        ASSERT_FALSE(p.image.empty());
        ink[outlines ? 0 : 1] = inked(p.image, 0, 0, p.image.width, p.image.height);
    }
    EXPECT_GT(ink[0], 5000) << ink[1];
    EXPECT_NEAR(double(ink[0]), double(ink[1]), 0.02 * ink[1]);
}

TEST(TextPaint, DecorationBandsFollowTheirColourSource)
{
    ASSERT_TRUE(pixelTestContext());
    // An underlined red range, then a struck-through blue one: two bands.
    Document text("underline strike plain");
    text.document.setFormatStyle(0, 9, TextFormat::Underline);
    text.document.setFormatColor(0, 9, Color::fromArgb(0xFFCC2020));
    text.document.setFormatStyle(10, 6, TextFormat::StrikeThrough);
    text.document.setFormatColor(10, 6, Color::fromArgb(0xFF2040CC));
    for (int scale : {1, 2}) {
        const Painted p = paintFrame(160, 24, float(scale), true,
            [&](CanvasPainter& painter) { return paintAt(text.document, painter, KRect(0, 0, 160, 24)); });
        EXPECT_EQ(p.meshOps, 1);
        EXPECT_TRUE(matchesGolden(p.image, "text-decorations", scale));
    }
    // Two adjacent ranges without a colour of their own share one band.
    Document shared("abcdef");
    shared.document.setFormatStyle(0, 3, TextFormat::Underline);
    shared.document.setFormatStyle(3, 3, TextFormat::StrikeThrough);
    const Painted p = paintFrame(100, 24, 1, true,
        [&](CanvasPainter& painter) { return paintAt(shared.document, painter, KRect(0, 0, 100, 24)); });
    EXPECT_EQ(p.meshOps, 1);
    EXPECT_TRUE(matchesGolden(p.image, "text-shared-band", 1));
}

// A long unwrapped line is painted from its segments: a window far along
// the line shows what a short document of the same text shows there, and a
// clip over the whole line draws every glyph once.
TEST(TextPaint, ALongLineDrawsItsSegmentsWhereTheyLie)
{
    ASSERT_TRUE(pixelTestContext());
    std::string line;
    for (int i = 0; line.size() < 12000; ++i)
        line += "word" + std::to_string(i % 97) + (i % 5 ? " " : "\t");
    TextDocument document;
    document.setFont(TextFont::lookup(KString("DejaVu Sans Mono"), 16));
    document.setWrapMode(TextDocument::NoWrap);
    document.setText(KString::fromUtf8(line));
    ASSERT_EQ(document.visualLineCount(), 1);
    ASSERT_GT(document.layout()->lines()[0].segments.size(), 3u);
    const int at = 6001;
    // Where the painter puts the glyph at that position (in float, as it does).
    double x = -1;
    const TextLayoutLine& record = document.layout()->lines()[0];
    for (const TextLayoutSegment& segment : record.segments)
        for (const TextGlyphRun& run : segment.line.glyphRuns())
            for (int g = 0; g < run.glyphCount(); ++g)
                if (segment.start + run.indices[size_t(g)] == at)
                    x = float(run.glyphPositions[size_t(g)].x + (record.x + segment.x)) * document.layout()->scale();
    ASSERT_GT(x, 0);
    TextDocument window;
    window.setFont(document.font());
    window.setText(KString::fromUtf8(line.substr(size_t(at), 24)));
    const double whole = std::floor(x);
    const Painted far = paintFrame(200, 30, 1, true, [&](CanvasPainter& painter) {
        return document.paint(painter, Color(0), {float(4 - whole), 4}, KRect(0, 0, 200, 30), 0);
    });
    const Painted near = paintFrame(200, 30, 1, true, [&](CanvasPainter& painter) {
        return window.paint(painter, Color(0), {float(4 + x - whole), 4}, KRect(0, 0, 200, 30), 0);
    });
    ASSERT_FALSE(far.image.empty());
    // Only the segments near the window are drawn.
    EXPECT_LT(far.alphaVertices, 6 * 4 * TextLayout::SegmentLength);
    int inked = 0, differing = 0;
    for (int py = 0; py < 30; ++py)
        for (int px = 10; px < 180; ++px) {
            const uint32_t a = far.image.at(px, py) >> 24, b = near.image.at(px, py) >> 24;
            inked += b > 128;
            differing += (a > b ? a - b : b - a) > 24;
        }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(differing, 0);
    int glyphs = 0;
    for (char c : line)
        glyphs += c != ' ' && c != '\t';
    const float wide = document.layoutRect().x1 + 8;
    const Painted all = paintFrame(wide, 30, 1, false, [&](CanvasPainter& painter) {
        return document.paint(painter, Color(0), {4, 4}, KRect(0, 0, wide, 30), 0);
    });
    EXPECT_EQ(all.alphaVertices, glyphs * 6);
}

} // namespace

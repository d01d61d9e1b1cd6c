#pragma once

#include "core/color/color.h"
#include "core/string/kstring.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class FrameRecorder;
class CanvasPainter;
class Item;
class KPathBuilder;
class DFVectorPath;
class TextDocument;
class TextFont;
struct ItemPaintData;
class NVGPainterContext;
class NVGPathCache;

// The immediate-mode vector painter of item paint code. Paths are built from
// commands transformed by the top state's transform; each fill and stroke
// becomes a draw record of the canvas's vector context. Nothing is
// tessellated while painting: records are turned into geometry once per
// frame. Painters of one canvas share the context's state stack and current
// path, so they are used one after another, never nested.
class NVGPainter {
public:
    struct LineCap {
        enum Value : int32_t {
            Butt = 0,
            Round = 1,
            Square = 2
        };
    };
    struct LineJoin {
        enum Value : int32_t {
            Round = 1,
            Bevel = 3,
            Miter = 4
        };
    };
    enum Direction : int32_t {
        CounterClockwise = 1,
        Clockwise = 2
    };
    enum Winding : int32_t {
        Solid = 1,
        Hole = 2,
        Keep = 3,
        Reverse = 4
    };
    enum StrokeAlignment : int32_t {
        Center = 0,
        Inside = 1,
        Outside = 2
    };
    enum TextAlignment : int32_t {
        Top = 1,
        VerticalCenter = 2,
        Bottom = 4,
        Left = 8,
        HorizontalCenter = 16,
        Right = 32,
    };
    // Command codes of the command stream (each a float, then its operands).
    enum Command : int32_t {
        MoveTo = 0,
        LineTo = 1,
        BezierTo = 2,
        Close = 3,
        WindingCommand = 4
    };

    struct Paint {
        float transform[6] = {1, 0, 0, 1, 0, 0};
        float extent[2] = {0, 0};
        float radius = 0;
        float feather = 1;
        float innerColor[4] = {0, 0, 0, 1};
        float outerColor[4] = {0, 0, 0, 1};
    };

    struct State {
        State();
        Paint fill;
        Paint stroke;
        float strokeWidth = 1;
        float miterLimit = 10;
        int32_t strokeAlignment = Center;
        int32_t lineJoin = LineJoin::Miter;
        int32_t lineCap = LineCap::Butt;
        float alpha = 1;
        float transform[6] = {1, 0, 0, 1, 0, 0};
        KString fontName;
        float fontSize = 12;
        std::shared_ptr<TextFont> font;
    };

    // Tolerances of one device pixel ratio (frame arena, packed).
    struct TessParams {
        float ratio;
        float tessTolerance; // 0.25 / ratio
        float distanceTolerance; // 0.01 / ratio
        float fringeWidth; // 1 / ratio
        static TessParams forRatio(float ratio) { return {ratio, 0.25f / ratio, 0.01f / ratio, 1.0f / ratio}; }
    };

    struct DrawRecord {
        int32_t firstCommand = 0;
        int32_t commandCount = 0; // 0: reuses the path of the record before
        const TessParams* params = nullptr;
        Paint paint;
        float strokeWidth = 0;
        float miterLimit = 0;
        uint8_t isStroke = 0;
        uint8_t lineCap = 0;
        uint8_t lineJoin = 0;
        uint8_t strokeAlignment = 0;
    };

    explicit NVGPainter(const CanvasPainter& painter);
    // A painter over a context of its own making (tests, offscreen use):
    // item space is target space at the ratio.
    NVGPainter(NVGPainterContext* context, float ratio);
    ~NVGPainter();
    NVGPainter(const NVGPainter&) = delete;
    NVGPainter& operator=(const NVGPainter&) = delete;

    NVGPainterContext* context() const { return d; }
    FrameRecorder* canvas() const;
    const ItemPaintData* paintData() const;
    State& state() const;
    void clipToItem();

    // --- state stack ---
    void save();
    void restore();
    void reset();

    // --- transforms ---
    void translate(float x, float y);
    void rotate(float degrees);
    void scale(float sx, float sy);
    void scale(float sx, float sy, float cx, float cy);
    void skewX(float radians);
    void skewY(float radians);
    void transform(float a, float b, float c, float dd, float e, float f);
    void resetTransform();
    void currentTransform(float out[6]) const;
    void orientAlong(float x1, float y1, float x2, float y2);
    void orientAcross(float x1, float y1, float x2, float y2);

    // --- paths ---
    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void arcTo(float x1, float y1, float x2, float y2, float radius);
    // Angles in degrees.
    void arc(int32_t direction, float cx, float cy, float r, float a0, float a1);
    void closePath();
    void pathWinding(int32_t winding);
    void rect(float x, float y, float w, float h);
    void roundedRect(float x, float y, float w, float h, float r);
    void ellipse(float cx, float cy, float rx, float ry);
    void circle(float cx, float cy, float r) { ellipse(cx, cy, r, r); }
    void line(float x1, float y1, float x2, float y2);
    // A core path, every contour closed (an open one gets a closing line);
    // each contour is Solid, as the core path has no even-odd rule.
    void addPath(const KPathBuilder& path);
    // A flat outline (glyphs, vector pictures): each contour is closed and
    // takes the winding (Solid, Hole, Keep or Reverse).
    void addOutline(const DFVectorPath& outline, int32_t winding);
    // Debugging: writes a core path as the painter calls that draw it, one
    // per line in braces; each contour's winding follows from its signed
    // area (negative: a hole). Quadratic curves become cubics as in addPath.
    static void dumpPath(const KPathBuilder& path, std::FILE* out = stdout);

    // --- paints ---
    // Colours resolve with the painter's paint state (dark appearance).
    void setFillColor(Color color);
    void setStrokeColor(Color color);
    Color fillColor() const;
    Color strokeColor() const;
    void setFillColor(float r, float g, float b, float a);
    void setStrokeColor(float r, float g, float b, float a);
    void setFillPaint(const Paint& paint);
    void setStrokePaint(const Paint& paint);
    static Paint linearGradient(float sx, float sy, float ex, float ey, const float inner[4], const float outer[4]);
    static Paint radialGradient(
        float cx, float cy, float innerRadius, float outerRadius, const float inner[4], const float outer[4]);
    static Paint boxGradient(
        float x, float y, float w, float h, float r, float f, const float inner[4], const float outer[4]);

    // Colours as four floats r, g, b, a in 0..1 (not premultiplied).
    using Rgba = std::array<float, 4>;
    static Rgba rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    static Rgba rgbaF(float r, float g, float b, float a) { return {r, g, b, a}; }
    // c0 to c1 by u, clamped to 0..1.
    static Rgba lerpRgba(const Rgba& c0, const Rgba& c1, float u);
    // Hue taken modulo 1, saturation and lightness clamped to 0..1.
    static Rgba hsla(float h, float s, float l, uint8_t a);

    // --- stroke parameters ---
    void setStrokeWidth(float w);
    void setMiterLimit(float m);
    void setLineCap(int32_t cap);
    void setLineJoin(int32_t join);
    void setStrokeAlignment(int32_t alignment);

    // --- drawing ---
    void fill();
    void stroke();
    void flush();

    // --- text ---
    // Name and size of the state's font; either change drops the cached face.
    void setFont(const KString& name);
    void setFontSize(float size);
    // The state's font, looked up on first use and cached in the state; null
    // without an item or with a size that is not a positive finite number.
    std::shared_ptr<TextFont> font();
    // Lays text out in the state's font and draws it in the fill colour, the
    // block shifted by its size as the alignment flags ask (Left and Top win
    // over the other flags of their axis).
    void drawText(const KString& text, int32_t alignment, float x, float y);
    // The horizontal and vertical shift of a laid-out block of w x h.
    static void alignmentOffset(int32_t alignment, float w, float h, float* dx, float* dy);
    // Draws a laid-out document with its origin at (x, y) under the state
    // transform, ordered after the vector drawing recorded so far.
    void drawDocument(TextDocument& document, float x, float y);

private:
    void begin(const ItemPaintData* data, float ratio, bool affine);
    void recordDraw(bool isStroke);

    NVGPainterContext* d;
    bool m_ownsBegin = true;
};

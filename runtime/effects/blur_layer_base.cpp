/*
 * Captures the scene under an item and blurs it with a fixed sigma-5 Gaussian, on a copy shrunk to
 * suit the radius. blurLayer checks its conditions, takes the capture and hands it to the static
 * blur, which chains three layers: the scaled copy, a horizontal pass over it and a vertical pass
 * over that. A null from one step ends the chain, and callers must expect it.
 */
#include "runtime/effects/blur_layer_base.h"

#include "runtime/items/canvas_root.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/capture_source.h"
#include "runtime/paint/draw_ops/blur_pass.h"
#include "runtime/paint/frame_recorder.h"

#include <algorithm>
#include <cmath>

namespace {

// A layer of w x h pixels holding one pass over input.
CanvasPaintLayer* passLayer(const CanvasPainter& painter, const GaussianBlurShader& shader, CanvasPaintLayer* input,
    int32_t w, int32_t h, float ratio, bool vertical, const GLBufferRef& quad)
{
    CanvasPainter::ShaderPrivate* record = shader.d();
    // The callback copies what it needs, since the shader handle and the quad reference are locals
    // of blur.
    return painter.newLayer(float(w), float(h), 1, 2, Color::Static(0),
        [record, input, w, h, ratio, vertical, quad](const CanvasPainter& p, CanvasPaintLayer*) {
            auto* pass = p.frameAllocator()->make<BlurPassDraw>();
            pass->shader = static_cast<GaussianBlurShader::Private*>(record);
            // One texel in texture coordinates, stretched by ratio: with w = 100 and a ratio of
            // 1.02 the step is 0.0102.
            const float step = ratio / float(vertical ? h : w);
            pass->texelStep[0] = vertical ? 0 : step;
            pass->texelStep[1] = vertical ? step : 0;
            pass->layer = input;
            pass->vertices = quad;
            DrawOps::blurPass(p, pass);
        });
}

} // namespace

BlurLayerBase::BlurLayerBase() = default;

Item::ClipShape BlurLayerBase::clipShape()
{
    ClipShape shape;
    if (clip()) {
        // The radius as given: the clip draw fits it to the rectangle.
        shape.kind = ClipShape::RoundedRect;
        std::fill(shape.radii, shape.radii + 4, radius());
    }
    return shape;
}

CanvasPaintLayer* BlurLayerBase::blurLayer(const CanvasPainter& painter)
{
    CanvasPaintScript* script = painter.script();
    if (m_disabled.read(this) || !script || !painter.canvas)
        return nullptr;
    // No blur to draw: the backdrop is not captured either.
    const float radius = blurRadius();
    // Written as a negation so that a NaN radius is turned away as well.
    if (!(radius > 0))
        return nullptr;
    CaptureSource under;
    under.sourceItem = this;
    under.options = CaptureSource::CaptureUnderSourceItem;
    CanvasPaintLayer* capture = painter.canvas->captureLayer(this, under);
    if (!capture)
        return nullptr;
    return blur(painter, capture, capture->pixelWidth, capture->pixelHeight, radius);
}

CanvasPaintLayer* BlurLayerBase::blur(
    const CanvasPainter& painter, CanvasPaintLayer* source, int32_t pixelWidth, int32_t pixelHeight, float radius)
{
    CanvasPaintScript* script = painter.script();
    if (!source || !script || !painter.canvas)
        return nullptr;
    // A NaN passes both comparisons below unchanged and is stopped by the test on big.
    float r = radius;
    if (r <= 0)
        r = 0;
    else if (r > MaxRadius)
        r = MaxRadius;
    const float rootScale = script->root() ? script->root()->scale() : 1;
    // The radius goes from item units to pixels; a missing, non-finite or non-positive root scale
    // counts as 1.
    const float big = r * (std::isfinite(rootScale) && rootScale > 0 ? rootScale : 1);
    if (!(big > 0) || pixelWidth <= 0 || pixelHeight <= 0)
        return nullptr;
    GaussianBlurShader shader = gaussianBlurShader(painter, true, 5);
    if (!shader)
        return nullptr;
    // Radius 20 at root scale 2 gives big = 40 and k = 0.125, so a capture 805 pixels wide asks
    // for 100.625 and gets 101.
    const float k = 5 / big;
    const float cw = float(pixelWidth), ch = float(pixelHeight);
    // Rounding up keeps at least one pixel, and the minimum prevents enlarging: for big = 2, k is
    // 2.5 and the size stays that of the source.
    const int32_t w = int32_t(std::min(std::ceil(k * cw), cw));
    const int32_t h = int32_t(std::min(std::ceil(k * ch), ch));
    CanvasPaintLayer* scaled = painter.newScaledLayerPx(w, h, 0, source);
    if (!scaled)
        return nullptr;
    // Makes up for the size not being exactly k times the source: 101 / 100.625 widens the step
    // slightly, and an unshrunk copy with k = 2.5 gets 0.4, which narrows the blur to the small
    // radius.
    const float rx = float(w) / (k * cw), ry = float(h) / (k * ch);
    const CanvasPainter::TexturedVertex quad[4] = {
        {0, 0, 0, 0}, {float(w), 0, 1, 0}, {0, float(h), 0, 1}, {float(w), float(h), 1, 1}};
    // One quad serves both passes because their layers have the same size.
    const GLBufferRef vertices = painter.canvas->appendVertices(quad, 4);
    CanvasPaintLayer* across = passLayer(painter, shader, scaled, w, h, rx, false, vertices);
    if (!across)
        return nullptr;
    // The pinned program outlives every frame: no per-frame reference needed.
    return passLayer(painter, shader, across, w, h, ry, true, vertices);
}

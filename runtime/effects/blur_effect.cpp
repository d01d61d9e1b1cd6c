#include "runtime/effects/blur_effect.h"

#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/blur_pass.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_state.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>

namespace {

// A w x h layer holding one pass of the shader over input with the quad.
CanvasPaintLayer* passLayer(const CanvasPainter& painter, const GaussianBlurShader& shader, CanvasPaintLayer* input,
    int32_t w, int32_t h, float stepX, float stepY, const CanvasPainter::TexturedVertex (&quad)[4])
{
    const GLBufferRef vertices = painter.canvas->appendVertices(quad, 4);
    CanvasPainter::ShaderPrivate* record = shader.d();
    FrameRecorder* canvas = painter.canvas;
    return painter.newLayer(float(w), float(h), 1, 2, Color::fromArgb(0).word(),
        [record, input, stepX, stepY, vertices, canvas](const CanvasPainter& p, CanvasPaintLayer*) {
            auto* pass = p.frameAllocator()->make<BlurPassDraw>();
            pass->shader = static_cast<GaussianBlurShader::Private*>(record);
            pass->layer = input;
            pass->texelStep[0] = stepX;
            pass->texelStep[1] = stepY;
            pass->vertices = vertices;
            if (!DrawOps::blurPass(p, pass))
                return;
            // The program is not pinned here: the frame holds a reference
            // until it was executed.
            pass->shader->retain();
            GaussianBlurShader::Private* held = pass->shader;
            canvas->postGL([held] { held->release(); });
        });
}

} // namespace

MetaObject* BlurEffect::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* BlurEffect::staticMetaObject()
{
    return rowMetaObject<BlurEffect>([](MetaObject* m) {
        NativeMembers::Members<BlurEffect> members(m);
        members.cell("enabled", &BlurEffect::m_enabled);
        members.cell("blurRadius", &BlurEffect::m_blurRadius);
        members.cell("quality", &BlurEffect::m_quality);
    });
}

void BlurEffect::repaintItem(void*, uint32_t writeFlags)
{
    if (writeFlags & HandleState::Initial)
        return;
    if (Item* target = item())
        target->update();
}

void BlurEffect::paintLayer2(
    const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size, const LayerTexture& texture)
{
    if (!texture.layer || !painter.canvas || !painter.state)
        return;
    // A negative or NaN radius would ask for layers of negative size: it
    // counts as 0, an unblurred copy.
    float r = blurRadius();
    if (!(r > 0))
        r = 0;
    const _Vector2<float> pixels = texture.pixelSize();
    const float lw = pixels.x, lh = pixels.y;
    if (!(lw >= 1) || !(lh >= 1) || !(size.x > 0) || !(size.y > 0))
        return;
    // The item's extent in the current target along each axis.
    const Matrix4 toTarget = painter.state->transform * data.transform.inverted();
    const _Vector2<float> p0 = toTarget.map({0, 0}), px = toTarget.map({size.x, 0}), py = toTarget.map({0, size.y});
    const float sx = std::hypot(px.x - p0.x, px.y - p0.y), sy = std::hypot(py.x - p0.x, py.y - p0.y);
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
        return;
    GaussianBlurShader shader = gaussianBlurShader(painter, false, 5);
    if (!shader)
        return;
    // The radius in layer pixels; k shrinks the copy until 5 texels cover it
    // (never enlarging it), rho corrects the rounding up of the size.
    const float rx = r * lw / sx, ry = r * lh / sy;
    int32_t w = int32_t(lw), h = int32_t(lh);
    float rhoX = 0, rhoY = 0;
    if (rx > 0) {
        const float kx = 5 / rx;
        w = int32_t(std::min(std::ceil(kx * lw), lw));
        rhoX = float(w) / (kx * lw);
    }
    if (ry > 0) {
        const float ky = 5 / ry;
        h = int32_t(std::min(std::ceil(ky * lh), lh));
        rhoY = float(h) / (ky * lh);
    }
    if (w < 1 || h < 1)
        return;
    const float taps = float(gaussianSampleRadius(5));
    const int32_t mx = int32_t(std::ceil(taps * rhoX)), my = int32_t(std::ceil(taps * rhoY));
    CanvasPaintLayer* scaled = painter.newScaledLayerPx(w, h, 1, texture.layer);
    if (!scaled)
        return;
    const float fw = float(w), fh = float(h), wide = float(w + 2 * mx), tall = float(h + 2 * my);
    const float bw = fw + 2, bh = fh + 2; // the copy with its transparent border
    // Across: column x of the result holds the content's column x - mx.
    const float s0 = (1 - float(mx)) / bw, s1 = (fw + 1 + float(mx)) / bw, t0 = 1 / bh, t1 = (fh + 1) / bh;
    const CanvasPainter::TexturedVertex across[4] = {
        {0, 1, s0, t0}, {wide, 1, s1, t0}, {0, fh + 1, s0, t1}, {wide, fh + 1, s1, t1}};
    CanvasPaintLayer* h1 = passLayer(painter, shader, scaled, w + 2 * mx, h + 2, rhoX / bw, 0, across);
    if (!h1)
        return;
    const float u0 = (1 - float(my)) / bh, u1 = (fh + 1 + float(my)) / bh;
    const CanvasPainter::TexturedVertex down[4] = {
        {0, 0, 0, u0}, {wide, 0, 1, u0}, {0, tall, 0, u1}, {wide, tall, 1, u1}};
    CanvasPaintLayer* v = passLayer(painter, shader, h1, w + 2 * mx, h + 2 * my, 0, rhoY / bh, down);
    if (!v)
        return;
    // The blurred content over the item's rectangle grown by the margins.
    const float fx = float(mx) / fw, fy = float(my) / fh;
    painter.drawLayer(KRect(-fx * size.x, -fy * size.y, (1 + fx) * size.x, (1 + fy) * size.y), v);
}

// The text-editing loupe: while shown it captures the root's content around
// its focus point into a layer each frame and draws it, magnified, inside
// the loupe sprites of the built-in atlas, fading in and out over 120 ms.

#include "runtime/canvas/canvas_loupe.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_private.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/loupe.h"
#include "runtime/paint/sprite_atlas.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// Descriptor numbers in the built-in atlas; paintLoupe takes a mask and an image of the same pair,
// chosen by selection().
constexpr int CursorMask = 1, CursorImage = 2, SelectionMask = 3, SelectionImage = 4;

// Keeps frames coming while the loupe animates; the loupe's paint step
// unregisters it once the loupe has faded out.
Ruda::VM::FrameResult loupeFrame(Ruda::VM::FramePhase phase, double, double, bool*, void* data)
{
    // The result is KeepRunning in every phase, so the callback runs until paintLoupe calls
    // stopAnimation.
    if (phase == Ruda::VM::FramePhase::Tick)
        static_cast<Canvas*>(data)->requestPaint();
    return Ruda::VM::FrameResult::KeepRunning;
}

} // namespace

// Creates the state on first use; loupeFade and loupeAnimating test d->loupe instead, so asking
// allocates nothing.
CanvasLoupe& Canvas::loupe()
{
    if (!d->loupe)
        d->loupe = std::make_shared<CanvasLoupe>();
    return *d->loupe;
}

void Canvas::showLoupe()
{
    CanvasLoupe& l = loupe();
    ++l.showCount;
    // A second show, or one during the fade-out, finds the callback still registered and must not
    // add it again. Zeroing lastStepMs keeps the idle time since the last loupe out of the first
    // fade step.
    if (!l.animating) {
        l.animating = true;
        l.lastStepMs = 0;
        frameLoop().startAnimation(loupeFrame, this);
    }
}

// Shows are counted, so the loupe stays until each is matched, and surplus hides stop at 0. The
// fade-out follows in paintLoupe while the animation still runs.
void Canvas::hideLoupe()
{
    CanvasLoupe& l = loupe();
    if (l.showCount > 0)
        --l.showCount;
}

void Canvas::setLoupeFocus(_Vector2<float> point, float caretLineEnd)
{
    CanvasLoupe& l = loupe();
    l.point = point;
    l.caretLineEnd = caretLineEnd;
}

float Canvas::loupeFade() const
{
    return d->loupe ? d->loupe->fade : 0;
}

bool Canvas::loupeAnimating() const
{
    return d->loupe && d->loupe->animating;
}

void Canvas::buildLoupeSource(Root* root)
{
    if (!d->loupe)
        return;
    CanvasLoupe& l = *d->loupe;
    // Cleared before the early returns, so a frame without a capture leaves paintLoupe no layer to
    // draw.
    l.built = false;
    if (!root || !root->windowFocused() || l.showCount == 0)
        return;
    Item* content = root->contentItem();
    if (!content)
        return;
    const bool selection = l.selection();
    // A NaN end, or a gap so small that the quotient overflows, would spoil the source position.
    if (selection && !std::isfinite(52 / (l.caretLineEnd - l.point.y)))
        return;
    if (!std::isfinite(l.point.x) || !std::isfinite(l.point.y))
        return;
    CaptureSource& s = l.source;
    s = CaptureSource();
    s.sourceItem = content;
    if (selection) {
        const BuiltinImages::Descriptor* image = BuiltinImages::descriptor(SelectionImage);
        const int c = BuiltinImages::width(image), dh = BuiltinImages::height(image);
        // With the focus at y 100 and the line's end at 126, k is 2 and the source starts at 95.
        const float k = 52 / (l.caretLineEnd - l.point.y);
        s.sourceX = l.point.x - float(c / 2);
        s.sourceY = l.point.y - 10 / k;
        s.sourceWidth = float(c);
        s.sourceHeight = float(dh);
    } else {
        const BuiltinImages::Descriptor* image = BuiltinImages::descriptor(CursorImage);
        const int c = BuiltinImages::width(image), dh = BuiltinImages::height(image);
        // The focus is at the middle of a source 10/12 of the sprite's size: a sprite 120 wide
        // takes 100 units, starting 50 left of the focus.
        s.sourceX = l.point.x - float((10 * c) / 24);
        s.sourceY = l.point.y - float((10 * dh) / 24);
        s.sourceWidth = float((10 * c) / 12);
        s.sourceHeight = float((10 * dh) / 12);
    }
    // The loupe's address is the key under which paintLoupe finds the layer again.
    l.built = CanvasCapture::build(this, root, &l, s) != nullptr;
}

void Canvas::paintLoupe(Root* root, const ItemPaintData& data)
{
    if (!d->loupe || !root || !root->windowFocused())
        return;
    CanvasLoupe& l = *d->loupe;
    const int32_t b = frameLoop().msClock();
    const int32_t a = l.lastStepMs == 0 ? b : l.lastStepMs;
    l.lastStepMs = b;
    const float step = float(std::max(0, b - a)) / 120; // a clock set back moves nothing
    // The paint that brings the fade to 0 only skips drawing; the next one comes here and
    // unregisters the callback. At 30 ms between paints, each step is 0.25.
    if (l.showCount == 0) {
        if (l.fade <= 0) {
            l.fade = 0;
            if (l.animating) {
                l.animating = false;
                frameLoop().stopAnimation(loupeFrame, this);
            }
            return;
        }
        l.fade = std::max(0.0f, l.fade - step);
    } else if (l.fade < 1) {
        l.fade = std::min(1.0f, l.fade + step);
    }
    if (!(l.fade > 0))
        return;

    const bool selection = l.selection();
    const BuiltinImages::Descriptor* image = BuiltinImages::descriptor(selection ? SelectionImage : CursorImage);
    const BuiltinImages::Descriptor* mask = BuiltinImages::descriptor(selection ? SelectionMask : CursorMask);
    const float f = float(BuiltinImages::width(image)), g = float(BuiltinImages::height(image));
    const float e = selection ? 5 : 0;
    // The sprite stands above the focus, centred on it, and the selection loupe is lifted 5 units
    // more.
    const float x0 = l.point.x - f / 2, x1 = l.point.x + f / 2;
    const float y0 = l.point.y - g - e, y1 = l.point.y - e;
    CanvasPaintScript* script = recorder().paintScript();
    CanvasPaintLayer* layer = l.built ? CanvasCapture::layerFor(script, &l) : nullptr;
    if (!script || !layer || !std::isfinite(x0) || !std::isfinite(y0))
        return;
    const float* c = layer->corners();
    const BuiltinImages::Range im = BuiltinImages::textureRange(image);
    const BuiltinImages::Range mk = BuiltinImages::textureRange(mask);
    // Four corners of eight floats each: position, then the texture coordinates in the captured
    // layer, the image and the mask.
    const float vertices[32] = {
        x0, y0, c[0], c[1], im.left, im.top, mk.left, mk.top, //
        x1, y0, c[2], c[3], im.right, im.top, mk.right, mk.top, //
        x0, y1, c[4], c[5], im.left, im.bottom, mk.left, mk.bottom, //
        x1, y1, c[6], c[7], im.right, im.bottom, mk.right, mk.bottom, //
    };
    CanvasPainter& p = recorder().painter();
    ItemPaintData state = data;
    // The painter points at this local state until the end of the function, where the saved
    // pointer must go back.
    ItemPaintData* saved = std::exchange(p.state, &state);
    state.transform *= root->contentTransform();
    // Scales about the middle of the sprite's bottom edge, so at fade 0.5 the loupe has half its
    // size and still stands on the same point.
    if (l.fade < 1) {
        const float py = l.point.y - e;
        state.transform.translate(l.point.x, py);
        state.transform.scale(l.fade, l.fade);
        state.transform.translate(-l.point.x, -py);
    }
    auto* payload = p.frameAllocator()->make<LoupeDraw>();
    payload->vertices = recorder().appendVertexBytes(vertices, sizeof(vertices));
    payload->fade = l.fade;
    payload->layer = layer;
    payload->maskTexture = BuiltinImages::atlasTexture();
    payload->imageTexture = BuiltinImages::atlasTexture();
    DrawOps::loupe(p, payload);
    p.state = saved;
}

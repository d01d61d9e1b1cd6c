// Layers: the painter calls that make them, and the recording of their
// content at the end of a frame's recording (their draws are in
// runtime/paint/layer_drawing.cpp, the rendering of their targets in
// runtime/paint/layer_targets.cpp).

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_layers_private.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace {

// A new layer of this frame of a pixel size; null when it has none.
CanvasPaintLayer* makeFrameLayer(const CanvasPainter& painter, int32_t pw, int32_t ph, int32_t flags, float scale)
{
    CanvasPaintScript* script = painter.script();
    // Without a script there is no frame to own the layer, so the callers get null and must pass
    // that on.
    if (!script)
        return nullptr;
    auto layer = std::make_unique<CanvasPaintLayer>();
    layer->setSize(pw, ph, flags, scale);
    if (!layer->hasSize())
        return nullptr;
    // The isDark() of the painter that asks is stored now, because the content is recorded later
    // through another painter.
    layer->data->dark = painter.isDark();
    // The script owns the layer from here. The raw pointer that is returned stays valid while the
    // list grows, since only the unique_ptrs move, and dies when releaseFrameLayers clears the
    // list.
    script->frameLayers().push_back(std::move(layer));
    return script->frameLayers().back().get();
}

// The frame's atlas: a square of this side (at most the texture limit).
constexpr int32_t AtlasSide = 1024;

// A frame layer of w x h pixels in a part of the frame's atlas (made with
// the first one), a free pixel around it so that sampling at its edges
// reads nothing of its neighbours; null when it is larger than a quarter of
// the atlas's side or the atlas is full. Shelves fill left to right, bottom
// to top.
CanvasPaintLayer* packedLayer(const CanvasPainter& painter, int32_t w, int32_t h, float scale)
{
    CanvasPaintScript* script = painter.script();
    const int32_t side = std::min(AtlasSide, CanvasPaintLayer::maxTextureSize());
    // The cell is the content plus one pixel on each side. With a side of 1024 a cell may be 256
    // pixels, so content up to 254 x 254 fits.
    const int32_t cw = w + 2, ch = h + 2;
    if (!script || cw > side / 4 || ch > side / 4)
        return nullptr;
    // The atlas being filled: the frame's last one, remembered by its place
    // among the frame's layers (checked, as a frame may be dropped unrun).
    thread_local const CanvasPaintScript* lastScript = nullptr;
    thread_local size_t lastIndex = 0;
    std::vector<std::unique_ptr<CanvasPaintLayer>>& layers = script->frameLayers();
    CanvasPaintLayer* atlas = nullptr;
    if (lastScript == script && lastIndex < layers.size() && (layers[lastIndex]->flags & CanvasPaintLayer::Atlas))
        atlas = layers[lastIndex].get();
    int32_t* cursor = atlas ? atlas->atlasCursor : nullptr;
    // The cursor holds the next free x, the bottom of the current shelf and the height of its
    // tallest cell. At {900, 0, 40} a cell 200 wide would end at 1100 > 1024, so a new shelf
    // starts at {0, 40, 0}.
    if (cursor && cursor[0] + cw > side) {
        cursor[0] = 0;
        cursor[1] += cursor[2];
        cursor[2] = 0;
    }
    // Reached with no atlas yet or when the new shelf would pass the top. A full atlas stays in
    // the frame's list, as the layers placed in it still point to it.
    if (!cursor || cursor[1] + ch > side) {
        atlas = makeFrameLayer(painter, side, side, CanvasPaintLayer::Atlas, 1);
        if (!atlas)
            return nullptr;
        lastScript = script;
        // makeFrameLayer has just appended the atlas, so it is the last entry. This must be read
        // before the packed layer itself is appended below.
        lastIndex = layers.size() - 1;
        cursor = atlas->atlasCursor;
    }
    CanvasPaintLayer* layer = makeFrameLayer(painter, w, h, 0, scale);
    if (!layer)
        return nullptr;
    layer->atlas = atlas;
    layer->atlasOrigin[0] = cursor[0] + 1;
    layer->atlasOrigin[1] = cursor[1] + 1;
    // The cursor advances after the layer was made, so a failed layer takes no room.
    cursor[0] += cw;
    cursor[2] = std::max(cursor[2], ch);
    // Corners are fractions of the atlas, without the free pixel. A 62 pixel wide layer in the
    // first cell starts at 1 and spans x from 1/1024 to 63/1024.
    const float s = float(side), x0 = float(layer->atlasOrigin[0]) / s, y0 = float(layer->atlasOrigin[1]) / s;
    const float x1 = float(layer->atlasOrigin[0] + w) / s, y1 = float(layer->atlasOrigin[1] + h) / s;
    layer->setCorners({x0, y0}, {x1, y0}, {x0, y1}, {x1, y1});
    return layer;
}

// The node that records a layer's content through callback.
PaintScriptLayer* recordContent(const CanvasPainter& painter, CanvasPaintLayer* layer,
    CanvasPainter::LayerCallback callback, Color::Static clear, bool onlyWhenUsed)
{
    // The closure runs after this call has returned, so it keeps the recorder and not the painter,
    // and builds a painter on a state taken from the layer at that time.
    FrameRecorder* canvas = painter.canvas;
    PaintScriptLayer* node =
        CanvasLayers::newNode(painter.script(), layer, [canvas, callback = std::move(callback)](PaintScriptLayer* n) {
            ItemPaintData state = n->layer->paintState();
            CanvasPainter layerPainter(canvas, nullptr, &state);
            if (callback)
                callback(layerPainter, n->layer);
        });
    // The xor inverts the top byte and keeps the other three: Transparent, 0xFF000000, becomes 0,
    // and 0x00FFFFFF becomes 0xFFFFFFFF.
    node->clearColor = clear ^ 0xFF000000u;
    node->onlyWhenUsed = onlyWhenUsed;
    return node;
}

constexpr Color::Static Transparent = 0xFF000000u;

// Maps target coordinates from -1..1 to 0..pixel size, with y not flipped. In a target 800 pixels
// wide, x = 0.5 gives 1.5 * 0.5 * 800 = 600.
KRect toTargetPixels(const KRect& ndc, const ItemWorldData& world)
{
    const float pw = world.pixelSize[0], ph = world.pixelSize[1];
    return {(ndc.x0 + 1) * 0.5f * pw, (ndc.y0 + 1) * 0.5f * ph, (ndc.x1 + 1) * 0.5f * pw, (ndc.y1 + 1) * 0.5f * ph};
}

// Whole pixels covering r (outwards), grown by grow, inside the target.
bool pixelBox(const KRect& r, const ItemWorldData& world, float grow, int32_t box[4])
{
    // For x from 10.3 to 20.2 and grow 1, the box runs from 10 - 1 = 9 to 21 + 1 = 22. The work is
    // done in doubles and clamped to the target before the casts, so huge coordinates cannot
    // overflow an int32_t.
    const KRect n = r.normalized();
    const double l = std::floor(double(n.x0)) - grow, t = std::floor(double(n.y0)) - grow;
    const double rr = std::ceil(double(n.x1)) + grow, b = std::ceil(double(n.y1)) + grow;
    const double pw = world.pixelSize[0], ph = world.pixelSize[1];
    const double l2 = std::max(l, 0.0), t2 = std::max(t, 0.0), r2 = std::min(rr, pw), b2 = std::min(b, ph);
    // Written as a negated >= so that NaN edges, for which every comparison is false, are refused
    // along with boxes under one pixel.
    if (!(r2 - l2 >= 1) || !(b2 - t2 >= 1))
        return false;
    box[0] = int32_t(l2), box[1] = int32_t(t2), box[2] = int32_t(r2), box[3] = int32_t(b2);
    return true;
}

// Records a node's content first and then its children, depth first, so that layers made while the
// content is recorded are reached in the same walk.
void runNode(CanvasPaintScript* script, PaintScriptLayer* node)
{
    if (node->callback) {
        PaintScriptLayer* saved = script->currentTarget();
        // With no collector set, newNode links layers made by the callback into the script's tree
        // instead of into a list that belongs to someone else.
        std::vector<PaintScriptLayer*>* collector = std::exchange(script->nodeCollector, nullptr);
        // The content starts with an empty scissor stack, since rectangles pushed for another
        // target do not apply to this one. The swap after the callback puts the old stack back.
        std::deque<KRect> scissors;
        std::swap(scissors, script->scissorStack());
        auto callback = std::move(node->callback);
        // A moved-from std::function may still hold something, so it is emptied explicitly. A node
        // thereby records its content once, even if it is visited again.
        node->callback = nullptr;
        script->openTarget(node);
        callback(node);
        script->closeTarget(node);
        std::swap(scissors, script->scissorStack());
        script->nodeCollector = collector;
        script->setCurrentTarget(saved);
    }
    // firstChild and next are read after the callbacks have run, so nodes appended in the meantime
    // are visited too.
    for (PaintScriptLayer* child = node->firstChild; child; child = child->next)
        runNode(script, child);
}

} // namespace

// --- the frame's side ---

PaintScriptLayer* CanvasLayers::newNode(
    CanvasPaintScript* script, CanvasPaintLayer* layer, std::function<void(PaintScriptLayer*)> callback)
{
    // The node lives in the script's arena, so nobody deletes it, and it must not be used beyond
    // that arena's lifetime.
    auto* node = script->arena().make<PaintScriptLayer>();
    node->script = script;
    node->layer = layer;
    node->callback = std::move(callback);
    const KRecti r = layer ? layer->pixelRect() : KRecti{0, 0, 0, 0};
    node->viewport[0] = r.x0, node->viewport[1] = r.y0, node->viewport[2] = r.x1, node->viewport[3] = r.y1;
    node->scale = 1;
    // The content's range starts at the next operation to be added. A caller whose content is
    // already recorded, such as a translucent group, overwrites first and count afterwards.
    node->first = script->opCount();
    // An installed collector takes precedence over the tree. Whoever installs one must link the
    // gathered nodes itself, or recordContents will not reach them.
    if (script->nodeCollector)
        script->nodeCollector->push_back(node);
    else if (PaintScriptLayer* target = script->currentTarget() ? script->currentTarget() : script->rootTarget())
        target->appendChild(node);
    return node;
}

void CanvasLayers::recordContents(CanvasPaintScript* script)
{
    // The walk starts at the root target, so it must come after the frame's nodes have been linked
    // below it.
    if (script && script->rootTarget())
        runNode(script, script->rootTarget());
}

// Targets are recycled while the layers still exist, and clearing the list then destroys the
// layers. The cached list holds plain pointers to layers owned elsewhere, so clearing it frees
// nothing and lets them be recorded again in a later frame.
void CanvasLayers::releaseFrameLayers(CanvasPaintScript* script)
{
    // The drawn frame layers' targets serve the next frame's layers.
    for (auto& layer : script->frameLayers())
        layer->recycleTarget();
    CanvasPaintLayer::trimPool();
    script->frameLayers().clear();
    script->cachedLayers().clear();
}

// --- painter calls ---

void CanvasPainter::CachedLayer::reset()
{
    // The exchange empties the cache first, so a second reset finds null and does nothing.
    CanvasPaintLayer* layer = std::exchange(m_layer, nullptr);
    if (!layer)
        return;
    // Owned by the closure: a queue dropped without running still frees it.
    std::shared_ptr<CanvasPaintLayer> owned(layer);
    // When there is no canvas to post to, the layer is destroyed here as the local shared_ptr goes
    // out of scope.
    if (Canvas* canvas = Canvas::instance())
        canvas->recorder().postGL([owned]() mutable { owned.reset(); });
}

CanvasPaintLayer* CanvasPainter::newLayer(
    CachedLayer& cache, float width, float height, float scale, LayerCallback callback) const
{
    // Outside a frame nothing can be recorded, so the caller gets what the cache holds, which may
    // be null.
    CanvasPaintScript* frame = script();
    if (!frame)
        return cache.m_layer;
    // Size and scale count only while the cache is empty. A layer that exists keeps its own, so a
    // caller that needs another size has to reset the cache first.
    if (!cache.m_layer) {
        auto layer = std::make_unique<CanvasPaintLayer>();
        layer->setSize(CanvasPaintLayer::pixelsFor(width, scale), CanvasPaintLayer::pixelsFor(height, scale), 0, scale);
        if (!layer->hasSize())
            return nullptr;
        cache.m_layer = layer.release();
    }
    CanvasPaintLayer* layer = cache.m_layer;
    // A layer with a texture is reused as it is, and the callback is dropped without being run.
    if (layer->texture())
        return layer;
    std::vector<CanvasPaintLayer*>& cached = frame->cachedLayers();
    if (std::find(cached.begin(), cached.end(), layer) != cached.end())
        return layer; // its content is recorded in this frame already
    // The layer has no texture until the frame is drawn, so this entry is what stops a second
    // request in the same frame from recording the content twice.
    cached.push_back(layer);
    recordContent(*this, layer, std::move(callback), Transparent, true);
    return layer;
}

CanvasPaintLayer* CanvasPainter::newLayer(
    float width, float height, float scale, int32_t flags, Color::Static clear, LayerCallback callback) const
{
    CanvasPaintLayer* layer = makeFrameLayer(
        *this, CanvasPaintLayer::pixelsFor(width, scale), CanvasPaintLayer::pixelsFor(height, scale), flags, scale);
    if (layer)
        recordContent(*this, layer, std::move(callback), clear, false);
    return layer;
}

CanvasPaintLayer* CanvasPainter::newLayer(
    float width, float height, float scale, int32_t flags, LayerCallback callback) const
{
    return newLayer(width, height, scale, flags, Transparent, std::move(callback));
}

CanvasPaintLayer* CanvasPainter::newLayer(CanvasPaintLayer* like, LayerCallback callback) const
{
    if (!like)
        return nullptr;
    CanvasPaintLayer* layer = makeFrameLayer(*this, like->pixelWidth, like->pixelHeight, like->flags, like->scale);
    if (!layer)
        return nullptr;
    // Copying the data also brings over the viewport, transforms and corners, so the new layer
    // lies where the other one does. It overwrites dark as well, which is why that is set again.
    if (like->data) {
        *layer->data = *like->data;
        layer->data->dark = isDark();
    }
    recordContent(*this, layer, std::move(callback), Transparent, false);
    return layer;
}

CanvasPaintLayer* CanvasPainter::newScreenSpaceLayer(
    const KRect& rect, int32_t flags, Color::Static clear, LayerCallback callback) const
{
    if (!state || !state->target || !script())
        return nullptr;
    const ItemWorldData& world = *state->target;
    const Matrix4& m = state->transform;
    KRect ndc;
    bool first = true;
    // All four corners are mapped, because under a rotation any of them can be the extreme one.
    // The first seeds the box, so that it does not stretch to the origin.
    for (const _Vector2<float> p :
        {rect.topLeft(), _Vector2<float>{rect.x1, rect.y0}, _Vector2<float>{rect.x0, rect.y1}, rect.bottomRight()}) {
        const _Vector2<float> q = m.map(p);
        if (first)
            ndc = KRect(q.x, q.y, q.x, q.y);
        ndc = {std::min(ndc.x0, q.x), std::min(ndc.y0, q.y), std::max(ndc.x1, q.x), std::max(ndc.y1, q.y)};
        first = false;
    }
    int32_t box[4];
    if (!pixelBox(toTargetPixels(ndc, world), world, 1, box))
        return nullptr;
    CanvasPaintLayer* layer = makeFrameLayer(*this, box[2] - box[0], box[3] - box[1], flags, world.scale);
    if (!layer)
        return nullptr;
    CanvasPaintLayer::Data& data = *layer->data;
    const float pw = world.pixelSize[0], ph = world.pixelSize[1];
    // The viewport keeps the full size of the target and is shifted so that the box's corner falls
    // on the layer's origin. For an 800 x 600 target and a box from (100, 50) to (300, 250) it is
    // -100, -50, 700, 550, and content drawn with the target's transform lands in place.
    data.viewport[0] = -box[0];
    data.viewport[1] = -box[1];
    data.viewport[2] = -box[0] + int32_t(pw);
    data.viewport[3] = -box[1] + int32_t(ph);
    const bool dark = data.dark;
    data.target = world;
    // The clip is the box back in -1..1: for x from 100 to 300 of 800 pixels, -0.75 to -0.25.
    data.target.clip[0] = float(box[0]) / pw * 2 - 1;
    data.target.clip[1] = float(box[1]) / ph * 2 - 1;
    data.target.clip[2] = float(box[2]) / pw * 2 - 1;
    data.target.clip[3] = float(box[3]) / ph * 2 - 1;
    // The copy stops tracking, so reportBounds ignores what is drawn into the layer and the copy
    // does not carry on the outer group's bounds.
    data.target.flags &= ~ItemWorldData::TracksBounds;
    data.target.trackedBounds = KRect();
    data.dark = dark;
    data.hasContentTransform = true;
    data.contentTransform = m;
    // The rectangle's unit square to the layer's texture coordinates.
    Matrix4 t;
    // Applied to a point from the last call up to the first: unit square to rect, through m to
    // -1..1, to target pixels, less the box's corner, divided by the layer's size. At 800 pixels,
    // with a box starting at 100 and a layer 200 wide, x = -0.5 becomes pixel 200, then 100, then
    // 0.5.
    t.scale(1 / float(layer->pixelWidth), 1 / float(layer->pixelHeight));
    t.translate(-float(box[0]), -float(box[1]));
    t.scale(0.5f * pw, 0.5f * ph);
    t.translate(1, 1);
    t *= m;
    t.translate(rect.x0, rect.y0);
    t.scale(rect.width(), rect.height());
    data.textureTransform = t;
    // The corners go in the order (0,0), (1,0), (0,1), (1,1), the same as packedLayer passes to
    // setCorners.
    const _Vector2<float> c[4] = {t.map({0, 0}), t.map({1, 0}), t.map({0, 1}), t.map({1, 1})};
    for (int i = 0; i < 4; ++i) {
        data.corners[2 * i] = c[i].x;
        data.corners[2 * i + 1] = c[i].y;
    }
    recordContent(*this, layer, std::move(callback), clear, false);
    return layer;
}

CanvasPaintLayer* CanvasPainter::newScreenSpaceLayer(const KRect& rect, int32_t flags, LayerCallback callback) const
{
    return newScreenSpaceLayer(rect, flags, Transparent, std::move(callback));
}

CanvasPaintLayer* CanvasPainter::newScreenSpaceLayer(const KRect& rect, LayerCallback callback) const
{
    return newScreenSpaceLayer(rect, 0, Transparent, std::move(callback));
}

CanvasPaintLayer* CanvasPainter::newScaledLayerPx(
    int32_t width, int32_t height, int32_t border, CanvasPaintLayer* source) const
{
    if (width <= 0 || height <= 0 || !source || border < 0)
        return nullptr;
    const int32_t limit = CanvasPaintLayer::maxTextureSize();
    // Limiting each value on its own also keeps width + 2 * border below from overflowing.
    if (width > limit || height > limit || border > limit)
        return nullptr;
    _Vector2<float> extent = source->pixelExtent();
    // An infinite extent would stay infinite when halved, and the loop below would not end.
    if (!std::isfinite(extent.x) || !std::isfinite(extent.y))
        return nullptr;
    // Shrinks by at most half per draw, since linear sampling reads just 2 x 2 texels and a larger
    // step would skip some. From 1000 to 100 pixels the steps are 500, 250 and 125, and the last
    // draw goes from 125 to 100. The max keeps a side that is small enough already from going
    // below its goal.
    while (extent.x > 2.0f * float(width) || extent.y > 2.0f * float(height)) {
        const int32_t w = std::max(int32_t(std::ceil(extent.x / 2)), width);
        const int32_t h = std::max(int32_t(std::ceil(extent.y / 2)), height);
        CanvasPaintLayer* step = makeFrameLayer(*this, w, h, 0, 1);
        if (!step)
            return nullptr;
        recordContent(
            *this, step,
            [source, w, h](
                const CanvasPainter& p, CanvasPaintLayer*) { p.drawLayer(KRect(0, 0, float(w), float(h)), source); },
            Transparent, false);
        // The closure above captured the old source by value, so moving on to the step does not
        // change what the step draws.
        source = step;
        extent = source->pixelExtent();
    }
    const int32_t w = width + 2 * border, h = height + 2 * border;
    CanvasPaintLayer* result = makeFrameLayer(*this, w, h, 0, 1);
    if (!result)
        return nullptr;
    recordContent(
        *this, result,
        [source, width, height, border](const CanvasPainter& p, CanvasPaintLayer*) {
            // The source is drawn inset, leaving the border at the clear colour. With width 100
            // and border 4 the layer is 108 wide and the source covers 4 to 104.
            p.drawLayer(KRect(float(border), float(border), float(border + width), float(border + height)), source);
        },
        Transparent, false);
    return result;
}

CanvasPaintLayer* CanvasPainter::newScaledLayerPx(int32_t width, int32_t height, CanvasPaintLayer* source) const
{
    return newScaledLayerPx(width, height, 0, source);
}

CanvasPaintLayer* CanvasPainter::newLayerForBounds(const ItemWorldData* world, float* extent) const
{
    return CanvasLayers::newLayerForBounds(*this, world, extent, false);
}

CanvasPaintLayer* CanvasLayers::newLayerForBounds(
    const CanvasPainter& painter, const ItemWorldData* world, float* extent, bool pack)
{
    if (!world || !painter.script())
        return nullptr;
    const KRect tracked = world->trackedBounds.normalized();
    // Tracked bounds and clip are both in the target's -1..1 coordinates. Bounds that are empty,
    // or lie wholly outside the clip, give null, and the callers then leave the recorded range
    // skipped.
    const KRect bounds = tracked.intersected(world->clipRect().normalized());
    if (bounds.isEmpty())
        return nullptr;
    // One pixel more on every side keeps the anti-aliasing fringes of the
    // bounds' edges.
    int32_t box[4];
    const KRect pixels = toTargetPixels(bounds, *world).normalized();
    if (!pixelBox(pixels, *world, 1, box))
        return nullptr;
    const float pw = world->pixelSize[0], ph = world->pixelSize[1];
    // True when neither the clip nor the target's edge cut anything off, the extra pixel included.
    // Only then may the layer share an atlas: its viewport spans the whole target, so content
    // reaching beyond the box would land on the neighbours.
    const bool whole = bounds.x0 == tracked.x0 && bounds.y0 == tracked.y0 && bounds.x1 == tracked.x1 &&
        bounds.y1 == tracked.y1 && std::floor(pixels.x0) - 1 >= 0 && std::floor(pixels.y0) - 1 >= 0 &&
        std::ceil(pixels.x1) + 1 <= pw && std::ceil(pixels.y1) + 1 <= ph;
    CanvasPaintLayer* layer =
        pack && whole ? packedLayer(painter, box[2] - box[0], box[3] - box[1], world->scale) : nullptr;
    // Also the way out when packing was refused for size or failed: the layer then gets a target
    // of its own.
    if (!layer)
        layer = makeFrameLayer(painter, box[2] - box[0], box[3] - box[1], 0, world->scale);
    if (!layer)
        return nullptr;
    const float nl = float(box[0]) / pw * 2 - 1, nt = float(box[1]) / ph * 2 - 1;
    const float nr = float(box[2]) / pw * 2 - 1, nb = float(box[3]) / ph * 2 - 1;
    CanvasPaintLayer::Data& data = *layer->data;
    // Moves the box's corner to the layer's place in the atlas: with the box at 100 and an origin
    // of 1 the viewport starts at -99, so target pixel 100 falls on atlas pixel 1.
    data.viewport[0] = layer->atlasOrigin[0] - box[0];
    data.viewport[1] = layer->atlasOrigin[1] - box[1];
    data.viewport[2] = data.viewport[0] + int32_t(pw);
    data.viewport[3] = data.viewport[1] + int32_t(ph);
    const bool dark = data.dark;
    data.target = *world;
    data.dark = dark;
    data.hasContentTransform = true;
    Matrix4 placement;
    placement.translate(0, 0, -32767.0f / 32768.0f);
    placement.scale(1, 1, 65537.0f / 2147483648.0f);
    // Puts the origin at the box's corner, with x and y unscaled, so a rectangle from 0 to extent
    // covers the box exactly. For x from 100 to 300 of 800 pixels, nl is -0.75 and the extent 0.5.
    placement.translate(nl, nt);
    data.contentTransform = placement;
    if (extent) {
        extent[0] = nr - nl;
        extent[1] = nb - nt;
    }
    return layer;
}

void CanvasPainter::reportBounds(const KRect& rect) const
{
    // Does nothing unless a group is gathering bounds, so painters can call it for any draw.
    if (!state || !state->target || !(state->target->flags & ItemWorldData::TracksBounds))
        return;
    const KRect mapped = state->transform.mapRect(rect).normalized();
    // A single infinite or NaN edge would otherwise spread into the group's bounds, from which
    // newLayerForBounds works out the layer's size.
    if (!std::isfinite(mapped.x0) || !std::isfinite(mapped.y0) || !std::isfinite(mapped.x1) ||
        !std::isfinite(mapped.y1))
        return;
    // The target is shared by all states of the group, so this changes the group's record even
    // though the method is const.
    state->target->trackedBounds.unite(mapped);
}

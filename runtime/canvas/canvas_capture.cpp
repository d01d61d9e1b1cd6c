// Capture sources: their layers in a frame (the source item itself, or the
// scene beneath it), the requests for their pixels and the read-back after
// the frame was drawn.

#include "runtime/canvas/canvas_capture.h"

#include "core/fs/platform/user_folders.h"
#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "core/time/kdatetime.h"
#include "runtime/canvas/canvas_layers_private.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/capture_geometry.h"
#include "runtime/items/item.h"
#include "runtime/items/shader_capture_under_panel.h"
#include "runtime/media/gallery_file.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct PendingCapture;
void dropWithContext(PendingCapture* request);

// Tells a waiting request that its item's context is being destroyed (its
// objects are freed with it, whatever roots hold them).
class ItemContextWatch final : public Context::Cleanup {
public:
    ItemContextWatch(Context* context, PendingCapture* request) : Context::Cleanup(context), m_request(request) { }
    void run() override { dropWithContext(m_request); }

private:
    PendingCapture* m_request;
};

// A waiting request: the source (its item kept alive until served, or until
// its context goes), the gallery name and who gets the pixels.
struct PendingCapture {
    const void* key = nullptr;
    CaptureSource source;
    GC::Root<Item> item;
    std::unique_ptr<ItemContextWatch> watch;
    KString name;
    CanvasCapture::Callback callback;
};

std::unordered_map<Canvas*, std::vector<std::unique_ptr<PendingCapture>>>& pendingByCanvas()
{
    static std::unordered_map<Canvas*, std::vector<std::unique_ptr<PendingCapture>>> pending;
    return pending;
}

// The delivery of one request: exactly once, an empty image when the frame
// goes without serving it.
class Delivery {
public:
    Delivery(KString name, CanvasCapture::Callback callback) : m_name(std::move(name)), m_callback(std::move(callback))
    {
    }
    ~Delivery()
    {
        if (!m_done)
            deliver(KImage(), "the frame was dropped before it was drawn");
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    void deliver(const KImage& image, const char* whyEmpty)
    {
        if (m_done)
            return;
        m_done = true;
        if (image.isNull())
            KDebug() << "Canvas: a capture request got no pixels: " << whyEmpty << '\n';
        if (m_callback) {
            m_callback(image);
            return;
        }
        if (image.isNull())
            return;
        GalleryFile::save(image, Platform::UserFolders::desktop(), m_name, KDateTime::now().toLocal());
    }

private:
    KString m_name;
    CanvasCapture::Callback m_callback;
    bool m_done = false;
};

// A request whose item's context is going: taken from the waiting list and
// answered with an empty image (no frame may read the item any more).
void dropWithContext(PendingCapture* request)
{
    std::unique_ptr<PendingCapture> taken;
    for (auto& [canvas, requests] : pendingByCanvas()) {
        auto found = std::find_if(requests.begin(), requests.end(),
            [request](const std::unique_ptr<PendingCapture>& r) { return r.get() == request; });
        if (found != requests.end()) {
            taken = std::move(*found);
            requests.erase(found);
            break;
        }
    }
    if (!taken)
        return;
    taken->item = nullptr;
    taken->source.sourceItem = nullptr;
    Delivery delivery(taken->name, std::move(taken->callback));
    delivery.deliver(KImage(), "its item's context went before a frame was drawn");
}

// Paints the source item itself into the capture's target.
void captureSourceItem(Canvas* canvas, Canvas::Root* root, PaintScriptLayer* node, Item* item)
{
    ItemPaintData state = node->layer->paintState();
    CanvasPainter& painter = canvas->recorder().painter();
    Item* savedItem = std::exchange(painter.item, nullptr);
    ItemPaintData* savedState = std::exchange(painter.state, &state);
    CanvasPainter::StateStack* savedStack = painter.takeSavedStates();
    const int mode = canvas->paintMode(item, 1);
    if (mode == 0) {
        const uint64_t saved = item->flags & Item::ClipHandledByLayer;
        item->flags |= Item::ClipHandledByLayer;
        canvas->paintItemDirect(state, root, item, nullptr);
        item->flags = (item->flags & ~Item::ClipHandledByLayer) | saved;
    } else {
        CanvasLayers::paintBehind(canvas, item, state);
        canvas->paintItemLayer(mode, state, root, item, nullptr, true);
    }
    painter.item = savedItem;
    painter.state = savedState;
    painter.restoreSavedStates(savedStack);
}

} // namespace

CanvasPaintLayer* CanvasCapture::layerFor(CanvasPaintScript* script, const void* key)
{
    if (!script)
        return nullptr;
    auto found = script->captureLayers().find(key);
    return found == script->captureLayers().end() ? nullptr : found->second;
}

void CanvasCapture::rearm(Canvas* canvas, const void* key)
{
    if (CanvasPaintScript* script = canvas ? canvas->recorder().paintScript() : nullptr)
        script->captureLayers().erase(key);
}

CanvasPaintLayer* CanvasCapture::build(Canvas* canvas, Canvas::Root* root, const void* key, const CaptureSource& s)
{
    CanvasPaintScript* script = canvas ? canvas->recorder().paintScript() : nullptr;
    if (!script)
        return nullptr;
    if (CanvasPaintLayer* layer = layerFor(script, key)) {
        // Once per frame. Asked for while its own content is recorded (a
        // consumer inside what the source captures: itself or an
        // ancestor), the layer would be sampled while drawn into: the
        // consumer gets none there.
        for (PaintScriptLayer* n = script->currentTarget(); n; n = n->parent) {
            if (n->layer == layer)
                return nullptr;
        }
        return layer;
    }
    if (s.sourceItem && !(s.options & CaptureSource::CaptureUnderSourceItem)) {
        // Watched from now on: a change under the item repaints the
        // consumers, even where the item is not painted in the tree.
        s.sourceItem->flags = (s.sourceItem->flags | Item::CaptureWatched) & ~Item::RepaintPending;
    }
    CaptureGeometry g;
    if (!CaptureGeometry::of(s, root ? root->scale() : 1, g))
        return nullptr;
    auto owned = std::make_unique<CanvasPaintLayer>();
    // Every colour layer has a depth (and stencil) buffer beside its colour,
    // so CaptureDepthBuffer asks for nothing more: a depth-only layer would
    // leave its consumers no colour to sample.
    owned->setSize(g.pixelWidth, g.pixelHeight, 0, g.scale);
    if (!owned->hasSize())
        return nullptr;
    CanvasPaintLayer* layer = owned.get();
    script->frameLayers().push_back(std::move(owned));
    script->captureLayers().emplace(key, layer);

    // The source rectangle onto the content rectangle, in the item's units
    // or, capturing beneath it, in the scene's through the item's inverse.
    const bool under = s.options & CaptureSource::CaptureUnderSourceItem;
    Item* item = s.sourceItem;
    const Matrix4 t = under ? item->globalTransform().inverted() : Matrix4();
    CanvasPaintLayer::Data& data = *layer->data;
    data.target = ItemWorldData::build(ItemWorldData::LayerTarget, g.content, g.source, t, g.scale);
    const float sc = g.scale;
    data.viewport[0] = int32_t(g.content.x0 * sc);
    data.viewport[1] = int32_t(g.content.y0 * sc);
    data.viewport[2] = data.viewport[0] + int32_t((g.content.x1 - g.content.x0) * sc);
    data.viewport[3] = data.viewport[1] + int32_t((g.content.y1 - g.content.y0) * sc);
    if (data.viewport[2] <= data.viewport[0] || data.viewport[3] <= data.viewport[1]) {
        // Paddings that leave no content: the layer is only cleared.
        data.viewport[2] = data.viewport[0];
        data.viewport[3] = data.viewport[1];
    }

    PaintScriptLayer* node = CanvasLayers::newNode(script, layer, [canvas, item, under](PaintScriptLayer* n) {
        if (!n->layer || n->layer->pixelRect().x1 <= n->layer->pixelRect().x0)
            return;
        Canvas::Root* current = n->script->root();
        if (under)
            CanvasCapture::captureUnder(canvas, current, n, item);
        else
            captureSourceItem(canvas, current, n, item);
    });
    node->scale = g.scale;
    node->renderFlags = (s.options & CaptureSource::DepthFuncLess) ? 0x2 : 0;
    node->clearColor = Color(s.backgroundColor.resolved()).word() ^ 0xFF000000u;
    return layer;
}

void CanvasCapture::captureUnder(Canvas* canvas, Canvas::Root* root, PaintScriptLayer* target, Item* source)
{
    std::vector<Item*> chain; // the source item up to the top item
    for (Item* i = source; i; i = i->container())
        chain.push_back(i);
    if (chain.size() < 2)
        return; // the source is the top item: nothing lies beneath it
    ItemPaintData state = target->layer->paintState();
    size_t start = chain.size() - 1;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (!ShaderEffectCaptureUnderPanel::isPanel(chain[i]))
            continue;
        for (size_t k = chain.size(); k-- > i;)
            chain[k]->applyLocalTransform(state.transform);
        start = i;
        auto* panel = static_cast<ShaderEffectCaptureUnderPanel*>(chain[i]);
        target->clearColor = panel->backgroundColor().word() ^ 0xFF000000u;
        break;
    }
    // The stop path from the start item down to the source item.
    auto** path = static_cast<Item**>(target->script->arena().allocate(sizeof(Item*) * (start + 2)));
    for (size_t k = 0; k <= start; ++k)
        path[k] = chain[start - k];
    path[start + 1] = nullptr;
    CanvasPainter& painter = canvas->recorder().painter();
    Item* savedItem = std::exchange(painter.item, nullptr);
    ItemPaintData* savedState = std::exchange(painter.state, &state);
    CanvasPainter::StateStack* savedStack = painter.takeSavedStates();
    canvas->paintItemDirect(state, root, chain[start], path);
    painter.item = savedItem;
    painter.state = savedState;
    painter.restoreSavedStates(savedStack);
}

void CanvasCapture::request(
    Canvas* canvas, const void* key, const CaptureSource& source, const KString& name, Callback callback)
{
    if (!canvas) {
        KDebug() << "Canvas: a capture was asked for without a canvas: nothing was captured\n";
        if (callback)
            callback(KImage());
        return;
    }
    Context* itemContext = source.sourceItem ? source.sourceItem->context() : nullptr;
    if (itemContext && itemContext->isDying()) {
        Delivery delivery(name, std::move(callback));
        delivery.deliver(KImage(), "its item's context is going");
        return;
    }
    auto pending = std::make_unique<PendingCapture>();
    pending->key = key;
    pending->source = source;
    pending->item = source.sourceItem;
    if (itemContext)
        pending->watch = std::make_unique<ItemContextWatch>(itemContext, pending.get());
    pending->name = name;
    pending->callback = std::move(callback);
    pendingByCanvas()[canvas].push_back(std::move(pending));
    canvas->requestPaint();
}

void CanvasCapture::beginRoot(Canvas* canvas, Canvas::Root* root)
{
    auto found = pendingByCanvas().find(canvas);
    CanvasPaintScript* script = canvas->recorder().paintScript();
    if (found == pendingByCanvas().end() || !script)
        return;
    std::vector<std::unique_ptr<PendingCapture>> requests = std::move(found->second);
    pendingByCanvas().erase(found);
    for (std::unique_ptr<PendingCapture>& r : requests) {
        r->source.sourceItem = r->item.get();
        build(canvas, root, r->key, r->source);
        auto delivery = std::make_shared<Delivery>(r->name, std::move(r->callback));
        const void* key = r->key;
        script->afterRootWork().push_back([script, key, delivery](GLStateCache* gl) {
            CanvasPaintLayer* layer = layerFor(script, key);
            if (!layer || !layer->target || !layer->hasSize()) {
                delivery->deliver(KImage(), layer ? "its layer could not be drawn" : "its source made no layer");
                return;
            }
            if (layer->flags & CanvasPaintLayer::DepthOnly) {
                delivery->deliver(KImage(), "a depth capture has no colour to read");
                return;
            }
            LayerTargetBinding binding(gl, layer);
            delivery->deliver(
                LayerTargetBinding::readPixels(layer->pixelWidth, layer->pixelHeight), "the read-back failed");
            binding.end();
        });
    }
}

void CanvasCapture::dropPending(Canvas* canvas)
{
    auto found = pendingByCanvas().find(canvas);
    if (found == pendingByCanvas().end())
        return;
    std::vector<std::unique_ptr<PendingCapture>> requests = std::move(found->second);
    pendingByCanvas().erase(found);
    for (std::unique_ptr<PendingCapture>& r : requests) {
        Delivery delivery(r->name, std::move(r->callback));
        delivery.deliver(KImage(), "the canvas went before a frame was drawn");
    }
}

void CanvasCapture::serve(CanvasPaintScript* script, GLStateCache* gl)
{
    std::vector<std::function<void(GLStateCache*)>> work = std::move(script->afterRootWork());
    script->afterRootWork().clear();
    for (auto& step : work)
        step(gl);
}

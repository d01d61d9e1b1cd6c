// Items drawn through layers: translucent groups (recorded straight, then
// turned into a layer unless one operation can take the opacity), items
// whose clip shape needs a layer (painted into a layer of the pixels under
// them, drawn back with the shape) and cached layers; the layer extensions
// of such an item are chained through intermediate layers, the last
// extension drawing first.

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/canvas/canvas_layers_private.h"
#include "runtime/canvas/canvas_private.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/painter_scope.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

void linkNodes(CanvasPaintScript* script, const std::vector<PaintScriptLayer*>& nodes, PaintScriptLayer* under)
{
    for (PaintScriptLayer* node : nodes) {
        if (under)
            under->appendChild(node);
        else if (script->nodeCollector)
            script->nodeCollector->push_back(node);
        else if (PaintScriptLayer* target = script->currentTarget() ? script->currentTarget() : script->rootTarget())
            target->appendChild(node);
    }
}

// Sets the item's paint-behind-done flag while it lives.
class BehindScope {
public:
    BehindScope(Item* item, bool done) : m_item(item), m_saved(item->flags & CanvasLayers::BehindDoneFlag)
    {
        item->flags = (item->flags & ~CanvasLayers::BehindDoneFlag) | (done ? CanvasLayers::BehindDoneFlag : 0);
    }
    ~BehindScope() { m_item->flags = (m_item->flags & ~CanvasLayers::BehindDoneFlag) | m_saved; }
    BehindScope(const BehindScope&) = delete;
    BehindScope& operator=(const BehindScope&) = delete;

private:
    Item* m_item;
    uint64_t m_saved;
};

// The clip shape a layer of the item is drawn with: the item's own when it
// clips (mode 0x01 says so), none otherwise.
CornerShape clipShapeOf(Item* item, int mode)
{
    CornerShape shape;
    if (!(mode & 0x01) || !item->clips())
        return shape;
    const Item::ClipShape clip = item->effectiveClipShape();
    static_assert(int(CornerShape::Corners) == int(Item::ClipShape::RoundedRect) &&
        int(CornerShape::Ellipse) == int(Item::ClipShape::Ellipse));
    shape.kind = CornerShape::Kind(clip.kind);
    for (int i = 0; i < 4; ++i)
        shape.radii[i] = clip.radii[i];
    if (shape.isPlain())
        shape.kind = CornerShape::NoShape;
    return shape;
}

// The item's extensions that draw it through a layer, in list order.
std::vector<ItemExtension*> layerExtensionsOf(const Item* item)
{
    std::vector<ItemExtension*> out;
    if (!item || !(item->flags & ItemExtension::PaintingFlag))
        return out;
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
        if ((e->capabilities() & ItemExtension::DrawsThroughLayer) && e->layerKind() != ItemExtension::NoLayer)
            out.push_back(e);
    return out;
}

// Where a layer's content lies in the target it is drawn into: its own
// placement, or (a cached layer, in the item's pixel grid) the item's.
Matrix4 placementOf(const CanvasPaintLayer* layer, const ItemPaintData& data)
{
    return layer && layer->data && layer->data->hasContentTransform ? layer->data->contentTransform : data.transform;
}

// A layer drawn over a w x h rectangle, with its pixels per unit of it.
ItemExtension::LayerTexture textureOf(CanvasPaintLayer* layer, float w)
{
    ItemExtension::LayerTexture texture;
    texture.layer = layer;
    const float pixels = layer ? layer->pixelExtent().x : 0;
    texture.scale = w > 0 && std::isfinite(pixels / w) && pixels > 0 ? pixels / w : (layer ? layer->scale : 1);
    return texture;
}

// Runs node collection into a list of its own, so that a node made now is
// linked by the caller.
PaintScriptLayer* unlinkedNode(
    CanvasPaintScript* script, CanvasPaintLayer* layer, std::function<void(PaintScriptLayer*)> callback)
{
    std::vector<PaintScriptLayer*> none;
    std::vector<PaintScriptLayer*>* saved = std::exchange(script->nodeCollector, &none);
    PaintScriptLayer* node = CanvasLayers::newNode(script, layer, std::move(callback));
    script->nodeCollector = saved;
    return node;
}

// Effect chain: for the extensions from the last down to index lowest
// (0-based), an intermediate layer of the base layer's geometry whose
// content is that extension drawing the layer below it. The base node may
// be null (a cached layer rendered in an earlier frame). Answers the top
// node and its layer.
std::pair<PaintScriptLayer*, CanvasPaintLayer*> chainEffects(Canvas* canvas, CanvasPaintScript* script,
    const std::vector<ItemExtension*>& extensions, size_t lowest, PaintScriptLayer* baseNode,
    CanvasPaintLayer* baseLayer, const ItemPaintData& data, float w, float h)
{
    PaintScriptLayer* top = baseNode;
    CanvasPaintLayer* topLayer = baseLayer;
    for (size_t i = extensions.size(); i-- > lowest;) {
        auto owned = std::make_unique<CanvasPaintLayer>();
        owned->setSize(topLayer->pixelWidth, topLayer->pixelHeight, topLayer->flags, topLayer->scale);
        if (!owned->hasSize())
            break;
        if (topLayer->data)
            *owned->data = *topLayer->data;
        CanvasPaintLayer* layer = owned.get();
        script->frameLayers().push_back(std::move(owned));
        ItemExtension* extension = extensions[i];
        CanvasPaintLayer* below = topLayer;
        PaintScriptLayer* node =
            unlinkedNode(script, layer, [canvas, extension, below, data, w, h](PaintScriptLayer* n) {
                ItemPaintData state = n->layer->paintState();
                PainterScope scope(canvas->recorder().painter(), nullptr, &state);
                extension->paintLayer2(canvas->recorder().painter(), data, _Vector2<float>(w, h), textureOf(below, w));
            });
        node->scale = baseNode ? baseNode->scale : topLayer->scale;
        if (top)
            node->appendChild(top);
        top = node;
        topLayer = layer;
    }
    return {top, topLayer};
}

// The final draw of a layer through the first extension, in the layer's
// placement with no item and no saved states.
void drawThroughExtension(CanvasPainter& painter, ItemExtension* extension, CanvasPaintLayer* layer,
    const ItemPaintData& data, float w, float h)
{
    ItemPaintData placement = data;
    placement.transform = placementOf(layer, data);
    PainterScope scope(painter, nullptr, &placement);
    extension->paintLayer2(painter, data, _Vector2<float>(w, h), textureOf(layer, w));
}

// The cached item layers each root kept from its last frame, by root id.
using RetainedMap = std::unordered_map<const void*, std::unique_ptr<CanvasPaintLayer>>;
std::unordered_map<int32_t, RetainedMap>& retainedByRoot()
{
    static std::unordered_map<int32_t, RetainedMap> maps;
    return maps;
}

void releaseOnGLSide(Canvas* canvas, std::unique_ptr<CanvasPaintLayer> layer)
{
    std::shared_ptr<CanvasPaintLayer> owned(layer.release());
    if (canvas)
        canvas->recorder().postGL([owned]() mutable { owned.reset(); });
}

} // namespace

void CanvasLayers::keepRetained(Canvas* canvas, CanvasPaintScript* script)
{
    Canvas::Root* root = script ? script->root() : nullptr;
    if (!root)
        return;
    RetainedMap& kept = retainedByRoot()[root->id()];
    for (auto& entry : kept)
        releaseOnGLSide(canvas, std::move(entry.second));
    kept = std::move(script->retainedLayers());
    script->retainedLayers().clear();
    if (kept.empty())
        retainedByRoot().erase(root->id());
}

bool Canvas::paintItemLayer(
    int mode, const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath, bool behindDone)
{
    // Straight painting of the item, its paint-behind calls made unless
    // they are already.
    auto direct = [&](const ItemPaintData& d, Item* const* path) {
        BehindScope scope(item, behindDone);
        return paintItemDirect(d, root, item, path) != 0;
    };
    CanvasPaintScript* script = recorder().paintScript();
    if (!script || !data.target)
        return direct(data, stopPath);

    if (mode & 0x10) {
        const float w = item->width(), h = item->height();
        const float s = data.target->scale;
        const int32_t limit = CanvasPaintLayer::maxTextureSize();
        if (!(double(w) * s <= limit && double(h) * s <= limit)) {
            // Larger than a texture can be: painted without the cache, a
            // translucent one still as one group.
            const int straight = paintMode(item, data.opacity, false);
            return straight ? paintItemLayer(straight, data, root, item, stopPath, behindDone) : direct(data, stopPath);
        }
        if (stopPath)
            return direct(data, stopPath);
        const bool invalid = item->flags & Item::SubtreeDirty;
        item->flags &= ~Item::SubtreeDirty;
        CanvasPaintLayer* layer = nullptr;
        bool made = false;
        auto& frameMap = script->retainedLayers();
        if (auto found = frameMap.find(item); found != frameMap.end()) {
            layer = found->second.get();
        } else {
            std::unique_ptr<CanvasPaintLayer> owned;
            auto kept = retainedByRoot().find(root ? root->id() : -1);
            if (kept != retainedByRoot().end()) {
                auto old = kept->second.find(item);
                if (old != kept->second.end()) {
                    owned = std::move(old->second);
                    kept->second.erase(old);
                    if (invalid || owned->scale != s) {
                        releaseOnGLSide(this, std::move(owned));
                        owned.reset();
                    }
                }
            }
            if (!owned) {
                owned = std::make_unique<CanvasPaintLayer>();
                owned->setSize(CanvasPaintLayer::pixelsFor(w, s), CanvasPaintLayer::pixelsFor(h, s), 0, s);
                made = true;
            }
            if (!owned->hasSize())
                return true; // nothing of the item covers a pixel
            layer = owned.get();
            frameMap.emplace(item, std::move(owned));
        }
        PaintScriptLayer* node = nullptr;
        if (!layer->texture() &&
            std::find(script->cachedLayers().begin(), script->cachedLayers().end(), layer) ==
                script->cachedLayers().end()) {
            script->cachedLayers().push_back(layer);
            node = unlinkedNode(script, layer, [this, root, item](PaintScriptLayer* n) {
                ItemPaintData content = n->layer->paintState();
                content.appearance = n->layer->data ? (n->layer->data->dark ? 1 : 0) : 0;
                const uint64_t saved = item->flags & Item::ClipHandledByLayer;
                item->flags |= Item::ClipHandledByLayer;
                PainterScope inner(recorder().painter(), nullptr, &content);
                BehindScope behind(item, true); // drawn outside the layer
                paintItemDirect(content, root, item, nullptr);
                item->flags = (item->flags & ~Item::ClipHandledByLayer) | saved;
            });
            node->onlyWhenUsed = true;
            node->scale = s;
            script->keyedNodes().emplace(item, node);
        }
        const CornerShape shape = clipShapeOf(item, mode);
        const std::vector<ItemExtension*> extensions = layerExtensionsOf(item);
        const size_t u = shape.kind == CornerShape::NoShape && !extensions.empty() ? 1 : 0;
        const auto [top, topLayer] = chainEffects(this, script, extensions, u, node, layer, data, w, h);
        if (top)
            linkNodes(script, {top}, nullptr);
        if (u == 1) {
            drawThroughExtension(recorder().painter(), extensions.front(), topLayer, data, w, h);
        } else {
            ItemPaintData state = data;
            PainterScope scope(recorder().painter(), item, &state);
            PaintOp* op = recorder().painter().drawLayer(KRect(0, 0, w, h), topLayer, shape, 1);
            if (op && (mode & 0x20))
                op->kind |= PaintOp::Opaque;
        }
        if (made && root && (root->flags() & Canvas::Root::LayerCreations)) {
            ItemPaintData state = data;
            PainterScope scope(recorder().painter(), item, &state);
            recorder().painter().fillRect(Color::fromPalette(3), 0, 0, w, h);
        }
        return true;
    }

    if (!(mode & 0x02)) {
        // A clip shape: the item and its subtree go into a layer of the
        // pixels under it, recorded with the frame's layer contents. A
        // search's stop path cannot wait for that: it paints straight.
        if (stopPath)
            return direct(data, stopPath);
        const float w = item->width(), h = item->height();
        const KRect rect(0, 0, w, h);
        ItemPaintData state = data;
        PainterScope scope(recorder().painter(), item, &state);
        const float opacity = data.opacity;
        std::vector<PaintScriptLayer*> madeNodes;
        std::vector<PaintScriptLayer*>* outerCollector = std::exchange(script->nodeCollector, &madeNodes);
        CanvasPaintLayer* layer = recorder().painter().newScreenSpaceLayer(
            rect, 0, [this, root, item](const CanvasPainter& p, CanvasPaintLayer*) {
                ItemPaintData content = *p.state;
                content.opacity = 1; // the layer is drawn with the item's opacity
                const uint64_t saved = item->flags & Item::ClipHandledByLayer;
                item->flags |= Item::ClipHandledByLayer;
                PainterScope inner(recorder().painter(), nullptr, &content);
                BehindScope behind(item, true); // drawn outside the layer
                paintItemDirect(content, root, item, nullptr);
                item->flags = (item->flags & ~Item::ClipHandledByLayer) | saved;
            });
        script->nodeCollector = outerCollector;
        if (!layer || madeNodes.empty())
            return true; // no pixel of the target lies under the item
        PaintScriptLayer* node = madeNodes.back();
        script->keyedNodes().emplace(item, node);
        const CornerShape shape = clipShapeOf(item, mode);
        const std::vector<ItemExtension*> extensions = layerExtensionsOf(item);
        const size_t u = shape.kind == CornerShape::NoShape && !extensions.empty() ? 1 : 0;
        const auto [top, topLayer] = chainEffects(this, script, extensions, u, node, layer, data, w, h);
        linkNodes(script, {top}, nullptr);
        state.opacity = opacity;
        if (u == 1)
            drawThroughExtension(recorder().painter(), extensions.front(), topLayer, data, w, h);
        else
            recorder().painter().drawLayer(rect, topLayer, shape, 1);
        return true;
    }

    // A translucent group: record the item straight into a copy of the
    // target that gathers the bounds of what is drawn.
    const int32_t d = script->opCount();
    PaintOp* reserved = script->addOp();
    auto* world = static_cast<ItemWorldData*>(script->arena().allocate(sizeof(ItemWorldData)));
    new (world) ItemWorldData(*data.target);
    world->flags |= ItemWorldData::GroupCopy | ItemWorldData::TracksBounds;
    world->trackedBounds = KRect();
    ItemPaintData group = data;
    group.target = world;
    group.opacity = 1;
    std::vector<PaintScriptLayer*> collected;
    std::vector<PaintScriptLayer*>* outer = std::exchange(script->nodeCollector, &collected);
    const bool stopped = !direct(group, stopPath);
    script->nodeCollector = outer;

    const int32_t g = script->opCount() - d - 1;
    if (g == 0) {
        script->truncate(d);
        return !stopped;
    }
    PaintOp* only = script->op(d + 1);
    reserved = script->op(d);
    if (g == 1 && !(mode & 0x04) && !(only->kind & PaintOp::NoOpacityFold) && (only->kind & PaintOp::Draw)) {
        // One operation takes the group's opacity: no layer.
        if (data.target->flags & ItemWorldData::TracksBounds)
            data.target->trackedBounds.unite(world->trackedBounds);
        reserved->kind = PaintOp::Done;
        only->state.opacity *= data.opacity;
        only->state.target = data.target;
        linkNodes(script, collected, nullptr);
        return !stopped;
    }
    reserved->kind = PaintOp::Jump;
    reserved->setJumpTarget(script->opCount());

    float extent[2] = {0, 0};
    const std::vector<ItemExtension*> extensions = layerExtensionsOf(item);
    // A group that made no layers of its own and is drawn as one quad may
    // share the frame's atlas.
    CanvasPaintLayer* layer =
        CanvasLayers::newLayerForBounds(recorder().painter(), world, extent, collected.empty() && extensions.empty());
    if (!layer)
        return !stopped; // nothing drawn inside the target: the range stays skipped
    PaintScriptLayer* node = nullptr;
    {
        // The node comes with the recorded range as its content.
        std::vector<PaintScriptLayer*> none;
        std::vector<PaintScriptLayer*>* saved = std::exchange(script->nodeCollector, &none);
        node = CanvasLayers::newNode(script, layer, nullptr);
        script->nodeCollector = saved;
    }
    node->first = d + 1;
    node->count = g;
    node->scale = data.target->scale;
    linkNodes(script, collected, node);
    const auto [top, topLayer] = chainEffects(this, script, extensions, 1, node, layer, data, extent[0], extent[1]);
    linkNodes(script, {top}, nullptr);
    if (data.target->flags & ItemWorldData::TracksBounds)
        data.target->trackedBounds.unite(world->trackedBounds);

    if (!extensions.empty()) {
        drawThroughExtension(recorder().painter(), extensions.front(), topLayer, data, extent[0], extent[1]);
        return !stopped;
    }
    ItemPaintData placement = data;
    placement.transform = layer->data->contentTransform;
    PainterScope scope(recorder().painter(), nullptr, &placement);
    recorder().painter().drawLayer(KRect(0, 0, extent[0], extent[1]), layer);
    return !stopped;
}

bool Canvas::paintBehindAndLayer(int mode, const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath)
{
    CanvasPaintScript* script = recorder().paintScript();
    if (!script || !data.target)
        return paintItemLayer(mode, data, root, item, stopPath, false);
    const int32_t c0 = script->opCount();
    script->addOp(); // becomes the Jump over the group's range
    auto* world = static_cast<ItemWorldData*>(script->arena().allocate(sizeof(ItemWorldData)));
    new (world) ItemWorldData(*data.target);
    world->flags |= ItemWorldData::GroupCopy | ItemWorldData::TracksBounds;
    world->trackedBounds = KRect();
    ItemPaintData group = data;
    group.target = world;
    group.opacity = 1;
    std::vector<PaintScriptLayer*> collected;
    std::vector<PaintScriptLayer*>* outer = std::exchange(script->nodeCollector, &collected);
    CanvasLayers::paintBehind(this, item, group);
    if (script->opCount() == c0 + 1) {
        // Nothing painted behind after all: the item alone.
        script->nodeCollector = outer;
        script->truncate(c0);
        return paintItemLayer(mode, data, root, item, stopPath, true);
    }
    const bool painted = paintItemLayer(mode, group, root, item, stopPath, true);
    script->nodeCollector = outer;
    PaintOp* reserved = script->op(c0);
    reserved->kind = PaintOp::Jump;
    reserved->setJumpTarget(script->opCount());

    float extent[2] = {0, 0};
    CanvasPaintLayer* layer = recorder().painter().newLayerForBounds(world, extent);
    if (!layer)
        return painted; // nothing inside the target: the range stays skipped
    PaintScriptLayer* node = unlinkedNode(script, layer, nullptr);
    node->first = c0 + 1;
    node->count = script->opCount() - c0 - 1;
    node->scale = data.target->scale;
    linkNodes(script, collected, node);
    linkNodes(script, {node}, nullptr);
    if (data.target->flags & ItemWorldData::TracksBounds)
        data.target->trackedBounds.unite(world->trackedBounds);
    ItemPaintData placement = data;
    placement.transform = layer->data->contentTransform;
    PainterScope scope(recorder().painter(), nullptr, &placement);
    recorder().painter().drawLayer(KRect(0, 0, extent[0], extent[1]), layer);
    return painted;
}

bool CanvasLayers::paintsBehind(const Item* item)
{
    if (!item || !(item->flags & ItemExtension::PaintingFlag))
        return false;
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
        if (e->capabilities() & ItemExtension::PaintsBehind)
            return true;
    return false;
}

void CanvasLayers::paintBehind(Canvas* canvas, Item* item, const ItemPaintData& data)
{
    if (!canvas || !paintsBehind(item))
        return;
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
        if (!(e->capabilities() & ItemExtension::PaintsBehind))
            continue;
        ItemPaintData state = data;
        PainterScope scope(canvas->recorder().painter(), item, &state);
        e->paintBehind(canvas->recorder().painter(), item);
    }
}

int CanvasLayers::extensionMode(Item* item)
{
    const std::vector<ItemExtension*> extensions = layerExtensionsOf(item);
    if (extensions.empty())
        return 0;
    return extensions.front()->layerKind() == ItemExtension::ClippedLayer || item->clips() ? 0x05 : 0x06;
}

CanvasPaintLayer* CanvasPainter::layerFor(const ShaderEffectSource* source) const
{
    return CanvasCapture::layerFor(script(), source);
}

CanvasPaintLayer* CanvasPainter::layerFor(const void* nodeKey) const
{
    return CanvasLayers::layerFor(script(), nodeKey);
}

CanvasPaintLayer* GLStateCache::layerFor(const void* nodeKey) const
{
    return CanvasLayers::layerFor(frame, nodeKey);
}

CanvasPaintLayer* CanvasLayers::layerFor(CanvasPaintScript* script, const void* nodeKey)
{
    if (!script)
        return nullptr;
    auto found = script->keyedNodes().find(nodeKey);
    return found == script->keyedNodes().end() ? nullptr : found->second->layer;
}

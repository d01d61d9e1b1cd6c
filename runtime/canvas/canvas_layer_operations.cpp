// Items drawn through layers: translucent groups (recorded straight, then
// turned into a layer unless one operation can take the opacity) and items
// whose clip shape needs a layer (painted into a layer of the pixels under
// them, drawn back with the shape).

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_layers_private.h"
#include "runtime/canvas/canvas_paint_layer.h"
#include "runtime/canvas/canvas_paint_script.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/canvas/canvas_private.h"
#include "runtime/canvas/paint_script_layer.h"
#include "runtime/items/item.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The canvas painter pointed at a state with no item and no saved states;
// all put back when it goes.
class PlacementScope {
public:
    PlacementScope(CanvasPainter& painter, Item* item, ItemPaintData* state)
        : m_painter(painter), m_item(painter.item), m_state(painter.state), m_saved(painter.takeSavedStates())
    {
        painter.item = item;
        painter.state = state;
    }
    ~PlacementScope()
    {
        m_painter.item = m_item;
        m_painter.state = m_state;
        m_painter.restoreSavedStates(m_saved);
    }
    PlacementScope(const PlacementScope&) = delete;
    PlacementScope& operator=(const PlacementScope&) = delete;

private:
    CanvasPainter& m_painter;
    Item* m_item;
    ItemPaintData* m_state;
    CanvasPainter::StateStack* m_saved;
};

void linkNodes(
    CanvasPaintScript* script, const std::vector<Canvas::PaintScriptLayer*>& nodes, Canvas::PaintScriptLayer* under)
{
    for (Canvas::PaintScriptLayer* node : nodes) {
        if (under)
            under->appendChild(node);
        else if (script->nodeCollector)
            script->nodeCollector->push_back(node);
        else if (Canvas::PaintScriptLayer* target =
                     script->currentTarget() ? script->currentTarget() : script->rootTarget())
            target->appendChild(node);
    }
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
        canvas->postGL([owned]() mutable { owned.reset(); });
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

bool Canvas::paintItemLayer(int mode, const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath)
{
    CanvasPaintScript* script = paintScript();
    if (!script || !data.target)
        return paintItemDirect(data, root, item, stopPath) != 0;

    if (mode & 0x10) {
        const float w = item->width(), h = item->height();
        const float s = data.target->scale;
        const int32_t limit = CanvasPaintLayer::maxTextureSize();
        if (!(double(w) * s <= limit && double(h) * s <= limit)) {
            // Larger than a texture can be: painted straight.
            const int straight = mode & ~0x30;
            return straight ? paintItemLayer(straight, data, root, item, stopPath)
                            : paintItemDirect(data, root, item, stopPath) != 0;
        }
        if (stopPath)
            return paintItemDirect(data, root, item, stopPath) != 0;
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
        if (!layer->texture() &&
            std::find(script->cachedLayers().begin(), script->cachedLayers().end(), layer) ==
                script->cachedLayers().end()) {
            script->cachedLayers().push_back(layer);
            Canvas::PaintScriptLayer* node =
                CanvasLayers::newNode(script, layer, [this, root, item](Canvas::PaintScriptLayer* n) {
                    ItemPaintData content = n->layer->paintState();
                    content.appearance = n->layer->data ? (n->layer->data->dark ? 1 : 0) : 0;
                    const uint64_t saved = item->flags & Item::ClipHandledByLayer;
                    item->flags |= Item::ClipHandledByLayer;
                    PlacementScope inner(painter(), nullptr, &content);
                    paintItemDirect(content, root, item, nullptr);
                    item->flags = (item->flags & ~Item::ClipHandledByLayer) | saved;
                });
            node->onlyWhenUsed = true;
            node->scale = s;
        }
        const Item::ClipShape clip = item->clipShape();
        CornerShape shape;
        shape.kind = (mode & 0x01) ? clip.kind : 0;
        for (int i = 0; i < 4; ++i)
            shape.radii[i] = clip.radii[i];
        ItemPaintData state = data;
        PlacementScope scope(painter(), item, &state);
        PaintOp* op = painter().drawLayer(KRect(0, 0, w, h), layer, shape, 1);
        if (op && (mode & 0x20))
            op->kind |= PaintOp::Opaque;
        if (made && root && (root->flags() & 0x100))
            painter().fillRect(Color::fromPalette(3), 0, 0, w, h);
        return true;
    }

    if (!(mode & 0x02)) {
        // A clip shape: the item and its subtree go into a layer of the
        // pixels under it, recorded with the frame's layer contents. A
        // search's stop path cannot wait for that: it paints straight.
        if (stopPath)
            return paintItemDirect(data, root, item, stopPath) != 0;
        const float w = item->width(), h = item->height();
        const KRect rect(0, 0, w, h);
        ItemPaintData state = data;
        PlacementScope scope(painter(), item, &state);
        const float opacity = data.opacity;
        CanvasPaintLayer* layer =
            painter().newScreenSpaceLayer(rect, 0, [this, root, item](const CanvasPainter& p, CanvasPaintLayer*) {
                ItemPaintData content = *p.state;
                content.opacity = 1; // the layer is drawn with the item's opacity
                const uint64_t saved = item->flags & Item::ClipHandledByLayer;
                item->flags |= Item::ClipHandledByLayer;
                PlacementScope inner(painter(), nullptr, &content);
                paintItemDirect(content, root, item, nullptr);
                item->flags = (item->flags & ~Item::ClipHandledByLayer) | saved;
            });
        if (!layer)
            return true; // no pixel of the target lies under the item
        const Item::ClipShape clip = item->clipShape();
        CornerShape shape;
        shape.kind = clip.kind;
        for (int i = 0; i < 4; ++i)
            shape.radii[i] = clip.radii[i];
        state.opacity = opacity;
        painter().drawLayer(rect, layer, shape, 1);
        return true;
    }

    // A translucent group: record the item straight into a copy of the
    // target that gathers the bounds of what is drawn.
    const int32_t d = script->opCount();
    PaintOp* reserved = script->addOp();
    auto* world = static_cast<ItemWorldData*>(script->arena().allocate(sizeof(ItemWorldData)));
    new (world) ItemWorldData(*data.target);
    world->flags |= 0x30;
    world->trackedBounds = KRect();
    ItemPaintData group = data;
    group.target = world;
    group.opacity = 1;
    std::vector<PaintScriptLayer*> collected;
    std::vector<PaintScriptLayer*>* outer = std::exchange(script->nodeCollector, &collected);
    const bool stopped = paintItemDirect(group, root, item, stopPath) == 0;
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
    CanvasPaintLayer* layer = painter().newLayerForBounds(world, extent);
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
    linkNodes(script, {node}, nullptr);
    if (data.target->flags & ItemWorldData::TracksBounds)
        data.target->trackedBounds.unite(world->trackedBounds);

    ItemPaintData placement = data;
    placement.transform = layer->data->contentTransform;
    PlacementScope scope(painter(), nullptr, &placement);
    painter().drawLayer(KRect(0, 0, extent[0], extent[1]), layer);
    return !stopped;
}

// Building a frame's render graph from a root's item tree.

#include "core/log/kdebug.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/graph/subtree_painter.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/capture_geometry.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/item_stacking.h"
#include "runtime/items/shader_source.h"
#include "runtime/items/text_edit.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/item_paint_data.h"

#include <algorithm>
#include <cmath>

namespace {

CanvasGraph* currentGraph = nullptr;

bool globalDark()
{
    return ItemPaintData::shared().appearance & 1;
}

// What the graph's nodes cannot say: a cached layer, an attached
// "Item.Transform", a clip shape
// other than a rounded rectangle, or own drawings that overlap under a
// translucent group.
// Such an item is painted as one node that runs the immediate painter over
// its subtree, so both modes draw it alike.
bool paintsImmediately(Item* item, float opacity)
{
    if (item->renderHints() & 1)
        return true;
    if (item->flags & Item::HasTransformExtension)
        return true;
    // An extension that adjusts the item's paint state (a button's fade).
    if (ItemExtension::paintAdjuster(item))
        return true;
    // An elliptic clip is no rounded rectangle.
    if (item->childCount() > 0 && item->clips() && item->effectiveClipShape().kind == Item::ClipShape::Ellipse)
        return true;
    return opacity < 1 && (item->flags & Item::NeedsOpacityGroup) && item->needsOpacityGroup();
}

// A text field of width 0 still shows the caret of an empty text, as its
// immediate painting does; its graph hook sizes the node to the caret.
bool paintsAtZeroWidth(Item* item)
{
    return Object::castTo(item, TextEdit::staticMetaObject()) != nullptr;
}

void logOnce(bool& logged, const char* text)
{
    if (!logged) {
        logged = true;
        KDebug() << "CanvasGraph: " << text << "\n";
    }
}

} // namespace

CanvasGraph* CanvasGraph::current()
{
    return currentGraph;
}

CanvasGraph* CanvasGraph::setCurrent(CanvasGraph* graph)
{
    CanvasGraph* previous = currentGraph;
    currentGraph = graph;
    return previous;
}

void CanvasGraph::addItem(Item* item)
{
    if (currentGraph && item)
        currentGraph->paintItem(item, nullptr);
}

void CanvasGraph::addItemAt(Item* item, _Vector2<float> offset)
{
    if (!currentGraph || !item || !currentGraph->root)
        return;
    item->clearRepaintMarks();
    currentGraph->addItemContent(item, currentGraph->root->clip.rect, currentGraph->root, offset, globalDark());
}

CanvasGraph::PaintState* CanvasGraph::rootPaintState()
{
    return newPaintState(root->clip.rect, root, {0, 0}, globalDark());
}

bool CanvasGraph::itemDark(Item* item, bool inherited)
{
    // The appearance flows down the walk; an item's own override (light or
    // dark) holds for its subtree.
    switch (item->appearance()) {
    case Item::LightAppearance:
        return false;
    case Item::DarkAppearance:
        return true;
    default:
        return inherited;
    }
}

void CanvasGraph::paintItem(Item* item, PaintState* state)
{
    if (!item || !root)
        return;
    item->clearRepaintMarks();
    if (state)
        addItemContent(item, state->clip, state->parent, state->offset, state->dark);
    else
        addItemContent(item, root->clip.rect, root, {0, 0}, globalDark());
}

void CanvasGraph::addChild(Item* item, const KRect& clip, GroupNode* parent, _Vector2<float> offset, bool dark)
{
    // A cached layer's item keeps its subtree mark for the layer painter.
    if ((item->flags & Item::SubtreeDirty) && (item->renderHints() & 1))
        item->flags &= ~Item::RepaintPending;
    else
        item->clearRepaintMarks();
    if (!item->effectiveVisible())
        return;
    float opacity = item->effectiveOpacity();
    if (!(opacity > 0)) // NaN counts as 0
        return;
    opacity = std::min(opacity, 1.0f);

    KRect c = clip;
    if (paintsImmediately(item, opacity)) {
        // One node over the whole clip, its drawing not known here: a unit
        // beyond it on each side, so that no pass takes the enclosing clip
        // for unneeded.
        CanvasRoot* owner = canvasRoot;
        PaintNode* node = newPaintNode(item, dark);
        node->shape = RoundedRect(KRect(c.x0 - 1, c.y0 - 1, c.x1 + 1, c.y1 + 1));
        node->paintOffset = offset - node->shape.rect.topLeft();
        node->opacity = opacity;
        node->paintFunction = [item, owner](const CanvasPainter& p) {
            if (!p.canvas || !p.state)
                return;
            ItemPaintData data = *p.state;
            item->applyLocalTransform(data.transform);
            if (SubtreePainter* painter = SubtreePainter::current())
                painter->paintSubtree(data, owner, item);
        };
        parent->children.push_back(node);
        return;
    }

    const Item::PaintGeometry g = item->paintGeometry();
    _Vector2<float> pos = _Vector2<float>{g.x, g.y} + offset;
    if (const Item::Private* data = item->existingPrivateData())
        pos = pos + _Vector2<float>{data->translationOffset[0], data->translationOffset[1]};
    _Vector2<float> o = pos;

    const float rotation = g.rotation;
    const float scale = g.scale, scaleX = g.scaleX, scaleY = g.scaleY;
    if (rotation != 0 || scale != 1 || scaleX != 1 || scaleY != 1) {
        TransformNode* node = newTransformNode();
        node->offset = pos;
        node->transformOrigin = item->transformOriginPoint();
        node->rotation = rotation;
        node->scale = {scaleX * scale, scaleY * scale};
        parent->children.push_back(node);
        o = {0, 0};
        c = node->mapRectFromParent(c);
        parent = node;
    }
    if (Item::isActivePopup(item)) {
        PopupNode* node = newPopupNode();
        node->owner = item;
        parent->children.push_back(node);
        parent = node;
    }
    if (opacity < 1) {
        OpacityNode* node = newOpacityNode();
        node->owner = item;
        node->opacity = opacity;
        parent->children.push_back(node);
        parent = node;
    }
    addItemContent(item, c, parent, o, dark);
}

void CanvasGraph::addItemContent(
    Item* item, const KRect& givenClip, GroupNode* parent, _Vector2<float> offset, bool inheritedDark)
{
    const bool dark = itemDark(item, inheritedDark);
    // The layers of the sources capturing the item, before anything of it.
    if (!m_capturing.empty()) {
        auto found = m_capturing.find(item);
        if (found != m_capturing.end()) {
            const std::vector<ShaderEffectSource*> sources = found->second; // the walk below may grow the map
            for (ShaderEffectSource* source : sources)
                if (source)
                    addSESLayer(source, item);
        }
    }
    KRect clip = givenClip;
    const _Vector2<float> size = item->paintSize();
    const float w = size.x, h = size.y;
    const KRect bounds(offset.x, offset.y, offset.x + w, offset.y + h);
    CanvasGraphPainter painter;
    painter.item = item;
    painter.dark = dark;
    painter.offset = &offset;
    painter.clip = &clip;
    painter.graph = this;
    painter.parent = parent;
    // What extensions paint behind the item lies outside its clip.
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
        if (e->capabilities() & ItemExtension::PaintsBehind)
            e->paintGraph(painter);
    // Drop shadows lie under the item and its children, outside its clip.
    static const uint64_t shadowFlag = ItemExtension::itemFlagsFor(ItemExtension::Shadow);
    if ((item->flags & shadowFlag) && DropShadow::hasShadow(item))
        DropShadow::paintShadowsGraph(painter, item);
    // Effect layers: one EffectNode per extension drawing the item through
    // a layer, the last one innermost (it draws first, the first one draws
    // the result into the target).
    if (item->flags & ItemExtension::PaintingFlag) {
        bool first = true, clipped = false;
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
            if (!(e->capabilities() & ItemExtension::DrawsThroughLayer) || e->layerKind() == ItemExtension::NoLayer)
                continue;
            if (first)
                clipped = e->layerKind() == ItemExtension::ClippedLayer || item->clips();
            first = false;
            EffectNode* node = newEffectNode(e, dark);
            node->rect = bounds;
            node->clipped = clipped;
            parent->children.push_back(node);
            parent = node;
        }
    }
    // As immediate painting does, an item clips only what lies under it:
    // its own content and its children, and only when it has children.
    if ((item->childCount() > 0 || item->hasManagedClip()) && item->clips()) {
        if (!bounds.intersects(clip))
            return;
        const Item::ClipShape shape = item->effectiveClipShape();
        ClipNode* node = newClipNode();
        node->clip = shape.kind == Item::ClipShape::RoundedRect
            ? RoundedRect(bounds.x0, bounds.y0, w, h, shape.radii[0], shape.radii[1], shape.radii[2], shape.radii[3])
            : RoundedRect(bounds);
        parent->children.push_back(node);
        parent = node;
        clip = node->clip.rect;
    }
    if (item->isHighlighted()) {
        static bool logged = false;
        logOnce(logged, "the inspector's highlight is not drawn in graph mode");
    }
    painter.parent = parent;
    if (item->hasContent() && h > 0 && bounds.y0 < clip.y1 && bounds.y1 > clip.y0) {
        if (w > 0 ? bounds.intersects(clip) : w == 0 && paintsAtZeroWidth(item) && bounds.x0 < clip.x1)
            item->paintGraph(painter);
    }
    // The touch-area highlight of root flag 0x02.
    if (canvasRoot && (canvasRoot->flags() & CanvasRoot::TouchAreas) && (item->flags & Item::AcceptsTouch))
        painter.fillRect(KRect(0, 0, w, h), Color::fromArgb(0x33FFFF00), 0);
    addChildren(item, clip, parent, offset, dark);
    // The end hook over the children, as immediate painting runs it (a
    // scroll view's indicators, also without children): what it draws
    // comes in deferred nodes.
    if (item->childCount() > 0 || (item->flags & Item::OffsetsChildContent)) {
        CanvasPaintController controller;
        controller.root = canvasRoot;
        controller.graph = &painter;
        item->paintEnd(controller);
    }
}

void CanvasGraph::addChildren(Item* item, const KRect& clip, GroupNode* parent, _Vector2<float> offset, bool dark)
{
    if (item->childCount() == 0)
        return;
    if (m_depth >= DepthLimit) {
        if (!m_depthCut) {
            m_depthCut = true;
            KDebug() << "CanvasGraph: items nested deeper than " << DepthLimit << " levels are not painted\n";
        }
        return;
    }
    _Vector2<float> o = offset;
    if (item->flags & Item::OffsetsChildContent)
        o = o + item->childContentOffset();
    // The item's hooks around its children, as immediate painting calls
    // them: what they draw comes in deferred nodes placed between the
    // children's, and each child's paint state (opacity, a scale and
    // offset) wraps it in opacity and transform nodes.
    KRect hookClip = clip;
    _Vector2<float> hookOffset = offset;
    CanvasGraphPainter painter;
    painter.item = item;
    painter.dark = dark;
    painter.offset = &hookOffset;
    painter.clip = &hookClip;
    painter.graph = this;
    painter.parent = parent;
    CanvasPaintController controller;
    controller.root = canvasRoot;
    controller.graph = &painter;
    item->paintChildrenBegin(controller);
    const ItemPaintData plain;
    ++m_depth;
    Item::visitChildrenBackToFront(item, [&](Item* child) -> bool {
        if (child->isPaintExcluded())
            return true;
        if (!child->effectiveVisible()) {
            addChild(child, clip, parent, o, dark);
            return true;
        }
        ItemPaintData state;
        item->childPaintData(state, plain, child);
        if (!(state.opacity > 0))
            return true;
        item->paintChildBegin(controller, child);
        GroupNode* into = parent;
        KRect childClip = clip;
        _Vector2<float> childOffset = o;
        if (state.opacity < 1) {
            OpacityNode* node = newOpacityNode();
            node->owner = child;
            node->opacity = state.opacity;
            into->children.push_back(node);
            into = node;
        }
        const Matrix4& m = state.transform;
        if (m(0, 0) != 1 || m(1, 1) != 1 || m(0, 3) != 0 || m(1, 3) != 0) {
            TransformNode* node = newTransformNode();
            node->offset = o + _Vector2<float>{m(0, 3), m(1, 3)};
            node->scale = {m(0, 0), m(1, 1)};
            into->children.push_back(node);
            childClip = node->mapRectFromParent(clip);
            childOffset = {0, 0};
            into = node;
        }
        addChild(child, childClip, into, childOffset, dark);
        item->paintChildEnd(controller, child);
        return true;
    });
    --m_depth;
}

void CanvasGraph::addSESLayer(ShaderEffectSource* source, Item* captured)
{
    if (!capturedSources.insert(source).second)
        return; // one layer per source, however often its item is reached
    Item* item = source->sourceItem();
    if (!item || item != captured)
        return;
    const CaptureSource s = source->captureSource();
    // The scene beneath the item, and depth captures, are left to the
    // capture the consumer asks for (it is built on demand, as without a
    // graph).
    if (s.options &
        (CaptureSource::CaptureUnderSourceItem | CaptureSource::CaptureDepthBuffer | CaptureSource::DepthFuncLess))
        return;
    item->flags = (item->flags | Item::CaptureWatched) & ~Item::RepaintPending;
    CaptureGeometry g;
    if (!CaptureGeometry::of(s, canvasRoot ? canvasRoot->scale() : 1, g))
        return;
    SESLayer* layer = newSESLayer();
    layer->source = source;
    layer->width = g.width;
    layer->height = g.height;
    layer->root = newClipNode();
    layer->root->clip = RoundedRect(0, 0, g.width, g.height);
    layer->background = Color(s.backgroundColor).resolved();

    // The source rectangle lands on the layer's content rectangle, as the
    // immediate capture places it: inside the paddings, moved by sourceX and
    // sourceY, and stretched when the layer's size was given.
    GroupNode* parent = layer->root;
    const KRect& content = g.content;
    const KRect& from = g.source;
    if (content != layer->root->clip.rect) {
        if (!(content.width() > 0 && content.height() > 0)) {
            layers.push_back(layer); // only cleared to its background
            return;
        }
        ClipNode* clip = newClipNode();
        clip->clip = RoundedRect(content);
        parent->children.push_back(clip);
        parent = clip;
    }
    const float sx = content.width() / from.width(), sy = content.height() / from.height();
    _Vector2<float> offset{content.x0 - from.x0, content.y0 - from.y0};
    KRect clip = content;
    if (sx != 1 || sy != 1) {
        TransformNode* node = newTransformNode();
        node->offset = {content.x0 - from.x0 * sx, content.y0 - from.y0 * sy};
        node->scale = {sx, sy};
        parent->children.push_back(node);
        parent = node;
        offset = {0, 0};
        clip = from;
    }
    // The item's content at the layer's place, not its own position,
    // opacity or transform.
    addItemContent(item, clip, parent, offset, globalDark());
    layers.push_back(layer);
}

CanvasGraph* CanvasGraph::buildForRoot(CanvasRoot* root, bool optimising)
{
    auto* graph = new CanvasGraph(root);
    CanvasGraph* previous = setCurrent(graph);
    if (root) {
        if (Item* content = root->contentItem())
            graph->paintItem(content, nullptr);
        if (Item* overlay = root->overlayItem())
            graph->paintItem(overlay, nullptr);
    }
    graph->optimise(optimising);
    setCurrent(previous);
    return graph;
}

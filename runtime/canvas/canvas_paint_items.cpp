// Immediate painting: one walk over an item tree that records each item's
// operations into the frame being recorded.

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_layers_private.h"
#include "runtime/canvas/canvas_private.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/item.h"
#include "runtime/items/item_stacking.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/painter_scope.h"

#include <cmath>
#include <utility>

namespace {

// The item whose shadows were painted before its layer (its straight
// fallbacks inside the layer operations must not paint them again).
Item* g_shadowsPainted = nullptr;

// The item whose paint state its extension adjusted (painted once more with
// the adjusted state, which is not adjusted again).
Item* g_paintAdjusted = nullptr;

// Whether drop shadows are attached (the shadow feature's item flag first).
bool carriesShadow(const Item* item)
{
    static const uint64_t flag = ItemExtension::itemFlagsFor(ItemExtension::Shadow);
    return (item->flags & flag) && DropShadow::hasShadow(item);
}

bool isStopItem(Item* item, Item* const* stopPath)
{
    return stopPath && stopPath[0] == item && !stopPath[1];
}

// The paint state's appearance with the item's own override (light or dark)
// applied; an item without one keeps its surroundings'.
void applyAppearance(const Item* item, ItemPaintData& data)
{
    switch (item->appearance()) {
    case Item::LightAppearance:
        data.appearance &= ~1u;
        break;
    case Item::DarkAppearance:
        data.appearance |= 1u;
        break;
    default:
        break;
    }
}

// The items shown in item by presentation (none for almost every item).
const std::vector<Item*>* presentedIn(const Item* item)
{
    const Item::Presentation* p = item->presentation();
    return p && !p->presented.empty() ? &p->presented : nullptr;
}

} // namespace

int32_t Canvas::childCount(Item* item)
{
    return item ? item->childCount() : 0;
}

int Canvas::paintMode(Item* item, float opacity, bool cache)
{
    int mode = 0;
    const int32_t children = childCount(item);
    if ((children > 0 || item->hasManagedClip()) && item->clips()) {
        const Item::ClipShape shape = item->effectiveClipShape();
        const bool plain = shape.kind == Item::ClipShape::PlainRect ||
            (shape.kind == Item::ClipShape::RoundedRect && shape.radii[0] == 0 && shape.radii[1] == 0 &&
                shape.radii[2] == 0 && shape.radii[3] == 0);
        if (!plain)
            mode |= 0x01;
    }
    mode |= CanvasLayers::extensionMode(item);
    // A translucent item with something painted behind it is one group.
    if (opacity != 1 && CanvasLayers::paintsBehind(item))
        mode |= 0x0A;
    if (opacity != 1 && !(mode & 0x05)) {
        if (children >= 2 || (children == 1 && (item->flags & Item::PaintsOwnContent)) ||
            ((item->flags & Item::NeedsOpacityGroup) && item->needsOpacityGroup()))
            mode |= 0x02;
    }
    if (mode & 0x01)
        mode &= ~0x02;
    // A translucent item with a shadow is one group (the shadow must not show
    // through it), also when only the item itself draws.
    if (opacity != 1 && !(mode & 0x01) && carriesShadow(item))
        mode |= 0x02 | 0x04;
    // A cached layer: the item's content at opacity 1, drawn with its
    // opacity, so it needs no group of its own.
    const int32_t hints = cache ? item->renderHints() : 0;
    if (hints & 1)
        mode = (mode & ~0x02) | 0x10 | ((hints & 2) ? 0x20 : 0);
    return mode;
}

bool Canvas::paintItem(const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath)
{
    if (item != g_paintAdjusted && (item->flags & ItemExtension::PaintingFlag)) {
        if (ItemExtension* adjuster = ItemExtension::paintAdjuster(item)) {
            ItemPaintData adjusted = data;
            adjuster->adjustPaintData(adjusted, data);
            Item* outer = std::exchange(g_paintAdjusted, item);
            const bool painted = paintItem(adjusted, root, item, stopPath);
            g_paintAdjusted = outer;
            return painted;
        }
    }
    const int mode = paintMode(item, data.opacity);
    if (mode == 0)
        return paintItemDirect(data, root, item, stopPath) != 0;
    if (isStopItem(item, stopPath))
        return false;
    auto paintLayered = [&] {
        if (data.opacity == 1) {
            // What extensions paint behind goes outside the item's layer.
            CanvasLayers::paintBehind(this, item, data);
            return paintItemLayer(mode, data, root, item, stopPath, true);
        }
        if ((mode & 0x06) == 0x02) // the group's recording makes the paint-behind calls
            return paintItemLayer(mode, data, root, item, stopPath, false);
        if (mode & 0x08)
            return paintBehindAndLayer(mode, data, root, item, stopPath);
        return paintItemLayer(mode, data, root, item, stopPath, true);
    };
    if ((mode & 0x11) && !(mode & 0x02) && carriesShadow(item)) {
        // Shadows lie under the item's layer, outside it.
        {
            ItemPaintData shadowData = data;
            PainterScope scope(recorder().painter(), item, &shadowData);
            DropShadow::paintShadows(recorder().painter(), item);
        }
        Item* outer = std::exchange(g_shadowsPainted, item);
        const bool painted = paintLayered();
        g_shadowsPainted = outer;
        return painted;
    }
    return paintLayered();
}

int Canvas::paintItemDirect(const ItemPaintData& givenData, Root* root, Item* item, Item* const* stopPath)
{
    if (isStopItem(item, stopPath))
        return 0;
    CanvasPaintScript* script = recorder().paintScript();
    if (!script)
        return 1;
    ItemPaintData data = givenData;
    if (item->flags & Item::AppearanceMask)
        applyAppearance(item, data);
    item->clearRepaintMarks();
    if (!(item->flags & CanvasLayers::BehindDoneFlag))
        CanvasLayers::paintBehind(this, item, data);
    const int32_t n = childCount(item);
    const std::vector<Item*>* presented = presentedIn(item);
    const bool clip = !(item->flags & Item::ClipHandledByLayer) && n > 0 && item->clips();
    const float w = item->width(), h = item->height();
    if (clip && (w == 0 || h == 0))
        return 1;
    const bool content = item->hasContent();
    bool visible = false;
    int32_t c0 = -1;
    bool scissor = false;
    if (clip || content) {
        const KRect bounds = data.transform.mapRect(KRect(0, 0, w, h)).normalized();
        visible = bounds.intersects(script->currentClip(data.target));
    }
    if (!(item->flags & Item::ClipHandledByLayer) && item != g_shadowsPainted && carriesShadow(item)) {
        // Shadows lie under the item and its children, outside its clip.
        // Painted into a layer of the item's own rectangle they would be cut:
        // there the caller paints them before the layer.
        PainterScope scope(recorder().painter(), item, &data);
        DropShadow::paintShadows(recorder().painter(), item);
    }
    if (clip) {
        if (!visible)
            return 1;
        c0 = script->opCount();
        PaintOp* record = script->addOp();
        record->state = data;
        if (data.transform.type() > 3) {
            record->kind = PaintOp::StencilPush;
            record->setClipSize(w, h);
        } else {
            scissor = true;
            const KRect rect =
                data.transform.mapRect(KRect(0, 0, w, h)).normalized().intersected(script->currentClip(data.target));
            script->scissorStack().push_back(rect);
            record->kind = PaintOp::Scissor;
            record->setScissorRect(rect);
        }
    }
    if (d->visitor && item->isHighlighted() && data.target && data.target->kind() != ItemWorldData::LayerTarget)
        d->visitor->visitItem(CanvasPaintController(this, root, data), item);
    if (root && item->isContentItemOfRoot()) {
        const bool same = data.target &&
            std::equal(data.transform.data(), data.transform.data() + 16, data.target->projection.data());
        root->setContentTransform(same || !data.target ? Matrix4() : data.target->inverseProjection * data.transform);
    }
    bool stopped = false;
    {
        PainterScope scope(recorder().painter(), item, &data);
        if (content && visible)
            item->paint(recorder().painter());
        if (root && (root->flags() & Root::TouchAreas) && (item->flags & Item::AcceptsTouch))
            recorder().painter().fillRect(Color::fromArgb(0x33FFFF00), 0, 0, w, h);
        static thread_local int depth = 0;
        const bool hasChildren = n > 0 || presented;
        if (hasChildren && depth >= Item::PaintDepthLimit) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                KDebug() << "Canvas: items nested deeper than " << Item::PaintDepthLimit << " levels are not painted\n";
            }
        } else if (hasChildren) {
            struct Level {
                int& depth;
                explicit Level(int& d) : depth(++d) { }
                ~Level() { --depth; }
            } level(depth);
            Matrix4 base = data.transform;
            if (item->flags & Item::OffsetsChildContent) {
                const _Vector2<float> offset = item->childContentOffset();
                base.translate(offset.x, offset.y);
            }
            Item* const* childPath = stopPath && stopPath[0] == item ? stopPath + 1 : nullptr;
            // The item's hooks around its children: they see the state the
            // children start from and may steer each child's.
            ItemPaintData childrenData = data;
            childrenData.transform = base;
            CanvasPaintController controller(this, root, childrenData);
            item->paintChildrenBegin(controller);
            auto paintChild = [&](Item* child, Item* const* path) {
                ItemPaintData childData;
                item->childPaintData(childData, childrenData, child);
                float opacity = child->effectiveOpacity();
                opacity = opacity > 0 ? std::min(opacity, 1.0f) : 0; // NaN and below 0 count as 0
                childData.opacity *= opacity;
                child->applyPresentedLocalTransform(childData.transform);
                if (child->flags & Item::AppearanceMask)
                    applyAppearance(child, childData);
                if (childData.opacity > 0) {
                    item->paintChildBegin(controller, child);
                    if (d->topLevel && Item::isActivePopup(child))
                        d->topLevel->push_back({child, childData});
                    else if (!paintItem(childData, root, child, path))
                        stopped = true;
                    item->paintChildEnd(controller, child);
                }
            };
            Item::visitChildrenBackToFront(item, [&](Item* child) -> bool {
                // Painted by the item it is presented in, or by a control
                // that left it out.
                if (child->isPresentedElsewhere() || child->isPaintExcluded())
                    return true;
                if (!child->effectiveVisible()) {
                    if (childPath && *childPath == child) {
                        stopped = true;
                        return false;
                    }
                    return true;
                }
                // A cached layer's item keeps its subtree mark for the layer
                // painter, which renders the layer again when it is set.
                if (child->flags & Item::SubtreeDirty && child->renderHints() & 1)
                    child->flags &= ~Item::RepaintPending;
                else
                    child->clearRepaintMarks();
                paintChild(child, childPath && *childPath == child ? childPath : nullptr);
                return !stopped;
            });
            // Then the items shown here instead of in their containers.
            if (presented && !stopped) {
                for (Item* shown : std::vector<Item*>(*presented)) {
                    // Its own children were painted above.
                    if (shown->presentationParent() != item || shown->container() == item || !shown->effectiveVisible())
                        continue;
                    shown->clearRepaintMarks();
                    paintChild(shown, nullptr);
                    if (stopped)
                        break;
                }
            }
            item->paintEnd(controller);
        } else if (item->flags & Item::OffsetsChildContent) {
            // A scrolling container paints its indicators over its content
            // also when it has no children.
            ItemPaintData childrenData = data;
            const _Vector2<float> offset = item->childContentOffset();
            childrenData.transform.translate(offset.x, offset.y);
            CanvasPaintController controller(this, root, childrenData);
            item->paintEnd(controller);
        }
    }
    if (clip) {
        if (script->opCount() == c0 + 1) {
            // Nothing was drawn inside: the clip costs nothing.
            script->truncate(c0);
            if (scissor && !script->scissorStack().empty())
                script->scissorStack().pop_back();
        } else {
            PaintOp* record = script->addOp();
            record->state = data;
            if (scissor) {
                if (!script->scissorStack().empty())
                    script->scissorStack().pop_back();
                const KRect rect = script->currentClip(data.target);
                record->kind = PaintOp::Scissor;
                record->setScissorRect(rect);
            } else {
                record->kind = PaintOp::StencilPop;
                record->setClipSize(w, h);
            }
        }
    }
    // What extensions paint over the item and its children, outside its clip.
    if (item->flags & ItemExtension::PaintingFlag) {
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
            if (!(e->capabilities() & ItemExtension::PaintsAfter))
                continue;
            ItemPaintData state = data;
            PainterScope scope(recorder().painter(), item, &state);
            e->paintAfter(recorder().painter(), item);
        }
    }
    if (stopPath && stopPath[0] == item)
        stopped = true;
    return stopped ? 0 : 1;
}

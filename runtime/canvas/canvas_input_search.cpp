// The searches of pointer input: the touch hit test with its finger-sized
// tolerance, the recognizer lists of touches and wheel gestures, the
// magnification walk and the inspector's items under a point.

#include "core/geometry/region.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/item_stacking.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/item.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

bool CanvasPointerWalk::shown(Item* item)
{
    return item->effectiveVisible() && item->effectiveOpacity() > 0;
}

bool CanvasPointerWalk::mapInto(CanvasWalkNode& node, _Vector2<float> point, _Vector2<float>& out)
{
    bool invertible = true;
    const Matrix4 inverse = node.transform().inverted(&invertible);
    if (!invertible)
        return false;
    out = inverse.map(point);
    return std::isfinite(out.x) && std::isfinite(out.y);
}

bool CanvasPointerWalk::insideInclusive(Item* item, _Vector2<float> p)
{
    return p.x >= 0 && p.x <= item->width() && p.y >= 0 && p.y <= item->height();
}

bool CanvasPointerWalk::popupCovers(Item* layer, _Vector2<float> point)
{
    if (!Canvas::isActivePopup(layer))
        return false;
    bool invertible = true;
    const Matrix4 inverse = layer->globalTransform().inverted(&invertible);
    return invertible && layer->contains(inverse.map(point));
}

void CanvasPointerWalk::forEachChild(Item* item, const std::function<bool(Item*)>& visitor)
{
    Item::visitChildrenFrontToBack(item, visitor);
}

const Matrix4& CanvasWalkNode::transform()
{
    if (computed)
        return world;
    computed = true;
    if (parent) {
        world = parent->transform();
        if (parent->item && (parent->item->flags & Item::OffsetsChildContent))
            world.translate(parent->item->childContentOffset());
    } else {
        world = Matrix4();
    }
    if (item)
        item->applyPresentedLocalTransform(world);
    return world;
}

namespace {

using CanvasPointerWalk::insideInclusive;
using CanvasPointerWalk::mapInto;
using CanvasPointerWalk::popupCovers;

bool shownForInput(Item* item)
{
    return CanvasPointerWalk::shown(item);
}

struct HitSearch {
    Canvas* canvas;
    Canvas::Root* root;
    _Vector2<float> point;
    float tolerance;
    bool wheel;
    Item* best = nullptr;
    float bestDistance = FLT_MAX;
    std::vector<GestureRecognizerRef> bestRecognizers;
    bool done = false;
};

void hitTest(HitSearch& s, Item* item, CanvasWalkNode* parent)
{
    if (!shownForInput(item) || item->ignoresInput())
        return;
    CanvasWalkNode node;
    node.item = item;
    node.parent = parent;
    _Vector2<float> local;
    bool mapped = false, mappable = false;
    auto pointInItem = [&]() {
        if (!mapped) {
            mapped = true;
            mappable = mapInto(node, s.point, local);
        }
        return mappable;
    };
    bool walkChildren = !(item->flags & Item::NoChildHitTest);
    if (walkChildren && item->clips())
        walkChildren = pointInItem() && insideInclusive(item, local);
    Item* const bestBefore = s.best;
    if (walkChildren) {
        Item::visitChildrenFrontToBack(item, [&](Item* child) {
            if (!Canvas::isActivePopup(child))
                hitTest(s, child, &node);
            return !s.done;
        });
        if (s.done)
            return;
    }
    const bool blocker = item->flags & Item::TouchBlocker;
    if (!item->acceptsTouchInput() && !blocker)
        return;
    if (!pointInItem())
        return;
    float d = item->hitRegion().squaredDistance(local);
    if (d > 0 && s.tolerance > 0) {
        const Matrix4& m = node.transform();
        const _Vector2<float> v = m.map({0.70710677f, 0.70710677f}) - m.map({0, 0});
        d *= v.x * v.x + v.y * v.y;
    }
    if (!(s.tolerance >= d && s.bestDistance > d))
        return;
    std::vector<GestureRecognizerRef> recognizers = s.canvas->recognizersFor(s.root, item, s.wheel);
    if (recognizers.empty() && !blocker)
        return;
    if (d > 0) {
        s.best = item;
        s.bestDistance = d;
        s.bestRecognizers = std::move(recognizers);
        return;
    }
    if (s.best == bestBefore) {
        s.best = item;
        s.bestRecognizers = std::move(recognizers);
    }
    s.bestDistance = 0;
    s.done = true;
}

} // namespace

std::vector<GestureRecognizerRef> Canvas::gestureTargetsAt(
    Root* root, _Vector2<float> point, bool wheel, float tolerance)
{
    std::vector<GestureRecognizerRef> result;
    if (!root || !std::isfinite(point.x) || !std::isfinite(point.y))
        return result;
    HitSearch s{this, root, point, tolerance, wheel, nullptr, FLT_MAX, {}, false};
    auto search = [&](Item* start, CanvasWalkNode* parent) { hitTest(s, start, parent); };
    if (Item* grab = root->grabItem()) {
        // The grab item keeps its place: its container's transform is applied.
        CanvasWalkNode above;
        above.item = grab->container();
        above.computed = true;
        if (above.item)
            above.world = above.item->globalTransform();
        search(grab, above.item ? &above : nullptr);
    } else {
        const std::vector<Item*> layers = findToplevels(root);
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            search(*it, nullptr);
            if (s.done || popupCovers(*it, point))
                break;
        }
    }
    if (!s.best)
        return result;
    Item* const best = s.best;
    result = std::move(s.bestRecognizers);
    std::stable_partition(result.begin(), result.end(),
        [](const GestureRecognizerRef& r) { return r->hasFlag(GestureRecognizer::Priority); });
    for (Item* c = best->container(); c; c = c->container()) {
        if (c->acceptsTouchInput()) {
            bool invertible = true;
            const Matrix4 inverse = c->globalTransform().inverted(&invertible);
            const float d = invertible ? c->hitRegion().squaredDistance(inverse.map(point)) : FLT_MAX;
            if (tolerance >= d) {
                size_t k = 0;
                for (GestureRecognizerRef& r : recognizersFor(root, c, wheel)) {
                    if (!wheel && r->hasFlag(GestureRecognizer::BlocksDescendants)) {
                        for (const GestureRecognizerRef& held : result) {
                            if (!held->blockedBy() && held->canBeBlockedBy(r.get())) {
                                held->setBlockedBy(r.get());
                                r->setFlag(GestureRecognizer::IsBlocker, true);
                            }
                        }
                    }
                    if (r->hasFlag(GestureRecognizer::Priority))
                        result.insert(result.begin() + std::ptrdiff_t(k++), std::move(r));
                    else
                        result.push_back(std::move(r));
                }
            }
        }
        if (isActivePopup(c))
            break;
    }
    return result;
}

std::vector<GestureRecognizerRef> Canvas::recognizersFor(Root* root, Item* item, bool wheel)
{
    std::vector<GestureRecognizerRef> out;
    if (!root || !item)
        return out;
    if (wheel) {
        for (GestureRecognizerRef& r : item->wheelGestures()) {
            if (!r)
                continue;
            r->setRoot(root);
            r->setFlag(GestureRecognizer::WheelSession, true);
            out.push_back(std::move(r));
        }
        return out;
    }
    CanvasRootInput& in = root->input();
    if (auto found = in.recognizerCache.find(item); found != in.recognizerCache.end()) {
        out = found->second;
        for (const GestureRecognizerRef& r : out)
            r->setState(GestureRecognizer::Possible);
        return out;
    }
    watchContext(item->context());
    for (GestureRecognizerRef& r : item->touchGestures()) {
        if (!r)
            continue;
        r->setRoot(root);
        out.push_back(std::move(r));
    }
    in.recognizerCache[item] = out;
    return out;
}

bool Canvas::magnifyAt(Root* root, _Vector2<float> point, float scale)
{
    auto leaf = [&](Item* item, _Vector2<float> local) {
        if (!(item->flags & Item::HasInputExtensions) || !item->contains(local))
            return false;
        // The first enabled mouse area with a handler takes it, else the
        // item's own hook may.
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
            MouseArea* area = MouseArea::from(e);
            if (area && area->enabled() && area->hasMagnifyHandler()) {
                area->sendMagnify(local, scale);
                return true;
            }
        }
        return item->magnify(local, scale);
    };
    const std::vector<Item*> layers = findToplevels(root);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (CanvasPointerWalk::first(*it, nullptr, point, leaf))
            return true;
        if (popupCovers(*it, point))
            break;
    }
    return false;
}

MouseArea* Canvas::contextMenuTarget(Root* root, _Vector2<float> point)
{
    MouseArea* found = nullptr;
    auto leaf = [&](Item* item, _Vector2<float> local) {
        if (!(item->flags & Item::HasInputExtensions) || !item->contains(local))
            return false;
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
            MouseArea* area = MouseArea::from(e);
            if (area && area->enabled() && area->hasContextMenuHandler()) {
                found = area;
                return true;
            }
        }
        return false;
    };
    if (!root)
        return nullptr;
    const std::vector<Item*> layers = findToplevels(root);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (CanvasPointerWalk::first(*it, nullptr, point, leaf) || popupCovers(*it, point))
            break;
    }
    return found;
}

namespace {

Item* itemAt(Item* item, _Vector2<float> point)
{
    if (!shownForInput(item))
        return nullptr;
    bool invertible = true;
    const _Vector2<float> local = item->globalTransform().inverted(&invertible).map(point);
    if (!invertible)
        return nullptr;
    const bool inside = insideInclusive(item, local);
    if (item->clips() && !inside)
        return nullptr;
    Item* found = nullptr;
    Item::visitChildrenFrontToBack(item, [&](Item* child) {
        found = itemAt(child, point);
        return !found;
    });
    if (found)
        return found;
    if (inside && (item->flags & Item::PaintsOwnContent) && item->paintsContent())
        return item;
    return nullptr;
}

} // namespace

std::vector<Item*> Canvas::itemsAt(Root* root, _Vector2<float> point)
{
    std::vector<Item*> out;
    Item* content = root ? root->contentItem() : nullptr;
    if (!content || !std::isfinite(point.x) || !std::isfinite(point.y))
        return out;
    for (Item* item = itemAt(content, point); item; item = item->container())
        out.push_back(item);
    return out;
}

// Hover tracking: the mouse recognizers under the pointer, their enter, move
// and leave notifications, blocking areas, the freeze while a button is held,
// and the cursor.

#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/item.h"
#include "runtime/items/item_stacking.h"

#include <memory>

namespace {

// Carries one hover walk: now is filled, old is read to find recognizers already hovered, and
// chosen keeps the first cursor other than 0. The walk runs front to back, so cursors met as 0, 3,
// 5 leave 3, the frontmost.
struct HoverVisit {
    CanvasHoverAreas& now;
    const CanvasHoverAreas& old;
    _Vector2<float> point;
    bool pressed;
    int32_t chosen = 0;
};

bool insideInclusive(Item* item, _Vector2<float> p)
{
    return p.x >= 0 && p.x <= item->width() && p.y >= 0 && p.y <= item->height();
}

// The hover test of one item the walk reaches, with the point in it: the
// item's first mouse area, then the item's own receiver. Answers true when a
// blocking area was found (the walk ends).
bool hoverLeaf(HoverVisit& v, Item* item, _Vector2<float> local)
{
    MouseArea* area = MouseArea::firstOf(item);
    if (area && area->enabled() && !(v.pressed && !area->alwaysTrack()) && insideInclusive(item, local)) {
        MouseRecognizerRef recognizer;
        // A recognizer hovered before is taken again and not asked for anew, so that the object
        // that heard the enter also hears the moves and the exit.
        if (const CanvasHoverAreas::Entry* entry = v.old.find(area))
            recognizer = entry->recognizer;
        else
            recognizer = area->recognizer();
        recognizer->update({local.x, local.y, v.point.x, v.point.y});
        const int32_t cursor = recognizer->cursor();
        if (cursor != 0 && v.chosen == 0)
            v.chosen = cursor;
        // Read before the insert, which moves the recognizer away.
        const bool blocking = recognizer->isBlocking();
        v.now.insert(area, std::move(recognizer), item);
        if (blocking)
            return true;
    }
    if ((item->flags & Item::HasMouseRecognizer) && insideInclusive(item, local)) {
        MouseRecognizerRef recognizer;
        if (const CanvasHoverAreas::Entry* entry = v.old.find(item)) {
            recognizer = entry->recognizer;
        } else {
            // The pressed test is for a recognizer met for the first time. One out of old is taken
            // as it is; if it does not track, updateHover sends it nothing while the button is
            // held.
            recognizer = item->mouseRecognizer();
            if (recognizer && v.pressed && !recognizer->tracksWhilePressed())
                recognizer = {};
        }
        if (recognizer) {
            recognizer->update({local.x, local.y, v.point.x, v.point.y});
            const int32_t cursor = recognizer->cursor();
            if (cursor != 0 && v.chosen == 0)
                v.chosen = cursor;
            const bool blocking = recognizer->isBlocking();
            v.now.insert(item, std::move(recognizer), item);
            if (blocking)
                return true;
        }
    }
    return false;
}

// The items hover may find: those with a mouse area or their own receiver.
bool hoverWanted(Item* item)
{
    // Must accept whatever hoverLeaf can act on, as it is the filter given to CanvasPointerLayers;
    // whether an area is enabled is left to hoverLeaf.
    return (item->flags & Item::HasMouseRecognizer) || MouseArea::firstOf(item);
}

// The walk over the tree. Answers true when a blocking area was found.
bool hoverVisit(HoverVisit& v, Item* item, CanvasWalkNode* parent)
{
    if (!item->effectiveVisible() || !(item->effectiveOpacity() > 0) || (item->flags & Item::NoChildHitTest))
        return false;
    CanvasWalkNode node;
    node.item = item;
    node.parent = parent;
    bool invertible = true;
    const Matrix4 inverse = node.transform().inverted(&invertible);
    // A transform without an inverse, such as a scale of 0, gives the point no local position; the
    // item is passed over with its children.
    if (!invertible)
        return false;
    const _Vector2<float> local = inverse.map(v.point);
    // Only a clipping item rules out its children here: those of others may reach beyond its
    // rectangle and are still searched.
    if (item->clips() && !insideInclusive(item, local))
        return false;
    bool blocked = false;
    // A blocking child ends the visit and keeps the item behind it from being tested.
    Item::visitChildrenFrontToBack(item, [&](Item* child) {
        if (!Item::isActivePopup(child))
            blocked = hoverVisit(v, child, &node);
        return !blocked;
    });
    if (blocked)
        return true;
    return hoverLeaf(v, item, local);
}

// An active popup under the point ends the search through the layers even when nothing in it
// blocks, so what lies behind is not hovered.
bool popupCovers(Item* layer, _Vector2<float> point)
{
    if (!Item::isActivePopup(layer))
        return false;
    bool invertible = true;
    const Matrix4 inverse = layer->globalTransform().inverted(&invertible);
    return invertible && layer->contains(inverse.map(point));
}

} // namespace

// Builds the new hover set beside the old one and reports the difference: exits first, then an
// enter where the key is new or a move where the state changed. The set is complete before the
// first notification, which may destroy the root.
int32_t CanvasInput::updateHover(Root* root)
{
    if (!root)
        return 0;
    CanvasRootInput& in = root->input();
    if (!(in.inputFlags & CanvasRootInput::MouseInside))
        return leaveHover(root, false);
    const bool pressed = in.inputFlags & CanvasRootInput::MousePressed;
    CanvasHoverAreas old = std::move(in.hoverAreas);
    in.hoverAreas.clear();
    // The walk's update calls overwrite the states in place, so they are copied first;
    // remembered[k] belongs to old.entries[k].
    std::vector<MouseRecognizer::State> remembered;
    remembered.reserve(old.entries.size());
    for (const CanvasHoverAreas::Entry& entry : old.entries)
        remembered.push_back(entry.recognizer->state());
    // While a button is held, recognizers that do not track stay in the set wherever the pointer
    // goes, and so get no exit.
    if (pressed) {
        for (const CanvasHoverAreas::Entry& entry : old.entries) {
            if (!entry.recognizer->tracksWhilePressed())
                in.hoverAreas.insert(entry.key, entry.recognizer, entry.owner);
        }
    }
    HoverVisit visit{in.hoverAreas, old, in.mousePosition, pressed};
    {
        CanvasPointerLayers walk(root, in.mousePosition, CanvasPointerLayers::Hover, hoverWanted);
        const std::vector<Item*>& layers = walk.layers();
        for (size_t i = layers.size(); i-- > 0;) {
            bool blocked = false;
            if (walk.indexed()) {
                Item* item = nullptr;
                _Vector2<float> local;
                while (!blocked && walk.next(i, item, local))
                    blocked = hoverLeaf(visit, item, local);
            } else {
                blocked = hoverVisit(visit, layers[i], nullptr);
            }
            if (blocked || popupCovers(layers[i], in.mousePosition))
                break;
        }
    }
    for (const CanvasHoverAreas::Entry& entry : in.hoverAreas.entries)
        watchContext(entry.owner ? entry.owner->context() : nullptr);
    // The notifications run script: walk copies, and stop if the root goes.
    const std::weak_ptr<int> alive = root->m_alive;
    const std::vector<CanvasHoverAreas::Entry> now = in.hoverAreas.entries;
    for (const CanvasHoverAreas::Entry& entry : old.entries) {
        if (!in.hoverAreas.contains(entry.key)) {
            entry.recognizer->exited();
            if (alive.expired())
                return 0;
        }
    }
    for (const CanvasHoverAreas::Entry& entry : now) {
        if (pressed && !entry.recognizer->tracksWhilePressed())
            continue;
        // The index gives the key's place in old.entries: a key found at 2 is compared with
        // remembered[2], and an equal state sends no move.
        auto found = old.index.find(entry.key);
        if (found == old.index.end())
            entry.recognizer->entered();
        else if (!(entry.recognizer->state() == remembered[found->second]))
            entry.recognizer->moved();
        if (alive.expired())
            return 0;
    }
    if (pressed)
        return in.cursor;
    in.cursor = visit.chosen;
    return in.cursor;
}

// With force, recognizers are told to exit even while a button is held, and the cursor becomes 0.
// Without it, a held button keeps the cursor and the recognizers that do not track. MouseInside is
// cleared, so an updateHover after the button is up comes back here and lets them go, unless the
// pointer has returned.
int32_t CanvasInput::leaveHover(Root* root, bool force)
{
    if (!root)
        return 0;
    CanvasRootInput& in = root->input();
    in.inputFlags &= ~CanvasRootInput::MouseInside;
    const bool pressed = in.inputFlags & CanvasRootInput::MousePressed;
    const std::weak_ptr<int> alive = root->m_alive;
    CanvasHoverAreas leaving = std::move(in.hoverAreas);
    in.hoverAreas.clear();
    for (const CanvasHoverAreas::Entry& entry : leaving.entries) {
        if (!force && pressed && !entry.recognizer->tracksWhilePressed()) {
            in.hoverAreas.insert(entry.key, entry.recognizer, entry.owner);
            continue;
        }
        entry.recognizer->exited();
        if (alive.expired())
            return 0;
    }
    if (!force && pressed)
        return in.cursor;
    in.cursor = 0;
    return 0;
}

#pragma once

// The input state of the canvas and of its roots (internal to CanvasInput's
// files and their tests).

#include "core/geometry/matrix4.h"
#include "core/geometry/vector2.h"
#include "core/string/kstring.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_hit_index.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/items/item.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Context;
class GestureFilter;
class KeyEventFilter;

// One level of a pointer walk: the walk transform of an item (the level
// above's, its child content offset, the item's local transform), composed
// the first time a test needs it.
struct CanvasWalkNode {
    Item* item = nullptr;
    CanvasWalkNode* parent = nullptr;
    bool computed = false;
    Matrix4 world;
    const Matrix4& transform();
};

// The pointer walk of one top-level layer: children front to back before
// their item, active popups skipped, invisible and clipped-away subtrees
// skipped, NoChildHitTest stopping the descent. The leaf gets the item and
// the point in it.
namespace CanvasPointerWalk {

bool shown(Item* item);
// False when the walk transform cannot be inverted.
bool mapInto(CanvasWalkNode& node, _Vector2<float> point, _Vector2<float>& out);
bool insideInclusive(Item* item, _Vector2<float> p);
// An active popup that contains the point hides the layers below it.
bool popupCovers(Item* layer, _Vector2<float> point);
// The items whose leaf may answer the drop and magnification walks.
inline bool hasInputExtensions(Item* item)
{
    return item->flags & Item::HasInputExtensions;
}
// Visits children front to back with the visitor until it answers false.
void forEachChild(Item* item, const std::function<bool(Item*)>& visitor);

// Ends at the first leaf that answers true.
template <class Leaf>
bool first(Item* item, CanvasWalkNode* parent, _Vector2<float> point, Leaf& leaf)
{
    if (!shown(item))
        return false;
    CanvasWalkNode node;
    node.item = item;
    node.parent = parent;
    _Vector2<float> local;
    const bool mappable = mapInto(node, point, local);
    if (item->clips() && (!mappable || !insideInclusive(item, local)))
        return false;
    bool found = false;
    if (!(item->flags & Item::NoChildHitTest)) {
        forEachChild(item, [&](Item* child) {
            if (!Item::isActivePopup(child))
                found = first(child, &node, point, leaf);
            return !found;
        });
    }
    if (found)
        return true;
    return mappable && leaf(item, local);
}

// Visits every leaf (children first); answers whether any leaf answered true.
template <class Leaf>
bool all(Item* item, CanvasWalkNode* parent, _Vector2<float> point, Leaf& leaf)
{
    if (!shown(item))
        return false;
    CanvasWalkNode node;
    node.item = item;
    node.parent = parent;
    _Vector2<float> local;
    const bool mappable = mapInto(node, point, local);
    if (item->clips() && (!mappable || !insideInclusive(item, local)))
        return false;
    bool any = false;
    if (!(item->flags & Item::NoChildHitTest)) {
        forEachChild(item, [&](Item* child) {
            if (!Item::isActivePopup(child))
                any |= all(child, &node, point, leaf);
            return true;
        });
    }
    if (mappable)
        any |= leaf(item, local);
    return any;
}

} // namespace CanvasPointerWalk

// An entry of the hit index that may be hit at a point, with its layer (the
// place of its nearest active popup, else its tree's top, in the layer list)
// and its place in the walk's order.
struct CanvasHitCandidate {
    size_t layer;
    uint32_t order;
    int32_t entry;
};

// The pointer walks of a root's layers (from the top) through its hit index:
// the items a walk hands its leaf, in the walk's order, are taken from the
// point's cell and tested on their chain with the walk's conditions. The
// pointer rules are CanvasPointerWalk's; the hover rules also skip an item
// that stops its children's hit tests, and every level's transform must
// invert. When the index cannot serve (it is off, or another indexed search
// runs, as a leaf's script may start one), the layers are Canvas::findToplevels'
// and each is walked over the tree.
class CanvasPointerLayers {
public:
    enum Rules : uint8_t {
        Pointer,
        Hover
    };
    // wanted: the items whose leaf may answer (a cheap test before the chain
    // is checked).
    CanvasPointerLayers(Canvas::Root* root, _Vector2<float> point, Rules rules, bool (*wanted)(Item*));
    ~CanvasPointerLayers();
    CanvasPointerLayers(const CanvasPointerLayers&) = delete;
    CanvasPointerLayers& operator=(const CanvasPointerLayers&) = delete;

    // The layers, bottom first.
    const std::vector<Item*>& layers() const { return m_layers; }
    bool indexed() const { return m_indexed; }
    // Another walk over the same layers at the same point; after a change to
    // the trees it walks them over the tree, as the first walk's layers no
    // longer match the index.
    void restart(Rules rules, bool (*wanted)(Item*));
    // The next item of the layer the indexed walk reaches, with the point in
    // it; false at the layer's end or when the root ended. Layers are taken
    // from the top down.
    bool next(size_t layer, Item*& item, _Vector2<float>& local);

    // CanvasPointerWalk::first and ::all over one layer.
    template <class Leaf>
    bool first(size_t layer, Leaf& leaf)
    {
        if (!m_indexed)
            return CanvasPointerWalk::first(m_layers[layer], nullptr, m_point, leaf);
        Item* item = nullptr;
        _Vector2<float> local;
        while (next(layer, item, local)) {
            if (leaf(item, local))
                return true;
        }
        return false;
    }
    template <class Leaf>
    bool all(size_t layer, Leaf& leaf)
    {
        if (!m_indexed)
            return CanvasPointerWalk::all(m_layers[layer], nullptr, m_point, leaf);
        bool any = false;
        Item* item = nullptr;
        _Vector2<float> local;
        while (next(layer, item, local))
            any |= leaf(item, local);
        return any;
    }

private:
    void collect();
    bool reaches(const std::vector<int32_t>& chain, _Vector2<float>& local);

    Canvas::Root* m_root;
    std::weak_ptr<int> m_alive;
    _Vector2<float> m_point;
    Rules m_rules;
    bool (*m_wanted)(Item*);
    bool m_indexed = false;
    uint64_t m_generation = 0;
    CanvasHitIndex* m_index = nullptr;
    std::vector<Item*> m_layers;
    std::vector<int32_t> m_layerEntries;
    std::vector<CanvasHitCandidate> m_candidates;
    size_t m_next = 0;
    std::vector<int32_t> m_chain;
    std::vector<CanvasWalkNode> m_nodes;
};

// The mouse areas under the pointer, in the order the hover visit found them,
// keyed by the area (or the item of an item's own recognizer).
struct CanvasHoverAreas {
    struct Entry {
        const void* key;
        MouseRecognizerRef recognizer;
        Item* owner;
    };
    std::vector<Entry> entries;
    std::unordered_map<const void*, size_t> index;

    bool contains(const void* key) const { return index.count(key); }
    const Entry* find(const void* key) const
    {
        auto found = index.find(key);
        return found == index.end() ? nullptr : &entries[found->second];
    }
    // A key that already has an entry keeps it.
    void insert(const void* key, MouseRecognizerRef recognizer, Item* owner)
    {
        if (index.emplace(key, entries.size()).second)
            entries.push_back({key, std::move(recognizer), owner});
    }
    void clear()
    {
        entries.clear();
        index.clear();
    }
};

struct CanvasRootInput {
    static constexpr int32_t MouseInside = 0x1;
    static constexpr int32_t MousePressed = 0x2;

    explicit CanvasRootInput(Canvas::Root* owner) : root(owner) { }
    // Recognizers that outlive the root forget it.
    ~CanvasRootInput();

    Canvas::Root* root;
    std::vector<CanvasInput::TouchRecord> touches; // at most CanvasInput::MaxTouches, in order of beginning
    std::unordered_map<Item*, std::vector<GestureRecognizerRef>> recognizerCache;
    std::unordered_set<int64_t> releasedWhilePaused;
    std::vector<GestureRecognizerRef> wheelRecognizers;
    // The pointer searches go through the index (the linear walk, which the
    // tests compare it with, when off); a search that starts while one runs
    // walks.
    CanvasHitIndex hitIndex;
    bool hitIndexEnabled = true;
    int32_t indexedSearches = 0;
    CanvasHoverAreas hoverAreas;
    int32_t inputFlags = 0;
    _Vector2<float> mousePosition;
    GC::Root<Item> grabItem;
    int32_t cursor = 0;
    bool wheelMagnify = true;
    bool keyNavigation = false;

    // The in-canvas drag: its extension (null when none runs), payload,
    // dragged items with their offsets, position and targets.
    GC::Root<DragExtension> dragExtension;
    GC::Root<Object> dragObject;
    std::vector<GC::Root<Item>> draggedItems;
    std::vector<_Vector2<float>> draggedOffsets;
    _Vector2<float> dragPosition;
    int32_t hideDragIcon = 0;
    GC::Root<DropExtension> dropTarget;
    GC::Root<DropHoverExtension> dropHoverTarget;
    std::vector<GC::Root<DropOverExtension>> dropOverTargets;
    KString nativeDragId; // the session drag that entered this root
    DragSession* dragSession = nullptr;
    Context* dragPictureContext = nullptr; // owned: the delegate instance's, destroyed at the end
    int64_t dropTargetSinceMs = 0; // canvas clock when the target became current
    bool dropTargetExpanded = false; // its "expand" went out
};

struct CanvasInputPrivate {
    // Filters per item, with the item's context noted at registration so
    // that a cleanup finds them without reading the item.
    template <class Filter>
    struct Filters {
        Context* context = nullptr;
        std::vector<Filter*> list;
    };
    std::unordered_map<Item*, Filters<GestureFilter>> gestureFilters;
    std::unordered_map<Item*, Filters<KeyEventFilter>> keyFilters;
    std::unordered_set<Context*> watchedContexts;
    // The context watchContext saw last (already in watchedContexts): the
    // searches ask for the same few contexts again and again.
    Context* lastWatched = nullptr;
    // Drags started through a drag session, in start order.
    struct NativeDrag {
        KString identifier;
        Canvas::Root* root = nullptr;
        GC::Root<Object> dragObject;
        GC::Root<DragExtension> dragExtension;
        Context* pictureContext = nullptr; // owned, destroyed with the record
        bool imageVisible = true; // what the session was last told
    };
    std::vector<NativeDrag> pendingNativeDrags;
    uint64_t nativeDragCounter = 1;
    bool inKeyDispatch = false;
    uint64_t keyHandlingTime = 0;
    int pauseMode = 0;
    uint64_t touchHandlingTime = 0;
};

// The searches of pointer input: the touch hit test with its finger-sized
// tolerance, the recognizer lists of touches and wheel gestures, the
// magnification walk and the inspector's items under a point.

#include "core/geometry/region.h"
#include "runtime/canvas/canvas_hit_index.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/canvas/scratch_vectors.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/item.h"
#include "runtime/items/item_stacking.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

// The product down the tree decides: an item inside a hidden or fully transparent container is not
// shown either, whatever its own settings.
bool CanvasPointerWalk::shown(Item* item)
{
    return item->effectiveVisible() && item->effectiveOpacity() > 0;
}

// Maps a root point into the node's item. False means that the transform cannot be inverted, for
// example at scale 0, or that the result is not finite; out must not be used then.
bool CanvasPointerWalk::mapInto(CanvasWalkNode& node, _Vector2<float> point, _Vector2<float>& out)
{
    const Matrix4& m = node.transform();
    if (m.type() <= Matrix4::Translation) {
        // The inverse of a translation maps by subtracting it: the same
        // floats as the inverted matrix's map, without building it.
        out = {point.x - m(0, 3), point.y - m(1, 3)};
        return std::isfinite(out.x) && std::isfinite(out.y);
    }
    bool invertible = true;
    const Matrix4 inverse = m.inverted(&invertible);
    if (!invertible)
        return false;
    out = inverse.map(point);
    return std::isfinite(out.x) && std::isfinite(out.y);
}

// Both edges count, so a point at x = 100 is inside an item 100 wide. Neighbours sharing an edge
// both contain it, and the walk order decides between them.
bool CanvasPointerWalk::insideInclusive(Item* item, _Vector2<float> p)
{
    return p.x >= 0 && p.x <= item->width() && p.y >= 0 && p.y <= item->height();
}

// Tells whether an active popup hides the layers beneath it at this point. Layers that are not
// active popups cover nothing, so a search goes on below them.
bool CanvasPointerWalk::popupCovers(Item* layer, _Vector2<float> point)
{
    if (!Item::isActivePopup(layer))
        return false;
    bool invertible = true;
    const Matrix4 inverse = layer->globalTransform().inverted(&invertible);
    return invertible && layer->contains(inverse.map(point));
}

void CanvasPointerWalk::forEachChild(Item* item, const std::function<bool(Item*)>& visitor)
{
    Item::visitChildrenFrontToBack(item, visitor);
}

// Computed on first request and then kept in the node, climbing through the parent nodes as far as
// needed. Siblings share their parent's result. The answer is a reference into the node, so it
// lives only as long as the node does.
const Matrix4& CanvasWalkNode::transform()
{
    if (computed)
        return world;
    computed = true;
    if (parent) {
        // Outer transforms come first: the parent's world, then its child offset, and the item's
        // own transform last. The offset belongs to the parent's children and is therefore absent
        // from the parent's own matrix.
        world = parent->transform();
        if (parent->item && (parent->item->flags & Item::OffsetsChildContent))
            world.translate(parent->item->childContentOffset());
    } else {
        // A node without a parent starts at the identity, so its item is placed directly in root
        // coordinates.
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

// The running state of one hit test, shared by the linear and the indexed search. bestDistance is
// squared and in root units; it shrinks as nearer items are found. done means that an exact hit
// has settled the search.
struct HitSearch {
    CanvasInput* input;
    Canvas::Root* root;
    _Vector2<float> point;
    float tolerance;
    bool wheel;
    Item* best = nullptr;
    float bestDistance = FLT_MAX;
    std::vector<GestureRecognizerRef> bestRecognizers;
    bool done = false;
    // The indexed search: the entry and layer that set best.
    int32_t bestEntry = -1;
    size_t bestLayer = 0;
};

// The point in an item, mapped the first time a test needs it.
struct LocalPoint {
    CanvasWalkNode& node;
    _Vector2<float> point;
    _Vector2<float> local;
    bool mapped = false, mappable = false;
    bool get()
    {
        // A failed mapping is remembered as well, so a transform that cannot be inverted is tried
        // once per item.
        if (!mapped) {
            mapped = true;
            mappable = mapInto(node, point, local);
        }
        return mappable;
    }
};

// The item's own test, after its children's; changedBelow tells whether a
// child's test changed the best item. Answers whether the item took the
// search.
bool testItem(HitSearch& s, Item* item, LocalPoint& at, bool changedBelow)
{
    // A blocker takes part even if it accepts no touches and has no recognizers: it stops the
    // search from reaching what lies behind it.
    const bool blocker = item->flags & Item::TouchBlocker;
    if (!item->acceptsTouchInput() && !blocker)
        return false;
    if (!at.get())
        return false;
    float d = item->hitRegion().squaredDistance(at.local);
    if (d > 0 && s.tolerance > 0) {
        const Matrix4& m = at.node.transform();
        // The region's distance is in item units, the tolerance in root units. The mapped unit
        // diagonal measures the scale: at scale 2 its squared length is 4, so a miss of 3 units,
        // squared 9, becomes 36. Subtracting the mapped origin removes the translation.
        const _Vector2<float> v = m.map({0.70710677f, 0.70710677f}) - m.map({0, 0});
        d *= v.x * v.x + v.y * v.y;
    }
    // The item must be within reach and strictly nearer than the best so far, so on a tie the item
    // visited first stays. Written as a negation, the test also rejects a NaN distance.
    if (!(s.tolerance >= d && s.bestDistance > d))
        return false;
    std::vector<GestureRecognizerRef> recognizers = s.input->recognizersFor(s.root, item, s.wheel);
    // An item that accepts touches but has no recognizers does not count as a hit, and items
    // behind it get their chance.
    if (recognizers.empty() && !blocker)
        return false;
    // A near miss becomes the best but does not end the search: a later item may be nearer or
    // contain the point.
    if (d > 0) {
        s.best = item;
        s.bestDistance = d;
        s.bestRecognizers = std::move(recognizers);
        return true;
    }
    // A child that was nearly hit wins over its own container that is hit exactly. If a finger
    // misses a button by 5 units, squared 25, and lies inside the panel around it, the button
    // stays the best and the panel only ends the search.
    if (!changedBelow) {
        s.best = item;
        s.bestRecognizers = std::move(recognizers);
    }
    s.bestDistance = 0;
    s.done = true;
    return !changedBelow;
}

// Walks the children front to back and tests the item itself last, so what is drawn on top is
// asked first. The nodes live on the stack and link to their parents, which lets mapped transforms
// be shared along the path.
void hitTest(HitSearch& s, Item* item, CanvasWalkNode* parent)
{
    if (!shownForInput(item) || item->ignoresInput())
        return;
    CanvasWalkNode node;
    node.item = item;
    node.parent = parent;
    LocalPoint at{node, s.point, {}};
    bool walkChildren = !(item->flags & Item::NoChildHitTest);
    // A clipping item hides what sticks out of it, so its children are out of reach outside its
    // bounds. The item's own test still runs, since its hit region may be larger.
    if (walkChildren && item->clips())
        walkChildren = at.get() && insideInclusive(item, at.local);
    Item* const bestBefore = s.best;
    if (walkChildren) {
        Item::visitChildrenFrontToBack(item, [&](Item* child) {
            // Active popups are searched as layers of their own, so they are passed over among the
            // children of their container.
            if (!Item::isActivePopup(child))
                hitTest(s, child, &node);
            return !s.done;
        });
        // The container is not tested after an exact hit below it. Its recognizers still join in
        // gestureTargetsAt, which climbs from the best item.
        if (s.done)
            return;
    }
    testItem(s, item, at, s.best != bestBefore);
}

bool shownForPopups(Item* item)
{
    return item->effectiveVisible() && item->effectiveOpacity() > 0;
}

// The root's top-level layers from the index, as Canvas::findToplevels finds
// them: the content item, the active popups each layer holds (a layer's
// popups in their search order, shown on the way from the layer), the
// overlay. Entries of the index.
void indexedToplevels(const CanvasHitIndex& index, std::vector<int32_t>& layers)
{
    layers.clear();
    const std::vector<CanvasHitIndex::Entry>& entries = index.entries();
    const int32_t overlay = index.overlayEntry();
    if (index.contentEntry() >= 0)
        layers.push_back(index.contentEntry());
    if (!layers.empty() && !index.popupKinds().empty()) {
        // Each active popup with its owner: the nearest active popup above
        // it, or the content item, when every item between is shown.
        std::vector<std::pair<int32_t, int32_t>> found;
        for (int32_t p : index.popupKinds()) {
            if (!Item::isActivePopup(entries[size_t(p)].item))
                continue;
            int32_t at = p;
            int32_t owner = -1;
            for (;;) {
                const CanvasHitIndex::Entry& e = entries[size_t(at)];
                if (!shownForPopups(e.item))
                    break;
                // A popup that itself has no parent entry gets no owner and therefore no layer
                // from this loop.
                if (e.parent < 0)
                    break;
                const CanvasHitIndex::Entry& up = entries[size_t(e.parent)];
                // The entry above has no parent, so it is the top of its tree. Only the content
                // tree, with top 0, gives the popup a layer.
                if (up.parent < 0) {
                    owner = up.top == 0 ? e.parent : -1;
                    break;
                }
                if (Item::isActivePopup(up.item)) {
                    owner = e.parent;
                    break;
                }
                at = e.parent;
            }
            if (owner >= 0)
                found.emplace_back(p, owner);
        }
        // The list grows while it is walked, which brings in nested popups. With popup A in the
        // content and B in A, it goes from content to content, A and then content, A, B. The
        // overlay is appended afterwards, so searches from the back meet it first.
        for (size_t i = 0; i < layers.size(); ++i) {
            for (const auto& [popup, owner] : found) {
                if (owner == layers[i])
                    layers.push_back(popup);
            }
        }
    }
    if (overlay >= 0)
        layers.push_back(overlay);
}

bool isBelow(const std::vector<CanvasHitIndex::Entry>& entries, int32_t entry, int32_t ancestor)
{
    for (int32_t at = entries[size_t(entry)].parent; at >= 0; at = entries[size_t(at)].parent) {
        if (at == ancestor)
            return true;
    }
    return false;
}

// The candidates at the point: the point's cell and the entries tested
// always, in the order the layers are walked (the top layer first, each in
// visiting order).
void collectCandidates(const CanvasHitIndex& index, _Vector2<float> point, CanvasHitIndex::Test test,
    const std::vector<int32_t>& layers, std::vector<CanvasHitCandidate>& candidates)
{
    const std::vector<CanvasHitIndex::Entry>& entries = index.entries();
    candidates.clear();
    int32_t count = 0;
    const int32_t* cell = index.cellAt(point, count);
    candidates.reserve(size_t(count) + index.always().size());
    auto take = [&](int32_t entry) {
        // A coarse test that keeps the list short. The exact transforms, clips and regions are
        // checked later on the entry's chain.
        if (!index.mayHit(entry, point, test))
            return;
        int32_t layer = entry;
        // An entry belongs to the nearest active popup at or above it, otherwise to the top of its
        // tree. The flag spares the popup test on each step for entries that have no popup above
        // them.
        if (entries[size_t(entry)].underPopup) {
            while (entries[size_t(layer)].parent >= 0 && !Item::isActivePopup(entries[size_t(layer)].item))
                layer = entries[size_t(layer)].parent;
        } else {
            while (entries[size_t(layer)].parent >= 0)
                layer = entries[size_t(layer)].parent;
        }
        const auto found = std::find(layers.begin(), layers.end(), layer);
        // An entry whose layer is not in the list, such as one inside a popup with a hidden
        // container, is dropped here.
        if (found != layers.end())
            candidates.push_back({size_t(found - layers.begin()), entries[size_t(entry)].order, entry});
    };
    for (int32_t i = 0; i < count; ++i)
        take(cell[i]);
    for (int32_t entry : index.always())
        take(entry);
    std::sort(candidates.begin(), candidates.end(), [](const CanvasHitCandidate& a, const CanvasHitCandidate& b) {
        return a.layer != b.layer ? a.layer > b.layer : a.order < b.order;
    });
}

// The linear walk's tests of the candidates in the index, in its order.
void indexedSearch(HitSearch& s, CanvasHitIndex& index, const std::weak_ptr<int>& alive)
{
    const std::vector<CanvasHitIndex::Entry>& entries = index.entries();
    // Remembered to detect tree changes during the search. While it is unchanged, the parent links
    // of the index match the items' containers and need no check.
    const uint64_t generation = Item::treeGeneration();
    // Kept between searches: a search allocates none of its working lists.
    ScratchVector<int32_t, 1> layersLease;
    std::vector<int32_t>& layers = *layersLease;
    indexedToplevels(index, layers);

    // Tolerance 0 asks for the point in the region; otherwise within reach.
    ScratchVector<CanvasHitCandidate> candidatesLease;
    std::vector<CanvasHitCandidate>& candidates = *candidatesLease;
    collectCandidates(
        index, s.point, s.tolerance > 0 ? CanvasHitIndex::Reach : CanvasHitIndex::Region, layers, candidates);

    ScratchVector<int32_t, 2> chainLease;
    std::vector<int32_t>& chain = *chainLease;
    ScratchVector<CanvasWalkNode> nodesLease;
    std::vector<CanvasWalkNode>& nodes = *nodesLease;
    size_t next = 0;
    for (size_t layer = layers.size(); layer-- > 0;) {
        const int32_t top = layers[layer];
        for (; next < candidates.size() && candidates[next].layer == layer && !s.done; ++next) {
            const int32_t entry = candidates[next].entry;
            chain.clear();
            // The chain runs from the candidate up to its layer's top item and is then reversed,
            // so that index 0 is the layer. The loop ends because collectCandidates derived the
            // layer from these same parent links.
            for (int32_t at = entry;; at = entries[size_t(at)].parent) {
                chain.push_back(at);
                if (at == top)
                    break;
            }
            std::reverse(chain.begin(), chain.end());
            // A change made while the search runs (by a recognizer's fetch):
            // an item no longer in its place is not reached.
            bool reached = true;
            if (Item::treeGeneration() != generation) {
                for (size_t i = 1; i < chain.size() && reached; ++i)
                    reached = entries[size_t(chain[i])].item->container() == entries[size_t(chain[i - 1])].item;
            }
            if (!reached)
                continue;
            // Sized before any address is taken, since the nodes point at each other and a
            // reallocation would break the links. Assigning also discards the transforms of the
            // previous chain.
            nodes.assign(chain.size(), CanvasWalkNode());
            for (size_t i = 0; i < chain.size() && reached; ++i) {
                Item* item = entries[size_t(chain[i])].item;
                nodes[i].item = item;
                nodes[i].parent = i ? &nodes[i - 1] : nullptr;
                // Repeats the linear walk's conditions for each level. An active popup below the
                // chain's top belongs to another layer.
                if (!shownForInput(item) || item->ignoresInput() || (i && Item::isActivePopup(item))) {
                    reached = false;
                    break;
                }
                // NoChildHitTest and clipping limit what lies below an item, so they are not
                // applied to the candidate itself.
                if (i + 1 == chain.size())
                    break;
                if (item->flags & Item::NoChildHitTest) {
                    reached = false;
                    break;
                }
                if (item->clips()) {
                    _Vector2<float> local;
                    reached = mapInto(nodes[i], s.point, local) && insideInclusive(item, local);
                }
            }
            if (!reached)
                continue;
            // Stands in for the linear walk's comparison of the best item before and after the
            // children: the best changed below this item exactly if it is a descendant found in
            // the same layer.
            const bool changedBelow = s.bestEntry >= 0 && s.bestLayer == layer && isBelow(entries, s.bestEntry, entry);
            LocalPoint at{nodes.back(), s.point, {}};
            const bool took = testItem(s, entries[size_t(entry)].item, at, changedBelow);
            // A fetch that ended the root ended its index too.
            if (alive.expired())
                return;
            if (took) {
                s.bestEntry = entry;
                s.bestLayer = layer;
            }
        }
        while (next < candidates.size() && candidates[next].layer == layer)
            ++next;
        // An active popup that contains the point shields the layers under it even if nothing in
        // it took the touch.
        if (s.done || popupCovers(entries[size_t(top)].item, s.point))
            break;
    }
}

} // namespace

CanvasPointerLayers::CanvasPointerLayers(Canvas::Root* root, _Vector2<float> point, Rules rules, bool (*wanted)(Item*))
    : m_root(root), m_point(point), m_rules(rules), m_wanted(wanted)
{
    if (!root)
        return;
    m_alive = root->m_alive;
    CanvasRootInput& in = root->input();
    // A search is already reading the index when the counter is not 0. Refreshing would change the
    // entries under it, so a nested walk uses the plain list of layers.
    if (!in.hitIndexEnabled || in.indexedSearches != 0) {
        m_layers = Canvas::findToplevels(root);
        return;
    }
    m_index = &in.hitIndex;
    m_index->refresh(root->contentItem(), root->overlayItem());
    m_generation = Item::treeGeneration();
    indexedToplevels(*m_index, m_layerEntries);
    m_layers.reserve(m_layerEntries.size());
    for (int32_t entry : m_layerEntries)
        m_layers.push_back(m_index->entries()[size_t(entry)].item);
    m_indexed = true;
    ++in.indexedSearches;
    collect();
}

CanvasPointerLayers::~CanvasPointerLayers()
{
    // A leaf that ended the root ended its input too.
    if (m_index && !m_alive.expired())
        --m_root->input().indexedSearches;
}

// Runs the same point and layers again with other rules. After a tree change the index is not
// refreshed: m_indexed goes false, and next then answers nothing for the rest of this object's
// life.
void CanvasPointerLayers::restart(Rules rules, bool (*wanted)(Item*))
{
    m_rules = rules;
    m_wanted = wanted;
    if (!m_indexed)
        return;
    if (m_alive.expired() || Item::treeGeneration() != m_generation) {
        m_indexed = false;
        return;
    }
    collect();
}

void CanvasPointerLayers::collect()
{
    collectCandidates(*m_index, m_point, CanvasHitIndex::Box, m_layerEntries, m_candidates);
    m_next = 0;
}

// Checks that the last item of the chain can be reached under the current rules and gives the
// point in its coordinates. local is set only on the way to a true answer or when the last mapping
// failed, so callers use it after true alone.
bool CanvasPointerLayers::reaches(const std::vector<int32_t>& chain, _Vector2<float>& local)
{
    const std::vector<CanvasHitIndex::Entry>& entries = m_index->entries();
    m_nodes.assign(chain.size(), CanvasWalkNode());
    for (size_t i = 0; i < chain.size(); ++i) {
        Item* item = entries[size_t(chain[i])].item;
        CanvasWalkNode& node = m_nodes[i];
        node.item = item;
        node.parent = i ? &m_nodes[i - 1] : nullptr;
        const bool last = i + 1 == chain.size();
        if (i && Item::isActivePopup(item))
            return false;
        // Hover differs from the pointer rules in two ways: every level must be invertible, and
        // NoChildHitTest rules out the item carrying it, not just what lies below.
        if (m_rules == Hover) {
            // The hover walk maps through every level's inverse.
            if (!item->effectiveVisible() || !(item->effectiveOpacity() > 0) || (item->flags & Item::NoChildHitTest))
                return false;
            bool invertible = true;
            const Matrix4 inverse = node.transform().inverted(&invertible);
            if (!invertible)
                return false;
            const _Vector2<float> p = inverse.map(m_point);
            if (item->clips() && !insideInclusive(item, p))
                return false;
            if (last)
                local = p;
            continue;
        }
        if (!shownForInput(item))
            return false;
        // The point is mapped only where it is needed, for a clip or for the final item.
        if (item->clips() || last) {
            _Vector2<float> p;
            const bool mappable = mapInto(node, m_point, p);
            if (item->clips() && (!mappable || !insideInclusive(item, p)))
                return false;
            if (last) {
                local = p;
                return mappable;
            }
        }
        if (item->flags & Item::NoChildHitTest)
            return false;
    }
    return true;
}

// Resumable: m_next has already moved past the item it answers, so another call for the same layer
// continues behind it. Layers must be asked from the highest index down, because candidates of
// skipped layers are passed for good until restart.
bool CanvasPointerLayers::next(size_t layer, Item*& item, _Vector2<float>& local)
{
    // A leaf's script may have ended the root and its index.
    if (!m_indexed || m_alive.expired())
        return false;
    const std::vector<CanvasHitIndex::Entry>& entries = m_index->entries();
    while (m_next < m_candidates.size() && m_candidates[m_next].layer > layer)
        ++m_next;
    while (m_next < m_candidates.size() && m_candidates[m_next].layer == layer) {
        if (m_alive.expired())
            return false;
        const int32_t entry = m_candidates[m_next++].entry;
        Item* candidate = entries[size_t(entry)].item;
        // The filter runs before the chain is built, since it is far cheaper than the transforms.
        if (m_wanted && !m_wanted(candidate))
            continue;
        m_chain.clear();
        const int32_t top = m_layerEntries[layer];
        for (int32_t at = entry;; at = entries[size_t(at)].parent) {
            m_chain.push_back(at);
            if (at == top)
                break;
        }
        std::reverse(m_chain.begin(), m_chain.end());
        // A change made by a leaf: an item no longer in its place is not
        // reached.
        if (Item::treeGeneration() != m_generation) {
            bool placed = true;
            for (size_t i = 1; i < m_chain.size() && placed; ++i)
                placed = entries[size_t(m_chain[i])].item->container() == entries[size_t(m_chain[i - 1])].item;
            if (!placed)
                continue;
        }
        if (!reaches(m_chain, local))
            continue;
        item = candidate;
        return true;
    }
    return false;
}

std::vector<GestureRecognizerRef> CanvasInput::gestureTargetsAt(
    Root* root, _Vector2<float> point, bool wheel, float tolerance)
{
    std::vector<GestureRecognizerRef> result;
    if (!root || !std::isfinite(point.x) || !std::isfinite(point.y))
        return result;
    HitSearch s{this, root, point, tolerance, wheel, nullptr, FLT_MAX, {}, false};
    auto search = [&](Item* start, CanvasWalkNode* parent) { hitTest(s, start, parent); };
    // A capture item comes before a grab item, and either one confines the search to its own
    // subtree: popups, overlay and the rest of the content are not looked at.
    if (Item* capture = root->touchCaptureItem()) {
        search(capture, nullptr);
    } else if (Item* grab = root->grabItem()) {
        // The grab item keeps its place: its container's transform is applied.
        CanvasWalkNode above;
        above.item = grab->container();
        // Marked as computed with the world filled in, so transform does not climb further. The
        // item is still set, because its child offset has to be applied to the grab item.
        above.computed = true;
        if (above.item)
            above.world = above.item->globalTransform();
        search(grab, above.item ? &above : nullptr);
    } else if (CanvasRootInput& in = root->input();
               in.hitIndexEnabled && in.indexedSearches == 0 && tolerance <= CanvasHitIndex::MaxTolerance) {
        in.hitIndex.refresh(root->contentItem(), root->overlayItem());
        const std::weak_ptr<int> alive = root->m_alive;
        // Held during the search so that a search started from a recognizer's fetch takes the
        // linear way and leaves this index as it is.
        ++in.indexedSearches;
        indexedSearch(s, in.hitIndex, alive);
        if (alive.expired())
            return result;
        --in.indexedSearches;
    } else {
        const std::vector<Item*> layers = Canvas::findToplevels(root);
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            search(*it, nullptr);
            if (s.done || popupCovers(*it, point))
                break;
        }
    }
    // Nothing was hit, so containers are not asked either: their recognizers join only behind a
    // best item.
    if (!s.best)
        return result;
    Item* const best = s.best;
    result = std::move(s.bestRecognizers);
    // Priority recognizers move to the front; the order within both groups stays that of the
    // item's list.
    std::stable_partition(result.begin(), result.end(),
        [](const GestureRecognizerRef& r) { return r->hasFlag(GestureRecognizer::Priority); });
    // The containers of the best item add their recognizers, from the inside out, as long as the
    // point is within their own hit region or the tolerance around it.
    for (Item* c = best->container(); c; c = c->container()) {
        if (c->acceptsTouchInput()) {
            CanvasWalkNode node;
            node.computed = true;
            node.world = c->globalTransform();
            _Vector2<float> local;
            // A container whose transform cannot be inverted gets the largest distance and so
            // fails the test below.
            const float d = mapInto(node, point, local) ? c->hitRegion().squaredDistance(local) : FLT_MAX;
            if (tolerance >= d) {
                size_t k = 0;
                for (GestureRecognizerRef& r : recognizersFor(root, c, wheel)) {
                    if (!wheel && r->hasFlag(GestureRecognizer::BlocksDescendants)) {
                        for (const GestureRecognizerRef& held : result) {
                            // The first blocker found is kept, so a blocker nearer to the best
                            // item is not replaced by one further out.
                            if (!held->blockedBy() && held->canBeBlockedBy(r.get())) {
                                held->setBlockedBy(r.get());
                                r->setFlag(GestureRecognizer::IsBlocker, true);
                            }
                        }
                    }
                    // k counts this container's priority recognizers, which go before everything
                    // gathered so far but keep their own order. With a in the list, a container
                    // holding P1, b and P2 gives P1, P2, a, b.
                    if (r->hasFlag(GestureRecognizer::Priority))
                        result.insert(result.begin() + std::ptrdiff_t(k++), std::move(r));
                    else
                        result.push_back(std::move(r));
                }
            }
        }
        // A popup among the containers still contributes its own recognizers, but what it was
        // opened from does not.
        if (Item::isActivePopup(c))
            break;
    }
    return result;
}

std::vector<GestureRecognizerRef> CanvasInput::recognizersFor(Root* root, Item* item, bool wheel)
{
    std::vector<GestureRecognizerRef> out;
    if (!root || !item)
        return out;
    // The item's own list is the answer, less its empty references.
    const auto dropEmpty = [](std::vector<GestureRecognizerRef>& list) {
        list.erase(
            std::remove_if(list.begin(), list.end(), [](const GestureRecognizerRef& r) { return !r; }), list.end());
    };
    // Wheel lists are fetched anew for each gesture and never enter the cache, which belongs to
    // the touches.
    if (wheel) {
        out = item->wheelGestures();
        dropEmpty(out);
        for (const GestureRecognizerRef& r : out) {
            r->setRoot(root);
            r->setFlag(GestureRecognizer::WheelSession, true);
        }
        return out;
    }
    CanvasRootInput& in = root->input();
    // Later touches on an item during the same session get the same recognizer objects, so one
    // recognizer can follow several fingers. Handing out new ones would split the gesture.
    if (auto found = in.recognizerCache.find(item); found != in.recognizerCache.end()) {
        out = found->second;
        for (const GestureRecognizerRef& r : out)
            r->setState(GestureRecognizer::Possible);
        return out;
    }
    // Registered before the item enters the cache, whose key is a bare pointer: cleanupContext has
    // to remove the entry when the item's context goes.
    watchContext(item->context());
    out = item->touchGestures();
    dropEmpty(out);
    for (const GestureRecognizerRef& r : out)
        r->setRoot(root);
    // The cache keeps its own copy, because gestureTargetsAt moves references out of the list it
    // receives. Assigning replaces an entry that the fetch above may itself have caused.
    in.recognizerCache.insert_or_assign(item, out);
    return out;
}

bool CanvasInput::magnifyAt(Root* root, _Vector2<float> point, float scale)
{
    // Answering false sends the walk on to the next item behind. After a handler has run, the loop
    // returns at once and does not follow the extension list again, which the handler may have
    // changed.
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
    if (!root)
        return false;
    CanvasPointerLayers walk(root, point, CanvasPointerLayers::Pointer, CanvasPointerWalk::hasInputExtensions);
    for (size_t i = walk.layers().size(); i-- > 0;) {
        if (walk.first(i, leaf))
            return true;
        if (popupCovers(walk.layers()[i], point))
            break;
    }
    return false;
}

MouseArea* CanvasInput::contextMenuTarget(Root* root, _Vector2<float> point)
{
    MouseArea* found = nullptr;
    // Finds the area but does not call it: mouseEvent sends the menu event once the walk and its
    // hold on the index are gone.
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
    CanvasPointerLayers walk(root, point, CanvasPointerLayers::Pointer, CanvasPointerWalk::hasInputExtensions);
    for (size_t i = walk.layers().size(); i-- > 0;) {
        if (walk.first(i, leaf) || popupCovers(walk.layers()[i], point))
            break;
    }
    return found;
}

namespace {

// Finds the front-most item that paints at the point. Children come before their container, and a
// subtree is skipped if it is hidden, cannot be mapped, or is clipped away there.
Item* itemAt(Item* item, _Vector2<float> point)
{
    if (!shownForInput(item))
        return nullptr;
    bool invertible = true;
    const _Vector2<float> local = item->globalTransform().inverted(&invertible).map(point);
    if (!invertible)
        return nullptr;
    // Being outside matters to the children only when the item clips; otherwise they may stick out
    // and are still searched.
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
    // An item that paints nothing is transparent to this search, and the caller goes on to the
    // siblings behind it.
    if (inside && (item->flags & Item::PaintsOwnContent) && item->paintsContent())
        return item;
    return nullptr;
}

} // namespace

// The list runs from the hit item outwards through its containers. The search starts at the
// content item, so the overlay is not covered, and it is empty when no item paints at the point.
std::vector<Item*> CanvasInput::itemsAt(Root* root, _Vector2<float> point)
{
    std::vector<Item*> out;
    Item* content = root ? root->contentItem() : nullptr;
    if (!content || !std::isfinite(point.x) || !std::isfinite(point.y))
        return out;
    for (Item* item = itemAt(content, point); item; item = item->container())
        out.push_back(item);
    return out;
}

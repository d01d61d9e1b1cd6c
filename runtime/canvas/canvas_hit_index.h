#pragma once

// The spatial index of a root's items for the pointer searches: touch and
// wheel targets, hover, drops and magnification (internal to the canvas's
// input files and their tests).
//
// It holds every item of the root's content and overlay trees in the order
// the linear search visits them (children front to back before their item)
// with their bounds in root points (the hit region grown by the largest
// tolerance a search asks for, and the item's rectangle), in a uniform grid. A search takes the items whose bounds hold the
// point and tests each as the linear walk would, checking the walk's
// conditions (shown, input not ignored, clips, NoChildHitTest, popups) on
// the item's chain when it asks; items the grid cannot bound (under a popup,
// whose layer decides their transform, or with a transform that is not a
// plane's scale, rotation and translation) are tested on every search.
// The index is rebuilt when Item::treeGeneration() moves.

#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"

#include <cstdint>
#include <vector>

class Item;
struct CanvasWalkNode;

class CanvasHitIndex {
public:
    // The largest squared tolerance the bounds are grown for; a search with
    // more takes the linear walk.
    static constexpr float MaxTolerance = 400;

    struct Entry {
        Item* item = nullptr;
        int32_t parent = -1; // the entry of the walk's level above, -1 for a top
        int32_t top = 0; // 0 the content item's tree, 1 the overlay's
        uint32_t order = 0; // place in the linear search's visiting order
        bool underPopup = false; // the item or one above it is of the popup kind
        bool bounded = false; // the rectangles below hold
        bool hasRegion = false; // the hit region is not empty (reach and region hold)
        // In root points: where the region may be at the largest tolerance,
        // where it may be at all, and where the item's rectangle may be.
        KRect reach, region, box;
    };
    // What a search tests at the point: the hit region within the largest
    // tolerance, the region itself, or the item's rectangle.
    enum Test : uint8_t {
        Reach,
        Region,
        Box
    };
    // Whether the entry's own test may pass at the point (false only when
    // its bounds rule it out).
    bool mayHit(int32_t entry, _Vector2<float> point, Test test) const
    {
        const Entry& e = m_entries[size_t(entry)];
        if (!e.bounded)
            return true;
        if (test != Box && !e.hasRegion)
            return false;
        const KRect& r = test == Box ? e.box : test == Region ? e.region : e.reach;
        return point.x >= r.x0 && point.x <= r.x1 && point.y >= r.y0 && point.y <= r.y1;
    }

    // Rebuilds when the trees changed since the last build.
    void refresh(Item* content, Item* overlay);
    bool built() const { return m_built; }

    const std::vector<Entry>& entries() const { return m_entries; }
    // The entries of the content item and the overlay, -1 when absent.
    int32_t contentEntry() const { return m_contentEntry; }
    int32_t overlayEntry() const { return m_overlayEntry; }
    // The entries of the popup kind, in the order the popup search meets
    // them (children back to front, an item before its children).
    const std::vector<int32_t>& popupKinds() const { return m_popupKinds; }
    // Entries tested on every search, in visiting order.
    const std::vector<int32_t>& always() const { return m_always; }
    // The entries whose bounds may hold the point, in visiting order (a view
    // into the grid, valid until the next refresh).
    const int32_t* cellAt(_Vector2<float> point, int32_t& count) const;

private:
    void add(Item* item, int32_t parent, int32_t top, bool underPopup, CanvasWalkNode* above);
    void place(int32_t entry, CanvasWalkNode& node);
    void buildGrid();

    bool m_built = false;
    uint64_t m_generation = 0;
    Item* m_content = nullptr;
    Item* m_overlay = nullptr;
    uint32_t m_nextOrder = 0;
    int32_t m_contentEntry = -1, m_overlayEntry = -1;
    std::vector<Entry> m_entries;
    std::vector<int32_t> m_popupKinds;
    std::vector<int32_t> m_always;
    // Bounded entries and their bounds, in visiting order.
    std::vector<int32_t> m_bounded;
    std::vector<KRect> m_bounds;
    // The grid: m_columns x m_rows cells over m_area, each a run of
    // m_cellEntries from m_cellStart[cell] to m_cellStart[cell + 1].
    KRect m_area;
    int32_t m_columns = 0, m_rows = 0;
    float m_cellWidth = 1, m_cellHeight = 1;
    std::vector<int32_t> m_cellStart;
    std::vector<int32_t> m_cellEntries;
};

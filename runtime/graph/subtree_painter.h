#pragma once

class Item;
class ItemRoot;
struct ItemPaintData;

// How a render graph paints an item subtree it keeps as one node: through
// the tree walk of the canvas that records the frame. The canvas installs
// itself; without one nothing is painted.
class SubtreePainter {
public:
    static SubtreePainter* current();
    static void install(SubtreePainter* painter);

    // Paints the item and its subtree for the root (the root of the graph
    // being recorded), with the item's own transform applied to data.
    virtual void paintSubtree(const ItemPaintData& data, ItemRoot* root, Item* item) = 0;

protected:
    ~SubtreePainter() = default;
};

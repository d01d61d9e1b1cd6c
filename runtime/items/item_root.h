#pragma once

class Item;

// What an item needs of the canvas root whose content item it is: its dirty
// mark. The canvas root implements it; the item layer finds it through the
// lookup the canvas installs (tests install a stand-in).
class ItemRoot {
public:
    // The dirty bits of a root: its content needs a repaint; its safe-area
    // insets must reach its items again before the next polish.
    enum Dirty : unsigned {
        DirtyRepaint = 0x1,
        DirtySafeAreas = 0x4,
    };

    virtual void markDirty(int flags) = 0;

protected:
    ~ItemRoot() = default;
};

#pragma once

class Item;

// What an item needs of the canvas root whose content item it is: its dirty
// mark. The canvas root implements it; the item layer finds it through the
// lookup the canvas installs (tests install a stand-in).
class ItemRoot {
public:
    virtual void markDirty(int flags) = 0;

protected:
    ~ItemRoot() = default;
};

#pragma once

class Item;
struct KeyEvent;

// Native code that sees an item's keys before the item does; registered with
// Canvas::addKeyEventFilter.
class KeyEventFilter {
public:
    virtual ~KeyEventFilter() = default;
    // True: the key is taken.
    virtual bool filterKeyEvent(Item* item, KeyEvent* event);
};

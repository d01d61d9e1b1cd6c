#pragma once

#include <vector>

class GestureRecognizerRef;
class Item;

// Native code (a panel of the environment, the designer) that adds
// recognizers to items it does not own; registered with
// Canvas::addGestureFilter.
class GestureFilter {
public:
    virtual ~GestureFilter() = default;
    virtual std::vector<GestureRecognizerRef> touchGestures(Item* item);
    virtual std::vector<GestureRecognizerRef> wheelGestures(Item* item);
};

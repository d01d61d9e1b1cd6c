#pragma once

#include "runtime/canvas/canvas.h"

// Moving the focus of a root with the arrow keys.
class KeyNavigation {
public:
    // Direction 0 up, 1 down, 2 left, 3 right; true when the focus moved.
    // The geometric search comes with the navigation types: until then the
    // hook answers false (logged once).
    static bool navigate(Canvas::Root* root, int direction);
};

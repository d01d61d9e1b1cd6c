#pragma once

#include "core/geometry/vector2.h"

// The text-editing loupe as the folders below the canvas see it: a
// magnifier that a touch on a text field shows over the root, centred on a
// caret or a selection edge. The canvas of the process implements it and
// installs it for as long as it lives, so current() is null while there is
// no canvas.
class Loupe {
public:
    static Loupe* current();
    static void install(Loupe* loupe);

    // Shows and hides count: the loupe stays while any show is not matched
    // by a hide, and fades in and out.
    virtual void showLoupe() = 0;
    virtual void hideLoupe() = 0;
    // The focus point and the y of the caret line's other end (the point's
    // y for the cursor loupe, else the selection loupe), in root units.
    virtual void setLoupeFocus(_Vector2<float> point, float caretLineEnd) = 0;

protected:
    ~Loupe() = default;
};

#pragma once

// What one change of the software keyboard carries, as the host forwards
// it: the inset it takes from the bottom of the root (0 when it hides) and
// the "Easing" object that describes how it slides (may be null). Shared,
// immutable: an "Input.Keyboard.Event" value (type 37) holds one.

#include "vm/object/gc.h"

struct KeyboardEventPayload {
    float value = 0;
    GC::Root<Object> object;
};

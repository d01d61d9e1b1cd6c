#pragma once

// The text-editing loupe of a canvas: what the text gestures set, its fade
// and its capture of the root's content (canvas_loupe.cpp).

#include "core/geometry/vector2.h"
#include "runtime/canvas/canvas_capture.h"

#include <cstdint>

struct CanvasLoupe {
    CaptureSource source; // the loupe's capture of the root's content
    int32_t showCount = 0;
    bool animating = false;
    _Vector2<float> point; // the focus point
    float caretLineEnd = 0; // the other end of the caret line; point.y for the cursor loupe
    float fade = 0; // 0 to 1
    int32_t lastStepMs = 0; // 0: no fade step yet
    bool built = false; // the source has a layer in the frame being recorded

    // The selection loupe (a caret line of some length) or the cursor loupe.
    bool selection() const { return caretLineEnd != point.y; }
};

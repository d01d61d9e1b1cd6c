#pragma once

// The layer geometry of a capture source, shared by the canvas's captures
// and the render graph's capture layers (both must size a layer alike).

#include "core/geometry/rect.h"
#include "runtime/paint/capture_source.h"

#include <cstdint>

// Where a capture lands in its layer, in layer units and pixels.
struct CaptureGeometry {
    float width = 0, height = 0; // W and H
    KRect content; // the part the source rectangle maps onto
    KRect source; // sourceX, sourceY, sw, sh in the source item's units
    float scale = 1;
    int32_t pixelWidth = 0, pixelHeight = 0;

    // The layer geometry of a source at a root scale; false when the source
    // makes no layer (no item, a size of 0, not finite or no pixel).
    static bool of(const CaptureSource& source, float rootScale, CaptureGeometry& out);
};

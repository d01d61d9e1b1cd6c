#pragma once

// The draw operations' common step: each kind in this folder has a record
// that item code fills (what to draw: layers, vertices, colours, no GL
// types) and a function that records it; the GL routine that draws it stays
// in the kind's source file.

#include "runtime/paint/paint_op.h"

#include <cstdint>

class CanvasPainter;

namespace DrawOps {

// Appends a Draw operation with the painter's state (and the kind bits in
// flags, PaintOp::Opaque for one) that runs draw over record when the frame
// executes. Null when the painter has no operation list.
PaintOp* add(const CanvasPainter& painter, PaintDrawCallback draw, void* record, uint32_t flags = 0);

} // namespace DrawOps

#pragma once

// The GL side of a frame's layers: allocating their targets and rendering
// each layer node into its target before the node that draws from it.

#include <cstdint>
#include <functional>

class GLStateCache;
class CanvasPaintScript;

namespace LayerTargets {

// Runs the operations [first, first + count) of the script's current target.
using ExecuteOps = std::function<void(int32_t first, int32_t count)>;

// Allocates the frame's layer targets and renders every layer node before
// the node that draws from it (children first); a node's operations run
// through execute with its target bound, cleared and current.
void render(CanvasPaintScript* script, GLStateCache* gl, const ExecuteOps& execute);

// The clear colour of a premultiplied target for an ARGB colour.
void setClearColor(uint32_t argb);

} // namespace LayerTargets

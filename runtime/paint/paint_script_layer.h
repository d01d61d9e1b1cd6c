#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CanvasPaintLayer;
class CanvasRoot;
class CanvasPaintScript;
struct ItemWorldData;

// A render target node of a frame: the root's target or a layer's, with the
// range of operations that draw into it and its child targets (rendered
// before it). Nodes live in the frame arena.
class PaintScriptLayer {
public:
    // Where the depth range of a target's operations starts again. Each
    // depth-tested operation takes the next ordinal of its target, and the
    // target's projection keeps ordinals 0 to 65534 inside the depth range;
    // a target with more is executed as parts: at each part the executor
    // clears depth and numbers from 0 again. Recorded when the target closes.
    struct DepthPart {
        int32_t firstOp = 0; // the part's first operation (in visiting order)
        int32_t openStencilClips = 0; // stencil clips open when the part begins
        int32_t scissorOp = -1; // the Scissor operation in effect then, or -1
    };
    static constexpr int32_t DepthOrdinals = 65535;

    PaintScriptLayer* next = nullptr;
    CanvasPaintScript* script = nullptr;
    // Content to record when the frame's layer contents are recorded; empty
    // for a node whose operations are recorded already.
    std::function<void(PaintScriptLayer*)> callback;
    CanvasRoot* root = nullptr; // root node only
    CanvasPaintLayer* layer = nullptr; // layer nodes only
    int32_t viewport[4] = {0, 0, 0, 0}; // left, top, right, bottom in pixels
    ItemWorldData* world = nullptr;
    PaintScriptLayer* parent = nullptr;
    PaintScriptLayer* firstChild = nullptr;
    PaintScriptLayer* lastChild = nullptr;
    int32_t childCount = 0;
    float scale = 1;
    bool onlyWhenUsed = false;
    int32_t renderFlags = 0; // 0x2: depth test GL_LESS, depth cleared to 1
    uint32_t clearColor = 0; // ARGB, normal alpha
    int32_t first = 0;
    int32_t count = 0;
    // Empty unless the range needs more than DepthOrdinals ordinals; then the
    // parts after the first, in order.
    std::vector<DepthPart> depthParts;

    void appendChild(PaintScriptLayer* child);
};

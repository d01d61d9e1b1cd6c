#pragma once

#include "runtime/paint/item_paint_data.h"

#include <cstdint>

class GLStateCache;

// A draw callback: runs on the GL side when the frame executes, with the
// frame's GL state shadow, the operation's copy of the paint state and its
// payload. It reads nothing else of the recording.
using PaintDrawCallback = void (*)(GLStateCache* gl, const ItemPaintData& state, void* payload);

// One recorded operation of a frame. Its kind bits say which of the fields
// in the union is in use; a new operation has them all zero.
struct PaintOp {
    // Kind bits.
    static constexpr uint32_t StencilPush = 0x2;
    static constexpr uint32_t StencilPop = 0x4;
    static constexpr uint32_t Scissor = 0x8;
    static constexpr uint32_t Done = 0x10;
    static constexpr uint32_t Jump = 0x20;
    static constexpr uint32_t Draw = 0x40;
    static constexpr uint32_t Opaque = 0x100000;
    static constexpr uint32_t NoOpacityFold = 0x200000;

    // Draw: the routine that draws the payload.
    struct DrawFields {
        PaintDrawCallback callback;
    };
    // Jump: the index of the next operation (-1 until it is given one).
    struct JumpFields {
        int32_t target;
    };
    // StencilPush and StencilPop: the clip rectangle's size, at the state's
    // transform (its origin).
    struct ClipFields {
        float width;
        float height;
    };
    // Scissor: the rectangle in the target's normalised device coordinates.
    struct ScissorFields {
        float left;
        float top;
        float right;
        float bottom;
    };

    uint32_t kind = 0;
    union {
        ScissorFields scissor = {0, 0, 0, 0}; // the widest: zeroes every kind's fields
        DrawFields draw;
        JumpFields jump;
        ClipFields clip;
    };
    ItemPaintData state;
    void* payload = nullptr;

    int32_t jumpTarget() const { return jump.target; }
    void setJumpTarget(int32_t index) { jump.target = index; }
    PaintDrawCallback drawCallback() const { return draw.callback; }
    void setDrawCallback(PaintDrawCallback function) { draw.callback = function; }
    void setClipSize(float width, float height) { clip = {width, height}; }
    // The scissor rectangle (left, top, right, bottom) of a Scissor operation.
    KRect scissorRect() const { return {scissor.left, scissor.top, scissor.right, scissor.bottom}; }
    void setScissorRect(const KRect& rect) { scissor = {rect.x0, rect.y0, rect.x1, rect.y1}; }
};
// The kinds' fields share 16 bytes: the size stays what it was with two words.
static_assert(sizeof(PaintOp::ScissorFields) == 16 && sizeof(PaintOp::DrawFields) <= 16 &&
        sizeof(PaintOp::JumpFields) <= 16 && sizeof(PaintOp::ClipFields) <= 16,
    "the kinds' fields fit 16 bytes");
static_assert(sizeof(PaintOp) == 120, "an operation is 120 bytes");

#pragma once

#include "runtime/paint/item_paint_data.h"

#include <cstdint>
#include <cstring>

class CanvasGL;

// A draw callback: runs on the GL side when the frame executes, with the
// frame's GL state shadow, the operation's copy of the paint state and its
// payload. It reads nothing else of the recording.
using PaintDrawCallback = void (*)(CanvasGL* gl, const ItemPaintData& state, void* payload);

// One recorded operation of a frame.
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

    uint32_t kind = 0;
    // Jump: int32 index of the next operation; Scissor: left and top (floats)
    // in the target's normalised device coordinates.
    uint64_t extra = 0;
    ItemPaintData state;
    // Draw: the PaintDrawCallback; StencilPush/StencilPop: width and height
    // (floats) of the clip rectangle; Scissor: right and bottom (floats).
    uint64_t callback = 0;
    void* payload = nullptr;

    int32_t jumpTarget() const { return int32_t(uint32_t(extra)); }
    void setJumpTarget(int32_t index) { extra = uint32_t(index); }
    void setExtraFloats(float a, float b) { extra = pack(a, b); }
    void setCallbackFloats(float a, float b) { callback = pack(a, b); }
    float extraFloat(int i) const { return unpack(extra, i); }
    float callbackFloat(int i) const { return unpack(callback, i); }
    PaintDrawCallback drawCallback() const { return reinterpret_cast<PaintDrawCallback>(callback); }
    void setDrawCallback(PaintDrawCallback function) { callback = reinterpret_cast<uint64_t>(function); }
    // The scissor rectangle (left, top, right, bottom) of a Scissor operation.
    KRect scissorRect() const { return {extraFloat(0), extraFloat(1), callbackFloat(0), callbackFloat(1)}; }

private:
    static uint64_t pack(float a, float b)
    {
        uint32_t words[2];
        std::memcpy(&words[0], &a, 4);
        std::memcpy(&words[1], &b, 4);
        return uint64_t(words[0]) | (uint64_t(words[1]) << 32);
    }
    static float unpack(uint64_t bits, int i)
    {
        const uint32_t word = uint32_t(i == 0 ? bits : bits >> 32);
        float value;
        std::memcpy(&value, &word, 4);
        return value;
    }
};
static_assert(sizeof(PaintDrawCallback) == sizeof(uint64_t), "a draw callback fits the callback word");

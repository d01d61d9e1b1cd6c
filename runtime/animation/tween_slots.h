#pragma once

// The frame data of running tweens, kept in slabs: a tween's frame-loop
// entry hands the clock to its slot, which holds what a frame needs (from,
// to, duration, delay, curve, consumed time, the target's cell and
// dispatcher) next to its neighbours' slots, so that a plain running frame
// reads the slot and writes the value into the target's cell, which its
// dispatcher checked when the slot was loaded, without touching the tween. Any other frame (Color values, the first and
// last frames of an iteration, a displaced driver, an iteration given no
// time) is the tween's own advance. Changes to the fields a frame reads
// (duration, delay, easing, loops, target, the claim) load the slot again.

#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/object/object.h"

#include <cstdint>

class EasingCurve;
class TweenAnimation;

namespace TweenSlots {

struct Slot {
    double from = 0;
    double to = 0;
    const EasingCurve* curve = nullptr;
    Object* object = nullptr;
    FrameWriter writer{}; // the target's cell, checked at load; its write is null when the dispatcher has none
    HandleOps::Dispatcher write = nullptr; // else each frame writes through the dispatcher
    MemberReference member{};
    int32_t consumed = 0;
    int32_t duration = 0;
    int32_t delay = 0;
    uint8_t kind = 0; // 0: the tween's own advance; else the type of the cell written
    uint16_t ahead = 0; // slots after this one in its slab
    TweenAnimation* tween = nullptr;
    Slot* nextFree = nullptr;
};

// A slot for the tween, from the slabs; released with the tween's private part.
Slot* acquire(TweenAnimation* tween);
void release(Slot* slot);
// Reads the tween's fields into its slot again.
void load(Slot* slot);

// The frame-loop callback of a running tween; its data is the slot.
Ruda::VM::FrameResult frame(Ruda::VM::FramePhase phase, double elapsed, double start, bool* cancelled, void* data);
// The frame loop's plain tick of a slot: a plain running frame written,
// else false with nothing done (the frame loop then calls frame).
bool plainFrame(void* data, int32_t elapsedMs);

} // namespace TweenSlots

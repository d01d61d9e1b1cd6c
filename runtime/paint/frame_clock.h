#pragma once

#include "vm/interpreter/canvas_hooks.h"

#include <cstdint>

// The canvas's clock as the folders below the canvas see it: per-frame
// callbacks, the frame time and paint requests. The canvas of the process
// implements it and installs it for as long as it lives, so current() is
// null while there is no canvas (as Canvas::instance() is).
class FrameClock {
public:
    using FrameCallback = Ruda::VM::CanvasHooks::FrameCallback;

    static FrameClock* current();
    static void install(FrameClock* clock);

    // Registers a per-frame callback, started at the current millisecond
    // clock; stopAnimation cancels the first one registered with both.
    virtual void startAnimation(FrameCallback callback, void* data) = 0;
    virtual void stopAnimation(FrameCallback callback, void* data) = 0;
    // The millisecond clock of the last callback walk, in nanoseconds.
    virtual int64_t frameTimeNs() const = 0;
    // The canvas clock in seconds (0 at the first tick).
    virtual double clock() const = 0;
    // Asks every root for a repaint at the next frame.
    virtual void requestPaint() = 0;

protected:
    ~FrameClock() = default;
};

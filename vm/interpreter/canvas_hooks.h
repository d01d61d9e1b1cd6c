#pragma once

// What the VM asks of the canvas: the frame loop, its idle and paint tasks
// and the per-frame script-time counter live with the canvas, above the VM,
// which registers itself here when it is constructed.

#include <cstdint>

namespace Ruda {
class TaskVoid;
}

namespace Ruda::VM {

struct JSContext;

// Why a per-frame callback is called: a frame's tick, or the one notice
// after it was removed.
enum class FramePhase {
    Tick,
    Removed
};
// What a per-frame callback answers to a tick: stay registered, or leave.
enum class FrameResult {
    KeepRunning,
    Finished
};

class CanvasHooks {
public:
    // A per-frame callback: called with FramePhase::Tick, the milliseconds
    // since its start, the start, the address of its done flag and its data;
    // KeepRunning keeps it registered. After it is removed it is called once
    // more with FramePhase::Removed unless the done flag was set.
    using FrameCallback = FrameResult (*)(FramePhase phase, double elapsed, double start, bool* done, void* data);

    virtual ~CanvasHooks() = default;
    virtual void startAnimation(FrameCallback callback, void* data) = 0;
    // Cancels a callback registered with the same function and data; it is
    // removed on the next frame without a further call.
    virtual void stopAnimation(FrameCallback callback, void* data) = 0;
    // The shared task that completes when the canvas next becomes idle.
    virtual TaskVoid idleTask() = 0;
    // The paint task of the root that shows the calling context's objects,
    // completed after that root's next paint; a task nothing completes when
    // no root shows them.
    virtual TaskVoid paintTask(JSContext* caller) = 0;
    // Adds the duration of an outermost invocation (clock units) to the
    // per-frame script time.
    virtual void addScriptTime(uint64_t units) = 0;

    // The registered canvas, or null.
    static CanvasHooks* current();
    // Registers (or, with null, removes) the canvas.
    static void install(CanvasHooks* hooks);
};

} // namespace Ruda::VM

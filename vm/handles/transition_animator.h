#pragma once

#include "vm/handles/khandle.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/object/context.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class Object;
class TransitionAnimatorImpl;

// The dependency node through which a state-machine transition drives the
// transitions it animates (connection kind 4): preparing commits the target,
// running starts the transition at time 0.
struct TransitionStepNode : DependencyNode {
    TransitionAnimatorImpl* transition = nullptr;
};

// What an animated write hands to the cell: built by the binding engine from
// the applicable behaviour, and from the state-machine transition when one
// drives the change.
struct AnimatorSpec {
    uint64_t transitionKey = 0;
    uint32_t duration = 250;
    Object* easing = nullptr; // the easing curve; null = linear
    uint32_t transitionId = 0;
    std::shared_ptr<void> progress; // the running state-machine transition; null when time drives it

    bool operator==(const AnimatorSpec& other) const
    {
        return transitionKey == other.transitionKey && duration == other.duration && easing == other.easing &&
            transitionId == other.transitionId && progress == other.progress;
    }
};

// A value and its status from one curve step: status < 0 while running,
// otherwise the milliseconds past the end.
struct Interpolated {
    uint64_t value = 0;
    int32_t status = -1;
};

// Interpolates a cell's value (int 2, float 4, double 5, colour 23) from one
// 8-byte box to another at elapsed time t through the easing curve (linear
// without one); colours mix over a step from 0 to 128. Other types step as
// float values.
Interpolated interpolate(
    uint32_t typeId, uint64_t from, uint64_t to, uint32_t duration, Object* easing, int32_t t, Object* object);

namespace TransitionColors {
// Resolves a dynamic (theme) colour for the object it animates: the item
// layer installs the resolution through an item's theme or its module's
// appearance; without one, or when it declines (answers false), the colour's
// own resolution applies.
using Resolver = bool (*)(Object* object, uint64_t dynamicColor, uint64_t* out);
void setResolver(Resolver resolver);
// A colour box as it shows for the object: dynamic colours resolved, others as they are.
uint64_t resolve(Object* object, uint64_t color);
} // namespace TransitionColors

// The running transition of one cell: at most one per cell, found through a
// process-wide map by the cell's address. It dies with its last frame, a
// cancel, or its context's cleanup.
class TransitionAnimatorImpl final : public Context::Cleanup {
public:
    enum State : uint32_t {
        Created = 0,
        Committed = 1,
        Running = 2,
    };

    // Starts or restarts the cell's transition from currentValue towards
    // newValue. False (nothing started) when the object has no live context.
    static bool start(const CellView& cell, uint32_t typeId, uint64_t newValue, uint64_t currentValue,
        const AnimatorSpec* spec, TransitionApply apply, Object* object);
    // True when a transition runs for the cell: its final target becomes value.
    static bool retarget(const void* cell, uint64_t value);
    // Destroys the cell's transition, if any.
    static void cancel(const void* cell);
    static TransitionAnimatorImpl* running(const void* cell);
    static size_t runningCount();

    // The kind-4 node the progress source connects to its dependents.
    DependencyNode* stepNode() { return &m_step; }
    static void prepareStep(DependencyNode* node, Context* context, Object* object, void* arguments);
    static void runStep(DependencyNode* node, Context* context, Object* object, void* arguments);

    // One frame at elapsed time t: applies the interpolated value with
    // keepBinding + keepTransition; the frame that finishes applies the final
    // target and, unless keep is set, ends the transition (which may delete
    // this object). With a canvas, its frame loop calls this every frame
    // while the transition runs.
    void frame(double t, bool keep = false);
    // Whether the canvas's frame loop drives the transition.
    bool onFrameClock() const { return m_clock; }

    uint32_t state() const { return m_state; }
    uint32_t typeId() const { return m_typeId; }
    uint64_t from() const { return m_from; }
    uint64_t startValue() const { return m_start; }
    uint64_t to() const { return m_to; }
    const AnimatorSpec& spec() const { return m_spec; }

    ~TransitionAnimatorImpl() override;

private:
    class EasingMark;

    TransitionAnimatorImpl(Context* context, const AnimatorSpec& spec);
    static Ruda::VM::FrameResult frameCallback(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);

    uint32_t m_state = Created;
    uint32_t m_typeId = 0;
    uint64_t m_from = 0;
    uint64_t m_start = 0;
    uint64_t m_to = 0;
    AnimatorSpec m_spec;
    CellView m_cell;
    Object* m_object = nullptr;
    TransitionApply m_apply = nullptr;
    EasingMark* m_mark = nullptr;
    bool* m_destroyed = nullptr; // set while a frame applies, so the frame sees its own end
    bool m_clock = false; // registered with the canvas's frame loop
    double m_clockOrigin = 0; // the frame-loop time at which the transition started running
    bool m_originPending = false; // the next frame-loop call fixes the origin
    TransitionStepNode m_step;
};

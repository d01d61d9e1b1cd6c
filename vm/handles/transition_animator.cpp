/*
 * Moves a cell's value from its old to its new content over time, with at most one animator per
 * cell slot in a shared map. start() creates or reuses the animator; a time-driven one runs at
 * once, while one whose spec has progress set waits for prepareStep() and then runStep(). Canvas
 * ticks pass elapsed time to frame(), which interpolates a value and writes it through the apply
 * function given to start(). Animators live on the heap and are deleted by frame() at the end, or
 * earlier by cancel() or a replacing start(), so a write can destroy the animator that made it.
 */
#include "vm/handles/transition_animator.h"

#include "core/color/color.h"
#include "core/log/value_type.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/easing_curve.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// Created on first use and never destroyed: transitions may end during exit.
std::unordered_map<const void*, TransitionAnimatorImpl*>& runningMap()
{
    static auto* map = new std::unordered_map<const void*, TransitionAnimatorImpl*>;
    return *map;
}

// The box holds the value's raw bytes, so they are copied out by type rather than converted. A
// type other than Int or Double is read as a 4-byte float.
double toDouble(uint32_t typeId, uint64_t box)
{
    switch (typeId) {
    case Ruda::idOf(Ruda::ValueType::Int): {
        int32_t v;
        std::memcpy(&v, &box, 4);
        return v;
    }
    case Ruda::idOf(Ruda::ValueType::Double): {
        double v;
        std::memcpy(&v, &box, 8);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, &box, 4);
        return v;
    }
    }
}

uint64_t fromDouble(uint32_t typeId, double value)
{
    // Starting from zero keeps the unused four bytes defined for Int and float, so equal values
    // give equal boxes.
    uint64_t box = 0;
    switch (typeId) {
    case Ruda::idOf(Ruda::ValueType::Int): {
        // A curve may overshoot: the value is kept inside the Int range.
        const double truncated = std::trunc(value);
        // Clamping comes before the cast, since casting a double outside the int32_t range is
        // undefined: 3e9 becomes 2147483647, while -2.7 simply truncates to -2.
        const int32_t v = truncated <= INT32_MIN ? INT32_MIN
            : truncated >= INT32_MAX             ? INT32_MAX
                                                 : static_cast<int32_t>(truncated);
        std::memcpy(&box, &v, 4);
        break;
    }
    case Ruda::idOf(Ruda::ValueType::Double):
        std::memcpy(&box, &value, 8);
        break;
    default: {
        const float v = static_cast<float>(value);
        std::memcpy(&box, &v, 4);
        break;
    }
    }
    return box;
}

TransitionColors::Resolver g_colorResolver = nullptr;

// A dynamic (theme) colour is resolved before it is mixed.
Color plainColor(uint64_t box, Object* object)
{
    const Color color(box);
    if (!color.isPaletteColor())
        return color;
    uint64_t resolved = 0;
    // The resolver sees the object, so one palette colour can resolve differently per object. With
    // no resolver, or when it returns false, the colour's own resolved() value is used.
    if (g_colorResolver && g_colorResolver(object, box, &resolved))
        return Color(resolved);
    return Color(uint64_t(color.resolved()));
}

} // namespace

void TransitionColors::setResolver(Resolver resolver)
{
    g_colorResolver = resolver;
}

uint64_t TransitionColors::resolve(Object* object, uint64_t color)
{
    return plainColor(color, object).value();
}

// Returns the value to show at t milliseconds with a status: negative while the curve is still
// running, zero or more once it has ended.
Interpolated interpolate(
    uint32_t typeId, uint64_t from, uint64_t to, uint32_t duration, Object* easing, int32_t t, Object* object)
{
    // The curve is not consulted at or before time zero, so the first frame shows exactly the
    // starting value, whatever the duration.
    if (t <= 0)
        return {from, -1};
    // A colour has no single number to ease, so the curve runs from 0 to 128 and its result
    // becomes a mixing fraction: a step of 32 times 0.0078125 gives 0.25, a quarter of the way to
    // the target.
    const bool colour = typeId == Ruda::idOf(Ruda::ValueType::Color);
    const EasingState state{colour ? 0 : toDouble(typeId, from), colour ? 128 : toDouble(typeId, to),
        static_cast<int32_t>(std::min<uint32_t>(duration, INT32_MAX)), EasingCurve::of(easing)};
    const EasingValue step = EasingCurve::valueAt(state, t);
    // The end returns the target box itself, so no rounding from the curve or the colour mix
    // remains in the final value.
    if (step.status >= 0)
        return {to, step.status};
    if (!std::isfinite(step.value))
        return {to, -1}; // a curve that gives no number shows the target
    if (colour)
        return {
            plainColor(from, object).tween(plainColor(to, object), static_cast<float>(step.value * 0.0078125)).value(),
            -1};
    return {fromDouble(typeId, step.value), -1};
}

// Reports the easing object to the garbage collector on marking, as the animator's spec holds it
// only by a plain pointer.
class TransitionAnimatorImpl::EasingMark final : public Context::Mark {
public:
    EasingMark(Context* context, Object* easing) : Context::Mark(context), m_easing(easing) { }
    bool mark(GC::Marker* marker) override { return GC::markObject(marker, m_easing); }

private:
    Object* m_easing;
};

TransitionAnimatorImpl::TransitionAnimatorImpl(Context* context, const AnimatorSpec& spec)
    : Context::Cleanup(context), m_spec(spec)
{
    m_step.kind = (HandleBits::TransitionStep << HandleBits::ConnectionKindShift) | DependencyNode::RunTime;
    // Lets the static step functions get from the dependency node back to its animator.
    m_step.transition = this;
    // A change a state-machine transition animates: the machine knows its
    // animators until they end.
    if (m_spec.transitionKey && !m_spec.progress)
        Vador::Animations::animatorStarted(m_spec.transitionKey, this, m_spec.transitionId);
    // Without a current canvas no callback is registered and no ticks arrive; m_clock records this
    // so that the destructor stops only what was started.
    if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current()) {
        canvas->startAnimation(&frameCallback, this);
        m_clock = true;
    }
}

Ruda::VM::FrameResult TransitionAnimatorImpl::frameCallback(
    Ruda::VM::FramePhase phase, double elapsed, double, bool* done, void* data)
{
    auto* transition = static_cast<TransitionAnimatorImpl*>(data);
    // Frames count from the moment the transition runs: at once when time
    // drives it, when the state-machine change runs otherwise.
    if (phase != Ruda::VM::FramePhase::Tick || transition->m_state != Running)
        return Ruda::VM::FrameResult::KeepRunning;
    // The first tick after runStep() becomes time zero: if it comes at 5000 and the next at 5016,
    // frame() receives 0 and then 16.
    if (transition->m_originPending) {
        transition->m_originPending = false;
        transition->m_clockOrigin = elapsed;
    }
    transition->frame(elapsed - transition->m_clockOrigin, done && *done);
    return Ruda::VM::FrameResult::KeepRunning; // destruction unregisters the callback
}

TransitionAnimatorImpl::~TransitionAnimatorImpl()
{
    // Tells a frame() still on the stack that its animator is gone.
    if (m_destroyed)
        *m_destroyed = true;
    if (m_clock) {
        if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current())
            canvas->stopAnimation(&frameCallback, this);
    }
    m_step.unlink();
    auto& map = runningMap();
    if (m_cell.slot) {
        auto it = map.find(m_cell.slot);
        // The slot may already belong to another animator, whose entry must stay.
        if (it != map.end() && it->second == this)
            map.erase(it);
    }
    delete m_mark;
    if (m_spec.transitionKey && !m_spec.progress)
        Vador::Animations::animatorEnded(m_spec.transitionKey, this);
}

bool TransitionAnimatorImpl::start(const CellView& cell, uint32_t typeId, uint64_t newValue, uint64_t currentValue,
    const AnimatorSpec* spec, TransitionApply apply, Object* object)
{
    if (!spec || !apply || !cell.slot || !cell.state || !object)
        return false;
    Context* context = object->context();
    if (!context || context->isDying())
        return false;
    auto& map = runningMap();
    TransitionAnimatorImpl* transition = nullptr;
    if (auto it = map.find(cell.slot); it != map.end()) {
        // Only a transition that follows the same state-machine change is reused.
        if (spec->progress && it->second->m_spec == *spec)
            transition = it->second;
        else
            delete it->second;
    }
    if (!transition) {
        transition = new TransitionAnimatorImpl(context, *spec);
        // Set only on creation, so a reused animator still begins from the value the cell had
        // before the first change.
        transition->m_from = currentValue;
    }
    // A reused animator that has passed the Created state keeps its target; the call still counts
    // as handled.
    if (transition->m_state != Created)
        return true;
    transition->m_typeId = typeId;
    transition->m_to = newValue;
    if (!spec->progress) {
        // m_start is the value the curve heads for, and m_to the one written at the end. With
        // progress set, prepareStep() fills m_start instead.
        transition->m_start = newValue;
        transition->m_state = Running;
    }
    transition->m_cell = cell;
    transition->m_object = object;
    transition->m_apply = apply;
    if (spec->easing && !transition->m_mark)
        transition->m_mark = new EasingMark(context, spec->easing);
    // Registered before the write below, so code that the write reaches can find this animator
    // through running(). The animator is not touched after that write, which may delete it.
    map[cell.slot] = transition;
    if (spec->progress)
        apply(cell, object, newValue, HandleState::KeepBinding | HandleState::KeepTransition);
    return true;
}

// Once the curve's end is fixed in m_start, this changes only the final value: a run from 0 to 10
// retargeted to 20 still eases towards 10, then writes 20.
bool TransitionAnimatorImpl::retarget(const void* cell, uint64_t value)
{
    TransitionAnimatorImpl* transition = running(cell);
    if (!transition)
        return false;
    transition->m_to = value;
    return true;
}

// Writes no final value, so the cell keeps what was last applied. Deleting null when nothing runs
// is harmless.
void TransitionAnimatorImpl::cancel(const void* cell)
{
    delete running(cell);
}

TransitionAnimatorImpl* TransitionAnimatorImpl::running(const void* cell)
{
    auto& map = runningMap();
    auto it = map.find(cell);
    return it == map.end() ? nullptr : it->second;
}

size_t TransitionAnimatorImpl::runningCount()
{
    return runningMap().size();
}

void TransitionAnimatorImpl::frame(double t, bool keep)
{
    // Curves see whole milliseconds, as the frame loop counts them.
    const Interpolated step =
        interpolate(m_typeId, m_from, m_start, m_spec.duration, m_spec.easing, Easing::saturatedMs(t), m_object);
    const bool finished = step.status >= 0;
    // The write may reach dependents that cancel or restart this transition.
    bool destroyed = false;
    // The flag lives on this stack frame, so it can still be read after the animator is deleted;
    // members may be used again only once it is seen to be false.
    m_destroyed = &destroyed;
    m_apply(m_cell, m_object, finished ? m_to : step.value, HandleState::KeepBinding | HandleState::KeepTransition);
    if (destroyed)
        return;
    m_destroyed = nullptr;
    // With keep set, a finished animator stays registered and writes its target again on later
    // ticks. Otherwise the state bit is cleared first, because m_cell goes away with the animator.
    if (finished && !keep) {
        *m_cell.state &= ~HandleState::Transition;
        delete this;
    }
}

// Fixes the curve's end at the latest target, so changes made while the animator was still Created
// are included. Animators in other states are left alone.
void TransitionAnimatorImpl::prepareStep(DependencyNode* node, Context*, Object*, void*)
{
    TransitionAnimatorImpl* transition = static_cast<TransitionStepNode*>(node)->transition;
    if (transition && transition->m_state == Created) {
        transition->m_state = Committed;
        transition->m_start = transition->m_to;
    }
}

void TransitionAnimatorImpl::runStep(DependencyNode* node, Context*, Object*, void*)
{
    TransitionAnimatorImpl* transition = static_cast<TransitionStepNode*>(node)->transition;
    if (transition && transition->m_state == Committed) {
        transition->m_state = Running;
        transition->m_originPending = true;
        // Time zero writes the starting value, taking the cell back from the new value that
        // start() had applied. Nothing may follow this call, since the write can delete the
        // animator.
        transition->frame(0);
    }
}

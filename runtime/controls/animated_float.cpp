/*
 * Moves a float towards a target on the canvas's per-frame callbacks, linearly or along a cubic
 * Bezier, and repaints an item as the value changes. The animate calls return early when the value
 * is already at the target; otherwise they go through start, which falls back to a jump by set
 * when nothing can run. A running Tween is a heap object known to both its cell and the frame
 * clock. It ends by its own last step or by the cell deleting it, and in both cases its destructor
 * takes it off the clock.
 */
#include "runtime/controls/animated_float.h"

#include "core/motion/easing_functions.h"
#include "runtime/items/item.h"
#include "runtime/paint/frame_clock.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr std::array<AnimatedFloat::Curve, AnimatedFloat::CurveCount> kCurves = {{
    {0.275f, 0.72f, 0.25f, 1, 350},
    {0.25f, 0.1f, 0.25f, 1, 200},
    {0.25f, 0.1f, 0.25f, 1, 350},
    {0.42f, 0, 1, 1, 250},
    {0.25f, 0.1f, 0.25f, 1, 250},
    {0.25f, 0.1f, 0.25f, 1, 150},
}};

void repaint(Item* item)
{
    if (item)
        item->update();
}

} // namespace

struct AnimatedFloat::Tween {
    AnimatedFloat* target = nullptr;
    float from = 0;
    float to = 0;
    int kind = 0; // 0 linear, 1 cubic Bezier
    int32_t duration = 100;
    int32_t delay = 0;
    float x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    Item* item = nullptr;

    // Unregisters from the canvas of the process (one that replaced the
    // canvas it started on does not know it, which does no harm).
    ~Tween()
    {
        if (FrameClock* frameClock = FrameClock::current())
            frameClock->stopAnimation(&step, this);
    }

    static Ruda::VM::FrameResult step(Ruda::VM::FramePhase phase, double elapsed, double, bool* done, void* data)
    {
        if (phase != Ruda::VM::FramePhase::Tick)
            return Ruda::VM::FrameResult::KeepRunning;
        auto* tween = static_cast<Tween*>(data);
        // Time is counted from the end of the delay. With a delay of 100 and a duration of 200,
        // elapsed 50 gives -50 and leaves the value alone, while elapsed 200 gives p = 0.5.
        const double t = elapsed - tween->delay;
        if (t < 0)
            return Ruda::VM::FrameResult::KeepRunning;
        const double p = std::fmin(1.0, t / tween->duration);
        AnimatedFloat* cell = tween->target;
        cell->m_value = tween->kind == 0
            ? tween->from + (tween->to - tween->from) * float(p)
            : cubicBezierEase(float(p), tween->from, tween->to, tween->x1, tween->y1, tween->x2, tween->y2);
        repaint(tween->item);
        if (t >= tween->duration) {
            // Stores the exact target, because the early returns in set and the animate calls
            // compare with ==, and an interpolation may end a rounding error away.
            cell->m_value = tween->to;
            // The cell must let go before the delete below, or a later stop() would delete the
            // tween a second time.
            cell->m_tween = nullptr;
            if (done)
                *done = true;
            delete tween;
        }
        return Ruda::VM::FrameResult::KeepRunning;
    }
};

const AnimatedFloat::Curve& AnimatedFloat::curve(CurveName name)
{
    // A name outside the table falls back to the first curve.
    return kCurves[name < CurveCount ? name : 0];
}

AnimatedFloat::~AnimatedFloat()
{
    stop();
}

float AnimatedFloat::target() const
{
    return m_tween ? m_tween->to : m_value;
}

void AnimatedFloat::stop()
{
    delete std::exchange(m_tween, nullptr);
}

void AnimatedFloat::set(float value, Item* item)
{
    stop();
    if (m_value == value)
        return;
    m_value = value;
    repaint(item);
}

void AnimatedFloat::animateLinear(float target, int32_t durationMs, Item* item)
{
    stop();
    if (m_value == target)
        return;
    start(target, 0, nullptr, durationMs, 0, item);
}

void AnimatedFloat::animate(float target, const Curve& curve, Item* item)
{
    animateAfter(target, curve, 0, item);
}

void AnimatedFloat::animateAfter(float target, const Curve& curve, int32_t delayMs, Item* item)
{
    // Tested before stop(), which would discard the run. The curve and delay passed with a
    // repeated target are ignored.
    if (m_tween && m_tween->to == target) {
        m_tween->item = item;
        return;
    }
    stop();
    if (m_value == target)
        return;
    start(target, 1, &curve, curve.durationMs, delayMs, item);
}

void AnimatedFloat::finish()
{
    // Detached first, so that the stop() inside set finds no tween and its target and item can
    // still be read here.
    Tween* tween = std::exchange(m_tween, nullptr);
    if (!tween)
        return;
    set(tween->to, tween->item);
    delete tween;
}

void AnimatedFloat::retargetItem(Item* item)
{
    if (m_tween)
        m_tween->item = item;
}

void AnimatedFloat::start(float target, int kind, const Curve* curve, int32_t durationMs, int32_t delayMs, Item* item)
{
    FrameClock* frameClock = FrameClock::current();
    // No clock to run on, a duration that leaves nothing to run, or a
    // target that is not a number: the value jumps.
    if (!frameClock || !(durationMs > 0) || !std::isfinite(target) || !std::isfinite(m_value)) {
        set(target, item);
        return;
    }
    auto* tween = new Tween;
    tween->target = this;
    tween->from = m_value;
    tween->to = target;
    tween->kind = kind;
    tween->duration = durationMs;
    tween->delay = delayMs > 0 ? delayMs : 0;
    if (curve) {
        tween->x1 = curve->x1;
        tween->y1 = curve->y1;
        tween->x2 = curve->x2;
        tween->y2 = curve->y2;
    }
    tween->item = item;
    m_tween = tween;
    // Registered last, when each field that step reads has been filled in.
    frameClock->startAnimation(&Tween::step, tween);
}

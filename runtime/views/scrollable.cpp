/*
 * Moves a scroll offset over time for an owner that supplies geometry, policies and offset storage
 * through virtual calls. Offsets translate the content, so its start lies at the maximum and
 * scrolling onward heads for the minimum. A programmatic scroll or jump stops the running motion,
 * opens an interaction and lets the owner adjust the target. Each axis then springs or
 * decelerates, evaluated by step on frame ticks until both are idle and settle completes the
 * interaction. Owner callbacks may destroy the engine, which is why the shared self handle is
 * tested after them. The motion flags also drive the fading indicators.
 */
#include "runtime/views/scrollable.h"

#include "core/device/device_info.h"
#include "core/log/kdebug.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/views/edge_glow.h"
#include "runtime/views/scrollable_gesture.h"
#include "vm/handles/handle_batch.h"
#include "vm/object/context.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Rates are natural logs of the velocity factor kept per millisecond, so exp(rate * ms) is the
// decay. At 0.998 a fling keeps about 13.5 percent of its speed after 1000 ms. They must stay
// negative, or no motion would come to rest.
const float kNormalRate = std::log(0.998f);
const float kFastRate = std::log(0.99f);
const float kDesktopRate = std::log(0.98f);
constexpr double kFrameMs = 16.666666;

// A finite float for a double: NaN becomes fallback, infinities the
// largest finite values.
float finiteFloat(double v, float fallback)
{
    if (std::isnan(v))
        return fallback;
    // The range is tested before the cast because converting a double outside float's range is
    // undefined.
    if (v > double(FLT_MAX))
        return FLT_MAX;
    if (v < -double(FLT_MAX))
        return -FLT_MAX;
    return float(v);
}

// Infinite bounds count as the nearest finite ones; a NaN bound as 0.
Scrollable::Bounds finiteBounds(Scrollable::Bounds b)
{
    b.min.x = finiteFloat(b.min.x, 0);
    b.min.y = finiteFloat(b.min.y, 0);
    b.max.x = finiteFloat(b.max.x, 0);
    b.max.y = finiteFloat(b.max.y, 0);
    // An inverted range collapses onto its maximum, the content's start, so later clamping gets lo
    // <= hi. A min of 5 with a max of 0 becomes 0 and 0.
    if (b.min.x > b.max.x)
        b.min.x = b.max.x;
    if (b.min.y > b.max.y)
        b.min.y = b.max.y;
    return b;
}

// A target component: NaN counts as the current offset, infinity as the
// nearest finite value.
_Vector2<float> finiteTarget(_Vector2<float> target, _Vector2<float> current)
{
    return {finiteFloat(target.x, finiteFloat(current.x, 0)), finiteFloat(target.y, finiteFloat(current.y, 0))};
}

_Vector2<float> finiteOffset(_Vector2<float> v)
{
    return {finiteFloat(v.x, 0), finiteFloat(v.y, 0)};
}

float clampTo(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// The glow's velocity argument in points per second, saturated.
int32_t glowVelocity(double pointsPerMs)
{
    const double v = pointsPerMs * 1000;
    if (std::isnan(v))
        return 0;
    // Saturated before the cast, since converting a double outside the int32_t range is undefined.
    // An input of 3 points per ms gives 3000.
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int32_t(v);
}

} // namespace

Scrollable::Scrollable() : m_style(DeviceInfo::isAndroid() ? Material : Apple)
{
}

Scrollable::~Scrollable()
{
    // The frame clock is given a raw pointer to this engine, so both animations must be
    // unregistered before it goes away. Nulling the handle then tells callers further up the
    // stack, and queued callbacks, that the engine is gone.
    stopTicking();
    stopFade();
    if (m_self)
        *m_self = nullptr;
}

// A shared cell holding a raw pointer, created on first use. It does not keep the engine alive; a
// holder takes a copy before calling out and tests *self afterwards, because the members must not
// be touched once it reads null.
Scrollable::SelfHandle Scrollable::selfHandle()
{
    if (!m_self)
        m_self = std::make_shared<Scrollable*>(this);
    return m_self;
}

GestureRecognizer* Scrollable::createGesture(Item* owner)
{
    return new ScrollableGesture(owner, this);
}

// --- small helpers ---

float Scrollable::pixelStep()
{
    // Only a grid of exactly half a point gives half steps; other grids count as whole points.
    return pixelGridStep() == 0.5f ? 0.5f : 1.0f;
}

float Scrollable::roundToPixels(float v)
{
    return snapToPixelGrid(v, pixelStep());
}

// The rate for springs to a bound or a programmatic target. The desktop rate is more negative than
// the fast one, so its springs come to rest sooner.
float Scrollable::springRate() const
{
    return m_style == Desktop ? kDesktopRate : kFastRate;
}

bool Scrollable::isAtTop()
{
    const float a = offset().y;
    const float b = bounds().max.y;
    // A relative comparison: the difference may be at most 1/100000 of the smaller magnitude. When
    // the maximum is 0, only an offset of exactly 0 passes.
    return std::fabs(a - b) * 100000 <= std::min(std::fabs(a), std::fabs(b));
}

bool Scrollable::isOutOfBounds()
{
    // While a flag is set, a drag or motion is in charge and may overshoot on purpose, so no
    // correction is wanted.
    if (m_flags)
        return false;
    const Bounds b = bounds();
    const _Vector2<float> o = offset();
    return o.x < b.min.x || o.x > b.max.x || o.y < b.min.y || o.y > b.max.y;
}

KRect Scrollable::rectFromOriginAndSize(float x, float y, float width, float height)
{
    if (std::isnan(x))
        x = 0;
    if (std::isnan(y))
        y = 0;
    // Written as a negated test so that a NaN size becomes 0 along with negative ones.
    if (!(width > 0))
        width = 0;
    if (!(height > 0))
        height = 0;
    return {x, y, x + width, y + height};
}

Scrollable::Bounds Scrollable::boundsForContent(const KRect& content, _Vector2<float> s)
{
    Bounds b;
    // + 0 turns a negative zero (content at the origin) into 0.
    b.max = {-content.x0 + 0.0f, -content.y0 + 0.0f};
    // Capped at the maximum, so content shorter than the viewport cannot scroll. Content from 0 to
    // 1000 in a viewport of 400 gives -600 to 0, while content of 300 gives 0 to 0.
    b.min = {std::min(b.max.x, s.x - content.x1) + 0.0f, std::min(b.max.y, s.y - content.y1) + 0.0f};
    return b;
}

// Distance a fling of v points per ms covers before its speed falls under 0.75 pixel steps per
// frame, the threshold at which integrateAxis stops. The time is rounded up to whole frames. With
// v = 1, the normal rate and a step of 1, that is 93 frames or 1550 ms, and about 477 points.
float Scrollable::projectedTravel(float v, float k)
{
    if (v == 0 || !std::isfinite(v) || !(k < 0))
        return 0;
    const double s = 0.75 * double(pixelStep()) / kFrameMs;
    if (std::fabs(v) <= s)
        return 0;
    const double frames = std::ceil(std::log(s / std::fabs(double(v))) / double(k) / kFrameMs);
    const double t = frames * kFrameMs;
    return finiteFloat((std::exp(double(k) * t) - 1) * double(v) / double(k), 0);
}

// Turns a requested move d from position p into the move to apply. The part inside the bounds (f)
// passes unchanged, and the part beyond them (q) is damped by how far the content is already
// stretched (o) relative to the extent z. Material does not stretch, so d comes back untouched and
// the caller has to deal with the bounds.
float Scrollable::rubberBand(float lo, float hi, ScrollingStyle style, float p, float d, float z)
{
    if (style == Material || (p + d >= lo && p + d <= hi))
        return d;
    double f, q, o;
    if (p + d < lo) {
        if (p > lo) {
            f = double(lo) - p;
            q = double(d) - f;
        } else {
            f = 0;
            q = d;
        }
        o = double(lo) - std::min(lo, p);
    } else {
        if (p < hi) {
            f = double(hi) - p;
            q = double(d) - f;
        } else {
            f = 0;
            q = d;
        }
        o = std::max(hi, p) - double(hi);
    }
    // Without an extent there is nothing to stretch: only the free part
    // moves.
    if (!(z > 0) || !std::isfinite(z))
        return float(f);
    const double c = style == Desktop ? 0.05 : 0.5;
    const float e = std::exp(float(-c * q / z));
    // Equals f + (z - o) * (1 - e), so resistance grows with the overshoot. With z = 400, the
    // Apple factor 0.5 and a drag of 20 past the maximum, the content moves about 9.9 points from
    // the bound, but only about 4.9 when already stretched by 200.
    const double r = (1.0 - double(e) * (1.0 - o / z)) * z + f - o;
    return std::isfinite(r) ? float(r) : float(f);
}

float Scrollable::snapAxisToPage(float lo, float hi, float target, float from, float velocity, float page)
{
    // A target outside the bounds is left alone, so the overshoot and spring back still take
    // place.
    if (target < lo || target > hi)
        return target;
    if (from >= lo && from <= hi) {
        if (page == 0 || !std::isfinite(page))
            return target;
        // The page boundary at or above the starting offset; the other candidate lies one page
        // below it. With hi = 0, page = 300 and from = -400, up is -300 and down is -600, or lo if
        // that is greater. A speed above 0.4 picks by direction; a slower release picks the
        // nearer, here -300.
        const float up = std::ceil((from - hi) / page) * page;
        if (up == from)
            return from;
        if (velocity > 0.4f)
            return up;
        const float down = std::max(up - page, lo);
        if (velocity < -0.4f)
            return down;
        return std::fabs(up - from) <= std::fabs(down - from) ? up : down;
    }
    // A release from outside the bounds returns to the nearest bound when at rest or already
    // heading back; only one moving further out keeps its target.
    const float b = clampTo(from, lo, hi);
    if (velocity == 0 || (from > hi && velocity < 0) || (from < lo && velocity > 0))
        return b;
    return target;
}

// Requests with a velocity, as settle makes, choose a neighbouring page from the release point and
// speed. Clamped programmatic requests round to the nearest page instead, and unclamped ones keep
// their target. A zero or non-finite page leaves its axis unpaged.
_Vector2<float> Scrollable::snapToPages(const ScrollTarget& request, _Vector2<float> page)
{
    if (request.options & ScrollTarget::HasVelocity) {
        return {
            snapAxisToPage(request.min.x, request.max.x, request.target.x, request.from.x, request.velocity.x, page.x),
            snapAxisToPage(request.min.y, request.max.y, request.target.y, request.from.y, request.velocity.y, page.y)};
    }
    if (request.options & ScrollTarget::Clamped) {
        _Vector2<float> r = request.target;
        if (page.x != 0 && std::isfinite(page.x))
            r.x = std::round((request.target.x - request.max.x) / page.x) * page.x;
        if (page.y != 0 && std::isfinite(page.y))
            r.y = std::round((request.target.y - request.max.y) / page.y) * page.y;
        return r;
    }
    return request.target;
}

// --- integration ---

float Scrollable::finishSpring(double x, double v, float g, float c, bool* moving) const
{
    const float fx = finiteFloat(x, g);
    // While the velocity points away from the target the spring is still overshooting, so it
    // cannot end yet.
    if (std::signbit(v) != std::signbit(double(g) - x))
        return fx;
    const float step = pixelStep();
    const float rx = roundToPixels(fx);
    const float rc = roundToPixels(c);
    // The spring ends once the new position no longer advances by a rounded pixel and the target
    // is within one pixel step of the current offset. It then lands exactly on the target: rounded
    // positions of 1 and 1 with a target of 0 end at 0. Without this the exponential would creep
    // on without arriving.
    bool ends;
    if (v < 0)
        ends = !(rx < rc) && g >= rc - step;
    else
        ends = !(rx > rc) && g <= rc + step;
    if (!ends)
        return fx;
    if (moving)
        *moving = false;
    return g;
}

// Evaluates the axis in closed form, t milliseconds after its motion began. It changes no state,
// so step can call it twice for one frame, and late or skipped frames add no error. The current
// offset c serves as the result for an idle axis, the fallback for a non-finite one and the
// reference for the end tests.
float Scrollable::integrateAxis(const AxisMotion& axis, float lo, float hi, float t, float c, bool* moving) const
{
    if (moving)
        *moving = axis.mode != AxisMotion::Idle;
    const double P = axis.position, V = axis.velocity, k = axis.rate, T = t;
    switch (axis.mode) {
    case AxisMotion::Spring: {
        // A critically damped spring: d is the starting distance from the target. When V equals k
        // * d the linear term vanishes, leaving a plain exponential approach without overshoot.
        const double G = axis.target;
        const double d = P - G;
        const double e = std::exp(k * T);
        const double x = G + (d + (V - k * d) * T) * e;
        const double v = (V + k * (V - k * d) * T) * e;
        return finishSpring(x, v, axis.target, c, moving);
    }
    case AxisMotion::Decelerating: {
        // Dividing by k below needs a negative rate; without one the axis stays where it is and
        // ends.
        if (!(k < 0)) {
            if (moving)
                *moving = false;
            return c;
        }
        const double e = std::exp(k * T);
        const double x = P + V * (e - 1) / k;
        double b = 0;
        bool crossed = false;
        // Only a bound in the direction of travel counts, so a fling that starts outside and heads
        // inward runs freely into the content.
        if (x > hi && V > 0) {
            b = hi;
            crossed = true;
        } else if (x < lo && V < 0) {
            b = lo;
            crossed = true;
        }
        if (crossed) {
            // Solves the deceleration for the moment tb at which it reaches the bound, and a
            // spring takes over there for the remaining time. From -100 at 1 point per ms toward a
            // bound of 0 at the normal rate, that is after about 112 ms, at about 0.8 points per
            // ms. If there is no usable moment, the spring starts at time 0.
            const double arg = 1 + (b - P) * k / V;
            double tb = arg > 0 ? std::log(arg) / k : 0;
            if (!(tb >= 0) || tb > T)
                tb = 0;
            const double vb = V * std::exp(k * tb);
            const double s = T - tb;
            const double A = springRate();
            const double ea = std::exp(A * s);
            const double bx = b + vb * s * ea;
            const double bv = vb * (1 + A * s) * ea;
            return finishSpring(bx, bv, float(b), c, moving);
        }
        // Less than 0.75 pixel steps per frame counts as stopped, and the resting position is
        // rounded to the pixel grid.
        if (std::fabs(V * e) * kFrameMs < 0.75 * pixelStep()) {
            if (moving)
                *moving = false;
            return roundToPixels(finiteFloat(x, c));
        }
        return finiteFloat(x, c);
    }
    default:
        return c;
    }
}

// --- frame step ---

Ruda::VM::FrameResult Scrollable::frameCallback(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    if (phase != Ruda::VM::FramePhase::Tick || !data)
        return Ruda::VM::FrameResult::Finished;
    auto* self = static_cast<Scrollable*>(data);
    // Unusable elapsed times become 0, which step ignores, and the cap keeps the cast to int32_t
    // in range.
    const double ms = std::isfinite(elapsed) && elapsed > 0 ? std::min(elapsed, double(INT_MAX)) : 0;
    self->frame(int32_t(ms));
    // The engine may have been destroyed inside frame, so self is not read again. A motion ends by
    // stopTicking, not by this result.
    return Ruda::VM::FrameResult::KeepRunning;
}

void Scrollable::frame(int32_t elapsed)
{
    m_elapsed = elapsed;
    step(m_elapsed - m_timeBase);
}

void Scrollable::startTicking()
{
    // A clock that is already running is kept, and only the time base moves to the latest tick, so
    // the new motion starts at time 0. The axes must describe their state at that moment.
    if (m_ticking) {
        m_timeBase = m_elapsed;
        return;
    }
    m_timeBase = 0;
    m_elapsed = 0;
    if (FrameClock* frameClock = FrameClock::current()) {
        m_ticking = true;
        frameClock->startAnimation(&frameCallback, this);
    } else {
        // Without a canvas nothing could ever run the motion: the caller's
        // test drives frame() by hand.
        m_ticking = true;
    }
}

void Scrollable::stopTicking()
{
    if (!m_ticking)
        return;
    m_ticking = false;
    if (FrameClock* frameClock = FrameClock::current())
        frameClock->stopAnimation(&frameCallback, this);
}

// One frame of motion. The axes are integrated once without bounds to announce the move, and again
// once the owner has reacted, because the reaction can change the viewport and the bounds.
void Scrollable::step(int32_t time)
{
    if (time <= 0)
        return;
    const SelfHandle self = selfHandle();
    HandleBatch batch;
    const float t = float(time);
    _Vector2<float> cur = finiteOffset(offset());
    const float lowest = -FLT_MAX, highest = FLT_MAX;
    const _Vector2<float> first = {
        integrateAxis(axisX, lowest, highest, t, cur.x, nullptr),
        integrateAxis(axisY, lowest, highest, t, cur.y, nullptr),
    };
    const KRect v1 = viewport();
    willScrollBy(first - cur);
    if (!*self)
        return;
    const KRect v2 = viewport();
    // If the owner moved the viewport's origin, the motion moves by the opposite amount so that
    // the content keeps its place on screen. A top edge going from 100 to 50 adds 50 to both
    // position and target.
    const _Vector2<float> shift = {finiteFloat(v1.x0 - v2.x0, 0), finiteFloat(v1.y0 - v2.y0, 0)};
    axisX.position += shift.x;
    axisX.target += shift.x;
    axisY.position += shift.y;
    axisY.target += shift.y;

    const Bounds b = finiteBounds(bounds());
    cur = finiteOffset(offset());
    bool movingX = false, movingY = false;
    _Vector2<float> next = {
        integrateAxis(axisX, b.min.x, b.max.x, t, cur.x, &movingX),
        integrateAxis(axisY, b.min.y, b.max.y, t, cur.y, &movingY),
    };

    // Without bouncing, and in the Material style, the offset is held at the bound. A bouncing
    // Material view shows the leftover speed as a glow instead of an overshoot.
    if (!bounces() || m_style == Material) {
        const bool glow = m_style == Material && bounces();
        auto enforce = [&](AxisMotion& axis, float& p, bool& moving, float lo, float hi, Edge below, Edge above) {
            if (!(p < lo || p > hi))
                return;
            const Edge edge = p < lo ? below : above;
            const double v = double(axis.velocity) * std::exp(double(axis.rate) * t);
            p = p < lo ? lo : hi;
            moving = false;
            if (glow && axis.mode != AxisMotion::Idle)
                edgeGlow(edge)->absorb(glowVelocity(v));
        };
        // An offset below the minimum means the content's far end was passed, hence the right and
        // bottom edges for lo and the left and top ones for hi.
        enforce(axisX, next.x, movingX, b.min.x, b.max.x, RightEdge, LeftEdge);
        enforce(axisY, next.y, movingY, b.min.y, b.max.y, BottomEdge, TopEdge);
    }
    auto stopIfDone = [](AxisMotion& axis, bool moving) {
        if (!moving) {
            axis.mode = AxisMotion::Idle;
            axis.velocity = 0;
        }
    };
    stopIfDone(axisX, movingX);
    stopIfDone(axisY, movingY);

    setOffset(next, &batch);
    if (!*self)
        return;
    emitScrolled();
    if (!*self)
        return;
    if (axisX.mode == AxisMotion::Idle && axisY.mode == AxisMotion::Idle) {
        // The order matters: the clock and the flag are cleared before settle, which may start
        // another motion and set both again. If it starts none, it completes the interaction.
        stopTicking();
        clearFlags(Decelerating, &batch);
        if (!*self)
            return;
        settle(&batch);
        if (!*self)
            return;
    }
    if (hasGlows())
        update();
}

// --- settling and motions ---

void Scrollable::startAxisSpring(AxisMotion& axis, float p, float v, float g, float r)
{
    if (p == g) {
        axis = AxisMotion{};
        return;
    }
    // The speed at which the spring approaches without overshoot. From 0 to -100 at the fast rate
    // it is about -1.005 points per ms. A given velocity replaces it only when it is faster or
    // points away from the target, so a slow start does not drag.
    const float n = (p - g) * r;
    float start = n;
    if (v != 0 && (std::signbit(v) != std::signbit(n) || std::fabs(v) > std::fabs(n)))
        start = v;
    axis.mode = AxisMotion::Spring;
    axis.position = p;
    axis.velocity = start;
    axis.rate = r;
    axis.target = g;
}

// Inside the bounds an axis simply coasts, or stays idle without a velocity. Outside them the
// choice depends on the direction and on whether the release is faster than the spring back would
// be.
void Scrollable::startAxisDeceleration(AxisMotion& axis, float lo, float hi, float p, float v, float k)
{
    if (p >= lo && p <= hi) {
        if (v == 0) {
            axis = AxisMotion{};
            return;
        }
        axis.mode = AxisMotion::Decelerating;
        axis.position = p;
        axis.velocity = v;
        axis.rate = k;
        axis.target = 0;
        return;
    }
    const float b = clampTo(p, lo, hi);
    const float A = springRate();
    const bool toward = (p > hi && v < 0) || (p < lo && v > 0);
    if (v == 0 || toward) {
        // With a maximum of 0 and p = 20, the fast rate gives n of about -0.2. A release at -0.1
        // springs back to the bound, while one at -1 outruns the spring and coasts on into the
        // content.
        const float n = (p - b) * A;
        if (std::fabs(n) >= std::fabs(v)) {
            axis.mode = AxisMotion::Spring;
            axis.position = p;
            axis.velocity = n;
            axis.rate = A;
            axis.target = b;
        } else {
            axis.mode = AxisMotion::Decelerating;
            axis.position = p;
            axis.velocity = v;
            axis.rate = k;
            axis.target = 0;
        }
        return;
    }
    // Still moving outward: the spring keeps the velocity, so the content overshoots a little
    // further before it returns.
    axis.mode = AxisMotion::Spring;
    axis.position = p;
    axis.velocity = v;
    axis.rate = A;
    axis.target = b;
}

// Decides what follows a release, a jump or a finished motion, from the current offset and the
// axis velocities. The owner sees the projected resting point and may replace it. When nothing is
// left to move, the open interaction is completed here.
void Scrollable::settle(HandleBatch* batch)
{
    const SelfHandle self = selfHandle();
    const _Vector2<float> cur = finiteOffset(offset());
    const Bounds b = finiteBounds(bounds());
    const float k = fastDeceleration() ? kFastRate : kNormalRate;
    // Speeds under 0.1 points per ms, and non-finite ones, count as standing still.
    auto velocity = [](float v) { return std::isfinite(v) && std::fabs(v) >= 0.1f ? v : 0.0f; };
    const _Vector2<float> v = {velocity(axisX.velocity), velocity(axisY.velocity)};
    const _Vector2<float> projected = {
        finiteFloat(double(cur.x) + projectedTravel(v.x, k), cur.x),
        finiteFloat(double(cur.y) + projectedTravel(v.y, k), cur.y),
    };
    ScrollTarget request;
    request.kind = ScrollTarget::Fling;
    request.target = projected;
    request.from = cur;
    request.min = b.min;
    request.max = b.max;
    request.options = ScrollTarget::HasVelocity;
    request.velocity = v;
    const _Vector2<float> adjusted = finiteTarget(adjustTarget(request), projected);
    if (!*self)
        return;
    // A target the owner moved is sprung to; else the axis decelerates
    // (or springs back into its bounds).
    auto start = [&](AxisMotion& axis, float lo, float hi, float c, float vel, float target, float free) {
        if (target != free)
            startAxisSpring(axis, c, vel, target, vel != 0 ? k : kFastRate);
        else
            startAxisDeceleration(axis, lo, hi, c, vel, k);
    };
    start(axisX, b.min.x, b.max.x, cur.x, v.x, adjusted.x, projected.x);
    start(axisY, b.min.y, b.max.y, cur.y, v.y, adjusted.y, projected.y);
    if (axisX.mode != AxisMotion::Idle || axisY.mode != AxisMotion::Idle) {
        setFlags(Decelerating, batch);
        if (!*self)
            return;
        startTicking();
    } else if (m_interaction) {
        emitCompleted();
    }
}

// Ends the motion where it is and returns whether there was one. Only the modes are reset; the
// axis velocities survive, so a caller that settles afterwards must set them itself.
bool Scrollable::stopMotion(bool unregister, HandleBatch* batch)
{
    const bool moving = axisX.mode != AxisMotion::Idle || axisY.mode != AxisMotion::Idle;
    axisX.mode = AxisMotion::Idle;
    axisY.mode = AxisMotion::Idle;
    if (unregister)
        stopTicking();
    if (batch) {
        clearFlags(Decelerating, batch);
    } else {
        HandleBatch local;
        clearFlags(Decelerating, &local);
    }
    return moving;
}

// The shared start of scrollTo and jumpTo: target is replaced by the one to use and cur receives
// the starting offset. A false result means that a callback destroyed the engine, and the caller
// must return without touching members.
bool Scrollable::beginProgrammatic(int32_t cause, _Vector2<float>& target, bool clampToBounds, const OpaqueId* id,
    bool unregister, HandleBatch* batch, _Vector2<float>& cur)
{
    const SelfHandle self = selfHandle();
    const bool clamp = clampToBounds || m_style == Material;
    stopMotion(unregister, batch);
    if (!*self)
        return false;
    beginInteraction(cause, id);
    if (!*self)
        return false;
    const Bounds b = finiteBounds(bounds());
    cur = finiteOffset(offset());
    target = finiteTarget(target, cur);
    if (clamp)
        target = {clampTo(target.x, b.min.x, b.max.x), clampTo(target.y, b.min.y, b.max.y)};
    ScrollTarget request;
    request.kind = ScrollTarget::Programmatic;
    request.target = target;
    request.from = cur;
    request.min = b.min;
    request.max = b.max;
    request.options = clamp ? ScrollTarget::Clamped : 0;
    // The owner has the last word: its answer is made finite but not clamped again.
    target = finiteTarget(adjustTarget(request), target);
    return *self != nullptr;
}

void Scrollable::scrollTo(_Vector2<float> target, bool clampToBounds, const OpaqueId* id)
{
    const SelfHandle self = selfHandle();
    HandleBatch batch;
    _Vector2<float> cur;
    // The clock stays registered, since startTicking only needs to rebase it; it is stopped below
    // if both axes are already at their target.
    if (!beginProgrammatic(ScrollEvent::API, target, clampToBounds, id, false, &batch, cur))
        return;
    const float r = springRate();
    startAxisSpring(axisX, cur.x, 0, target.x, r);
    startAxisSpring(axisY, cur.y, 0, target.y, r);
    if (axisX.mode == AxisMotion::Idle && axisY.mode == AxisMotion::Idle) {
        stopTicking();
        emitCompleted();
        return;
    }
    setFlags(Decelerating, &batch);
    if (!*self)
        return;
    startTicking();
}

void Scrollable::jumpTo(int32_t cause, _Vector2<float> target, bool clampToBounds, const OpaqueId* id)
{
    const SelfHandle self = selfHandle();
    HandleBatch batch;
    _Vector2<float> cur;
    if (!beginProgrammatic(cause, target, clampToBounds, id, true, &batch, cur))
        return;
    const KRect v1 = viewport();
    willScrollBy(target - cur);
    if (!*self)
        return;
    const KRect v2 = viewport();
    // Offsets a change of the viewport's origin caused by willScrollBy. With a target of -200 and
    // a top edge that went from 100 to 60, the final offset is -160.
    const _Vector2<float> final = finiteOffset({target.x - (v2.x0 - v1.x0), target.y - (v2.y0 - v1.y0)});
    // settle reads these velocities; values left from an interrupted fling would set the content
    // moving again after the jump.
    axisX.velocity = 0;
    axisY.velocity = 0;
    setOffset(final, &batch);
    if (!*self)
        return;
    emitScrolled();
    if (!*self)
        return;
    settle(&batch);
}

void Scrollable::stopScrolling(bool clampToBounds)
{
    // A jump to the present offset stops the motion and reports the interaction. If the content is
    // out of bounds and not clamped, the settling afterwards springs it back.
    jumpTo(ScrollEvent::API, offset(), clampToBounds, nullptr);
}

void Scrollable::boundsMayHaveChanged()
{
    // The pending mark merges several changes into one deferred check.
    if (m_boundsCheckPending || !isOutOfBounds())
        return;
    m_boundsCheckPending = true;
    const SelfHandle self = selfHandle();
    Context::addPendingCallback(
        [self] {
            Scrollable* s = *self;
            if (!s)
                return;
            s->m_boundsCheckPending = false;
            // Checked again, because a drag or scroll may have begun, or the bounds may have
            // changed back, since the check was queued. An instant snapback clamps the jump
            // itself; otherwise the jump stays in place and settle animates the return.
            if (s->isOutOfBounds())
                s->jumpTo(ScrollEvent::API, s->offset(), s->snapbackIsInstant() == 1, nullptr);
        },
        0);
}

// --- flags and events ---

void Scrollable::setFlags(uint8_t mask, HandleBatch* batch)
{
    if ((m_flags & mask) == mask)
        return;
    const uint8_t old = m_flags;
    m_flags |= mask;
    const SelfHandle self = selfHandle();
    flagsChanged(batch, m_flags, old);
    if (*self)
        updateIndicatorVisibility();
}

void Scrollable::clearFlags(uint8_t mask, HandleBatch* batch)
{
    if (!(m_flags & mask))
        return;
    const uint8_t old = m_flags;
    m_flags &= uint8_t(~mask);
    const SelfHandle self = selfHandle();
    flagsChanged(batch, m_flags, old);
    if (*self)
        updateIndicatorVisibility();
}

void Scrollable::emit(const ScrollEvent& event)
{
    emitScrollEvent(event);
}

// At most one interaction is open. The new one is installed before the events go out, Interrupted
// for the old and then Start for the new. Start is sent from a copy, as a handler may open yet
// another interaction and replace the member.
void Scrollable::beginInteraction(int32_t cause, const OpaqueId* id)
{
    const SelfHandle self = selfHandle();
    std::unique_ptr<ScrollEvent> open = std::move(m_interaction);
    m_interaction = std::make_unique<ScrollEvent>();
    m_interaction->setId(id && !id->isNull() ? *id : OpaqueId::generate());
    m_interaction->setPhase(ScrollEvent::Start);
    m_interaction->setCause(cause);
    m_interaction->setOffset(finiteOffset(offset()));
    const ScrollEvent start = *m_interaction;
    if (open) {
        open->setPhase(ScrollEvent::Interrupted);
        emit(*open);
        if (!*self)
            return;
    }
    emit(start);
}

void Scrollable::emitScrolled()
{
    if (!m_interaction) {
        KDebug() << "Internal error: ScrollView.ScrollEvent(Scrolled) generated without an active interaction\n";
        m_interaction = std::make_unique<ScrollEvent>();
        m_interaction->setId(OpaqueId::generate());
        m_interaction->setCause(ScrollEvent::System);
    }
    m_interaction->setPhase(ScrollEvent::Scrolled);
    m_interaction->assignFlags(eventFlags(m_flags));
    m_interaction->setOffset(finiteOffset(offset()));
    // Sent as a copy, because a handler that starts or ends an interaction would free the member
    // during the call.
    const ScrollEvent event = *m_interaction;
    emit(event);
}

void Scrollable::emitCompleted()
{
    if (!m_interaction) {
        KDebug() << "Internal error: ScrollView.ScrollEvent(Completed) generated without an active interaction\n";
        return;
    }
    // Taken out of the member first, so a handler already finds no open interaction and can begin
    // a new one without an Interrupted event for this one.
    std::unique_ptr<ScrollEvent> event = std::move(m_interaction);
    event->setPhase(ScrollEvent::Completed);
    event->setOffset(finiteOffset(offset()));
    event->assignFlags(0);
    emit(*event);
}

// --- indicators ---

void Scrollable::updateIndicatorVisibility()
{
    bool visible = indicatorStyle() != NoIndicators && (m_flags & (Dragging | Decelerating));
    // A Material drag shows indicators only if one of the axes has room to scroll.
    if (visible && m_style == Material && (m_flags & Dragging) && !(m_flags & Decelerating)) {
        const Bounds b = bounds();
        visible = b.min.x != b.max.x || b.min.y != b.max.y;
    }
    if (visible == m_indicatorsVisible)
        return;
    m_indicatorsVisible = visible;
    stopFade();
    if (m_opacity != (visible ? 1.0f : 0.0f))
        startFade();
}

Ruda::VM::FrameResult Scrollable::fadeCallback(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    if (phase != Ruda::VM::FramePhase::Tick || !data)
        return Ruda::VM::FrameResult::Finished;
    auto* self = static_cast<Scrollable*>(data);
    const double ms = std::isfinite(elapsed) && elapsed > 0 ? std::min(elapsed, double(INT_MAX)) : 0;
    self->indicatorFadeStep(int32_t(ms));
    // Reaching the final opacity clears m_fading through stopFade, which ends the animation here
    // as well.
    return self->m_fading ? Ruda::VM::FrameResult::KeepRunning : Ruda::VM::FrameResult::Finished;
}

void Scrollable::startFade()
{
    m_fading = true;
    if (FrameClock* frameClock = FrameClock::current())
        frameClock->startAnimation(&fadeCallback, this);
}

void Scrollable::stopFade()
{
    if (!m_fading)
        return;
    m_fading = false;
    if (FrameClock* frameClock = FrameClock::current())
        frameClock->stopAnimation(&fadeCallback, this);
}

void Scrollable::indicatorFadeStep(int32_t t)
{
    if (m_indicatorsVisible) {
        m_opacity = std::min(1.0f, float(t) / 33);
        if (t >= 33) {
            m_opacity = 1;
            stopFade();
        }
    } else {
        int32_t u = t;
        // Material holds full opacity for 400 ms before fading. At t = 467, u is 67 and the
        // opacity about 0.5; other styles reach that after 67 ms.
        if (m_style == Material)
            u = t < 401 ? 0 : t - 400;
        m_opacity = std::max(0.0f, 1 - float(u) / 135);
        if (u >= 136) {
            m_opacity = 0;
            stopFade();
        }
    }
    update();
}

bool Scrollable::hasGlows() const
{
    for (const auto& glow : m_glows) {
        if (glow)
            return true;
    }
    return false;
}

void Scrollable::releaseGlows()
{
    for (const auto& glow : m_glows) {
        if (glow)
            glow->release();
    }
}

EdgeGlow* Scrollable::edgeGlow(Edge edge)
{
    std::unique_ptr<EdgeGlow>& glow = m_glows[size_t(edge)];
    if (!glow)
        glow = std::make_unique<EdgeGlow>();
    const KRect v = viewport();
    const int32_t w = int32_t(std::clamp(finiteFloat(v.width(), 0), 0.0f, 1e6f));
    const int32_t h = int32_t(std::clamp(finiteFloat(v.height(), 0), 0.0f, 1e6f));
    // A glow is drawn as if along a top edge and rotated for the sides, so its width there is the
    // viewport's height.
    if (edge == TopEdge || edge == BottomEdge)
        glow->setSize(w, h);
    else
        glow->setSize(h, w);
    return glow.get();
}

bool Scrollable::shouldPaintIndicators() const
{
    return hasGlows() || (m_opacity != 0 && const_cast<Scrollable*>(this)->indicatorStyle() != NoIndicators);
}

void Scrollable::paintEdgeGlows(NVGPainter& painter)
{
    const KRect v = viewport();
    const Color color = overscrollGlowColor();
    auto draw = [&](Edge edge, auto&& place) {
        if (!m_glows[size_t(edge)])
            return;
        // Called for its side effect: it resizes the glow to the present viewport before drawing.
        edgeGlow(edge);
        painter.save();
        place();
        const bool more = m_glows[size_t(edge)]->draw(painter, color);
        painter.restore();
        // A finished glow is dropped, so hasGlows turns false and the repaint requests stop.
        if (!more)
            m_glows[size_t(edge)].reset();
    };
    draw(TopEdge, [&] { painter.translate(v.x0, v.y0); });
    draw(BottomEdge, [&] {
        painter.translate(v.x0, v.y1);
        painter.scale(1, -1);
    });
    // The rotation with the flip swaps the axes: the glow's width runs down the left edge and its
    // depth points right into the view. The right edge needs no flip, as rotation alone points the
    // depth left.
    draw(LeftEdge, [&] {
        painter.translate(v.x0, v.y0);
        painter.rotate(90);
        painter.scale(1, -1);
    });
    draw(RightEdge, [&] {
        painter.translate(v.x1, v.y0);
        painter.rotate(90);
    });
    if (hasGlows())
        update();
}

void Scrollable::paintIndicators(NVGPainter& painter, const KRect& r)
{
    if (!shouldPaintIndicators())
        return;
    // Tracks mark the outer edge of the bars, 3 points inside the rectangle, or flush with it for
    // Material.
    const float a = m_style == Material ? 0 : 3;
    const Track horizontal{{r.x0 + a, r.y1 - a}, {r.x1 - a, r.y1 - a}};
    const Track vertical{{r.x1 - a, r.y0 + a}, {r.x1 - a, r.y1 - a}};
    paintIndicators(painter, horizontal, vertical);
}

void Scrollable::paintIndicators(NVGPainter& painter, const Track& horizontalTrack, const Track& verticalTrack)
{
    if (!shouldPaintIndicators())
        return;
    // Glows come before the opacity test, because they can be active while the indicators are
    // faded out.
    if (hasGlows())
        paintEdgeGlows(painter);
    if (m_opacity == 0)
        return;
    Color color;
    switch (indicatorStyle()) {
    case NoIndicators:
        return;
    case DefaultIndicators:
        color = Color::fromRgbF(0, 0, 0, 0.35f * m_opacity);
        break;
    case WhiteIndicators:
        color = Color::fromRgbF(1, 1, 1, 0.5f * m_opacity);
        break;
    case BlackIndicators:
        color = Color::fromRgbF(0, 0, 0, 0.5f * m_opacity);
        break;
    default:
        return; // the desktop scroll bars take over
    }
    const bool material = m_style == Material;
    const float w = material ? 4.0f : 2.5f;
    const float radius = material ? 0 : 1.25f;
    const Bounds b = bounds();
    const KRect view = viewport();
    const _Vector2<float> o = offset();
    const bool showX = b.min.x != b.max.x || alwaysBounceX();
    const bool showY = b.min.y != b.max.y || alwaysBounceY();
    Track h = horizontalTrack, v = verticalTrack;
    // When both tracks end in the same corner, each is shortened so that the bars do not overlap
    // there.
    if (showX && showY && !material && h.b.x == v.b.x && h.b.y == v.b.y) {
        h.b.x -= 3.5f;
        v.b.y -= 3.5f;
    }
    // Length and start of a bar along its track; false when it has none.
    auto place = [](float L, float e, float lo, float hi, float o, float& start, float& n) {
        const float range = hi - lo;
        if (!std::isfinite(L) || !std::isfinite(e) || !std::isfinite(range) || !std::isfinite(o) || L <= 0 || e <= 0)
            return false;
        // The bar takes the visible share of the track, but at least 36 points. A viewport of 400
        // with a scroll range of 600 on a track of 394 gives 157.6; at offset -300, halfway, it
        // starts at 118.2.
        n = std::max(e / (range + e) * L, 36.0f);
        float f;
        // Overshoot shortens the bar by the same distance, down to 7 points, and pins it to the
        // end that was passed: the far end below lo, the start above hi.
        if (o < lo) {
            n = std::max(n - (lo - o), 7.0f);
            f = 1;
        } else if (o > hi) {
            n = std::max(n - (o - hi), 7.0f);
            f = 0;
        } else {
            f = range == 0 ? 0 : 1 - (o - lo) / range;
        }
        start = (L - n) * f;
        return true;
    };
    painter.setFillColor(color);
    float start = 0, n = 0;
    if (showX && place(h.b.x - h.a.x, view.width(), b.min.x, b.max.x, o.x, start, n)) {
        painter.beginPath();
        painter.roundedRect(h.a.x + start, h.a.y - w, n, w, radius);
        painter.fill();
    }
    if (showY && place(v.b.y - v.a.y, view.height(), b.min.y, b.max.y, o.y, start, n)) {
        painter.beginPath();
        painter.roundedRect(v.a.x - w, v.a.y + start, w, n, radius);
        painter.fill();
    }
}

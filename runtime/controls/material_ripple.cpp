/*
 * Animates a press ripple: a background disc that fades in and out, and a circle that grows, moves
 * and fades. press and release write timed segments into four tracks; the frame clock's tick
 * evaluates them into plain values, which paint and drawnRect read. Track times count from the
 * clock's start, so both methods take the time before starting it. The clock stops once all tracks
 * have ended, and the last values stay in place. Stopping it also comes before the private state
 * is freed, because the clock holds a raw pointer to the item.
 */
#include "runtime/controls/material_ripple.h"

#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/input/input_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_clock.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>

using PropertyData = MetaObject::PropertyData;
using InputLanguage::methodRecord;

namespace {

// A duration in whole milliseconds, bounded (a NaN is 0).
int32_t durationOf(double ms)
{
    // Negative values give 0 as well. The upper bound is applied before the cast, since converting
    // a double too large for int32_t is undefined.
    if (!(ms > 0))
        return 0;
    return int32_t(std::min(ms, double(MaterialRipple::LongestMs)));
}

float argument(Ruda::VM::JSContext* call, uint32_t i)
{
    if (!call || !call->arguments || i >= call->argumentCount)
        return 0;
    return float(Ruda::VM::Stdlib::floatAt(call, i));
}

void callPress(MaterialRipple* self, Ruda::VM::JSContext* call)
{
    self->press(argument(call, 0), argument(call, 1));
}

void callRelease(MaterialRipple* self, Ruda::VM::JSContext*)
{
    self->release();
}

} // namespace

struct MaterialRippleMembers {
    static void build(MetaObject* m)
    {
        using R = MaterialRipple;
        NativeMembers::Members<R> members(m);
        // Read only for script; updateHasContents writes it through the handle.
        members.cell("hasContents", &R::m_hasContents, MemberFlag::ReadOnly | MemberFlag::ValueProperty);
        members.cell("color", &R::m_color);
        members.cell("bounded", &R::m_bounded);
        members.cell("radius", &R::m_radius);
        using ItemLanguage::FloatType;
        // Both coordinates of press may be left out (they read as 0).
        m->addProperty(KString::fromLiteral("press"),
            methodRecord(NativeMethod<&callPress>::dispatcherId(), 0, 0, {{"x", FloatType}, {"y", FloatType}}));
        m->addProperty(
            KString::fromLiteral("release"), methodRecord(NativeMethod<&callRelease>::dispatcherId(), 0, 0, {}));
    }
};

// --- tracks ---

void MaterialRipple::Track::append(const Segment& segment)
{
    // A track without a heap array keeps its segment in m_first. Growth goes to at least 4 places
    // and then doubles. The copy must come before m_heap is replaced, as segments() still reads
    // the old storage.
    if (m_count == m_capacity) {
        const int32_t capacity = std::max<int32_t>(4, m_capacity * 2);
        auto grown = std::make_unique<Segment[]>(size_t(capacity));
        std::copy(segments(), segments() + m_count, grown.get());
        m_heap = std::move(grown);
        m_capacity = capacity;
    }
    (m_heap ? m_heap.get() : &m_first)[m_count++] = segment;
}

void MaterialRipple::Track::replace(const Segment& segment)
{
    clear();
    append(segment);
}

// Zero needs no segment, because an empty track evaluates to 0. Other values become a segment of
// no length with equal ends, which yields c at whatever time it is read.
void MaterialRipple::Track::constant(float c)
{
    clear();
    if (c != 0)
        append({0, 0, c, c, nullptr});
}

// Expects segments in time order. Up to a segment's start its `from` holds, inside it the value is
// interpolated, and after the last one its `to` stays. From 0 to 1 with start 100 and duration
// 480, time 340 gives u = 0.5 and, without easing, 0.5.
float MaterialRipple::Track::evaluate(int32_t t) const
{
    const Segment* s = segments();
    for (int32_t i = 0; i < m_count; ++i) {
        if (s[i].start >= t)
            return s[i].from;
        // The sum is made in 64 bits so that a late start plus a long duration cannot overflow. A
        // segment of zero duration never gets past this test, so the division below is by a
        // positive number.
        if (t < int64_t(s[i].start) + s[i].duration) {
            const float u = float(t - s[i].start) / float(s[i].duration);
            return s[i].from + (s[i].to - s[i].from) * (s[i].easing ? s[i].easing(u) : u);
        }
    }
    return m_count ? s[m_count - 1].to : 0;
}

// Looks at the last segment only, which relies on segments being appended in time order. An empty
// track counts as finished.
bool MaterialRipple::Track::finished(int32_t t) const
{
    if (m_count == 0)
        return true;
    const Segment& last = segments()[m_count - 1];
    return int64_t(t) >= int64_t(last.start) + last.duration;
}

// --- the item ---

MaterialRipple::MaterialRipple() = default;

MaterialRipple::~MaterialRipple()
{
    stopClock();
}

MetaObject* MaterialRipple::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* MaterialRipple::staticMetaObject()
{
    return rowMetaObject<MaterialRipple>(&MaterialRippleMembers::build);
}

void MaterialRipple::destroyCallback()
{
    // Must precede the reset: stopClock finds out from m_private whether the clock runs, and would
    // leave the callback registered if it were gone.
    stopClock();
    m_private.reset();
    Item::destroyCallback();
}

MaterialRipple::Private* MaterialRipple::ensurePrivate()
{
    if (!m_private) {
        registerDestroyCallback();
        m_private = std::make_unique<Private>();
    }
    return m_private.get();
}

// An ease-out curve that starts at 0, is already near 0.89 at x = 0.5 and ends at 1. The last
// factor makes up for the power term, which is still about 0.014 at x = 1.
float MaterialRipple::decelerate(float x)
{
    return (1 - std::pow(400.0f, -0.71428573f * x)) * 1.0140424f;
}

// A finite positive "radius" wins; otherwise half the diagonal is used, which reaches the corners:
// 50 for a 60 x 80 item. A size that is not finite gives 0.
float MaterialRipple::maxRadius()
{
    const float r = radius();
    if (std::isfinite(r) && r > 0)
        return r;
    const float half = std::hypot(width(), height()) * 0.5f;
    return std::isfinite(half) ? half : 0;
}

// Zero while the clock is stopped, which matches the time startClock begins from. Segments written
// just before a start therefore line up with it.
int32_t MaterialRipple::now() const
{
    return m_private && m_private->running ? m_private->time : 0;
}

void MaterialRipple::startClock()
{
    Private* d = m_private.get();
    // A running clock is left alone, since resetting its time would shift the segments already in
    // the tracks.
    if (!d || d->running)
        return;
    // Without a frame clock nothing is marked as running, so a later press or release can try
    // again.
    FrameClock* frameClock = FrameClock::current();
    if (!frameClock)
        return;
    d->time = 0;
    d->running = true;
    frameClock->startAnimation(&tick, this);
}

void MaterialRipple::stopClock()
{
    Private* d = m_private.get();
    if (!d || !d->running)
        return;
    d->running = false;
    d->time = 0;
    if (FrameClock* frameClock = FrameClock::current())
        frameClock->stopAnimation(&tick, this);
}

Ruda::VM::FrameResult MaterialRipple::tick(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    if (phase != Ruda::VM::FramePhase::Tick)
        return Ruda::VM::FrameResult::KeepRunning;
    auto* self = static_cast<MaterialRipple*>(data);
    Private* d = self->m_private.get();
    if (!d || !d->running)
        return Ruda::VM::FrameResult::KeepRunning;
    // Zero, negative and NaN times become 0, and the cap keeps the cast within int32_t.
    d->time = elapsed > 0 ? int32_t(std::min(elapsed, 2147483647.0)) : 0;
    const int32_t t = d->time;
    d->backgroundOpacity = d->background.evaluate(t);
    d->progress = d->progressTrack.evaluate(t);
    d->circleRadius = d->radius.evaluate(t);
    d->circleOpacity = d->opacity.evaluate(t);
    // Comes after the values are stored: stopClock resets the time but not them, so a held press
    // stays visible with no clock running.
    if (d->background.finished(t) && d->progressTrack.finished(t) && d->radius.finished(t) && d->opacity.finished(t))
        self->stopClock();
    self->updateHasContents();
    self->update(1);
    return Ruda::VM::FrameResult::KeepRunning;
}

void MaterialRipple::updateHasContents()
{
    const Private* d = m_private.get();
    // The circle needs both opacity and radius. Right after a press its opacity is 1 but its
    // radius 0, so there are no contents until a tick raises something.
    const bool on = d && (d->backgroundOpacity > 0 || (d->circleOpacity > 0 && d->circleRadius > 0));
    m_hasContents.write(this, on);
    if (on)
        flags |= Item::PaintsOwnContent;
    else
        flags &= ~Item::PaintsOwnContent;
}

// Starts afresh even if an earlier ripple is still fading: values and tracks are reset first. A
// bounded ripple then only fades in its background, its circle waiting for release; an unbounded
// one grows its circle at once.
void MaterialRipple::press(float x, float y)
{
    Private* d = ensurePrivate();
    d->pressed = true;
    // Kept for the whole ripple, so a resize between press and release does not change the size
    // being animated.
    d->maxRadius = maxRadius();
    d->backgroundOpacity = d->progress = d->circleRadius = 0;
    d->circleOpacity = 1;
    d->background.clear();
    d->progressTrack.clear();
    d->radius.clear();
    // A bounded press writes no other opacity segment, so this one keeps the circle's opacity at 1
    // until release.
    d->opacity.constant(1);

    const _Vector2<float> c{width() * 0.5f, height() * 0.5f};
    const _Vector2<float> centre{std::isfinite(c.x) ? c.x : 0, std::isfinite(c.y) ? c.y : 0};
    // A coordinate that is not a number presses the centre.
    d->pressPoint = {std::isfinite(x) ? x : centre.x, std::isfinite(y) ? y : centre.y};
    d->targetPoint = centre;
    const float dx = d->pressPoint.x - centre.x, dy = d->pressPoint.y - centre.y;
    // A press outside the largest circle is pulled back onto its edge along the same direction.
    // With centre (50, 50) and radius 50, a press at (150, 50) starts at (100, 50).
    if (dx * dx + dy * dy > d->maxRadius * d->maxRadius) {
        const float theta = std::atan2(dy, dx);
        d->startPoint = {centre.x + d->maxRadius * std::cos(theta), centre.y + d->maxRadius * std::sin(theta)};
    } else {
        d->startPoint = d->pressPoint;
    }
    const bool isBounded = bounded();
    if (isBounded) {
        // Varies the final size of bounded ripples. Where RAND_MAX is 2147483647, the radius falls
        // between 315 / 3.5 = 90 and 350 / 3.5 = 100.
        const float spread = float(std::rand()) * 350.0f;
        d->releaseRadius = float(double(spread) * 0.1 / 2147483647.0 + 315.0) / 3.5f;
    } else {
        d->releaseRadius = 0;
    }

    const int32_t t = now();
    d->background.replace({t, durationOf(600.0 * (1 - d->backgroundOpacity)), d->backgroundOpacity, 1, nullptr});
    startClock();
    if (!isBounded) {
        // Grows with the square root of the radius, so larger circles take longer but also spread
        // faster. A radius of 50 gives 773 ms; adding 0.5 before trunc rounds to the nearest.
        const int32_t grow =
            durationOf(std::trunc(1000.0 * double(std::sqrt(d->maxRadius * (1.0f / 1024) * 3.5f * 3.5f)) + 0.5));
        const int32_t at = now();
        // Movement and growth wait 80 ms. Until then the tracks return their `from` values, so the
        // radius stays 0 and no circle is drawn.
        d->progressTrack.replace({at + 80, grow, d->progress, 1, nullptr});
        d->radius.replace({at + 80, grow, d->circleRadius, d->maxRadius, nullptr});
        d->opacity.replace({at, 120, d->circleOpacity, 1, nullptr});
        startClock();
    }
    updateHasContents();
}

void MaterialRipple::release()
{
    Private* d = m_private.get();
    // A release without a press, or a second one, changes nothing.
    if (!d || !d->pressed)
        return;
    d->pressed = false;
    const bool isBounded = bounded();
    const int32_t t = now();
    d->background.clear();
    int32_t a = 0;
    if (isBounded) {
        // A bounded background first finishes its fade-in, so even a quick tap is seen in full. At
        // opacity 0.25 this takes 0.75 * 120 = 90 ms, and the 480 ms fade-out then starts at t +
        // 90.
        a = durationOf(std::trunc((1 - d->backgroundOpacity) * 120.0));
        if (a != 0)
            d->background.append({t, a, d->backgroundOpacity, 1, nullptr});
    }
    d->background.append({t + a, 480, 1, 0, nullptr});

    int32_t progressMs, radiusMs, opacityMs;
    float finalRadius;
    if (isBounded) {
        const _Vector2<float> c{width() * 0.5f, height() * 0.5f};
        // The circle ends at 70% of the way from the centre to its start point: with the centre at
        // 50 and a start at 100 it drifts to 85.
        if (std::isfinite(c.x) && std::isfinite(c.y))
            d->targetPoint = {c.x + 0.7f * (d->startPoint.x - c.x), c.y + 0.7f * (d->startPoint.y - c.y)};
        progressMs = 300;
        radiusMs = 800;
        opacityMs = 400;
        finalRadius = d->releaseRadius;
    } else {
        // Depends on the growth still to come: 372 ms from radius 0 to 50, and 0 if the circle is
        // already full size. The opacity time likewise shrinks with what is left to fade, 333 ms
        // from full opacity.
        progressMs = radiusMs =
            durationOf(std::trunc(1000.0 * std::sqrt(double(d->maxRadius - d->circleRadius) / 4424 * 3.5 * 3.5) + 0.5));
        opacityMs = durationOf(std::trunc(double(d->circleOpacity) * 1000 / 3 + 0.5));
        finalRadius = d->maxRadius;
    }
    // Each track continues from the value last evaluated, so the circle does not jump when
    // released in the middle of its growth.
    d->progressTrack.replace({t, progressMs, d->progress, 1, &decelerate});
    d->radius.replace({t, radiusMs, d->circleRadius, finalRadius, &decelerate});
    d->opacity.replace({t, opacityMs, d->circleOpacity, 0, nullptr});
    // The clock may have stopped during a long hold. In that case `t` was 0, and the new segments
    // begin together with the restarted clock.
    startClock();
    updateHasContents();
}

void MaterialRipple::paint(const CanvasPainter& painter)
{
    const Private* d = m_private.get();
    if (!d)
        return;
    const Color c(painter.resolveColor(color()));
    const float cx = width() * 0.5f, cy = height() * 0.5f;
    // A square whose corner radius is half its side is drawn as a circle. Centres and radii that
    // are not finite are skipped.
    const auto disc = [&](float x, float y, float r, float opacity) {
        if (!std::isfinite(x) || !std::isfinite(y) || !(r > 0) || !std::isfinite(r))
            return;
        painter.fillRoundedRect(KRect(x - r, y - r, x + r, y + r), c.withOpacity(opacity), r);
    };
    if (d->backgroundOpacity != 0)
        disc(cx, cy, d->maxRadius, d->backgroundOpacity);
    if (d->circleRadius != 0 && d->circleOpacity != 0) {
        const float p = d->progress;
        disc(d->startPoint.x + (d->targetPoint.x - d->startPoint.x) * p,
            d->startPoint.y + (d->targetPoint.y - d->startPoint.y) * p, d->circleRadius, d->circleOpacity);
    }
}

// Repeats the conditions and positions of paint, and the two must change together, or the graph
// would be given a rectangle that does not cover the drawing.
KRect MaterialRipple::drawnRect() const
{
    const Private* d = m_private.get();
    if (!d)
        return {};
    KRect out;
    // The first disc replaces the default rectangle instead of joining it, which keeps the origin
    // out of the result.
    bool any = false;
    const auto add = [&](float x, float y, float r) {
        if (!std::isfinite(x) || !std::isfinite(y) || !(r > 0) || !std::isfinite(r))
            return;
        const KRect disc(x - r, y - r, x + r, y + r);
        out = any ? KRect(std::min(out.x0, disc.x0), std::min(out.y0, disc.y0), std::max(out.x1, disc.x1),
                        std::max(out.y1, disc.y1))
                  : disc;
        any = true;
    };
    // Only needed because width() and height() are not const; nothing is modified.
    auto* self = const_cast<MaterialRipple*>(this);
    if (d->backgroundOpacity != 0)
        add(self->width() * 0.5f, self->height() * 0.5f, d->maxRadius);
    if (d->circleRadius != 0 && d->circleOpacity != 0)
        add(d->startPoint.x + (d->targetPoint.x - d->startPoint.x) * d->progress,
            d->startPoint.y + (d->targetPoint.y - d->startPoint.y) * d->progress, d->circleRadius);
    return out;
}

void MaterialRipple::paintGraph(const CanvasGraphPainter& painter)
{
    const KRect r = drawnRect();
    if (r.x0 < r.x1 && r.y0 < r.y1)
        painter.paint(r, this, false);
}

/*
 * Turns touch and wheel input into offset changes on a Scrollable and hands over to its settle
 * when the input ends. A touch or phased wheel sequence first collects movement until a threshold
 * starts the drag; from then on each event computes a delta, limits it against the bounds, applies
 * it and records a velocity per axis. That velocity is left in axisX and axisY, where settle can
 * read it. Calls into the engine can run owner code that destroys it, so the shared handle is
 * tested again after such calls before the engine is touched. Changing to a final state stops the
 * hold timer, unblocks other gestures and lets go of the dismiss controller.
 */
#include "runtime/views/scrollable_gesture.h"

#include "core/geometry/matrix4.h"
#include "runtime/input/touch_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "runtime/views/edge_glow.h"
#include "vm/handles/handle_batch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kBoth = Scrollable::Tracking | Scrollable::Dragging;

// Keeps NaN and infinity from input out of the offset arithmetic, where a single bad value would
// spread into later positions.
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// A drag step marks the scrollable dragging; the step that starts the drag
// also begins its interaction first. False once a handler has destroyed it.
bool markDragging(Scrollable* s, const Scrollable::SelfHandle& self, HandleBatch& batch, bool starting)
{
    if (starting) {
        s->setFlags(Scrollable::Dragging, &batch);
        if (!*self)
            return false;
        s->beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
        if (!*self)
            return false;
    }
    s->setFlags(Scrollable::Dragging, &batch);
    return *self != nullptr;
}

} // namespace

// A null scrollable still yields a valid handle whose content is null, so the handle can be
// dereferenced without a check and the gesture behaves as if its engine had already been
// destroyed.
ScrollableGesture::ScrollableGesture(Item* owner, Scrollable* scrollable)
    : GestureRecognizer(owner),
      m_scrollable(scrollable ? scrollable->selfHandle() : std::make_shared<Scrollable*>(nullptr))
{
    setBlocksOthers(true);
}

// Releases the controller reference without calling end on it, unlike the path through
// stateChanged.
ScrollableGesture::~ScrollableGesture()
{
    stopHoldTimer();
    dropDismissController(false);
}

// Converts points over seconds into points per millisecond: 12 points in 0.016 s give 0.75. The
// negated test also rejects a NaN dt, and a gap above 0.1 s counts as a pause, giving 0. The
// result is limited to 1e6 either way.
float ScrollableGesture::releaseVelocity(float delta, double dt)
{
    if (!(dt > 0) || dt > 0.1 || !std::isfinite(delta))
        return 0;
    const double v = double(delta) / (dt * 1000);
    return std::isfinite(v) ? float(std::clamp(v, -1e6, 1e6)) : 0.0f;
}

// Returns null once the engine is gone and cancels the gesture at that moment, unless it has
// already reached a final state.
Scrollable* ScrollableGesture::engine()
{
    Scrollable* s = *m_scrollable;
    if (!s && !isFinal())
        setState(Cancelled);
    return s;
}

void ScrollableGesture::startHoldTimer()
{
    m_bits |= HoldTimerRunning;
    m_holdTimer.start(this);
}

void ScrollableGesture::stopHoldTimer()
{
    m_bits &= uint8_t(~HoldTimerRunning);
    m_holdTimer.stop(this);
}

// Decides how long a touch may hold back other gestures. At 101 ms they are let through if the
// finger has covered less than a fifth of the drag threshold, otherwise at 201 ms. With a
// threshold of 10 points, a finger that moved 1 point stops blocking at the first step from 101 ms
// on, one that moved 5 at the first step from 201 ms on.
void ScrollableGesture::holdTimerStep(int64_t elapsedMs)
{
    if ((elapsedMs >= 101 && m_thresholdFraction < 0.2f) || elapsedMs >= 201) {
        stopHoldTimer();
        unblockOthers();
    }
}

// The member is cleared before end runs, so a nested call made from inside end finds nothing and
// the reference is released just once.
void ScrollableGesture::dropDismissController(bool tellEnd)
{
    if (!m_dismiss)
        return;
    ScrollableDismissController* c = std::exchange(m_dismiss, nullptr);
    if (tellEnd)
        c->end();
    c->release();
}

// Attaches the nearest controller, searching from the owner item outward through its containers.
// It applies only to a drag that includes the vertical axis and starts at the top. The reference
// retained here is given back by dropDismissController.
void ScrollableGesture::findDismissController(Scrollable* s)
{
    if (m_dismiss || !s->isAtTop() || !(s->lockedAxes & 2))
        return;
    Item* owner = ownerItem();
    for (Item* item = owner; item; item = item->container()) {
        ScrollableDismissController* c = item->scrollableDismissController();
        if (!c)
            continue;
        // A transform of this kind between owner and container ends the search altogether;
        // controllers further out are not tried.
        if (item != owner && owner->transformToItem(item).type() >= 2)
            return;
        c->retain();
        m_dismiss = c;
        c->begin();
        return;
    }
}

// Cancelling in mid-drag must still bring the content to rest, so motion is stopped and settle
// called before the flags are cleared. Without a drag, only the flags are cleared.
void ScrollableGesture::stateChanged(int newState, int)
{
    if (newState == Cancelled) {
        if (Scrollable* s = *m_scrollable) {
            // A local copy of the handle keeps the shared cell readable even if a handler destroys
            // the engine or this gesture.
            const Scrollable::SelfHandle self = m_scrollable;
            if (s->isScrollable()) {
                HandleBatch batch;
                if ((m_bits & DragStarted) || (s->flags() & Scrollable::Dragging)) {
                    s->stopMotion(false, &batch);
                    if (*self)
                        s->settle(&batch);
                }
                if (*self)
                    s->clearFlags(kBoth, &batch);
            }
        }
    }
    if (isFinalState(newState)) {
        stopHoldTimer();
        unblockOthers();
        dropDismissController(true);
    }
}

// Runs in stages: catch any motion, wait for the threshold, then for each drag step average the
// fingers, offer movement to the dismiss controller, apply resistance and limits, move the
// content, and finally record velocity or finish.
void ScrollableGesture::touchEvent(TouchEvent& event)
{
    Scrollable* s = engine();
    if (!s)
        return;
    const Scrollable::SelfHandle self = m_scrollable;
    HandleBatch batch;
    if (!s->isScrollable()) {
        s->clearFlags(kBoth, &batch);
        setState(Cancelled);
        return;
    }
    // The result tells whether the touch landed on content that was still moving, which decides
    // below whether the drag resumes at once.
    const bool caught = s->stopMotion(true, &batch);
    if (!*self)
        return;
    s->setFlags(Scrollable::Tracking, &batch);
    if (!*self)
        return;
    // A non-finite time falls back to the previous event's, which makes dt 0 and so yields no
    // velocity.
    const double time = std::isfinite(event.time) ? event.time : m_lastEventTime;
    if (event.isBegin()) {
        m_bits &= uint8_t(~DragStarted);
        m_thresholdFraction = 0;
        m_lastEventTime = time;
        // Touching moving content continues the drag without a threshold and keeps the axes locked
        // before. If nothing was moving, the old lock is dropped and the threshold has to be
        // crossed again.
        if (caught && s->lockedAxes != 0) {
            m_bits |= DragStarted;
            setState(Began);
            if (!*self || isFinal())
                return;
            s->setFlags(Scrollable::Dragging, &batch);
            if (!*self)
                return;
            s->beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
            if (!*self)
                return;
        } else {
            if (!caught)
                s->lockedAxes = 0;
            startHoldTimer();
        }
    }

    const Scrollable::Bounds bounds = s->bounds();
    const _Vector2<float> range = {bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y};
    // An axis without scroll range counts toward the threshold only if it is set to bounce
    // regardless.
    const bool canX = range.x != 0 || s->alwaysBounceX();
    const bool canY = range.y != 0 || s->alwaysBounceY();
    const float threshold = event.moveThreshold();
    bool startedNow = false;
    const int count = event.pointCount();
    // One finger crossing the threshold is enough. The fraction keeps its maximum, so moving back
    // toward the start does not lower it.
    for (int i = 0; i < count && !(m_bits & DragStarted); ++i) {
        const TouchEvent::Point p = event.point(i);
        const float ax = std::fabs(p.position.x - p.startPosition.x);
        const float ay = std::fabs(p.position.y - p.startPosition.y);
        const float moved = std::max(canX ? finiteOr(ax, 0) : 0.0f, canY ? finiteOr(ay, 0) : 0.0f);
        m_thresholdFraction = std::max(m_thresholdFraction, moved / threshold);
        if (m_thresholdFraction < 1)
            continue;
        m_bits |= DragStarted;
        startedNow = true;
        // With directional lock, an axis joins if it covered at least half the threshold. For a
        // threshold of 10, a move of (3, 12) gives 2, vertical only, while (6, 12) gives 3, both
        // axes. A lock kept from caught motion is not recomputed.
        if (s->lockedAxes == 0) {
            if (s->directionalLock())
                s->lockedAxes = uint8_t((ax >= threshold / 2 ? 1 : 0) | (ay >= threshold / 2 ? 2 : 0));
            else
                s->lockedAxes = 3;
        }
        if (!canX)
            s->lockedAxes &= uint8_t(~1);
        if (!canY)
            s->lockedAxes &= uint8_t(~2);
        // Has to follow the axis masking, because the search tests the vertical bit.
        findDismissController(s);
        if (!*self)
            return;
    }

    // A touch that ends before becoming a drag has its velocities zeroed, so a value left from an
    // earlier gesture cannot reach settle. Settling is still needed, since the touch may have
    // stopped the content partway through a motion.
    if (!(m_bits & DragStarted)) {
        m_lastEventTime = time;
        if (event.isEnd()) {
            s->axisX.velocity = 0;
            s->axisY.velocity = 0;
            s->settle(&batch);
            if (!*self)
                return;
            s->clearFlags(kBoth, &batch);
            unblockOthers();
        }
        return;
    }

    // The drag step.
    const bool beginning = startedNow && state() != Began;
    if (beginning) {
        setState(Began);
        if (!*self || isFinal())
            return;
    }
    if (!markDragging(s, self, batch, beginning))
        return;

    _Vector2<float> delta;
    int moved = 0;
    _Vector2<float> centroid;
    for (int i = 0; i < count; ++i) {
        const TouchEvent::Point p = event.point(i);
        centroid = centroid + p.position;
        // The delta averages only the fingers that moved, while the centroid covers them all. If
        // one of two fingers moves 10 points and the other rests, the content moves 10, not 5.
        if (p.phase != TouchEvent::PointMoved)
            continue;
        delta = delta + (p.position - p.previousPosition);
        ++moved;
    }
    if (moved)
        delta = {delta.x / float(moved), delta.y / float(moved)};
    if (count)
        centroid = {centroid.x / float(count), centroid.y / float(count)};
    delta = {finiteOr(delta.x, 0), finiteOr(delta.y, 0)};
    double dt = time - m_lastEventTime;
    if (!(dt > 0))
        dt = 0;
    if (!(s->lockedAxes & 1))
        delta.x = 0;
    if (!(s->lockedAxes & 2))
        delta.y = 0;

    const KRect view = s->viewport();
    const _Vector2<float> z = {view.width(), view.height()};
    const float vy = releaseVelocity(delta.y, dt);
    // Movement toward the end of the content is offered to the controller first, and scrolling
    // gets what it returns.
    if (m_dismiss && delta.y < 0)
        delta.y = finiteOr(m_dismiss->consume(delta.y, vy), delta.y);
    s->willScrollBy(delta);
    if (!*self)
        return;
    // Offset and bounds are read after willScrollBy, so a change made by the owner in that call is
    // taken into account.
    _Vector2<float> cur = s->offset();
    const Scrollable::Bounds b = s->bounds();
    // In the other direction the controller gets only the part beyond the maximum. With offset -4,
    // delta 10 and maximum 0, the excess is 6; if it returns 2, it used 4, and the delta becomes
    // 6. Without excess it is still called with 0, so it receives the current velocity.
    if (m_dismiss && delta.y >= 0) {
        if (cur.y + delta.y > b.max.y) {
            const float e = cur.y + delta.y - b.max.y;
            const float r = finiteOr(m_dismiss->consume(e, vy), e);
            delta.y -= e - r;
        } else if (!event.isRelease()) {
            m_dismiss->consume(0, vy);
        }
    }
    const Scrollable::ScrollingStyle style = s->scrollingStyle();
    delta.x = Scrollable::rubberBand(b.min.x, b.max.x, style, cur.x, delta.x, z.x);
    delta.y = Scrollable::rubberBand(b.min.y, b.max.y, style, cur.y, delta.y, z.y);
    // The axis masks are repeated so that a locked axis moves by exactly zero, whatever rubberBand
    // returned for it.
    if (!(s->lockedAxes & 1))
        delta.x = 0;
    if (!(s->lockedAxes & 2))
        delta.y = 0;
    if (b.max.x - b.min.x == 0 && delta.x != 0 && !s->alwaysBounceX())
        delta.x = 0;
    if (b.max.y - b.min.y == 0 && delta.y != 0 && !s->alwaysBounceY())
        delta.y = 0;

    const bool glows = style == Scrollable::Material && s->bounces();
    if (!s->bounces() || style == Scrollable::Material) {
        auto along = [](float v, float extent) {
            return extent > 0 && std::isfinite(v) ? std::clamp(v / extent, 0.0f, 1.0f) : 0.5f;
        };
        // Cuts the step at the bounds and turns the part cut off into a glow pull. With offset -5,
        // delta 20, bounds -100 to 0 and extent 300, the correction is -15, the delta becomes 5
        // and the top edge is pulled by 0.05. Adding the correction back out of the sum recovers
        // the uncut position, which selects the edge.
        auto clampAxis = [&](float c, float& d, float lo, float hi, float extent, Scrollable::Edge below,
                             Scrollable::Edge above, float displacement) {
            float correction = 0;
            if (c + d < lo)
                correction = lo - (c + d);
            else if (c + d > hi)
                correction = hi - (c + d);
            if (correction == 0)
                return;
            d += correction;
            if (glows) {
                const float distance = extent > 0 ? std::fabs(correction / extent) : 0;
                s->edgeGlow(c + d - correction < lo ? below : above)->pull(distance, displacement);
            }
        };
        clampAxis(cur.x, delta.x, b.min.x, b.max.x, z.x, Scrollable::RightEdge, Scrollable::LeftEdge,
            along(centroid.y - view.y0, z.y));
        clampAxis(cur.y, delta.y, b.min.y, b.max.y, z.y, Scrollable::BottomEdge, Scrollable::TopEdge,
            along(centroid.x - view.x0, z.x));
        if (s->hasGlows())
            s->update();
    }
    if (glows) {
        // Moving more than a point away from an edge lets its glow go. Looking up existing glows
        // avoids creating one merely to release it.
        auto release = [s](Scrollable::Edge edge) {
            if (EdgeGlow* g = s->existingGlow(edge))
                g->release();
        };
        if (delta.y > 1)
            release(Scrollable::BottomEdge);
        if (delta.y < -1)
            release(Scrollable::TopEdge);
        if (delta.x > 1)
            release(Scrollable::RightEdge);
        if (delta.x < -1)
            release(Scrollable::LeftEdge);
        if (event.isEnd())
            s->releaseGlows();
    }
    s->setOffset(cur + delta, &batch);
    if (!*self)
        return;
    s->emitScrolled();
    if (!*self)
        return;

    // A release keeps the velocity of the last move, because lifting a finger often brings no
    // movement and would read as a stop. After a pause of more than 0.1 s the velocity is dropped,
    // so a held finger does not fling.
    if (dt > 0.1) {
        s->axisX.velocity = 0;
        s->axisY.velocity = 0;
    } else if (!event.isRelease()) {
        s->axisX.velocity = releaseVelocity(delta.x, dt);
        s->axisY.velocity = releaseVelocity(delta.y, dt);
    }
    const bool hasVelocity = s->axisX.velocity != 0 || s->axisY.velocity != 0;
    // The first finger lifted with velocity finishes the drag even if others remain down, and the
    // event's points are then ignored. Without velocity, the drag goes on until the touch ends.
    if ((event.isRelease() && hasVelocity) || event.isEnd()) {
        event.ignoreAllPoints();
        if (s->flags() & Scrollable::Dragging) {
            s->settle(&batch);
            if (!*self)
                return;
        }
        s->clearFlags(kBoth, &batch);
        if (!*self)
            return;
        unblockOthers();
        dropDismissController(true);
        if (!isFinal())
            setState(Ended);
    } else {
        m_lastEventTime = time;
    }
}

// Events without a phase are single steps that jump at once; phased ones go through the same
// threshold and drag stages as touches, but without glows, hold timer or dismiss controller.
void ScrollableGesture::wheelEvent(const WheelEvent& event, _Vector2<float>)
{
    Scrollable* s = engine();
    if (!s)
        return;
    const Scrollable::SelfHandle self = m_scrollable;
    HandleBatch batch;
    if (!s->isScrollable()) {
        s->clearFlags(kBoth, &batch);
        return;
    }
    const bool caught = s->stopMotion(true, &batch);
    if (!*self)
        return;
    const _Vector2<float> eventDelta = {finiteOr(event.delta.x, 0), finiteOr(event.delta.y, 0)};
    const double time = std::isfinite(event.timestamp) ? event.timestamp : m_lastEventTime;
    if (event.phase == WheelEvent::None) {
        if (s->wheelStepsEnabled()) {
            // The jump is clamped to the bounds, so a single step cannot overscroll, and the
            // gesture ends right after it.
            s->jumpTo(Scrollable::ScrollEvent::Interaction, s->offset() + eventDelta, true, nullptr);
            if (!*self)
                return;
            s->flashIndicators();
            if (!*self)
                return;
            setState(Ended);
        }
        return;
    }
    s->setFlags(Scrollable::Tracking, &batch);
    if (!*self)
        return;
    if (event.phase == WheelEvent::Start) {
        m_bits &= uint8_t(~DragStarted);
        m_thresholdFraction = 0;
        m_lastEventTime = time;
        m_wheelX = m_wheelY = 0;
        if (caught && s->lockedAxes != 0) {
            m_bits |= DragStarted;
            setState(Began);
            if (!*self)
                return;
            s->setFlags(Scrollable::Dragging, &batch);
            if (!*self)
                return;
            s->beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
            if (!*self)
                return;
        } else if (!caught) {
            s->lockedAxes = 0;
        }
    }
    // The sums are signed, so moving 4 forward and 4 back leaves 0 and starts no drag.
    m_wheelX += eventDelta.x;
    m_wheelY += eventDelta.y;
    const Scrollable::Bounds b = s->bounds();
    const KRect view = s->viewport();
    const bool canX = b.max.x - b.min.x != 0 || s->alwaysBounceX();
    const bool canY = b.max.y - b.min.y != 0 || s->alwaysBounceY();
    bool startedNow = false;
    if (!(m_bits & DragStarted) &&
        ((canX && std::fabs(m_wheelX) >= WheelEvent::lockThreshold) ||
            (canY && std::fabs(m_wheelY) >= WheelEvent::lockThreshold))) {
        m_bits |= DragStarted;
        startedNow = true;
        if (s->lockedAxes == 0) {
            // With directional lock, an axis joins from a sum of 5 on: sums of 2 and 12 lock to
            // vertical only.
            if (s->directionalLock())
                s->lockedAxes = uint8_t((std::fabs(m_wheelX) >= 5 ? 1 : 0) | (std::fabs(m_wheelY) >= 5 ? 2 : 0));
            else
                s->lockedAxes = 3;
        }
    }
    if (!(m_bits & DragStarted)) {
        m_lastEventTime = time;
        if (event.phase == WheelEvent::End) {
            s->axisX.velocity = 0;
            s->axisY.velocity = 0;
            s->settle(&batch);
            if (!*self)
                return;
            s->clearFlags(kBoth, &batch);
        }
        return;
    }
    if (startedNow) {
        setState(Began);
        if (!*self)
            return;
    }
    if (!markDragging(s, self, batch, startedNow))
        return;
    const _Vector2<float> cur = s->offset();
    const Scrollable::ScrollingStyle style = s->scrollingStyle();
    _Vector2<float> delta = {
        Scrollable::rubberBand(b.min.x, b.max.x, style, cur.x, eventDelta.x, view.width()),
        Scrollable::rubberBand(b.min.y, b.max.y, style, cur.y, eventDelta.y, view.height()),
    };
    if (!(s->lockedAxes & 1) || (b.max.x - b.min.x == 0 && !s->alwaysBounceX()))
        delta.x = 0;
    if (!(s->lockedAxes & 2) || (b.max.y - b.min.y == 0 && !s->alwaysBounceY()))
        delta.y = 0;
    // Expressed as a difference from the current offset, the delta holds only the movement
    // applied: from -4 with delta 10 and maximum 0 it becomes 4. The velocity below is computed
    // from this reduced value.
    if (!s->bounces() || style == Scrollable::Material) {
        delta.x = std::clamp(cur.x + delta.x, b.min.x, b.max.x) - cur.x;
        delta.y = std::clamp(cur.y + delta.y, b.min.y, b.max.y) - cur.y;
    }
    const _Vector2<float> next = cur + delta;
    s->setOffset(next, &batch);
    if (!*self)
        return;
    s->emitScrolled();
    if (!*self)
        return;
    double dt = time - m_lastEventTime;
    if (!(dt > 0))
        dt = 0;
    if (dt > 0.1) {
        s->axisX.velocity = 0;
        s->axisY.velocity = 0;
    } else if (event.phase != WheelEvent::End) {
        // The End event leaves the velocity of the previous change in place, so settle can carry
        // the motion on.
        s->axisX.velocity = releaseVelocity(delta.x, dt);
        s->axisY.velocity = releaseVelocity(delta.y, dt);
    }
    // Inertia events move the content themselves while it is inside the bounds. Once it has passed
    // an edge, the gesture ends and settle takes over from there.
    if (event.phase == WheelEvent::ChangeInertia) {
        const bool outside = next.x < b.min.x || next.x > b.max.x || next.y < b.min.y || next.y > b.max.y;
        if (outside) {
            setState(Ended);
            if (!*self)
                return;
            s->settle(&batch);
            if (!*self)
                return;
            s->clearFlags(kBoth, &batch);
            return;
        }
        m_lastEventTime = time;
        return;
    }
    if (event.phase == WheelEvent::End) {
        s->settle(&batch);
        if (!*self)
            return;
        s->clearFlags(kBoth, &batch);
        return;
    }
    m_lastEventTime = time;
}

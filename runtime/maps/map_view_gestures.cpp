/*
 * Turns wheel, trackpad, touch and pinch input into camera changes on the map. The recognizers
 * call the view's step methods, which filter the movement by the gesture flags, stop a running
 * glide, flush the properties and then post a closure to the map thread through animateMap. The
 * camera that results is posted back and written into the properties. A pan released fast enough
 * goes on as a glide, which a frame clock drives through inertiaStep until its steps grow too
 * small to see.
 */
#include "runtime/gestures/pan_gesture_recognizer.h"
#include "runtime/gestures/pinch_gesture_recognizer.h"
#include "runtime/input/input.h"
#include "runtime/input/wheel_event.h"
#include "runtime/maps/map_view.h"
#include "runtime/maps/map_view_private.h"
#include "runtime/paint/frame_clock.h"

#include <cmath>

namespace {

// The values combine as a mask: flags of 5 let a view pan and tilt but neither zoom nor turn.
enum GestureBit : int {
    PanBit = 1,
    ZoomBit = 2,
    TiltBit = 4,
    RotateBit = 8,
};

// The map's frames have two pixels a point: a glide ends once a frame moves
// it by less than three quarters of one of them.
constexpr double kDevicePixel = 0.5;

} // namespace

// Wheel zoom, trackpad panning, and with Option tilting and turning.
class MapViewWheelZoom : public GestureRecognizer {
public:
    explicit MapViewWheelZoom(MapView* view) : GestureRecognizer(view), m_view(view) { }
    void stateChanged(int, int) override { }
    void wheelEvent(const WheelEvent& event, _Vector2<float> point) override
    {
        // Only the first event begins the gesture; later ones find the state already changed and
        // are just passed on.
        if (state() == Possible)
            setState(Began);
        m_view->wheel(event, point.x, point.y);
    }

private:
    MapView* m_view;
};

// The integral of velocity * exp(InertiaDecay * t) from 0 to ms, so the distance depends on the
// time elapsed and not on how many frames were drawn.
double MapViewPrivate::inertiaOffset(double velocity, double ms)
{
    return velocity * (std::exp(InertiaDecay * ms) - 1) / InertiaDecay;
}

// Both axes must move less than 0.375 points: a step of (0.3, 0.4) keeps the glide going.
bool MapViewPrivate::inertiaStops(double stepX, double stepY)
{
    return 0.75 * kDevicePixel > std::abs(stepX) && 0.75 * kDevicePixel > std::abs(stepY);
}

// Asks to keep running even after the last step, since the glide ends by inertiaStep calling
// stopInertia.
Ruda::VM::FrameResult MapViewPrivate::inertiaFrame(Ruda::VM::FramePhase, double elapsed, double, bool*, void* data)
{
    auto* p = static_cast<MapViewPrivate*>(data);
    p->inertiaStep(elapsed);
    return Ruda::VM::FrameResult::KeepRunning;
}

void MapViewPrivate::startInertia(double vx, double vy)
{
    stopInertia();
    inertiaVelocity[0] = vx;
    inertiaVelocity[1] = vy;
    inertiaApplied[0] = inertiaApplied[1] = 0;
    // Without a frame clock inertiaRunning stays false and there is no glide.
    if (FrameClock* frameClock = FrameClock::current()) {
        frameClock->startAnimation(&MapViewPrivate::inertiaFrame, this);
        inertiaRunning = true;
    }
}

void MapViewPrivate::stopInertia()
{
    if (!inertiaRunning)
        return;
    if (FrameClock* frameClock = FrameClock::current())
        frameClock->stopAnimation(&MapViewPrivate::inertiaFrame, this);
    inertiaRunning = false;
    inertiaApplied[0] = inertiaApplied[1] = 0;
}

void MapViewPrivate::inertiaStep(double elapsed)
{
    if (!inertiaRunning || !owner)
        return;
    const double total[2] = {double(float(inertiaOffset(inertiaVelocity[0], elapsed))),
        double(float(inertiaOffset(inertiaVelocity[1], elapsed)))};
    // The map takes relative moves, so each frame sends only what the total gained: totals of 12
    // and then 20 points send 12 and then 8.
    const double dx = total[0] - inertiaApplied[0];
    const double dy = total[1] - inertiaApplied[1];
    inertiaApplied[0] = total[0];
    inertiaApplied[1] = total[1];
    lastState.reset();
    owner->flushUpdateMapFromProperties(nullptr);
    animateMap([dx, dy](MapHost& map) { map.moveBy(dx, dy); }, true);
    if (inertiaStops(dx, dy))
        stopInertia();
}

// The order matters: the glide stops before it can add to the gesture, and the flush posts pending
// property changes ahead of the movement that the caller posts next.
void MapView::prepareGesture()
{
    MapViewPrivate* p = ensurePrivate();
    p->stopInertia();
    p->lastState.reset();
    flushUpdateMapFromProperties(nullptr);
}

void MapView::panBy(double dx, double dy)
{
    prepareGesture();
    ensurePrivate()->animateMap([dx, dy](MapHost& map) { map.moveBy(dx, dy); }, true);
}

void MapView::zoomBy(double scale, double x, double y)
{
    prepareGesture();
    ensurePrivate()->animateMap([scale, x, y](MapHost& map) { map.scaleBy(scale, x, y); }, true);
}

void MapView::tiltAndRotateBy(double dx, double dy)
{
    prepareGesture();
    ensurePrivate()->animateMap(
        [dx, dy](MapHost& map) {
            // Pitch and bearing are read on the map thread as the closure runs, so several changes
            // queued in a row add up instead of starting from the same old angles.
            map.setPitch(map.pitch() - 0.5 * dy);
            map.setBearing(map.bearing() + 0.5 * dx);
        },
        true);
}

int MapView::gestureFlags() const
{
    const MapViewPrivate* p = privatePart();
    return p ? p->gestureFlags : 15;
}

void MapView::setGestureFlags(int flags)
{
    ensurePrivate()->gestureFlags = flags;
}

void MapView::wheel(const WheelEvent& event, double x, double y)
{
    const int bits = gestureFlags();
    const bool precise = event.kind != WheelEvent::Wheel;
    if (!precise || Input::isCommandDown()) {
        if (bits & ZoomBit)
            zoomBy(event.zoomFactor(), x, y);
        // Returns even when zooming is not allowed, so a mouse wheel never pans instead.
        return;
    }
    double dx = event.delta.x, dy = event.delta.y;
    if (Input::isOptionDown()) {
        if (!(bits & RotateBit))
            dx = 0;
        if (!(bits & TiltBit))
            dy = 0;
        // With both axes filtered out nothing is posted, and a running glide is left alone.
        if (dx != 0 || dy != 0)
            tiltAndRotateBy(dx, dy);
        return;
    }
    if (bits & PanBit)
        panBy(dx, dy);
}

void MapView::panStep(double dx, double dy)
{
    const int bits = gestureFlags();
    if (Input::isOptionDown()) {
        tiltAndRotateBy((bits & RotateBit) ? dx : 0, (bits & TiltBit) ? dy : 0);
        return;
    }
    if (bits & PanBit)
        panBy(dx, dy);
}

void MapView::panReleased(double vx, double vy)
{
    // A view that may not pan does not glide either.
    if (!(gestureFlags() & PanBit))
        return;
    // Each axis is judged alone: a release at (0.05, 0.8) points per ms glides along y only.
    if (std::abs(vx) < 0.1)
        vx = 0;
    if (std::abs(vy) < 0.1)
        vy = 0;
    if (vx != 0 || vy != 0)
        ensurePrivate()->startInertia(vx, vy);
}

std::vector<GestureRecognizerRef> MapView::touchGestures()
{
    std::vector<GestureRecognizerRef> list = Item::touchGestures();
    if (!enabled() || !interactive())
        return list;
    ensurePrivate()->stopInertia();
    // Made even when panning is not allowed, since panStep can still tilt and turn with Option; it
    // reads the flags at each step.
    auto* pan = new PanGestureRecognizer(this);
    pan->onPan = [this](_Vector2<float> d) { panStep(d.x, d.y); };
    pan->onEnded = [this, pan] { panReleased(pan->velocity().x, pan->velocity().y); };
    list.push_back(GestureRecognizerRef::adopt(pan));
    if (gestureFlags() & ZoomBit) {
        auto* pinch = new PinchGestureRecognizer(this);
        pinch->onPinch = [this, pinch](double m) { zoomBy(m, pinch->centroid().x, pinch->centroid().y); };
        pan->addSimultaneous(pinch);
        pinch->addSimultaneous(pan);
        list.push_back(GestureRecognizerRef::adopt(pinch));
    }
    return list;
}

std::vector<GestureRecognizerRef> MapView::wheelGestures()
{
    std::vector<GestureRecognizerRef> list = Item::wheelGestures();
    if (!enabled() || !interactive())
        return list;
    // A view without a private part has all flags set, so this test need not create one.
    if (privatePart() && privatePart()->gestureFlags == 0)
        return list;
    ensurePrivate()->stopInertia();
    list.push_back(GestureRecognizerRef::adopt(new MapViewWheelZoom(this)));
    return list;
}

bool MapView::magnify(_Vector2<float> point, float scale)
{
    if (!enabled() || !interactive())
        return false;
    zoomBy(scale, point.x, point.y);
    return true;
}

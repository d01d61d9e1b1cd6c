// The pointer's XInput 2 events: buttons and motion become the core events
// the routing reads, scroll valuators smooth scrolls, pinches magnification.
#include "core/log/kdebug.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/platform/x11_pointer.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/canvas/canvas_input.h"

#include <xcb/xinput.h>

#include <cmath>
#include <vector>

namespace {

// A smooth scroll ends this long after its last change.
constexpr unsigned scrollEndMs = 150;

// A notch of smooth scrolling is as far as a wheel notch (20 points).
constexpr float pointsPerNotch = 20;

// Divides by 2^16, so 98304 (0x18000) gives 1.5; negative values keep their sign.
double fixed1616(int32_t value)
{
    return double(value) / 65536.0;
}

// The fraction counts upwards from the signed whole part, so a whole part of -1 with a fraction of
// 0x80000000 is -0.5, not -1.5.
double fixed3232(const xcb_input_fp3232_t& value)
{
    return double(value.integral) + double(value.frac) / 4294967296.0;
}

// The shift drops the 16 fraction bits and so rounds down: 10.75 becomes 10 and -0.5 becomes -1.
int16_t pixel(int32_t value)
{
    return int16_t(value >> 16);
}

} // namespace

// Device changes only drop remembered valuators and pinches go straight to their window. Buttons
// and motion are rebuilt as one core event and passed to dispatchEvent, unless a smooth scroll has
// used them up.
void VazWindowPrivate::dispatchXInput(xcb_generic_event_t* event)
{
    // Without a pointer object there is nowhere to keep valuators, so every XInput event is
    // dropped, buttons included.
    Platform::X11Pointer* pointer = VazWindowCoordinator::instance()->pointer();
    if (!pointer)
        return;
    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    switch (generic->event_type) {
    case XCB_INPUT_HIERARCHY:
        pointer->valuators().forgetAll();
        return;
    case XCB_INPUT_DEVICE_CHANGED:
        // Only the source device named by the event is forgotten; a hierarchy change above forgets
        // them all.
        pointer->valuators().forget(reinterpret_cast<xcb_input_device_changed_event_t*>(event)->sourceid);
        return;
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION:
        break;
    case XCB_INPUT_GESTURE_PINCH_BEGIN:
    case XCB_INPUT_GESTURE_PINCH_UPDATE:
    case XCB_INPUT_GESTURE_PINCH_END: {
        // Begin, update and end share one layout in xcb, so the begin type serves for all three.
        auto* pinch = reinterpret_cast<xcb_input_gesture_pinch_begin_event_t*>(event);
        if (VazWindowPrivate* window = fromNative(pinch->event)) {
            // The three event types are consecutive, which gives 0 for begin, 1 for update and 2
            // for end, the phases pinch() expects.
            const int phase = generic->event_type - XCB_INPUT_GESTURE_PINCH_BEGIN;
            window->pinch(phase, fixed1616(int32_t(pinch->scale)), pixel(pinch->event_x), pixel(pinch->event_y));
        }
        return;
    }
    default:
        return;
    }
    // Release and motion have the layout of a button press in xcb, so this one cast covers the
    // three types left.
    auto* input = reinterpret_cast<xcb_input_button_press_event_t*>(event);
    pointer->learnDevice(input->sourceid);
    pointer->lastDevice = input->deviceid;
    const uint16_t type = generic->event_type;
    if (type != XCB_INPUT_MOTION) {
        // Wheel buttons made up from a device's scroll valuators: the
        // valuators' motion brings that scroll, smoothly.
        if (input->detail >= 4 && input->detail <= 7 && (input->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED))
            return;
        // A core event has eight bits for the button; without this check button 256 would be cut
        // to 0.
        if (input->detail > 255)
            return;
    } else {
        // The mask tells which valuators the event carries; the axis values hold just those,
        // packed in ascending order.
        const uint32_t* mask = xcb_input_button_press_valuator_mask(input);
        const xcb_input_fp3232_t* axes = xcb_input_button_press_axisvalues(input);
        const int count = xcb_input_button_press_axisvalues_length(input);
        std::vector<double> values(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            values[size_t(i)] = fixed3232(axes[i]);
        double dx = 0, dy = 0;
        if (pointer->valuators().scroll(input->sourceid, mask, input->valuators_len, values.data(), count, dx, dy)) {
            // The valuators are read before the window is looked up, so their state advances even
            // when the event's window is not one of ours.
            if (VazWindowPrivate* window = fromNative(input->event))
                window->smoothScroll(dx, dy, input->time, pixel(input->event_x), pixel(input->event_y));
            // A scroll that did not move the pointer is no motion.
            const bool moved = input->valuators_len > 0 && (mask[0] & 3u);
            // Bits 0 and 1 of the mask are the x and y valuators. An event that carries either
            // goes on as motion after its scroll was delivered.
            if (!moved)
                return;
        }
    }
    // The core event of the same kind, for the routing.
    xcb_button_press_event_t core = {};
    core.response_type = type == XCB_INPUT_BUTTON_PRESS ? XCB_BUTTON_PRESS
        : type == XCB_INPUT_BUTTON_RELEASE              ? XCB_BUTTON_RELEASE
                                                        : XCB_MOTION_NOTIFY;
    core.detail = type == XCB_INPUT_MOTION ? 0 : uint8_t(input->detail);
    core.sequence = input->sequence;
    core.time = input->time;
    core.root = input->root;
    core.event = input->event;
    core.child = input->child;
    core.root_x = pixel(input->root_x);
    core.root_y = pixel(input->root_y);
    core.event_x = pixel(input->event_x);
    core.event_y = pixel(input->event_y);
    // The low byte holds the modifier bits, which have the same places in a core state; the button
    // bits are added above it.
    uint16_t state = uint16_t(input->mods.effective & 0xff);
    const uint32_t* buttons = xcb_input_button_press_button_mask(input);
    // XInput keeps button n at bit n and a core state keeps it at bit 7 + n, so button 1 moves
    // from bit 1 to bit 8 (0x100) and button 5 to bit 12.
    for (int button = 1; button <= 5; ++button) {
        if (input->buttons_len > 0 && (buttons[0] & (1u << button)))
            state |= uint16_t(1u << (7 + button));
    }
    core.state = state;
    core.same_screen = 1;
    // The core event lives on this stack frame, so it is good only until dispatchEvent returns.
    dispatchEvent(reinterpret_cast<xcb_generic_event_t*>(&core));
}

// Half a notch downwards (notchesY 0.5) becomes a delta of -10 points. The end timer and the last
// position are stored before delivery, because a handler may destroy the window.
void VazWindowPrivate::smoothScroll(double notchesX, double notchesY, uint32_t time, int ex, int ey)
{
    if (openChildWindow || sheet)
        return;
    ScrollRecord record;
    // The scroll translator's own state decides the phase: the first change after an ended scroll
    // begins a new one.
    record.phase = scroll.isUnderWay() ? ScrollRecord::Changed : ScrollRecord::Began;
    record.preciseDeltas = true;
    // Valuators grow downwards and to the right; wheel deltas point the other way.
    record.delta = {float(-notchesX) * pointsPerNotch, float(-notchesY) * pointsPerNotch};
    record.timestamp = double(time) / 1000.0;
    lastScrollX = ex;
    lastScrollY = ey;
    lastScrollTime = record.timestamp;
    // Restarting the timer at each change keeps a single one alive and puts the end 150 ms after
    // the last change.
    if (scrollEndTimer)
        ownLoop->stopTimer(scrollEndTimer);
    // The timer can outlive the window, so its callback holds the weak handle and tests it before
    // use.
    VazWindowPrivate::WeakHandle handle = weakHandle;
    scrollEndTimer = ownLoop->startTimer(scrollEndMs, [handle] {
        if (*handle)
            (*handle)->privatePart()->endSmoothScroll();
    });
    deliverScroll(record, ex, ey);
}

void VazWindowPrivate::endSmoothScroll()
{
    // Stopping the timer and clearing its id here keeps the state right when this is called before
    // the timer has fired.
    if (scrollEndTimer)
        ownLoop->stopTimer(scrollEndTimer);
    scrollEndTimer = 0;
    if (!scroll.isUnderWay())
        return;
    ScrollRecord record;
    record.phase = ScrollRecord::Ended;
    record.preciseDeltas = true;
    // No event marks the end, so its time is made up from the last change: 2.5 s gives 2.65 s.
    record.timestamp = lastScrollTime + scrollEndMs / 1000.0;
    deliverScroll(record, lastScrollX, lastScrollY);
}

void VazWindowPrivate::deliverScroll(const ScrollRecord& record, int ex, int ey)
{
    // Both the flushed move and the window's wheel handler can run code that destroys this window,
    // so the handle is tested after each before a member is touched.
    VazWindowPrivate::WeakHandle handle = weakHandle;
    flushPendingMouseMove();
    if (!*handle)
        return;
    WheelEvent wheel;
    // Some records translate to no wheel event; those end here.
    if (!scroll.translate(record, wheel))
        return;
    // The position goes out as a share of the width, so pixel 400 of 800 is 0.5; the minimum of 1
    // avoids dividing by zero.
    const float x = float(ex) / float(std::max(pixelWidth, 1));
    const float y = rootY(ey);
    window->wheelEvent(wheel, x, y);
    if (*handle)
        VazWindowCoordinator::instance()->input().wheelEvent(&root, wheel, x, y);
}

// The scale arrives measured from the start of the gesture and is turned into steps: 1.25 and then
// 1.5 give magnifications of 0.25 and 0.2, and 1.25 times 1.2 is 1.5 again.
void VazWindowPrivate::pinch(int phase, double scaleNow, int ex, int ey)
{
    if (phase == 0 || pinchScale <= 0)
        pinchScale = 1;
    // A begin only resets the scale. A scale that is not finite or not positive is dropped,
    // leaving the last good one as the base of the next step.
    if (phase == 0 || !std::isfinite(scaleNow) || scaleNow <= 0)
        return;
    const double magnification = scaleNow / pinchScale - 1;
    // The new base is stored before magnify, whose handlers may destroy the window.
    pinchScale = phase == 2 ? 1 : scaleNow;
    magnify(float(magnification), ex, ey);
}

void VazWindowPrivate::magnify(float magnification, int ex, int ey)
{
    // Only the key window (or a panel) and one without an open child takes it.
    if ((!key && !(styleFlags & VazWindow::Panel)) || openChildWindow || sheet)
        return;
    VazWindowPrivate::WeakHandle handle = weakHandle;
    flushPendingMouseMove();
    if (!*handle)
        return;
    const float x = float(ex) / float(std::max(pixelWidth, 1));
    const float y = rootY(ey);
    // Receivers get a factor rather than a difference: a magnification of 0.25 is sent as 1.25.
    window->mouseEvent(CanvasInput::Magnify, x, y, magnification + 1);
    if (*handle)
        VazWindowCoordinator::instance()->input().mouseEvent(&root, CanvasInput::Magnify, x, y, magnification + 1);
}

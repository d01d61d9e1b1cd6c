/*
 * Negotiates XInput 2, selects pointer events and turns the ever-growing scroll valuators into
 * notches. X11Pointer::setup() must succeed first, since a zero opcode turns selectOn(),
 * learnDevice() and ungrab() into no-ops. learnDevice() then fills ScrollValuators with a device's
 * axes, and scroll() compares each event with the last value kept for that axis.
 */
#include "ide/toolkit/platform/x11_pointer.h"

#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace Platform {

void ScrollValuators::setAxes(int device, std::vector<Axis> axes)
{
    // Replaces what was known of the device, baselines included. An empty list still creates the
    // entry, so knows() is true while hasAxes() is false.
    std::vector<AxisState>& states = m_devices[device];
    states.clear();
    for (Axis& axis : axes) {
        // scroll() divides by the increment, so zero, infinity and NaN are replaced here.
        if (!std::isfinite(axis.increment) || axis.increment == 0)
            axis.increment = 1;
        states.push_back(AxisState{axis, false, 0});
    }
}

bool ScrollValuators::hasAxes(int device) const
{
    auto found = m_devices.find(device);
    return found != m_devices.end() && !found->second.empty();
}

void ScrollValuators::resetBaselines()
{
    for (auto& [device, states] : m_devices) {
        for (AxisState& state : states)
            state.haveLast = false;
    }
}

bool ScrollValuators::scroll(
    int device, const uint32_t* mask, int maskWords, const double* values, int valueCount, double& dx, double& dy)
{
    dx = 0;
    dy = 0;
    auto found = m_devices.find(device);
    // Clearing dx and dy first means they hold 0 whenever the answer is false.
    if (found == m_devices.end() || found->second.empty() || !mask || maskWords <= 0)
        return false;
    bool moved = false;
    for (AxisState& state : found->second) {
        const int bit = state.axis.number;
        // An event lists only the valuators that changed; an axis missing from the mask keeps its
        // baseline.
        if (bit < 0 || bit >= maskWords * 32 || !(mask[bit / 32] & (1u << (bit % 32))))
            continue;
        // The value's place among the values: the set bits below it.
        int index = 0;
        // With mask 0b1101, axis 3 has bits 0 and 2 set below it, so its value is values[2].
        for (int b = 0; b < bit; ++b) {
            if (mask[b / 32] & (1u << (b % 32)))
                ++index;
        }
        if (index >= valueCount || !std::isfinite(values[index]))
            continue;
        const double value = values[index];
        // The first value after setAxes() or resetBaselines() only becomes the baseline. After
        // that, going from 240 to 360 with an increment of 120 gives 1 notch; a negative increment
        // turns the sign round.
        if (state.haveLast && value != state.last) {
            const double notches = (value - state.last) / state.axis.increment;
            (state.axis.horizontal ? dx : dy) += notches;
            moved = true;
        }
        state.last = value;
        state.haveLast = true;
    }
    return moved;
}

bool X11Pointer::setup(xcb_connection_t* connection)
{
    m_connection = connection;
    // Stays 0 until the version is accepted, so each early return leaves isReady() false.
    m_opcode = 0;
    m_gestures = false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present)
        return false;
    // The client must announce its XI2 version before using other XI2 requests. The reply may name
    // a lower one, which is checked below.
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 4), nullptr);
    if (!version)
        return false;
    const int major = version->major_version, minor = version->minor_version;
    std::free(version);
    if (major < 2 || (major == 2 && minor < 2))
        return false;
    m_opcode = extension->major_opcode;
    m_gestures = major > 2 || minor >= 4;
    // Devices come and go: their classes are read again.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The request expects the mask words directly behind the header; the 1 in the header counts
    // them. Hierarchy events can be selected only for all devices, not for the masters alone.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    return true;
}

void X11Pointer::selectOn(xcb_window_t window)
{
    if (!m_opcode)
        return;
    uint32_t bits = XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
        XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED;
    // Asked for only from XI 2.4 on, as older servers do not know these event types.
    if (m_gestures)
        bits |= (1u << XCB_INPUT_GESTURE_PINCH_BEGIN) | (1u << XCB_INPUT_GESTURE_PINCH_UPDATE) |
            (1u << XCB_INPUT_GESTURE_PINCH_END);
    // Master devices only: selecting the slaves as well would report the same physical movement
    // twice.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, bits};
    xcb_input_xi_select_events(m_connection, window, 1, &mask.head);
}

void X11Pointer::ungrab()
{
    if (m_opcode)
        xcb_input_xi_ungrab_device(m_connection, XCB_CURRENT_TIME, xcb_input_device_id_t(lastDevice));
}

void X11Pointer::learnDevice(int device)
{
    // The query waits for a server round trip, so a device already known is not asked about again
    // until it is forgotten.
    if (!m_opcode || m_valuators.knows(device))
        return;
    std::vector<ScrollValuators::Axis> axes;
    xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(
        m_connection, xcb_input_xi_query_device(m_connection, xcb_input_device_id_t(device)), nullptr);
    if (reply) {
        for (xcb_input_xi_device_info_iterator_t info = xcb_input_xi_query_device_infos_iterator(reply); info.rem;
             xcb_input_xi_device_info_next(&info)) {
            if (info.data->deviceid != device)
                continue;
            for (xcb_input_device_class_iterator_t c = xcb_input_xi_device_info_classes_iterator(info.data); c.rem;
                 xcb_input_device_class_next(&c)) {
                if (c.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL)
                    continue;
                auto* scroll = reinterpret_cast<const xcb_input_scroll_class_t*>(c.data);
                ScrollValuators::Axis axis;
                axis.number = int(scroll->number);
                axis.horizontal = scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_HORIZONTAL;
                // The increment is 32.32 fixed point: integral 1 with frac 2147483648 gives 1 +
                // 0.5 = 1.5.
                axis.increment = double(scroll->increment.integral) + double(scroll->increment.frac) / 4294967296.0;
                axes.push_back(axis);
            }
        }
        std::free(reply);
    }
    // Also runs with no axes found, which records the device as known and not scrolling.
    m_valuators.setAxes(device, std::move(axes));
}

} // namespace Platform

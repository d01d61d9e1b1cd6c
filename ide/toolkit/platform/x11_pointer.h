#pragma once

// XInput 2 on the window layer's connection: the pointer's buttons and
// motion come as XI2 events (so the scroll valuators of smooth-scrolling
// devices can be read beside them), and with XI 2.4 touchpad pinches.

#include <xcb/xcb.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Platform {

// The scroll valuators of the pointer devices and their last values. XI2
// scroll valuators count up without end; a scroll is the change since the
// last event of the same device, in increments (one increment is one notch).
class ScrollValuators {
public:
    struct Axis {
        int number = 0; // the valuator's index in the device's events
        bool horizontal = false;
        double increment = 1; // the change of one notch (never 0)
    };
    void setAxes(int device, std::vector<Axis> axes);
    bool knows(int device) const { return m_devices.count(device) != 0; }
    bool hasAxes(int device) const;
    // Forgets every device (a hierarchy change) or one (its classes changed).
    void forgetAll() { m_devices.clear(); }
    void forget(int device) { m_devices.erase(device); }
    // The next values only set the baseline (the pointer was elsewhere, where
    // other programs may have scrolled).
    void resetBaselines();

    // An event's valuators: the mask words and, in bit order, the values of
    // the set bits. Answers the scroll in notches (positive: down and right)
    // and whether any of the device's scroll axes moved.
    bool scroll(
        int device, const uint32_t* mask, int maskWords, const double* values, int valueCount, double& dx, double& dy);

private:
    struct AxisState {
        Axis axis;
        bool haveLast = false;
        double last = 0;
    };
    std::unordered_map<int, std::vector<AxisState>> m_devices;
};

class X11Pointer {
public:
    // Asks the server for XInput 2.2 or later (2.4 for pinches); false
    // without it (then the core events serve, without smooth scrolling).
    bool setup(xcb_connection_t* connection);
    bool isReady() const { return m_opcode != 0; }
    uint8_t opcode() const { return m_opcode; }
    // XI 2.4: the server can report touchpad gestures.
    bool hasGestures() const { return m_gestures; }
    // Selects the pointer's XI2 events on a window of ours (the core
    // events of the same kinds stop coming to it).
    void selectOn(xcb_window_t window);
    // Reads a device's scroll classes once (kept in valuators()).
    void learnDevice(int device);
    ScrollValuators& valuators() { return m_valuators; }
    // Releases the XI2 grab a press of ours started (the core ungrab leaves
    // it), before the window manager takes the pointer.
    void ungrab();
    // The master pointer of the latest event (its grab is the one to release).
    int lastDevice = 2;

private:
    xcb_connection_t* m_connection = nullptr;
    uint8_t m_opcode = 0;
    bool m_gestures = false;
    ScrollValuators m_valuators;
};

} // namespace Platform

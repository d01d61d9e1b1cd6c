#pragma once

#include "runtime/controls/apple_segmented.h"
#include "runtime/input/gesture_recognizer.h"

// The recognizers of the segmented control: one per touch sequence, made by
// AppleSegmented::touchGestures. A change of style detaches the live one.
class AppleSegmented::Gesture : public GestureRecognizer {
public:
    explicit Gesture(AppleSegmented* control) : GestureRecognizer(control), m_control(control) { }
    // The control, null once detached or when the item's context went.
    AppleSegmented* control() const { return ownerItem() ? m_control : nullptr; }
    void detach() { m_control = nullptr; }

private:
    AppleSegmented* m_control;
};

class AppleSegmented::GestureIOS13 : public AppleSegmented::Gesture {
public:
    enum Mode : int32_t {
        Undecided = 0,
        Dragging = 1,
        Pressing = 2
    };
    explicit GestureIOS13(AppleSegmented* control) : Gesture(control) { }

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
    int32_t mode() const { return m_mode; }

private:
    int32_t m_mode = Undecided;
};

class AppleSegmented::GestureIOS12 : public AppleSegmented::Gesture {
public:
    explicit GestureIOS12(AppleSegmented* control) : Gesture(control) { }

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
};

#pragma once

#include "runtime/controls/apple_segmented.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/touch_event.h"

#include <algorithm>
#include <cmath>

// The recognizers of the segmented control: one per touch sequence, made by
// AppleSegmented::touchGestures. A change of style detaches the live one.
class AppleSegmented::Gesture : public GestureRecognizer {
public:
    explicit Gesture(AppleSegmented* control) : GestureRecognizer(control), m_control(control) { }
    // The control, null once detached or when the item's context went.
    AppleSegmented* control() const { return ownerItem() ? m_control : nullptr; }
    void detach() { m_control = nullptr; }

protected:
    // On the first event of a sequence: begins and follows its first point only.
    void beginOnFirstPoint(TouchEvent& event)
    {
        if (!event.isBegin())
            return;
        setState(Began);
        for (int i = event.pointCount() - 1; i > 0; --i)
            event.ignorePoint(i);
    }
    // The index of the visible segment under x, the cells sharing the width
    // less inset at each end (clamped to the first and last); -1 when there
    // is no cell.
    static int32_t segmentUnder(AppleSegmented* c, float x, float inset)
    {
        const float w = c->width();
        const int32_t n = c->visibleCount();
        if (n <= 0 || !(w - 2 * inset > 0) || !std::isfinite(w))
            return -1;
        const float q = (x - inset) / ((w - 2 * inset) / float(n));
        const int32_t cell = std::isfinite(q) ? int32_t(std::clamp(q, 0.0f, float(n - 1))) : 0;
        return c->nthVisible(cell);
    }
    // The control's thumb forgets this recognizer as its live one; the
    // caller holds a reference first, so that this does not end it here.
    void releaseThumb(AppleSegmented* c)
    {
        Thumb* t = c->thumb();
        if (t->liveGesture.get() == this)
            t->liveGesture = GestureRecognizerRef();
    }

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

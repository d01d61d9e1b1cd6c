#pragma once

#include "runtime/gestures/gesture.h"

#include <cstdint>

class EnumType;

// "Gesture.Tap": builds a tap recognizer (default and immediate styles) or a
// button tap (button style) for each new tap sequence while enabled, and
// keeps it until it finishes.
class TapGesture : public Gesture {
public:
    enum TapStyle : int32_t {
        Default = 0,
        Button = 1,
        Immediate = 2
    };

    TapGesture();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* tapStyleEnum();

    GestureRecognizerRef touchGesture() override;
    void destroyCallback() override;

    int32_t tapStyle() { return m_tapStyle.read(this); }
    bool setTapStyle(int32_t style) { return m_tapStyle.write(this, style); }
    int32_t tapsRequired() { return m_tapsRequired.read(this); }
    bool setTapsRequired(int32_t n) { return m_tapsRequired.write(this, n); }
    int32_t touchesRequired() { return m_touchesRequired.read(this); }
    bool setTouchesRequired(int32_t n) { return m_touchesRequired.write(this, n); }
    bool isPressed() { return m_isPressed.read(this); }
    bool isTouched() { return m_isTouched.read(this); }
    GestureRecognizer* recognizer() const { return m_recognizer.get(); }

protected:
    // Called after "isPressed" and "isTouched" took new values, before their
    // change notifications go out.
    virtual void pressedChanged() { }
    // The style a new element starts with.
    int32_t m_initialStyle = Default;

private:
    friend struct TapGestureMembers;
    void setPressed(bool pressed, bool touched);
    // Keeps the finished recognizer r as the spare when finished holds it.
    void keepSpare(GestureRecognizerRef& finished, GestureRecognizer* r);
    void styleRead(void*, int32_t* out, uint32_t) { *out = m_initialStyle; }
    void oneRead(void*, int32_t* out, uint32_t) { *out = 1; }

    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &TapGesture::styleRead>> m_tapStyle;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &TapGesture::oneRead>> m_tapsRequired;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &TapGesture::oneRead>> m_touchesRequired;
    KHandle<bool, HandleConfig<>> m_isPressed;
    KHandle<bool, HandleConfig<>> m_isTouched;
    uint64_t m_tapped = 0; // event cell: its dependents word
    GestureRecognizerRef m_recognizer;
    // The last finished tap recognizer, kept to serve a later sequence.
    GestureRecognizerRef m_spare;
};

#pragma once

#include "runtime/gestures/gesture.h"

#include <cstdint>

class EnumType;
class PanGestureRecognizer;

// "Gesture.Pan": a fresh pan recognizer for every touch or wheel sequence
// while enabled; "started", "panned" and "ended" with a "Gesture.Pan.Event",
// "isPanning", "totalX" and "totalY" following it.
class PanGesture : public Gesture {
public:
    PanGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* orientationEnum();

    GestureRecognizerRef touchGesture() override;
    // The same recognizer as for touches (an edge pan's is a plain pan).
    GestureRecognizerRef wheelGesture() override;
    void destroyCallback() override;

    int32_t orientation() { return m_orientation.read(this); }
    bool directionalLock() { return m_directionalLock.read(this); }
    int32_t minimumTouchesRequired() { return m_minimumTouchesRequired.read(this); }
    int32_t maximumTouchesAllowed() { return m_maximumTouchesAllowed.read(this); }
    bool isPanning() { return m_isPanning.read(this); }
    float totalX() { return m_totalX.read(this); }
    float totalY() { return m_totalY.read(this); }

protected:
    // A new reference to a recognizer for the next sequence, configured and
    // connected, or null when disabled: the kept one when nothing else holds
    // it (reset as new), else a new one, which becomes the kept one.
    PanGestureRecognizer* makeRecognizer();

private:
    friend struct PanGestureMembers;
    void bothRead(void*, int32_t* out, uint32_t) { *out = 3; }
    void oneRead(void*, int32_t* out, uint32_t) { *out = 1; }
    void mostRead(void*, int32_t* out, uint32_t) { *out = 2147483647; }
    void send(uint64_t event, uint32_t phase, _Vector2<float> delta, PanGestureRecognizer* r);

    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &PanGesture::bothRead>> m_orientation;
    KHandle<bool, HandleConfig<>> m_directionalLock;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &PanGesture::oneRead>> m_minimumTouchesRequired;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &PanGesture::mostRead>> m_maximumTouchesAllowed;
    KHandle<bool, HandleConfig<>> m_isPanning;
    KHandle<float, HandleConfig<>> m_totalX;
    KHandle<float, HandleConfig<>> m_totalY;
    uint64_t m_started = 0; // event cells: their dependents words
    uint64_t m_panned = 0;
    uint64_t m_ended = 0;
    GestureRecognizerRef m_kept;
};

// "Gesture.EdgePan": a pan whose touches must land within 36 points of one
// of the chosen "edges".
class EdgePanGesture : public PanGesture {
public:
    EdgePanGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* edgeEnum();

    GestureRecognizerRef touchGesture() override;

    int32_t edges() { return m_edges.read(this); }

private:
    friend struct PanGestureMembers;
    void allRead(void*, int32_t* out, uint32_t) { *out = 15; }

    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &EdgePanGesture::allRead>> m_edges;
};

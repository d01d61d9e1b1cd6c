#pragma once

#include "runtime/gestures/gesture.h"

#include <cstdint>

class EnumType;

// "Gesture.Swipe": a fresh swipe recognizer for every touch sequence while
// enabled; "swiped" once per recognized stroke.
class SwipeGesture : public Gesture {
public:
    SwipeGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* directionEnum();

    GestureRecognizerRef touchGesture() override;

    int32_t direction() { return m_direction.read(this); }
    int32_t touchesRequired() { return m_touchesRequired.read(this); }

private:
    friend struct SwipeGestureMembers;
    void rightRead(void*, int32_t* out, uint32_t) { *out = 1; }
    void oneRead(void*, int32_t* out, uint32_t) { *out = 1; }

    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &SwipeGesture::rightRead>> m_direction;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &SwipeGesture::oneRead>> m_touchesRequired;
    uint64_t m_swiped = 0; // event cell: its dependents word
};

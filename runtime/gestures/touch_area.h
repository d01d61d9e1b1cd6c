#pragma once

#include "runtime/input/gesture_recognizer.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class EnumType;
class TouchArea;
struct TouchEvent;

// The recognizer a touch area adds for each touch sequence: it only
// observes (stays Possible) until a handler calls "beginGesture". Its item
// is the area.
class TouchAreaGesture : public GestureRecognizer {
public:
    explicit TouchAreaGesture(TouchArea* area);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    // The area while its context lives.
    TouchArea* area() const;

protected:
    // A sequence may end with the recognizer still Possible: the area then
    // forgets it here.
    ~TouchAreaGesture() override;
};

// What a touch area keeps between touch sequences.
struct TouchAreaPrivate {
    uint8_t touchCount = 0; // of the first two points, those not released
    _Vector2<float> dragRemainder; // movement the last drag step did not apply
    bool moved = false; // the current press can no longer be a tap
    bool dragBegan = false;
    uint64_t lastTapTime = 0; // host clock ns of the last "tapped"; 0 when none is pending
    TouchAreaGesture* currentGesture = nullptr; // cleared when it finishes
};

// "TouchArea": an item that turns the touches or mouse presses on it into
// state ("isPressed", the positions, the last movement) and events
// ("pressed", "moved", "released", "tapped", "doubleTapped"), and drags,
// pinches and turns its "dragTarget" with one or two fingers. Draws nothing.
class TouchArea : public Item {
public:
    enum DragMode : int32_t {
        PixelAlign = 1,
        Pinch = 2,
        Rotate = 4
    };
    // Squared distance a finger may leave the area and still touch it is the
    // event's; the tap is lost beyond this many points along an axis.
    static constexpr float TapSlop = 50;
    // Two fingers closer than this neither pinch nor turn the target.
    static constexpr float MinimumSpan = 60;

    TouchArea();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* dragModeEnum();
    // Registers "TouchArea" with the component type registry (the
    // environment's shell does this for its programs; tests call it).
    static void registerType();

    std::vector<GestureRecognizerRef> touchGestures() override;
    void destroyCallback() override;

    // "beginGesture": the current recognizer begins (and so wins its touches).
    void beginGesture();

    bool isPressed() { return m_isPressed.read(this); }
    bool isTouched() { return m_isTouched.read(this); }
    Item* dragTarget();
    int32_t dragMode() { return m_dragMode.read(this); }
    TouchAreaPrivate* touchPrivate() const { return m_private; }

private:
    friend class TouchAreaGesture;
    friend struct TouchAreaMembers;
    TouchAreaPrivate* ensurePrivate();
    void handleTouch(TouchAreaGesture* gesture, TouchEvent& event);
    void dragStep(TouchEvent& event);
    void cancelled();
    void decideTap();
    // The value of a drag limit when one was ever assigned (a pending
    // binding is evaluated first).
    static bool limit(KHandle<float, HandleConfig<>>& cell, Object* owner, float* out);

    KHandle<bool, HandleConfig<>> m_isMouse;
    KHandle<bool, HandleConfig<>> m_isPressed;
    KHandle<bool, HandleConfig<>> m_isTouched;
    KHandle<float, HandleConfig<>> m_touchX;
    KHandle<float, HandleConfig<>> m_touchY;
    KHandle<float, HandleConfig<>> m_pressX;
    KHandle<float, HandleConfig<>> m_pressY;
    KHandle<float, HandleConfig<>> m_deltaX;
    KHandle<float, HandleConfig<>> m_deltaY;
    uint64_t m_pressed = 0; // event cells: their dependents words
    uint64_t m_released = 0;
    uint64_t m_moved = 0;
    uint64_t m_tapped = 0;
    uint64_t m_doubleTapped = 0;
    uint64_t m_dragBegin = 0;
    KHandle<Object*, HandleConfig<0>> m_dragTarget;
    KHandle<int32_t, HandleConfig<>> m_dragMode;
    KHandle<float, HandleConfig<>> m_dragMinX;
    KHandle<float, HandleConfig<>> m_dragMaxX;
    KHandle<float, HandleConfig<>> m_dragMinY;
    KHandle<float, HandleConfig<>> m_dragMaxY;
    KHandle<float, HandleConfig<>> m_dragMinScale;
    KHandle<float, HandleConfig<>> m_dragMaxScale;
    KHandle<Object*, HandleConfig<0>> m_mask;
    TouchAreaPrivate* m_private = nullptr; // freed with the context
};

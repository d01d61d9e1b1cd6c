#pragma once

#include "runtime/gestures/gesture.h"

#include <cstdint>

class EnumType;
class Item;
struct TouchEvent;

// "Interaction.Drag": once a touch has moved by the start distance along an
// allowed axis, the target (the attached item unless "target" is set) follows
// the finger with the grabbed point under it, within "minX" to "maxY". A
// handler on "$draggedDelegate" receives the clamped position instead.
class DragInteraction : public Gesture {
public:
    enum Orientation : int32_t {
        Horizontal = 1,
        Vertical = 2,
        HorizontalAndVertical = 3
    };

    DragInteraction() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* orientationEnum();

    GestureRecognizerRef touchGesture() override;

    int32_t orientation() { return m_orientation.read(this); }
    bool directionalLock() { return m_directionalLock.read(this); }
    bool beginImmediately() { return m_beginImmediately.read(this); }
    Item* target();
    float minX() { return m_minX.read(this); }
    float maxX() { return m_maxX.read(this); }
    float minY() { return m_minY.read(this); }
    float maxY() { return m_maxY.read(this); }
    bool isDragging() { return m_isDragging.read(this); }

    // Called by the recognizer.
    void setDragging(bool on) { m_isDragging.write(this, on); }
    void sendStarted(_Vector2<float> pressPoint);
    void sendDragged();
    void sendEnded();
    bool hasDraggedDelegate() const;
    void callDraggedDelegate(float x, float y);

private:
    friend struct DragInteractionMembers;
    void bothRead(void*, int32_t* out, uint32_t) { *out = HorizontalAndVertical; }
    void lowRead(void*, float* out, uint32_t);
    void highRead(void*, float* out, uint32_t);

    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &DragInteraction::bothRead>> m_orientation;
    KHandle<bool, HandleConfig<>> m_directionalLock;
    KHandle<bool, HandleConfig<>> m_beginImmediately;
    KHandle<Object*, HandleConfig<0>> m_target;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &DragInteraction::lowRead>> m_minX;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &DragInteraction::highRead>> m_maxX;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &DragInteraction::lowRead>> m_minY;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &DragInteraction::highRead>> m_maxY;
    KHandle<bool, HandleConfig<>> m_isDragging;
    uint64_t m_started = 0; // event and handler cells: their dependents words
    uint64_t m_dragged = 0;
    uint64_t m_draggedDelegate = 0;
    uint64_t m_ended = 0;
};

// The recognizer of one touch sequence of a drag interaction: it reads and
// writes its element itself, and follows only point 0.
class DragInteractionRecognizer : public GestureRecognizer {
public:
    enum Flag : int32_t {
        dragging = 0x1,
        horizontalActive = 0x2,
        verticalActive = 0x4,
    };

    DragInteractionRecognizer(Item* item, DragInteraction* element);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    int32_t dragFlags() const { return m_dragFlags; }
    _Vector2<float> pressPoint() const { return m_pressPoint; }

private:
    // The element while it and the owner item live.
    DragInteraction* element() const;

    int32_t m_dragFlags = 0;
    _Vector2<float> m_pressPoint;
};

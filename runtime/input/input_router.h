#pragma once

// The canvas's input routing as the folders below the canvas see it: the
// kinds and records of touches, the arbitration and delivery calls of
// recognizers, the gesture filters and drags. The
// canvas of the process (its input part) implements it and installs it for
// as long as it lives, so current() is null while there is no canvas (as
// Canvas::instance() is).

#include "core/geometry/vector2.h"
#include "runtime/input/gesture_recognizer.h"

#include <cstdint>
#include <utility>
#include <vector>

class Context;
class DragExtension;
class GestureFilter;
class Item;
class CanvasRoot;
class Object;

class InputRouter {
public:
    static InputRouter* current();
    static void install(InputRouter* router);

    enum TouchEventType {
        TouchBegan = 0,
        TouchEnded = 1,
        TouchMoved = 2
    };
    enum TouchEventSource {
        FingerSource = 0,
        MouseSource = 1
    };
    enum MouseEventType {
        MouseEnter = 0,
        MouseMove = 1,
        MouseLeave = 2,
        RightButtonDown = 3,
        RightButtonUp = 4,
        ContextMenu = 5,
        Magnify = 6,
    };
    // One touch of an event: on input the position is a fraction of the
    // root's size; the sender chooses ids (the windows use 1 for the mouse).
    struct TouchData {
        _Vector2<float> position;
        int64_t id = 0;
        double timestamp = 0;
    };
    // One active touch of a root.
    struct TouchRecord {
        enum Phase : uint8_t {
            Began = 0,
            Moved = 1,
            Stationary = 2,
            Ended = 3
        };
        static constexpr uint8_t PhaseMask = 0x7;
        static constexpr uint8_t FromMouse = 0x8;

        int64_t id = 0;
        uint64_t uid = 0; // OpaqueId value, fresh per touch
        uint8_t flags = 0;
        _Vector2<float> position;
        _Vector2<float> previousPosition;
        _Vector2<float> startPosition;
        double startTime = 0;
        double lastTime = 0;
        // The recognizers that receive this touch, in priority order.
        std::vector<GestureRecognizerRef> recognizers;

        int phase() const { return flags & PhaseMask; }
        void setPhase(int phase) { flags = uint8_t((flags & ~PhaseMask) | (phase & PhaseMask)); }
        bool fromMouse() const { return flags & FromMouse; }
    };
    static constexpr int MaxTouches = 32;

    // The arbitration after a recognizer began or ended.
    virtual void gestureStateChanged(GestureRecognizer* recognizer, int newState, int oldState) = 0;
    // Replays the touches a blocking recognizer held back from the others.
    virtual void releaseBlocked(GestureRecognizer* blocker) = 0;
    // The recognizer stops receiving one touch record of the root, or all.
    virtual void ignoreTouch(CanvasRoot* root, GestureRecognizer* recognizer, int recordIndex) = 0;
    virtual void ignoreAllTouches(CanvasRoot* root, GestureRecognizer* recognizer) = 0;
    // The filters registered for an item, in registration order (a copy).
    virtual std::vector<GestureFilter*> gestureFilters(Item* item) const = 0;
    // Starts an in-canvas drag of object driven by the root's touches; the
    // items (with their offsets) are its pictures, made by pictureContext
    // (owned by the drag from now on) when given.
    virtual void dragStart(CanvasRoot* root, DragExtension* extension, Object* object,
        const std::vector<std::pair<Item*, _Vector2<float>>>& items, Context* pictureContext = nullptr) = 0;

protected:
    ~InputRouter() = default;
};

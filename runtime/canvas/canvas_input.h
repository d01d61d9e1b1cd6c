#pragma once

// The canvas's input part: touch, mouse, wheel, key and focus routing, hover,
// in-canvas drag and drop, gesture delivery and arbitration, and the gesture
// and key filters (canvas_input*.cpp, canvas_gesture_delivery.cpp,
// canvas_hover.cpp, canvas_drag.cpp, canvas_keys.cpp). Owned by the canvas
// and reached through Canvas::input().

#include "core/geometry/vector2.h"
#include "runtime/canvas/canvas.h"
#include "runtime/input/input_router.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class KString;
class KeyEventFilter;
class MouseArea;
struct CanvasInputPrivate;
struct KeyEvent;
struct KeyboardEventPayload;
struct TouchEvent;
struct WheelEvent;
using KeyboardEventRef = std::shared_ptr<const KeyboardEventPayload>;

// Implements InputRouter for the folders below the canvas; the touch kinds
// and records (CanvasInput::TouchBegan, CanvasInput::TouchRecord) are its.
class CanvasInput final : public InputRouter {
public:
    using Root = Canvas::Root;

    explicit CanvasInput(Canvas& canvas);
    ~CanvasInput();
    CanvasInput(const CanvasInput&) = delete;
    CanvasInput& operator=(const CanvasInput&) = delete;

    // --- touches, mouse and wheel (canvas_input.cpp) ---
    void touchEvent(Root* root, TouchEventType type, const std::vector<TouchData>& touches, TouchEventSource source);
    void touchEvent(Root* root, TouchEventType type, const TouchData& touch, TouchEventSource source);
    // The cursor kind for enter, move and leave; 0 otherwise. value is the
    // magnification of type 6.
    int32_t mouseEvent(Root* root, MouseEventType type, float x, float y, float value = 0);
    void wheelEvent(Root* root, const WheelEvent& event, float x, float y);
    void cancelTouches(Root* root);
    // Non-zero holds touches back until the next 0, which replays the
    // touches released meanwhile (Canvas::setPauseMode also stops the clock).
    void setPauseMode(int mode);
    // Host-clock nanoseconds spent in touch handling.
    uint64_t touchHandlingTime() const;

    // --- searches (canvas_input_search.cpp) ---
    // The item under the point and its containers (the inspector).
    std::vector<Item*> itemsAt(Root* root, _Vector2<float> point);
    // The ordered recognizers of a new touch (or wheel gesture) at a point in
    // root coordinates; tolerance is a squared distance.
    std::vector<GestureRecognizerRef> gestureTargetsAt(Root* root, _Vector2<float> point, bool wheel, float tolerance);
    std::vector<GestureRecognizerRef> recognizersFor(Root* root, Item* item, bool wheel);

    // --- gesture delivery and arbitration (canvas_gesture_delivery.cpp) ---
    // Delivery of one touch event to the recognizers of the masked records
    // (mask ~0u: all); with a blocker, only those it held back (a replay).
    void deliverTouches(Root* root, unsigned mask, int type, TouchEventSource source, GestureRecognizer* blocker);
    void releaseBlocked(GestureRecognizer* blocker) override;
    // The arbitration after a recognizer began or ended.
    void gestureStateChanged(GestureRecognizer* recognizer, int newState, int oldState) override;
    void ignoreTouch(Root* root, GestureRecognizer* recognizer, int recordIndex) override;
    void ignoreAllTouches(Root* root, GestureRecognizer* recognizer) override;
    // Native code that adds recognizers to items it does not own; kept per
    // item in registration order (the same filter twice is asked twice).
    void addGestureFilter(Item* item, GestureFilter* filter);
    void removeGestureFilter(Item* item, GestureFilter* filter);
    std::vector<GestureFilter*> gestureFilters(Item* item) const override;
    // Makes sure cleanupContext runs when the context is cleaned up (once
    // per context).
    void watchContext(Context* context);
    // Forgets what the input side holds of a context's items: their cached
    // and active recognizers, hover entries, key and gesture filters.
    void cleanupContext(Context* context);

    // --- hover (canvas_hover.cpp) ---
    // Brings the mouse areas under the pointer up to date and answers the
    // cursor kind; the frame loop calls it for roots with the mouse inside
    // that need painting.
    int32_t updateHover(Root* root);
    // The mouse left (force: a drag starts, every entry goes).
    int32_t leaveHover(Root* root, bool force);

    // --- in-canvas drag and drop (canvas_drag.cpp) ---
    // Starts a drag of object driven by the root's touches; the items (with
    // their offsets) are the dragged pictures. pictureContext, when given, is
    // the context that made the pictures (a delegate instance): the drag owns
    // it and destroys it when the drag ends.
    void dragStart(Root* root, DragExtension* extension, Object* object,
        const std::vector<std::pair<Item*, _Vector2<float>>>& items, Context* pictureContext = nullptr) override;
    // The drag is at p (root coordinates): finds the drop, hover and over
    // targets; answers the drop target's operation (0 none).
    int32_t dragMove(Root* root, _Vector2<float> p);
    // Drops the payload on the current target and ends the drag; true only
    // when a target took it (what a window reports to the drag's source).
    bool drop(Root* root);
    // Ends the drag without a drop.
    void cancelDrag(Root* root);
    bool dragRunning(Root* root) const;
    // A drag from outside the program: files by name, or any payload object.
    int32_t dragEnterFiles(Root* root, _Vector2<float> p, const std::vector<KString>& names);
    int32_t dragEnter(Root* root, _Vector2<float> p, Object* object);
    // A drag this process started through a drag session enters a root: the
    // identifier must be exactly "<pid>:<counter>" of a pending drag, else
    // the answer is 0.
    int32_t dragEnterNative(Root* root, _Vector2<float> p, const KString& identifier);
    // The session of a pending drag ended: its record goes.
    void nativeDragEnded(const KString& identifier);
    size_t pendingNativeDragCount() const;

    // --- keys (canvas_keys.cpp) ---
    // Offers a key to the root's focus item and its containers (filters
    // first), then to the program's unhandled-key handlers, then to key
    // navigation; true when something took it.
    bool keyEvent(Root* root, KeyEvent* event);
    // A software keyboard change for the root: offered to the key target and
    // then each of its containers until one takes it; true when one did.
    bool keyboardEvent(Root* root, const KeyboardEventRef& event);
    // The filter and item walk from item upwards.
    bool dispatchKey(Item* item, KeyEvent* event);
    void addKeyEventFilter(Item* item, KeyEventFilter* filter);
    void removeKeyEventFilter(Item* item, KeyEventFilter* filter);
    bool isDispatchingKey() const;
    uint64_t keyHandlingTime() const;
    // The item a key for the root goes to: its focus item (else its content)
    // followed through focus delegates; a delegate cycle stops at its first
    // repeat (logged once per cycle).
    static Item* keyTarget(Root* root);

private:
    // Steps of the entry points.
    void handleTouches(Root* root, TouchEventType type, const std::vector<TouchData>& touches, TouchEventSource source);
    void dispatchTouches(Root* root, const std::vector<GestureRecognizerRef>& list, TouchEvent& event);
    bool magnifyAt(Root* root, _Vector2<float> point, float scale);
    // The first enabled mouse area with a "contextMenu" handler under the
    // point (children before their item, top-most layer first), or null.
    MouseArea* contextMenuTarget(Root* root, _Vector2<float> point);
    // The filters, native drags, pause hold and timings, made on first use.
    CanvasInputPrivate& inputState() const;

    Canvas& m_canvas;
    mutable std::unique_ptr<CanvasInputPrivate> m_state;
};

#pragma once

#include "core/geometry/region.h"
#include "core/text/text_cursor.h"
#include "runtime/gestures/gesture_timer.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/items/text_edit_private.h"
#include "runtime/views/scrollable.h"

#include <memory>

// The platform variants of the text field's private part. Which one a field
// gets is decided once, when its private part is made (TextEdit::initDPtr):
// the desktop one for contexts with desktop text editing or on a desktop
// device, else the iOS or the Android one by the device record.

// The fields' adapter for the scroll physics (touch, and the desktop's
// wheel): the field's scroll offset within its bounds, indicators unless the
// field is single-line.
// A change of the dragging or decelerating state sets the variant's
// scrolling flag (which the painting reads) and repaints.
class TextEditScrollable : public Scrollable {
public:
    TextEditScrollable(TextEditPrivate* owner, bool* scrolling) : m_owner(owner), m_scrolling(scrolling) { }
    bool isScrollable() override { return true; }
    bool directionalLock() override { return true; }
    int32_t indicatorStyle() override;
    void update() override;
    void flagsChanged(HandleBatch* batch, uint8_t flags, uint8_t old) override;
    Bounds bounds() override;
    KRect viewport() override;
    _Vector2<float> offset() override;
    // Stores the offset and repaints; "$offsetX" and "$offsetY" are not
    // written while the physics moves the text.
    void setOffset(_Vector2<float> offset, HandleBatch* batch) override;

private:
    TextEditPrivate* m_owner; // not owned
    bool* m_scrolling;
};

// Desktop: a steady 550 ms blink, the caret in black or white by the
// appearance (unless "$cursorColor" is set), the selection in the system's
// selection colour over the text.
class TextEditPrivateDefault : public TextEditPrivate {
public:
    using TextEditPrivate::TextEditPrivate;
    // Menus of the environment hold the caret; without an application
    // object (this run time has none) nothing does.
    bool caretHeld() override { return false; }
    Color defaultCursorColor() override { return Color::none(); }
    std::vector<GestureRecognizerRef> touchGestures() override;
    // The mouse wheel scrolls a field whose text is taller than it (a field
    // whose text fits leaves the wheel to the containers around it).
    std::vector<GestureRecognizerRef> wheelGestures() override;
    void paint(const CanvasPainter& painter) override;

    // The wheel's scroll adapter, made on first use and owned.
    TextEditScrollable* scrollable();
    bool scrolling = false;
    std::unique_ptr<TextEditScrollable> scrollableAdapter;

    // The click series, kept across pointer sequences (host clock
    // nanoseconds; a pressTime of 0 does not count for multiple clicks).
    uint64_t pressTime = 0;
    uint64_t seriesTime = 0;
    _Vector2<float> seriesPoint;
    int32_t clickCount = 0;
    int32_t lineAnchor = -1; // layout line of a triple click while it drags
    int32_t wordAnchor = -1; // document position of a double click while it drags
};

// iOS: its own fading blink, a blue caret, a tinted highlight and the two
// selection handles (bars with knobs).
class TextEditPrivateIOS : public TextEditPrivate {
public:
    using TextEditPrivate::TextEditPrivate;
    ~TextEditPrivateIOS() override;
    Color defaultCursorColor() override;
    float caretOpacityAt(uint64_t nanoseconds) override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    void paint(const CanvasPainter& painter) override;

    // The scroll adapter, made on first use and owned.
    TextEditScrollable* scrollable();
    void paintHandles(const CanvasPainter& painter, const TextEditSelectionGeometry& geometry);
    // The loupe is held by one gesture at a time; while it is held the caret
    // does not blink. Others' holds and releases do nothing.
    void holdLoupe(const void* gesture);
    void releaseLoupe(const void* gesture);

    bool handlesShown = true;
    bool scrolling = false;
    bool loupeHeld = false;
    const void* loupeHolder = nullptr; // not owned
    std::unique_ptr<TextEditScrollable> scrollableAdapter;
    // Kept across sequences: their taps span two of them.
    GestureRecognizerRef doubleTap;
    GestureRecognizerRef tapAndSelect;
};

// Android: the base blink, a blue caret with an optional cursor handle, the
// selection behind the text at 40 % of the caret colour with two tinted
// handles that may lie outside the field (its hit region grows by them).
class TextEditPrivateAndroid : public TextEditPrivate {
public:
    using TextEditPrivate::TextEditPrivate;
    ~TextEditPrivateAndroid() override;
    Color defaultCursorColor() override;
    void focusChanged(bool focused) override;
    void selectionChanged(TextDocument* document, int byEdit) override;
    void extendRegion(KRegion& region) override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    void paint(const CanvasPainter& painter) override;

    TextEditScrollable* scrollable();
    // Shows the cursor handle for 4 s of canvas time (while it is not held),
    // or hides it; never on an unfocused or read-only field.
    void setShowCursorHandle(bool show);
    // The select gesture is extending a selection: no handles meanwhile.
    bool selecting();

    bool cursorHandleShown = false;
    bool scrolling = false;
    std::unique_ptr<TextEditScrollable> scrollableAdapter;
    bool draggingCursorHandle = false;
    std::unique_ptr<KRegion> handleRegion; // the handles of the last painting
    GestureRecognizerRef selectGesture; // kept across sequences until it ends
    GestureRecognizerRef handlesGesture; // the newest sequence's

private:
    void hideTick(int64_t elapsedMs);
    GestureTimer<TextEditPrivateAndroid, &TextEditPrivateAndroid::hideTick> m_hideTimer;
};

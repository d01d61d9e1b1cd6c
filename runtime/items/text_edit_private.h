#pragma once

#include "runtime/items/text_edit.h"
#include "runtime/items/text_private.h"

#include <cstdint>
#include <vector>

class CanvasPainter;
class GestureRecognizerRef;
class KRegion;
class TextEditValidator;
class TextEditCopyAndPasteFilter;

// The text field's common private part: caret blink, scroll offset, insets,
// focus, the active validator and the copy-and-paste filter. The platform
// variants (runtime/textfield/text_edit_variants.h) supply the default caret
// colour, the gestures and the painting of caret, selection and handles.
class TextEditPrivate : public TextPrivate {
public:
    explicit TextEditPrivate(TextEdit* field) : TextPrivate(field), edit(field) { }
    ~TextEditPrivate() override;
    // The private part of a new field: desktop editing where the context
    // asks for it or the device is a desktop, else the touch behaviour of the
    // device's platform (runtime/textfield/text_edit_variants.cpp).
    static TextEditPrivate* makeVariant(TextEdit* field);

    // flags
    static constexpr uint8_t CaretBlinkRunning = 0x1;
    static constexpr uint8_t CaretForcedVisible = 0x2;
    static constexpr uint8_t CaretHidden = 0x4;
    static constexpr uint8_t AcceptedSinceFocus = 0x8;
    static constexpr uint8_t PointerSelection = 0x10;
    static constexpr uint8_t EmittingSignal = 0x20;

    TextEdit* edit = nullptr;
    float caretOpacity = 0;
    uint64_t caretResetTime = 0; // nanoseconds of the canvas clock
    uint8_t flags = 0;
    float scrollOffset[2] = {0, 0};
    bool hasFocus = false;
    float insets[4] = {0, 0, 0, 0}; // left, right, top, bottom
    TextEditValidator* activeValidator = nullptr; // not owned
    TextEditCopyAndPasteFilter* copyAndPasteFilter = nullptr; // not owned

    // Document notifications.
    void contentsChanged(TextDocument* document) override;
    void cursorPositionChanged(TextDocument* document, int byEdit) override;
    void selectionChanged(TextDocument* document, int byEdit) override;

    void afterLayout() override;
    bool writesBackText() override { return !activeValidator; }
    TextLayoutFrame layoutFrame() override;
    void updateCursorRect() override;

    // Caret blink: a per-frame callback while the field has focus.
    void startCaretBlink();
    void stopCaretBlink();
    void restartCaretBlink();
    void updateCaretOpacity();
    // Whether the caret keeps its opacity (an open menu of the desktop).
    virtual bool caretHeld() { return false; }
    virtual void focusChanged(bool) { }
    // Grows the field's hit region by what the variant paints outside it.
    virtual void extendRegion(KRegion&) { }
    virtual Color defaultCursorColor() = 0;
    // The recognizers of a new pointer or touch sequence on the field (none
    // while it is disabled).
    virtual std::vector<GestureRecognizerRef> touchGestures();
    // The recognizers of a new wheel gesture on the field (none while it is
    // disabled).
    virtual std::vector<GestureRecognizerRef> wheelGestures();
    virtual void paint(const CanvasPainter& painter) = 0;
    // The opacity of the caret the given nanoseconds after a restart: on for
    // the first 550 ms of every 1100 ms.
    virtual float caretOpacityAt(uint64_t nanoseconds);

    // "$validationStatus" from the active validator's status, "Idle" read as
    // "Acceptable".
    void publishValidatorStatus();
};

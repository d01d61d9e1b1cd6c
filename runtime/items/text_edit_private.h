#pragma once

#include "runtime/items/text_edit.h"
#include "runtime/items/text_private.h"

// The text field's common private part: scroll offset, insets and focus.
class TextEditPrivate : public TextPrivate {
public:
    explicit TextEditPrivate(TextEdit* field) : TextPrivate(field), edit(field) { }

    static constexpr uint8_t EmittingSignal = 0x20;

    TextEdit* edit = nullptr;
    uint8_t flags = 0;
    float scrollOffset[2] = {0, 0};
    bool hasFocus = false;
    float insets[4] = {0, 0, 0, 0}; // left, right, top, bottom

    void afterLayout() override;
    TextLayoutFrame layoutFrame() override;
    void updateCursorRect() override;
};

#pragma once

#include "runtime/items/text.h"

class TextCursor;
class TextEditCopyAndPasteFilter;
class TextEditPrivate;
class TextEditValidator;
struct CanvasGraphPainter;

// The drawn shape of a field's selection: its start and end edges and up to
// three highlight rectangles (first line, the lines between, last line), in
// item coordinates with the scroll offset applied; highlights are clipped to
// the item, edges are not. Empty without a selection.
struct TextEditSelectionGeometry {
    bool hasSelection = false;
    KRect start;
    KRect end;
    KRect highlights[3];
    int highlightCount = 0;
};

// "TextEdit": the editable text field, a Text with a caret and a selection
// in its document, a scroll offset of the text inside the item and insets.
// It takes keys and the clipboard commands, blinks its caret while it has
// keyboard focus and lets attached validators decide which text stays. Its
// private part is one of three platform variants (desktop, iOS, Android)
// that paint the caret, the selection and its handles and make the pointer
// and touch gestures (text_edit_gestures.cpp).
class TextEdit : public Text {
public:
    // The item kind (flag bits 0 to 3) that marks a text field, so that
    // validators recognise their parent.
    static constexpr uint64_t TextFieldKind = 9;
    static bool isTextField(const Object* object)
    {
        return object && (object->flags & IsItem) && (object->flags & KindMask) == TextFieldKind;
    }

    enum KeyboardType {
        DefaultKeyboard = 0,
        CodeKeyboard = 11
    };

    TextEdit();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* keyboardTypeEnum();
    static EnumType* autocapitalizationTypeEnum();
    static EnumType* keyboardAppearanceEnum();
    static EnumType* actionKeyTypeEnum();
    static EnumType* validationStatusEnum();

    TextEditPrivate* editPrivate();
    // The private part when it exists; never makes one.
    TextEditPrivate* existingPrivate();

    bool enabled() { return m_enabled.read(this); }
    bool editable() { return m_editable.read(this); }
    float marginX() { return m_marginX.read(this); }
    float marginY() { return m_marginY.read(this); }
    float cursorX() { return m_cursorX.read(this); }
    float cursorY() { return m_cursorY.read(this); }
    float cursorWidth() { return m_cursorWidth.read(this); }
    float cursorHeight() { return m_cursorHeight.read(this); }
    float offsetX() { return m_offsetX.read(this); }
    float offsetY() { return m_offsetY.read(this); }
    int32_t validationStatus() { return m_validationStatus.read(this); }
    bool setMarginX(float v) { return m_marginX.write(this, v); }
    bool setMarginY(float v) { return m_marginY.write(this, v); }

    // The script methods: a selection from start over length (negative:
    // backwards), everything, none, and scrolling the caret into view.
    void select(int start, int length);
    void selectAll();
    void clearSelection();
    void ensureCursorVisible();

    // The layout bounds grown by the insets.
    KRect contentRect() override;
    _Vector2<float> minimumOffset();
    _Vector2<float> maximumOffset();
    _Vector2<float> scrollOffset();
    // Stores a new scroll offset, publishes it and repaints.
    void setOffset(float x, float y);
    // A truncating field lays out without truncation while it has focus.
    bool truncates();

    // Keys and edit commands (text_edit_keys.cpp). A key is taken when the
    // answer is true.
    bool keyEvent(KeyEvent* event) override;
    bool keyPressEvent(KeyEvent* event);
    // Return: a line break in a field that wraps, else the validator's
    // commit and "accepted".
    void accept();
    bool canCut();
    bool canCopy();
    bool canPaste();
    bool canDelete();
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    // Word-wise moves ("$Code" stops them at the layout line's ends).
    void wordLeft(TextCursor& cursor, bool keep);
    void wordRight(TextCursor& cursor, bool keep);
    // After a selection made with the pointer, the arrow moves the end that
    // lies in its direction.
    TextCursor alignSelectionForKey(const TextCursor& cursor, bool backward);
    TextEditCopyAndPasteFilter* copyAndPasteFilter();
    void setCopyAndPasteFilter(TextEditCopyAndPasteFilter* filter);
    // Sets the document's text as a commit does: the active validator's
    // commit and status, then the write into "text".
    void setDocumentText(const KString& text);
    KString documentText();

    // Validators: the first enabled one of the list (the most recently
    // attached first), and the one chosen when focus came.
    TextEditValidator* firstEnabledValidator();
    TextEditValidator* activeValidator();
    // The opacity at which the caret is drawn, 0 to 1.
    float caretOpacity();
    Color cursorColor() { return m_cursorColor.read(this); }
    float cursorWidthScale() { return m_cursorWidthScale.read(this); }
    // The desktop caret's overrides: shown still, without the blink, where a
    // caret shows at all (focused, editable, no selection), or hidden.
    void setCaretForcedVisible();
    void setCaretHidden(bool hidden);
    bool isCaretHidden();

    // Selection geometry shared by the variants. The edges of a cursor's
    // selection in item coordinates without the scroll offset (false
    // without a document).
    bool selectionEdges(const TextCursor& cursor, KRect* start, KRect* end);
    TextEditSelectionGeometry selectionGeometry();
    // The horizontal range in which a caret of the width may lie, in
    // document coordinates, and the area a caret rectangle is clipped to.
    KRect caretLimits(float caretWidth);
    KRect caretClipRect(const KRect& caret);
    bool tapToActivate() { return m_tapToActivate.read(this); }
    bool selectAllOnFocus() { return m_selectAllOnFocus.read(this); }
    int32_t keyboardType() { return m_keyboardType.read(this); }
    bool setKeyboardType(int32_t v) { return m_keyboardType.write(this, v); }
    bool setEditable(bool v) { return m_editable.write(this, v); }

    void initialize() override;
    void paint(const CanvasPainter& painter) override;
    void paintGraph(const CanvasGraphPainter& painter) override;
    KRegion hitRegion() override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    std::vector<GestureRecognizerRef> wheelGestures() override;
    // Fires "$textTapped".
    void emitTextTapped();
    // An item point in the coordinates of the laid-out text (insets and the
    // scroll offset taken away).
    _Vector2<float> toDocument(_Vector2<float> point);
    bool hasContent() override { return true; }
    void activeFocusChanged() override;
    void focusChainChanged(bool on) override;
    void destroyCallback() override;

protected:
    void initDPtr() override;

private:
    friend struct TextEditMembers;
    friend class TextEditPrivate;
    friend class TextEditValidator;
    void marginChanged(void*, uint32_t flags);
    void repaintCell(void*, uint32_t) { update(UpdateRepaint); }
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void unitRead(void*, float* out, uint32_t) { *out = 1; }
    void sentenceRead(void*, int32_t* out, uint32_t) { *out = 2; }
    void cursorColorRead(void*, Color* out, uint32_t);
    // The right edge that a selection ending at a line start reaches.
    float selectionRightEdge();
    void emitAccepted();
    // Escape: the validator's revert; "$canceled" when it has a handler.
    bool cancel();
    // The selected text of the document's cursor.
    KString selectedText();

    uint64_t m_accepted = 0; // event cells: their dependents words
    uint64_t m_canceled = 0;
    KHandle<bool,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback, &TextEdit::trueRead>>
        m_enabled;
    KHandle<bool,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &TextEdit::repaintCell,
            &TextEdit::trueRead>>
        m_editable;
    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &TextEdit::repaintCell,
            &TextEdit::cursorColorRead>>
        m_cursorColor;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_cursorX;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_cursorY;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_cursorWidth;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_cursorHeight;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_offsetX;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_offsetY;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &TextEdit::marginChanged>>
        m_marginX;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &TextEdit::marginChanged>>
        m_marginY;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_tapToActivate;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &TextEdit::repaintCell,
            &TextEdit::unitRead>>
        m_cursorWidthScale;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_selectAllOnFocus;
    uint64_t m_textTapped = 0;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_keyboardType;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_actionKeyType;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_keyboardAppearance;
    KHandle<int32_t,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback,
            &TextEdit::sentenceRead>>
        m_autocapitalizationType;
    KHandle<bool,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback, &TextEdit::trueRead>>
        m_autocorrect;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_validationStatus;
    int64_t m_validators = 0; // self-relative link to the first validator, 0 for none
};

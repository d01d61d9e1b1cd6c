#pragma once

// "ShortcutItem": the field with which the user gives an action a keyboard
// shortcut. It shows the action's shortcut as a row of key caps (Shift,
// Control, Option, Command, the key) with a clear button; a click, Return
// or Space starts recording ("Type shortcut..."), and the next acceptable
// combination is reported through shortcutChange (action, enabled,
// shortcut). Delete clears, Escape cancels. The recorder never changes its
// action itself: after reporting it reads the action's shortcut again.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "ide/toolkit/vaz_shortcut.h"
#include "runtime/items/item_nvg.h"

class TextDocument;
class VazAction;

// One key cap: a rounded, shaded key with its label centred, 25 points
// high and at least 25 wide.
class VazShortcutItemKey : public ItemNVG {
public:
    VazShortcutItemKey() = default;
    void destroyCallback() override;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void paint(const CanvasPainter& painter) override;
    void paintVector(NVGPainter& painter) override;
    // Sets the label and resizes to max(ceil(text width + 13), 25) x 25.
    void setKey(const KString& key);
    KString key() const;

private:
    TextDocument* m_label = nullptr;
    bool m_dark = false;
};

class VazShortcutItem : public Item {
public:
    VazShortcutItem();
    void destroyCallback() override;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void paint(const CanvasPainter& painter) override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    bool keyEvent(KeyEvent* event) override;
    void activeFocusChanged() override;
    void sizeChanged(int axis) override;

    // The edited action (not owned; null before one is set). Setting it
    // shows its shortcut.
    VazAction* action();
    void setAction(VazAction* action);
    // The owner's signal: the action, whether a shortcut is set, the shortcut.
    delegate<void(VazAction*, bool, VazShortcut)>& shortcutChange();

    bool isRecording();
    void setRecording(bool on);
    // Clears the shortcut (reported as disabled) and stops recording.
    void clear();

    // What the field shows now (tests): the caps in slot order (Shift,
    // Control, Option, Command, key) and the label.
    struct CapState {
        KString text;
        bool visible = false;
        float opacity = 0;
        float x = 0;
    };
    CapState cap(int slot);
    KString labelText();
    bool labelVisible();
    bool clearButtonVisible();
    // Whether an item point lies on the shown clear button.
    bool onClearButton(_Vector2<float> point);

    struct Private;

private:
    Private* ensurePrivate();
    Private* m_d = nullptr;
};

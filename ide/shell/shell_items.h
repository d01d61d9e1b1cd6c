#pragma once

// The environment's own small item types of its UI files: the popover
// window's property carrier, the scroll-bar arrow's chevron, the clear
// button, the window drag blocker and the Tab-key navigation between
// controls ("TabKeys" inside a "TabKeysGroup").

#include "core/color/color.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/item_nvg.h"
#include "vm/handles/khandle.h"

// "PopoverWindow": carries "color", "style" and "darkModeMix" for native
// code; draws nothing itself, only its children show.
class KivoPopoverWindow : public Item {
public:
    KivoPopoverWindow();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void paint(const CanvasPainter& painter) override;

    Color color() { return m_color.read(this); }
    int32_t style() { return m_style.read(this); }
    float darkModeMix() { return m_darkModeMix.read(this); }

private:
    friend struct ShellItemMembers;
    void whiteDefault(void*, Color* out, uint32_t) { *out = Color(0xFFFFFFu); }
    KHandle<Color, HandleConfig<0, &NullHandleCallback, &KivoPopoverWindow::whiteDefault>> m_color;
    KHandle<int32_t, HandleConfig<0>> m_style;
    KHandle<float, HandleConfig<0>> m_darkModeMix;
};

// "ScrollBarArrow": an upward chevron from (0.2 w, 0.625 h) over
// (0.5 w, 0.375 h) to (0.8 w, 0.625 h), one device pixel wide, in "color".
class KivoScrollBarArrow : public ItemNVG {
public:
    KivoScrollBarArrow();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void paintVector(NVGPainter& painter) override;

    Color color() { return m_color.read(this); }

private:
    friend struct ShellItemMembers;
    KHandle<Color, HandleConfig<0>> m_color;
};

// "ClearButton": the icon "xmark.circle.fill" (17 x 17, centred), darker
// while pressed; a tap inside its own bounds emits "activated".
class VazClearButton : public Item {
public:
    VazClearButton();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    std::vector<GestureRecognizerRef> touchGestures() override;
    void paint(const CanvasPainter& painter) override;
    float implicitSize(int axis) override;

    bool isPressed() const { return m_pressed; }
    // The icon's colour by appearance and press.
    static Color iconColor(bool dark, bool pressed);
    static constexpr float IconSize = 17;
    // Native owners hear "activated" through a hook (after the signal).
    void setActivatedHook(void (*hook)(Item* owner), Item* owner)
    {
        m_hook = hook;
        m_hookOwner = owner;
    }

private:
    friend struct ShellItemMembers;
    uint64_t m_activated = 0; // the signal's dependents word
    void (*m_hook)(Item*) = nullptr;
    Item* m_hookOwner = nullptr;
    bool m_pressed = false;
};

// "WindowDragBlocker": while enabled, the area of its painted item is one
// where a press does not drag its window (windows with style 0x10 collect
// the areas of their latest frame).
class KivoWindowDragBlocker : public ItemExtension {
public:
    KivoWindowDragBlocker();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return DragBlocker; }
    void adjustPaintData(ItemPaintData& out, const ItemPaintData& in) override;

    bool enabled() { return m_enabled.read(this); }

private:
    friend struct ShellItemMembers;
    void trueDefault(void*, bool* out, uint32_t) { *out = true; }
    KHandle<bool, HandleConfig<0, &NullHandleCallback, &KivoWindowDragBlocker::trueDefault>> m_enabled;
};

// "TabKeys": Tab and Shift-Tab (Key_Backtab) on its focused item move the
// focus to the next or previous enabled "TabKeys" item of the nearest
// "TabKeysGroup", in reading order (by y, then x, in the group's
// coordinates; equal positions keep the tree order), and emit that one's
// "focused".
class KivoTabKeys : public ItemExtension {
public:
    KivoTabKeys();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return KeyHandler; }
    bool keyEvent(KeyEvent* event) override;

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }

private:
    friend struct ShellItemMembers;
    void trueDefault(void*, bool* out, uint32_t) { *out = true; }
    KHandle<bool, HandleConfig<0, &NullHandleCallback, &KivoTabKeys::trueDefault>> m_enabled;
    uint64_t m_focused = 0; // the signal's dependents word
};

// "TabKeysGroup": marks the root of a Tab navigation group.
class KivoTabKeysGroup : public ItemExtension {
public:
    KivoTabKeysGroup() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return TabGroup; }
};

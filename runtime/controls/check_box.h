#pragma once

#include "core/geometry/rect.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPainter;
class EnumType;

// "$CheckBox": a macOS-style three-state check box drawn from the built-in
// sprite atlas, chosen by appearance, by whether its window is the key
// window, by its state and by whether a finger or the mouse presses it. A
// tap checks an unchecked or mixed box and unchecks a checked one and ends a
// binding of the state; only the program sets Mixed. It has no label and no disabled look.
class CheckBox : public Item {
public:
    enum State : int32_t {
        Unchecked = 0,
        Mixed = 1,
        Checked = 2
    };

    CheckBox();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* stateEnum();

    bool isEnabled() { return m_enabled.read(this); }
    int32_t state() { return m_state.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    bool setState(int32_t s) { return m_state.write(this, s); }
    bool isPressed() const { return m_pressed; }
    // The tap's change: Checked becomes Unchecked, anything else Checked; a
    // binding of "state" is removed.
    void toggle();

    // The box's and the mark's sprite ids for an appearance (0 for no mark).
    struct Sprites {
        int box;
        int mark;
    };
    static Sprites spritesFor(bool dark, bool active, int32_t state, bool pressed);

    std::vector<GestureRecognizerRef> touchGestures() override;
    // The sprites reach 2 beyond the item on every side.
    KRect boundingRect() override;
    void paint(const CanvasPainter& painter) override;
    float implicitSize(int axis) override { return axis == 0 || axis == 1 ? 14 : 0; }

private:
    friend struct CheckBoxMembers;
    void enabledRead(void*, bool* out, uint32_t) { *out = true; }
    void repaint(void*, uint32_t) { update(); }

    KHandle<bool, HandleConfig<0, &CheckBox::repaint, &CheckBox::enabledRead>> m_enabled;
    KHandle<int32_t, HandleConfig<0, &CheckBox::repaint>> m_state;
    bool m_pressed = false;
};

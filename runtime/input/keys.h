#pragma once

#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/global_events.h"

#include <cstdint>

class EnumType;
struct KeyEvent;

// "Keys": an item's key handler. Every key that reaches it, press or
// release, is written into its properties and sent to "pressed" or
// "released"; it is consumed unless a handler called "ignoreKey".
class Keys : public ItemExtension {
public:
    // "Keys.Key": the names scripts have for keys.
    enum Key : int32_t {
        Up = 0,
        Down = 1,
        Left = 2,
        Right = 3,
        Back = 4,
        Escape = 5,
        Return = 6,
        Other = 7
    };
    // "Keys.Modifier": the KeyEvent modifier bits as they are.
    enum Modifier : uint32_t {
        Shift = 1,
        Control = 2,
        Alt = 4,
        Meta = 8
    };

    Keys();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* keyEnum();
    static EnumType* modifierEnum();
    uint32_t features() const override { return KeyHandler; }

    bool keyEvent(KeyEvent* event) override;
    void ignoreKey() { m_accepted = 0; }
    // The modifier keys held now (not those of the last event).
    static uint32_t currentModifiers();

    // The script record of a key event: the mapped key, the text, the code
    // of a single-unit second text (else 0), the repeat flag and the bits.
    static Ruda::VM::KeysEventRecord recordOf(const KeyEvent& event);
    // The "Keys.Key" of a KeyEvent key code; Other for keys without a name.
    static int32_t mapKey(int32_t keyCode);

private:
    friend struct KeysMembers;
    void otherRead(void*, int32_t* out, uint32_t) { *out = Other; }

    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &Keys::otherRead>> m_key;
    KHandle<KString, HandleConfig<0>> m_text;
    KHandle<int32_t, HandleConfig<>> m_keyCode;
    KHandle<bool, HandleConfig<>> m_isAutoRepeat;
    KHandle<int32_t, HandleConfig<>> m_modifiers;
    uint64_t m_pressed = 0; // event cells: their dependents words
    uint64_t m_released = 0;
    uint8_t m_accepted = 0; // bit 0: the key being delivered is taken
};

// "Input": the namespace of "Input.Keyboard" (no instances).
class InputNamespace {
public:
    static MetaObject* staticMetaObject();
};

// "Input.Keyboard": tells its item's scripts when the software keyboard
// slides in ("keyboardShown") or out ("keyboardHidden"); never stops the
// notification, so every element on the focus chain hears of it.
class InputKeyboard : public ItemExtension {
public:
    InputKeyboard() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return KeyHandler; }

    bool keyboardEvent(const KeyboardEventRef& event) override;

private:
    friend struct KeysMembers;
    uint64_t m_keyboardShown = 0;
    uint64_t m_keyboardHidden = 0;
};

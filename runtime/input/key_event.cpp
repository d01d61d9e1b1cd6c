/*
 * Turns a key record into a KeyEvent, judged by the record's first character, and a change of
 * modifier bits into press and release events. fromKeyRecord takes the modifiers from Input, so
 * they must be up to date before a record is converted, while modifierKeyEvents works from its two
 * arguments alone. Both the name tables and the character ranges rely on the order of the key
 * enum.
 */
#include "runtime/input/key_event.h"

#include "core/log/kdebug.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event_filter.h"

#include <string>

const char* KeyEvent::keyName(int32_t key)
{
    // Indexed directly by key value: these 19 names cover 0 to 18, so a key added to the enum
    // before Key_0 needs its name at the same place here.
    static const char* const fixed[] = {"Key_Up", "Key_Down", "Key_Left", "Key_Right", "Key_Back", "Key_Backspace",
        "Key_Delete", "Key_Return", "Key_Tab", "Key_Backtab", "Key_Control", "Key_Alt", "Key_Shift", "Key_Meta",
        "Key_Escape", "Key_Home", "Key_End", "Key_PageUp", "Key_PageDown"};
    static const char* const digits[] = {
        "Key_0", "Key_1", "Key_2", "Key_3", "Key_4", "Key_5", "Key_6", "Key_7", "Key_8", "Key_9"};
    static const char* const letters[] = {"Key_A", "Key_B", "Key_C", "Key_D", "Key_E", "Key_F", "Key_G", "Key_H",
        "Key_I", "Key_J", "Key_K", "Key_L", "Key_M", "Key_N", "Key_O", "Key_P", "Key_Q", "Key_R", "Key_S", "Key_T",
        "Key_U", "Key_V", "Key_W", "Key_X", "Key_Y", "Key_Z"};
    static const char* const functions[] = {"Key_F1", "Key_F2", "Key_F3", "Key_F4", "Key_F5", "Key_F6", "Key_F7",
        "Key_F8", "Key_F9", "Key_F10", "Key_F11", "Key_F12"};
    if (key >= 0 && key < Key_0)
        return fixed[key];
    if (key >= Key_0 && key < Key_A)
        return digits[key - Key_0];
    if (key >= Key_A && key < Key_F1)
        return letters[key - Key_A];
    if (key >= Key_F1 && key < Key_Unknown)
        return functions[key - Key_F1];
    return "Key_Unknown";
}

KeyEvent KeyEvent::fromKeyRecord(const KeyRecord& record, int32_t type)
{
    KeyEvent event;
    event.type = type;
    event.isAutoRepeat = record.repeat;
    event.modifiers = Input::currentModifiers();
    // Just the first UTF-16 unit picks the key; an empty string gives 0, which skips the whole
    // mapping and leaves key and text at their defaults.
    const uint16_t c = record.characters.isEmpty() ? 0 : record.characters.at(0).ucs;
    if (c != 0) {
        event.keyCharacters = record.characters;
        // Decides whether the characters also become the event's text; the control characters
        // below leave it true, so Return and Escape carry text too.
        bool types = true;
        switch (c) {
        case 3:
        case 10:
        case 13:
            event.key = Key_Return;
            break;
        case 8:
        case 127:
            event.key = Key_Backspace;
            break;
        case 9:
            event.key = Key_Tab;
            break;
        case 25:
            event.key = Key_Backtab;
            break;
        case 27:
            event.key = Key_Escape;
            break;
        case 0xFFFD:
            event.key = Key_Unknown;
            break;
        default:
            if (c >= 0xF700 && c <= 0xF703) {
                // 0xF702 gives Key_Up + 2, which is Key_Left.
                event.key = Key_Up + (c - 0xF700);
                types = false;
            } else if (c >= 0xF704 && c <= 0xF70F) {
                event.key = Key_F1 + (c - 0xF704);
                types = false;
            } else if (c == 0xF728 || c == 0xF729 || (c >= 0xF72B && c <= 0xF72D)) {
                // Indexed from 0xF728, so 0xF72B picks entry 3, Key_End; entry 2 is a filler for
                // 0xF72A, which the condition above keeps out.
                static const int32_t keys[] = {Key_Delete, Key_Home, Key_Unknown, Key_End, Key_PageUp, Key_PageDown};
                event.key = keys[c - 0xF728];
                types = false;
            } else if (c >= 'A' && c <= 'Z') {
                event.key = Key_A + (c - 'A');
            } else if (c >= 'a' && c <= 'z') {
                // Both cases share a key, 'q' and 'Q' giving Key_A + 16; the text keeps the
                // difference.
                event.key = Key_A + (c - 'a');
            } else {
                event.key = c >= '0' && c <= '9' ? Key_0 + (c - '0') : Key_Unknown;
                // The rest of the platform's function-key range types nothing.
                types = c < 0xF700 || c > 0xF8FF;
            }
        }
        if (types)
            event.text = record.characters;
    }
    // With Option or Control held and no character produced, the plain characters fill
    // keyCharacters alone; key and text stay unset.
    if (event.keyCharacters.isEmpty() && (event.modifiers & (Input::Option | Input::Control)))
        event.keyCharacters = record.charactersIgnoringModifiers;
    return event;
}

std::vector<KeyEvent> KeyEvent::modifierKeyEvents(uint32_t previous, uint32_t current)
{
    struct Modifier {
        uint32_t bit;
        int32_t key;
    };
    static const Modifier order[] = {
        {Input::Shift, Key_Shift}, {Input::Control, Key_Meta}, {Input::Command, Key_Control}, {Input::Option, Key_Alt}};
    std::vector<KeyEvent> out;
    for (const Modifier& m : order) {
        if (((previous ^ current) & m.bit) == 0)
            continue;
        KeyEvent event;
        event.type = (previous & m.bit) ? Release : Press;
        event.key = m.key;
        // The event's own bit is flipped back, so it shows the state before its key changed:
        // pressing Shift alone reports 0, releasing it reports 0x1. Other bits come from the final
        // state, even when they changed in the same step.
        event.modifiers = current ^ m.bit;
        out.push_back(std::move(event));
    }
    return out;
}

bool KeyEventFilter::filterKeyEvent(Item*, KeyEvent*)
{
    return false;
}

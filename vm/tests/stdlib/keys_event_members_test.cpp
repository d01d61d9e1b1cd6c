// The text form of "Keys.Event" and "Input.Keyboard.Event".

#include "vm/stdlib/keys_event_members.h"
#include "vm/types/keyboard_event_payload.h"

#include <gtest/gtest.h>

#include <string>

using namespace Ruda::VM;

namespace {

// The modifiers argument is a bit set whose lowest four bits print as .Shift, .Control, .Alt and
// .Meta, so 3 gives (.Shift,.Control). The type and key arguments are plain numbers, which lets a
// case pass values that have no name.
KeysEventRecord record(uint32_t type, int32_t key, uint32_t modifiers, uint32_t keyCode, KString text, bool repeat)
{
    KeysEventRecord r;
    r.type = type;
    r.key = key;
    r.modifiers = modifiers;
    r.keyCode = keyCode;
    r.text = std::move(text);
    r.isAutoRepeat = repeat;
    return r;
}

} // namespace

TEST(KeysEventText, FormsOfTypeKeyModifiersAndText)
{
    // Each row holds the complete text, so a change in field order, spacing or escaping fails
    // here. The rows use key 0 for .Up, 5 for .Escape, 6 for .Return and 7 for .Other; 8 is the
    // first key past the named ones.
    const struct {
        KeysEventRecord record;
        const char* text;
    } cases[] = {
        {record(0, 7, 0, 0, KString(), false),
            "Keys.Event(type: .Press, key: .Other, isAutoRepeat: false, modifiers: (), keyCode: 0, text: \"\")"},
        {record(1, 0, 3, 65, KString("A"), true),
            "Keys.Event(type: .Release, key: .Up, isAutoRepeat: true, modifiers: (.Shift,.Control), keyCode: 65, "
            "text: \"A\")"},
        // The Fn bit has no name; every named bit in order.
        {record(0, 5, 31, 0, KString(), false),
            "Keys.Event(type: .Press, key: .Escape, isAutoRepeat: false, modifiers: (.Shift,.Control,.Alt,.Meta), "
            "keyCode: 0, text: \"\")"},
        // Out-of-range type and key print no name.
        {record(2, 8, 0, 0, KString(), false),
            "Keys.Event(type: , key: , isAutoRepeat: false, modifiers: (), keyCode: 0, text: \"\")"},
        {record(0, 6, 0, 0, KString("\b\\\t\n\f\r\""), false),
            "Keys.Event(type: .Press, key: .Return, isAutoRepeat: false, modifiers: (), keyCode: 0, "
            "text: \"\\b\\\\\\t\\n\\f\\r\\\"\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Stdlib::keysEventText(&c.record).toStdString(), c.text);
    // A null record prints the same text as the first row, which means type 0 and key 7 rather
    // than key 0.
    EXPECT_EQ(Stdlib::keysEventText(nullptr).toStdString(),
        "Keys.Event(type: .Press, key: .Other, isAutoRepeat: false, modifiers: (), keyCode: 0, text: \"\")");
}

TEST(KeysEventText, CharactersAboveLatin1PrintAsQuestionMarks)
{
    KeysEventRecord r;
    r.text = KString::fromUtf8(std::string("\xC3\xA9\xE2\x82\xAC")); // é (kept), € (above U+00FF)
    // The result is UTF-8 again, so the kept character is still two bytes, while the three bytes
    // of the other one shrink to a single question mark. Searching for the text field alone leaves
    // the record's other defaults out of this check.
    const std::string text = Stdlib::keysEventText(&r).toStdString();
    EXPECT_NE(text.find("text: \"\xC3\xA9?\""), std::string::npos) << text;
}

TEST(KeyboardEventText, InsetAndNullPayload)
{
    KeyboardEventPayload payload;
    // 216.5 has an exact float value, so no rounding digits can appear in the text.
    payload.value = 216.5f;
    EXPECT_EQ(Stdlib::keyboardEventText(&payload).toStdString(), "Input.Keyboard.Event(inset: 216.5)");
    EXPECT_EQ(Stdlib::keyboardEventText(nullptr).toStdString(), "Input.Keyboard.Event(inset: 0)");
}

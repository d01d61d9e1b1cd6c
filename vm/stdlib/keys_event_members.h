#pragma once

// "Keys.Event" and "Input.Keyboard.Event": the enumerations both the "Keys"
// element and the event values name, and the values' text forms.

#include "core/string/kstring.h"
#include "vm/interpreter/global_events.h"

#include <cstdint>

class EnumType;
struct KeyboardEventPayload;

namespace Ruda::VM::Stdlib {

// "Keys.Key": Up 0 ... Other 7.
EnumType* keysKeyEnum();
// "Keys.Modifier" (flags): Shift 1, Control 2, Alt 4, Meta 8.
EnumType* keysModifierEnum();
// "Keys.Event.Type": Press 0, Release 1.
EnumType* keysEventTypeEnum();

// "Keys.Event(type: .Press, key: .Other, isAutoRepeat: false, modifiers:
// (.Shift), keyCode: 65, text: "A")"; null reads as an empty record.
KString keysEventText(const KeysEventRecord* record);
// "Input.Keyboard.Event(inset: 216)"; null reads as inset 0.
KString keyboardEventText(const KeyboardEventPayload* payload);

void registerKeysEventMembers();
void registerKeyboardEventMembers();

} // namespace Ruda::VM::Stdlib

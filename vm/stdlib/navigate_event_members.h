#pragma once

// "Input.KeyNavigation.NavigateEvent": the record a navigation handler
// receives, its enumerations, members and text form.

#include "core/string/kstring.h"
#include "vm/object/gc.h"
#include "vm/types/stand_in_values.h"

#include <cstdint>

class EnumType;
class Object;

namespace Ruda::VM {

// Copies of a NavigateEvent value share one record; the record holds both
// items, so a value a script keeps keeps them alive.
struct NavigateEventRecord {
    int32_t scope = 0;
    int32_t direction = 0;
    GC::Root<Object> focusItem;
    GC::Root<Object> navigationTargetItem;
};

NavigateEvent makeNavigateEvent(int32_t scope, int32_t direction, Object* focusItem, Object* targetItem);
// Null for a value without a record.
const NavigateEventRecord* navigateEventRecord(const NavigateEvent& event);

namespace Stdlib {

// "Input.KeyNavigation.NavigateEvent.Direction": Up 0, Down 1, Left 2, Right 3.
EnumType* navigateDirectionEnum();
// "Input.KeyNavigation.NavigateEvent.Scope": NavigateWithin 0, NavigateOut 1,
// NavigateFailed 2.
EnumType* navigateScopeEnum();
// "Input.KeyNavigation.NavigateEventResponse": Ignore 0, Accept 1, CommitTarget 2.
EnumType* navigateResponseEnum();

// "Input.KeyNavigation.NavigateEvent(direction: Left)"; nothing after the
// colon for a direction outside 0 to 3; null reads as direction Up.
KString navigateEventText(const NavigateEventRecord* record);

void registerNavigateEventMembers();
// The type word of "focusItem" and "navigationTargetItem" once the item layer
// names its class.
void setNavigateEventItemType(uint64_t word);

} // namespace Stdlib
} // namespace Ruda::VM

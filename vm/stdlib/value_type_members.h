#pragma once

// The members of the core value types, appended to the standard library's
// registries when the VM sets up each type, after the type's own set-up.

#include <cstdint>

namespace Ruda::VM {

struct TypeDescriptor;

namespace Stdlib {

// Appends the members of the type, if it has any; the VM's value-type set-up
// calls it once per type.
void registerValueTypeMembers(const TypeDescriptor* type);

void registerDateTimeMembers();
void registerDateMembers();
void registerTimeZoneMembers();
void registerJsonMembers();
void registerRegexMembers();
void registerRegexMatchMembers();
void registerRegexGroupMembers();
void registerColorMembers();
void registerHttpRequestMembers();
void registerHttpResponseMembers();
void registerVec2Members();
void registerRectMembers();
void registerIdMembers();
void registerFocusEventMembers();
void registerPanEventMembers();
void registerScrollEventMembers();
void registerScrollToEventMembers();
void registerTimeRangeMembers();
void registerPlaceMembers();
void registerFindPlaceResponseMembers();
void registerWheelEventMembers();
void registerTouchEventMembers();
void registerMultiTouchEventMembers();
void registerMultiTouchPointMembers();
void registerCanvasPainterMembers();

// The type word of "from" and "to" of "Item.FocusEvent": the object type
// until the item layer names its class here.
void setFocusEventItemType(uint64_t typeWord);

} // namespace Stdlib
} // namespace Ruda::VM

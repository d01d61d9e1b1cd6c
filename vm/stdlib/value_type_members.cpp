/*
 * Routes a value type that is being set up to the function that appends its script members,
 * choosing by the numeric id in its descriptor. Each case makes one call and nothing is remembered
 * between calls, so a second call for the same type runs its registration again.
 */
#include "vm/stdlib/value_type_members.h"

#include "vm/stdlib/keys_event_members.h"
#include "vm/stdlib/navigate_event_members.h"

#include "vm/types/type_descriptor.h"

namespace Ruda::VM::Stdlib {

void registerValueTypeMembers(const TypeDescriptor* type)
{
    // The literals have to agree with the descriptors' ids; the order of the cases has no effect,
    // as with 44 standing between 29 and 31.
    switch (type->id) {
    case 16:
        registerDateTimeMembers();
        break;
    case 17:
        registerDateMembers();
        break;
    case 18:
        registerTimeZoneMembers();
        break;
    case 19:
        registerJsonMembers();
        break;
    case 20:
        registerRegexMembers();
        break;
    case 21:
        registerRegexMatchMembers();
        break;
    case 22:
        registerRegexGroupMembers();
        break;
    case 23:
        registerColorMembers();
        break;
    case 24:
        registerVec2Members();
        break;
    case 25:
        registerRectMembers();
        break;
    case 26:
        registerHttpRequestMembers();
        break;
    case 27:
        registerHttpResponseMembers();
        break;
    case 29:
        registerIdMembers();
        break;
    case 44:
        registerFocusEventMembers();
        break;
    case 31:
        registerTouchEventMembers();
        break;
    case 32:
        registerMultiTouchEventMembers();
        break;
    case 33:
        registerMultiTouchPointMembers();
        break;
    case 34:
        registerWheelEventMembers();
        break;
    case 47:
        registerPanEventMembers();
        break;
    case 42:
        registerScrollEventMembers();
        break;
    case 48:
        registerTimeRangeMembers();
        break;
    case 40:
        registerPlaceMembers();
        break;
    case 41:
        registerFindPlaceResponseMembers();
        break;
    case 43:
        registerScrollToEventMembers();
        break;
    // The functions for 36, 37 and 45 are not declared in value_type_members.h; the two event
    // headers included above supply them.
    case 36:
        registerKeysEventMembers();
        break;
    case 37:
        registerKeyboardEventMembers();
        break;
    case 38:
        registerCanvasPainterMembers();
        break;
    case 45:
        registerNavigateEventMembers();
        break;
    // An id without a case, such as 28 or 30, is accepted silently and gets no members here.
    default:
        break;
    }
}

} // namespace Ruda::VM::Stdlib

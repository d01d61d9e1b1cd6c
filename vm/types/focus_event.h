#pragma once

// The value "Item.FocusEvent": what an item's "focusChangedEvent" handlers
// receive when the focus leaf of its root moves. The item layer raises it;
// the VM keeps the record so that scripts can read "type", "from" and "to".

#include "core/string/kstring.h"

#include <cstdint>
#include <iosfwd>

class Object;

namespace Ruda::VM {

struct FocusEvent {
    // "Item.FocusEvent.Type".
    enum Type : int32_t {
        FocusIn = 0,
        FocusOut = 1,
        FocusChange = 2
    };
    Type type = FocusIn;
    Object* to = nullptr; // the new focus leaf (an item), or null
    Object* from = nullptr; // the old focus leaf (an item), or null

    // "Item.FocusEvent(type: .FocusIn, from: <item>, to: <item>)"; a type
    // that is none of the three prints as FocusIn.
    KString toString() const;

    friend bool operator==(const FocusEvent& a, const FocusEvent& b)
    {
        return a.type == b.type && a.to == b.to && a.from == b.from;
    }
    friend bool operator!=(const FocusEvent& a, const FocusEvent& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const FocusEvent& event);
};
static_assert(sizeof(FocusEvent) == 24);

} // namespace Ruda::VM

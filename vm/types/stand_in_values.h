#pragma once

// Native values of value types whose owning subsystems (gestures, keys,
// scrolling, maps, text, media, for-each expressions) have not joined the VM
// yet. Each is an opaque shared record
// compared by identity, so containers, boxes and cells of these types exist
// with their final copy semantics; a subsystem that lands replaces its type's
// row of the container type list with its own class.

#include "vm/interpreter/continuation_object.h" // Continuation has its own class
#include "vm/interpreter/event_connection.h" // System.EventConnection has its own class
#include "vm/types/focus_event.h" // Item.FocusEvent has its own record

#include <memory>
#include <ostream>

namespace Ruda::VM {

template <unsigned TypeId>
struct StandInValue {
    std::shared_ptr<const void> record;

    bool operator==(const StandInValue& other) const { return record == other.record; }
    friend std::ostream& operator<<(std::ostream& stream, const StandInValue&)
    {
        return stream << "Value(" << TypeId << ")";
    }
};

using ForEachExpression = StandInValue<30>;
using TouchGestureEvent = StandInValue<31>;
using MultiTouchGestureEvent = StandInValue<32>;
using MultiTouchGesturePoint = StandInValue<33>;
using WheelGestureEvent = StandInValue<34>;
using KeysEvent = StandInValue<36>;
using InputKeyboardEvent = StandInValue<37>;
using CanvasPainter = StandInValue<38>;
using MapViewPlace = StandInValue<40>;
using MapViewFindPlaceResponse = StandInValue<41>;
using ScrollEvent = StandInValue<42>;
using ScrollToEvent = StandInValue<43>;
using NavigateEvent = StandInValue<45>;
using FontInfo = StandInValue<46>;
using PanGestureEvent = StandInValue<47>;
using MediaTimeRange = StandInValue<48>;

} // namespace Ruda::VM

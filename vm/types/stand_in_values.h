#pragma once

// Native values of value types whose owning subsystems (gestures, keys,
// scrolling, maps, text, media) have not joined the VM
// yet. Each is an opaque shared record
// compared by identity, so containers, boxes and cells of these types exist
// with their final copy semantics; a subsystem that lands replaces its type's
// row of the container type list with its own class.

#include "core/log/value_type.h"
#include "vm/interpreter/continuation_object.h" // Continuation has its own class
#include "vm/interpreter/event_connection.h" // System.EventConnection has its own class
#include "vm/models/for_each_expression.h" // System.ForEach.Expression has its own class
#include "vm/types/canvas_painter_value.h" // Canvas.Painter has its own class
#include "vm/types/focus_event.h" // Item.FocusEvent has its own record
#include "vm/types/map_view_place.h" // MapView.Place and FindPlaceResponse have their own records
#include "vm/types/media_time_range.h" // Video.TimeRange has its own record
#include "vm/types/multi_touch_gesture_event.h" // Gesture.MultiTouch values have their own records
#include "vm/types/pan_gesture_event.h" // Gesture.Pan.Event has its own record
#include "vm/types/scroll_view_events.h" // ScrollView.ScrollEvent and ScrollToEvent have their own records
#include "vm/types/touch_gesture_event.h" // Gesture.SingleTouch.Event has its own record
#include "vm/types/wheel_gesture_event.h" // Gesture.$Wheel.Event has its own record

#include <memory>
#include <ostream>

namespace Ruda::VM {

template <ValueType Type>
struct StandInValue {
    std::shared_ptr<const void> record;

    bool operator==(const StandInValue& other) const { return record == other.record; }
    friend std::ostream& operator<<(std::ostream& stream, const StandInValue&)
    {
        return stream << "Value(" << idOf(Type) << ")";
    }
};

using KeysEvent = StandInValue<ValueType::KeysEvent>;
using InputKeyboardEvent = StandInValue<ValueType::KeyboardEvent>;
using NavigateEvent = StandInValue<ValueType::NavigateEvent>;
using FontInfo = StandInValue<ValueType::FontInfo>;

} // namespace Ruda::VM

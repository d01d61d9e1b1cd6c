/*
 * Equality and printing read the record through fields(), so an event with a null record compares
 * and prints like one holding a default Record, and toString() reuses the stream operator's text.
 */
#include "vm/types/wheel_gesture_event.h"

#include <ostream>
#include <sstream>
#include <string>

namespace Ruda::VM {

const WheelGestureEvent::Record& WheelGestureEvent::fields() const
{
    // Static because the returned reference must outlive the call.
    static const Record empty;
    return record ? *record : empty;
}

bool operator==(const WheelGestureEvent& a, const WheelGestureEvent& b)
{
    // Copies sharing a record are equal even if a field is NaN, while separate records with a NaN
    // compare unequal below.
    if (a.record == b.record)
        return true;
    const WheelGestureEvent::Record& x = a.fields();
    const WheelGestureEvent::Record& y = b.fields();
    return x.phase == y.phase && x.timestamp == y.timestamp && x.point.x == y.point.x && x.point.y == y.point.y &&
        x.delta.x == y.delta.x && x.delta.y == y.delta.y && x.magnify == y.magnify;
}

std::ostream& operator<<(std::ostream& stream, const WheelGestureEvent& event)
{
    // Indexed by phase number, so the order must match the Phase enum.
    static const char* const names[] = {"None", "Start", "Change", "ChangeInertia", "End"};
    const WheelGestureEvent::Record& r = event.fields();
    const char* name = r.phase >= 1 && r.phase <= 4 ? names[r.phase] : names[0];
    return stream << "Gesture.$Wheel.Event(" << name << " (" << r.point.x << ", " << r.point.y << "))";
}

KString WheelGestureEvent::toString() const
{
    std::ostringstream out;
    out << *this;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

} // namespace Ruda::VM

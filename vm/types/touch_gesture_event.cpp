#include "vm/types/touch_gesture_event.h"

#include <ostream>
#include <sstream>
#include <string>

namespace Ruda::VM {

const TouchGestureEvent::Record& TouchGestureEvent::fields() const
{
    static const Record empty;
    return record ? *record : empty;
}

bool operator==(const TouchGestureEvent& a, const TouchGestureEvent& b)
{
    if (a.record == b.record)
        return true;
    if (!a.record || !b.record)
        return false;
    const TouchGestureEvent::Record& x = *a.record;
    const TouchGestureEvent::Record& y = *b.record;
    return x.phase == y.phase && x.timestamp == y.timestamp && x.point == y.point &&
        x.previousPoint == y.previousPoint && x.pressPoint == y.pressPoint;
}

std::ostream& operator<<(std::ostream& stream, const TouchGestureEvent& event)
{
    static const char* const names[] = {"Press", "Move", "Stationary", "Release"};
    const TouchGestureEvent::Record& r = event.fields();
    const char* name = r.phase >= 0 && r.phase <= 3 ? names[r.phase] : "Unknown";
    return stream << "Gesture.SingleTouch.Event(" << name << " (" << r.point.x << ", " << r.point.y << "))";
}

KString TouchGestureEvent::toString() const
{
    std::ostringstream out;
    out << *this;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

} // namespace Ruda::VM

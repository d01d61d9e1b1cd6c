#include "vm/types/multi_touch_gesture_event.h"

#include <ostream>
#include <sstream>
#include <string>

namespace Ruda::VM {

namespace {

KString textOf(const std::ostringstream& out)
{
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

void writePoint(std::ostream& stream, const MultiTouchPayload::Point& p)
{
    stream << MultiTouchGestureEvent::phaseName(p.phase) << " " << p.id << " " << p.point.x << "," << p.point.y;
}

} // namespace

const char* MultiTouchGestureEvent::phaseName(int32_t phase)
{
    static const char* const names[] = {"Press", "Move", "Stationary", "Release"};
    return phase >= 0 && phase <= 3 ? names[phase] : "Unknown";
}

const MultiTouchPayload& MultiTouchGestureEvent::fields() const
{
    static const MultiTouchPayload empty;
    return payload ? *payload : empty;
}

std::ostream& operator<<(std::ostream& stream, const MultiTouchGestureEvent& event)
{
    const MultiTouchPayload& f = event.fields();
    stream << "Gesture.MultiTouch.Event(" << MultiTouchGestureEvent::phaseName(f.phase) << " [";
    for (size_t i = 0; i < f.points.size(); ++i) {
        stream << (i ? ", " : "") << "Point(";
        writePoint(stream, f.points[i]);
        stream << ")";
    }
    return stream << "])";
}

KString MultiTouchGestureEvent::toString() const
{
    std::ostringstream out;
    out << *this;
    return textOf(out);
}

const MultiTouchPayload::Point& MultiTouchGesturePoint::fields() const
{
    static const MultiTouchPayload::Point empty;
    if (!payload || index < 0 || size_t(index) >= payload->points.size())
        return empty;
    return payload->points[size_t(index)];
}

std::ostream& operator<<(std::ostream& stream, const MultiTouchGesturePoint& point)
{
    stream << "Gesture.MultiTouch.Event.Point(";
    writePoint(stream, point.fields());
    return stream << ")";
}

KString MultiTouchGesturePoint::toString() const
{
    std::ostringstream out;
    out << *this;
    return textOf(out);
}

} // namespace Ruda::VM

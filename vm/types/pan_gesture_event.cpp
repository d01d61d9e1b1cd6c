#include "vm/types/pan_gesture_event.h"

#include <ostream>
#include <sstream>
#include <string>

namespace Ruda::VM {

std::ostream& operator<<(std::ostream& stream, const PanGestureEvent& event)
{
    static const char* const names[] = {"None", "Start", "Pan", "End"};
    stream << "Gesture.Pan.Event(phase: ";
    if (event.phase <= PanGestureEvent::End)
        stream << names[event.phase];
    return stream << ", distance: " << event.distance << ", delta: " << event.delta << ", velocity: " << event.velocity
                  << ")";
}

KString PanGestureEvent::toString() const
{
    std::ostringstream out;
    out << *this;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

} // namespace Ruda::VM

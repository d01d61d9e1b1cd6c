#include "vm/types/scroll_view_events.h"

#include <algorithm>
#include <ostream>

namespace Ruda::VM {

KString ScrollEvent::toString() const
{
    return KString::fromLiteral("ScrollView.ScrollEvent()");
}

std::ostream& operator<<(std::ostream& stream, const ScrollEvent&)
{
    return stream << "ScrollView.ScrollEvent()";
}

_Vector2<float> ScrollToEvent::clamped(_Vector2<float> p) const
{
    // max before min: a lower bound above the upper one gives the lower.
    return {std::max(std::min(p.x, upper.x), lower.x), std::max(std::min(p.y, upper.y), lower.y)};
}

KString ScrollToEvent::toString() const
{
    return KString::fromLiteral("ScrollView.ScrollToEvent()");
}

std::ostream& operator<<(std::ostream& stream, const ScrollToEvent&)
{
    return stream << "ScrollView.ScrollToEvent()";
}

} // namespace Ruda::VM

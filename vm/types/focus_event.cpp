#include "vm/types/focus_event.h"

#include "vm/object/object.h"

#include <ostream>
#include <sstream>
#include <string>

namespace Ruda::VM {

std::ostream& operator<<(std::ostream& stream, const FocusEvent& event)
{
    const char* name = event.type == FocusEvent::FocusOut ? "FocusOut"
        : event.type == FocusEvent::FocusChange           ? "FocusChange"
                                                          : "FocusIn";
    return stream << "Item.FocusEvent(type: ." << name << ", from: " << static_cast<const Object*>(event.from)
                  << ", to: " << static_cast<const Object*>(event.to) << ")";
}

KString FocusEvent::toString() const
{
    std::ostringstream out;
    out << *this;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

} // namespace Ruda::VM

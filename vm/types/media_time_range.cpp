#include "vm/types/media_time_range.h"

#include <ostream>
#include <sstream>

namespace Ruda::VM {

std::ostream& operator<<(std::ostream& stream, const MediaTimeRange& range)
{
    // The stream's default float form: six significant digits, no trailing zeros.
    return stream << "Video.TimeRange(start: " << range.start << ", length: " << range.length << ")";
}

KString MediaTimeRange::toString() const
{
    std::ostringstream out;
    out << *this;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

} // namespace Ruda::VM

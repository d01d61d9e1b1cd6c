#include "core/log/transition_trace.h"

#include <string>

namespace Vador {

KString TransitionTrace::toString() const
{
    const KString utf8 = name.toUtf8();
    std::string text(utf8.constData(), static_cast<size_t>(utf8.length()));
    text += " #" + std::to_string(number);
    if (!steps.empty())
        text += ":";
    for (const std::vector<int32_t>& step : steps) {
        text += " [";
        for (size_t i = 0; i < step.size(); ++i) {
            if (i)
                text += ", ";
            text += std::to_string(step[i]);
        }
        text += "]";
    }
    return KString::fromUtf8(text);
}

} // namespace Vador

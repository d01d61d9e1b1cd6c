#pragma once

#include <string_view>

// The map engine's log sink: one line through KDebug per message, every
// severity written.
namespace Platform {

enum class MapLogSeverity {
    Debug,
    Info,
    Warning,
    Error
};

const char* mapLogSeverityName(MapLogSeverity severity);
// Writes "[SEVERITY] message" and a line end.
void mapLog(MapLogSeverity severity, std::string_view message);

} // namespace Platform

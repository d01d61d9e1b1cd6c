/*
 * Writes the map engine's messages to the debug log, each with its severity in brackets.
 */
#include "runtime/maps/platform/map_log.h"

#include "core/log/kdebug.h"

namespace Platform {

const char* mapLogSeverityName(MapLogSeverity severity)
{
    switch (severity) {
    case MapLogSeverity::Debug:
        return "DEBUG";
    case MapLogSeverity::Info:
        return "INFO";
    case MapLogSeverity::Warning:
        return "WARNING";
    case MapLogSeverity::Error:
        return "ERROR";
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer.
    return "UNKNOWN";
}

void mapLog(MapLogSeverity severity, std::string_view message)
{
    KDebug() << '[' << mapLogSeverityName(severity) << "] " << message << '\n';
}

} // namespace Platform

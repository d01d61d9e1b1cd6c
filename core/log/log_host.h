#pragma once

#include "core/string/kstring.h"

#include <cstdint>

class DebuggerVariant;
class Object;

// What logging asks of the higher areas: the VM (script positions, objects,
// debug data) and the application shell (process kind, build kind, debug
// flags). They register one at start (KLog::setHost); without one, records
// carry no script positions and print no source locations.
class LogHost {
public:
    virtual ~LogHost() = default;
    // The process runs as the environment and the build is an internal one:
    // printed values then show their source location.
    virtual bool showsLocations() const { return false; }
    // The debug switch for file logging is set.
    virtual bool logsToFile() const { return false; }
    // When a script is executing and its unit has debug data: sets the
    // current script position on the value and answers true.
    virtual bool currentScriptLocation(DebuggerVariant& value) const
    {
        (void)value;
        return false;
    }
    // The object as a value of kind Object (its description and location).
    virtual DebuggerVariant objectValue(const Object* object) const;
    // The text "path:line:column" of a value's location, looked up among the
    // loaded units, else in the source object's own unit; empty when no
    // debug data knows it.
    virtual KString locationText(const DebuggerVariant& value, const void* source) const
    {
        (void)value;
        (void)source;
        return KString();
    }
};

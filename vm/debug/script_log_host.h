#pragma once

#include "core/log/log_host.h"

namespace Ruda::VM {

// What the log asks of the VM: objects as values with their source location,
// and the text of a value's location through the debug data of the loaded
// modules. Locations print in the environment process of an internal build.
class ScriptLogHost : public LogHost {
public:
    explicit ScriptLogHost(bool internalBuild) : m_internalBuild(internalBuild) { }

    bool showsLocations() const override;
    // The environment's "Log output to file" switch (any thread reads it).
    bool logsToFile() const override;
    static void setLogsToFile(bool on);
    // The interpreter's current location, when script runs and its module
    // has named debug data.
    bool currentScriptLocation(DebuggerVariant& value) const override;
    DebuggerVariant objectValue(const Object* object) const override;
    // "path:line:column" from the loaded module whose debug data the location
    // names (the source object's module among them); empty when none knows it.
    KString locationText(const DebuggerVariant& value, const void* source) const override;

private:
    bool m_internalBuild = false;
};

// Installs the process's one ScriptLogHost with the log (called once at start).
void registerScriptLogHost(bool internalBuild);

} // namespace Ruda::VM

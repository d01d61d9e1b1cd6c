/*
 * Lets the log show where in a script a value came from. A location is kept in a value as a debug
 * data name plus an encoded position, and becomes text later by finding a loaded module whose
 * debug data bears that name. The file switch is process-wide state, separate from the host
 * object.
 */
#include "vm/debug/script_log_host.h"

#include "core/log/debugger_variant.h"
#include "core/log/klog.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/types/debugger_values.h"

#include <atomic>

namespace Ruda::VM {

namespace {

KString textOf(const DebuggerVariant& value, const Helium::Debug::Data* data)
{
    const Helium::Debug::Position where = DebuggerValues::locationIn(value, data);
    // File id 0 means no position was decoded, so the text stays empty rather than carrying -1 for
    // line and column.
    if (where.fileId == 0)
        return KString();
    const KString path = data->sourcePath(where.fileId);
    if (path.isEmpty())
        return KString();
    return path + ":" + KString::number(where.line) + ":" + KString::number(where.column);
}

} // namespace

bool ScriptLogHost::currentScriptLocation(DebuggerVariant& value) const
{
    const VME::Location current = VME::currentLocation();
    if (!current.context || !current.context->module || !current.context->module->debugData())
        return false;
    const KString& name = current.context->module->debugData()->name();
    if (name.isEmpty())
        return false;
    value.setLocation(name, current.location);
    return true;
}

namespace {
std::atomic<bool> g_logsToFile{false};
}

bool ScriptLogHost::logsToFile() const
{
    return g_logsToFile.load(std::memory_order_relaxed);
}

void ScriptLogHost::setLogsToFile(bool on)
{
    g_logsToFile.store(on, std::memory_order_relaxed);
}

bool ScriptLogHost::showsLocations() const
{
    return m_internalBuild && KivoModule::isEnvironmentProcess();
}

DebuggerVariant ScriptLogHost::objectValue(const Object* object) const
{
    return DebuggerValues::ofObject(object);
}

KString ScriptLogHost::locationText(const DebuggerVariant& value, const void* source) const
{
    // The source object's own module is one of the loaded modules while the
    // object lives, so the search by name covers it; the source pointer is
    // not read (the log's untyped sources need not be objects).
    (void)source;
    if (!value.hasLocation())
        return KString();
    KString text;
    std::vector<KivoModule*> modules = KivoModule::allModules();
    for (KivoModule* module : modules) {
        const Helium::Debug::Data* data = module->debugData().get();
        // The first module that yields a location wins, while a module of the same name that
        // yields none leaves the search open.
        if (text.isEmpty() && data && data->name() == value.locationSource())
            text = textOf(value, data);
    }
    // Modules are released, matched or not, after the search has finished with the raw data
    // pointers taken from them.
    for (KivoModule* module : modules)
        module->release();
    return text;
}

void registerScriptLogHost(bool internalBuild)
{
    // Built on the first call and never deleted; a later call installs the same host again and its
    // internalBuild is ignored.
    static ScriptLogHost* host = new ScriptLogHost(internalBuild);
    KLog::setHost(host);
}

} // namespace Ruda::VM

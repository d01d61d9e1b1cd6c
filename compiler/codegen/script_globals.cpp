#include "compiler/codegen/script_globals.h"

#include "vm/object/type_registry.h"

namespace Ruda {

namespace {

constexpr ScriptGlobal rows[] = {
    {0, ScriptGlobal::Namespace, "Math", "Math"},
    {1, ScriptGlobal::Namespace, "System", "System"},
    {2, ScriptGlobal::Object, "Debug", "System.Debug"},
};

} // namespace

const ScriptGlobal* scriptGlobals()
{
    return rows;
}

int32_t scriptGlobalCount()
{
    return int32_t(sizeof rows / sizeof rows[0]);
}

bool isGlobalNamespace(const KString& name)
{
    for (const ScriptGlobal& row : rows) {
        if (row.kind == ScriptGlobal::Namespace && name == KString::fromLiteral(row.shortName))
            return true;
    }
    return TypeRegistry::valueTypeByName(name) != 0;
}

} // namespace Ruda

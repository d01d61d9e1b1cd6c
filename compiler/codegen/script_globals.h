#pragma once

// The built-in script namespaces: one row each, written once. The name makers
// of the editable document and the type-name rules consult them.

#include "core/string/kstring.h"

#include <cstdint>

namespace Ruda {

struct ScriptGlobal {
    enum Kind : int32_t {
        Object = 1,
        Namespace = 3,
    };
    int32_t index;
    int32_t kind;
    const char* shortName;
    const char* qualifiedName;
};

// Math and System (namespaces), and System.Debug, known by its short name.
const ScriptGlobal* scriptGlobals();
int32_t scriptGlobalCount();

// True for the short names of the namespace rows and for the name of every
// built-in value type usable in source: names that type names, state names
// and component names may not take.
bool isGlobalNamespace(const KString& name);

} // namespace Ruda

#pragma once

#include "core/string/kstring.h"

#include <cstdint>

struct ComponentType;

namespace Helium {

namespace IR {
class Object;
}

// The editor data of an object: the second value of the entry whose first
// value is the object's id; empty when there is none.
KString editorDataTextOf(const IR::Object* object);

// The compiler's extra of "Model.Json" objects: the object's schema (its
// editor data) becomes nested row types, the typed member "data" and a
// compiled schema table, which each compiled instance names.
struct JsonModelCompile {
    uint64_t table = 0; // image offset of the schema table, 0 for none
    uint64_t rootType = 0; // image offset of the root row type
    bool rootList = false;

    // Installs the hooks on the registered "Model.Json" type (once).
    static void installOn(ComponentType* type);
};

} // namespace Helium

#pragma once

#include <cstdint>

struct ComponentType;

namespace Helium {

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

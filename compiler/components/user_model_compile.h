#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

struct ComponentType;

namespace Helium {

// The compiler's extra of "Model.Data" objects: the object's schema (its
// editor data) becomes a nested row type, typed overloads of the row
// methods and a compiled description, which each compiled instance names.
struct UserModelCompile {
    uint64_t description = 0; // image offset of the compiled description, 0 for none
    uint64_t rowType = 0; // image offset of the row type's record

    // The schema text: an optional "->Name", pairs of a type word and a
    // field name, all separated by ",", then "|" and the initial rows.
    struct Field {
        uint32_t kind = 0; // UserModel::FieldKind
        KString name;
    };
    struct Schema {
        KString typeName; // before the type-name rule
        std::vector<Field> fields;
        KString rows;
    };
    static Schema parseSchema(const KString& text);

    // Installs the hooks on the registered "Model.Data" type (once).
    static void installOn(ComponentType* type);
};

} // namespace Helium

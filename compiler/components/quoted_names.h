#pragma once

#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

#include <cstdint>

namespace Ruda::IR {
class Typed;
}

namespace Helium {

// Type names quoted for messages: "'Int'", "'Item'".

// The value type's name from the built-in table; "'Invalid'" for an id
// beyond it.
KString quotedValueTypeName(uint32_t typeId);
// The meta-object's name when the property holds an object, else the name
// of its value type.
KString quotedPropertyType(const MetaObject::PropertyData& property);
// A script expression's type as one of 'Int', 'Float', 'String', 'Bool',
// 'Script' (any other complete type) and 'Invalid'.
KString quotedExpressionType(const Ruda::IR::Typed& type);

} // namespace Helium

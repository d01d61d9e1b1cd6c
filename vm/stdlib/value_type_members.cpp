#include "vm/stdlib/value_type_members.h"

#include "vm/types/type_descriptor.h"

namespace Ruda::VM::Stdlib {

void registerValueTypeMembers(const TypeDescriptor* type)
{
    switch (type->id) {
    case 23:
        registerColorMembers();
        break;
    default:
        break;
    }
}

} // namespace Ruda::VM::Stdlib

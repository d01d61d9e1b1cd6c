#pragma once

namespace Ruda::VM {

struct TypeDescriptor;

// The box operations of a value type that lives behind its slot's address:
// a pooled default value ("new"), in-place construction and destruction of a
// raw cell, assignment through two addresses and equality. Appends them to the
// operator tables and stores their indexes in the type's record; types that
// have no such operations here are left untouched.
void setUpValueBoxes(TypeDescriptor* self);

} // namespace Ruda::VM

#pragma once

#include "vm/object/component_type.h"

#include <cstdint>

// A name scope of component types, apart from the registry's own names: the
// compiler searches it before the registry (Helium::CompileSession::addNativeLibrary).
using ComponentTypeScope = ComponentTypeNameTable;

// The native item types of the environment's own user interface, by the
// names its UI modules use. Made once, on the main thread, before any of
// them is compiled; later calls answer the same scope.
ComponentTypeScope* shellItemModule();

// The table behind it: enters every row, in order, into the scope. The
// registry holds one record per class: a class that already has one (from
// the built-in set or its own registration) is entered under the row's name
// with that record; a class without one gets its record here, registered in
// the scope alone.
void registerShellItemTypes(ComponentTypeScope* scope);

// The rows, for the tests: the name and whether the class is built.
struct ShellItemRow {
    const char* name;
    const char* nativeClass;
    ComponentType* (*record)(ComponentTypeScope* scope); // null: the class is not built yet
};
const ShellItemRow* shellItemRows(uint32_t* count);

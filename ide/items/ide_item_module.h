#pragma once

#include "vm/object/component_type.h"

#include <cstdint>
#include <string_view>

// A name table of component types apart from the registry's root names; a
// compilation given it (Helium::CompileSession::addNativeLibrary) searches it
// before the root names.
using ComponentTypeNamespace = ComponentTypeNameTable;

// The IDE item namespace: the native types of the environment's own
// interface modules (ide_item_types.def), made and filled on the first call,
// on the main thread; later calls answer the same namespace at once. In
// debug mode (isDebugMode, read at that first call) the types go into the
// root names instead, so every program sees them, and the namespace stays
// empty.
ComponentTypeNamespace* registerIdeItemTypes();

// The rows of the table, in registration order.
struct IdeItemRow {
    enum class Kind : uint8_t {
        Item,
        Extension,
        Gesture,
        Validator,
        Object,
        Marker
    };
    uint32_t row;
    std::string_view name;
    std::string_view nativeClass;
    std::string_view nativeBase;
    Kind kind;
    std::string_view parent; // the language parent's class name
    bool inShellNamespace; // the shell item namespace registers the name too
};

struct IdeItemTypes {
    static constexpr uint32_t RowCount = 44;
    static const IdeItemRow& row(uint32_t index);
    // Whether the row's class is built. A row without one is registered as
    // an abstract type of its name and parent: nothing can be made from it.
    static bool isBuilt(uint32_t index);
};

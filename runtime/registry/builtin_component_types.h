#pragma once

#include <cstdint>
#include <string_view>

class MetaObject;

// The built-in component types of the run time, as one table in registration
// order (builtin_component_types.def). Each row names its native class, which
// the row binds; a row is registered with its class (an owner with its
// attached row), and the registered rows keep the table's order. A row's
// position is its number; the row also names and parents its class's
// meta-object (rowMetaObject, runtime/items/row_meta_object.h).
class BuiltinComponentTypes {
public:
    enum class Kind : uint8_t {
        Concrete,
        Abstract,
        Attached
    };
    enum Flag : uint32_t {
        None = 0,
        CreatedHook = 1,
        LayoutHook = 2,
        MetaObjectTypeHook = 4,
        Owner = 8,
        LineMembers = 16
    };
    struct Row {
        std::string_view name;
        std::string_view nativeClass; // the class the row registers, as the table spells it
        std::string_view metaObjectName;
        std::string_view metaObjectBase;
        Kind kind;
        uint32_t subsystem;
        uint32_t flags;
    };

    static constexpr uint32_t RowCount = 0
#define KIVO_BUILTIN_TYPE(...) +1
#include "runtime/registry/builtin_component_types.def"
#undef KIVO_BUILTIN_TYPE
        ;
    static const Row& row(uint32_t index);
    // Whether the row's native class (and, for an owner, its attached class)
    // is bound, so that registration enters it.
    static bool isBound(uint32_t index);

    // Installs the registration routine in the component type registry; call
    // before ComponentTypeRegistry::registerBuiltins (the canvas and tools).
    static void install();
    // install, then ComponentTypeRegistry::registerBuiltins.
    static void registerAll();
};

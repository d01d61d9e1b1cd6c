#pragma once

#include <cstdint>
#include <string_view>

// The built-in component types of the run time, as one table in registration
// order (builtin_component_types.def). A row is registered once its native
// class is bound to it; the rest of the table waits for its classes, and the
// registered rows keep the table's order.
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
        uint32_t row;
        std::string_view name;
        std::string_view nativeClass; // empty: abstract without a class of its own
        std::string_view metaObjectName;
        std::string_view metaObjectBase;
        Kind kind;
        uint32_t subsystem;
        uint32_t flags;
    };

    static constexpr uint32_t RowCount = 166;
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

/*
 * Turns the table in builtin_component_types.def into compile-time rows and registers the
 * component types they describe with the VM. The table is expanded three times, into row data, a
 * tuple of native classes and template instantiations, so a row's number is its position in the
 * first two and ties them together. Static assertions check the rules the templates rely on. While
 * the program loads, only the row numbers are reserved and a pointer to registerTable is stored;
 * the types are made when the registry runs that routine. Meta-objects are fetched through a slot
 * per class, with the parent found by its base name.
 */
#include "runtime/registry/builtin_component_types.h"
#include "runtime/items/row_meta_object.h"

#include "runtime/animation/animation_kinds.h"
#include "runtime/animation/easing_formulas.h"
#include "runtime/animation/easing_physics.h"
#include "runtime/animation/tween_animation.h"
#include "runtime/controls/apple_alert.h"
#include "runtime/controls/apple_feedback.h"
#include "runtime/controls/apple_knob.h"
#include "runtime/controls/apple_lines.h"
#include "runtime/controls/apple_list_cell.h"
#include "runtime/controls/apple_navigation_bar.h"
#include "runtime/controls/apple_navigation_page.h"
#include "runtime/controls/apple_progress_bar.h"
#include "runtime/controls/apple_segmented.h"
#include "runtime/controls/apple_stepper.h"
#include "runtime/controls/apple_tab_bar.h"
#include "runtime/controls/apple_tab_view.h"
#include "runtime/controls/check_box.h"
#include "runtime/controls/material_layer.h"
#include "runtime/controls/material_ripple.h"
#include "runtime/controls/material_text_field.h"
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/effects/apple_vibrancy_effect.h"
#include "runtime/effects/blur_effect.h"
#include "runtime/effects/blur_layer_effect.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/effects/effect_namespace.h"
#include "runtime/effects/gaussian_blur_1d.h"
#include "runtime/effects/grayscale_effect.h"
#include "runtime/effects/mask_image_effect.h"
#include "runtime/effects/sepia_effect.h"
#include "runtime/effects/tint_effect.h"
#include "runtime/gestures/button_interaction.h"
#include "runtime/gestures/drag_interaction.h"
#include "runtime/gestures/gesture.h"
#include "runtime/gestures/interaction.h"
#include "runtime/gestures/long_press_gesture.h"
#include "runtime/gestures/multi_touch_gesture.h"
#include "runtime/gestures/pan_gesture.h"
#include "runtime/gestures/pinch_gesture.h"
#include "runtime/gestures/swipe_gesture.h"
#include "runtime/gestures/tap_gesture.h"
#include "runtime/gestures/touch_gesture.h"
#include "runtime/gestures/wheel_gesture.h"
#include "runtime/input/key_navigation.h"
#include "runtime/input/keys.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/arc_ellipse.h"
#include "runtime/items/column_base.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/content_image.h"
#include "runtime/items/ellipse.h"
#include "runtime/items/flow.h"
#include "runtime/items/gradient.h"
#include "runtime/items/grid.h"
#include "runtime/items/image.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/items/item_vg.h"
#include "runtime/items/item_vg_native.h"
#include "runtime/items/layout.h"
#include "runtime/items/loader.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/row_base.h"
#include "runtime/items/shader_capture_under_panel.h"
#include "runtime/items/shader_effect.h"
#include "runtime/items/shader_source.h"
#include "runtime/items/sprite_sheet.h"
#include "runtime/items/text.h"
#include "runtime/items/text_edit.h"
#include "runtime/items/text_edit_validator.h"
#include "runtime/items/text_font_info.h"
#include "runtime/maps/location.h"
#include "runtime/maps/map_view.h"
#include "runtime/media/camera.h"
#include "runtime/media/orientation.h"
#include "runtime/media/video.h"
#include "runtime/views/grid_view.h"
#include "runtime/views/list_view.h"
#include "runtime/views/paged_view.h"
#include "runtime/views/scroll_view.h"
#include "runtime/views/stack_view.h"
#include "runtime/views/tab_view.h"
#include "runtime/views/view.h"
#include "runtime/web/web_dialog.h"
#include "vm/handles/behavior.h"
#include "vm/interpreter/system_component.h"
#include "vm/interpreter/task_wait_condition.h"
#include "vm/models/for_each.h"
#include "vm/models/json_model.h"
#include "vm/models/model_namespace.h"
#include "vm/models/native_model.h"
#include "vm/models/repeater.h"
#include "vm/models/system_model.h"
#include "vm/models/user_model.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/model_datum.h"
#include "vm/object/native_meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/http_component.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

using Kind = BuiltinComponentTypes::Kind;
using Flag = BuiltinComponentTypes::Flag;

constexpr uint32_t flagsOf(uint32_t flags)
{
    return flags;
}

// The short flag names exist as macros only around the include, so that table rows can use them
// bare, and are removed at once because they would replace the same words in the code below.
constexpr std::array<BuiltinComponentTypes::Row, BuiltinComponentTypes::RowCount> kRows = {{
#define KIVO_BUILTIN_TYPE(name, cls, meta, base, kind, sub, flags)                                                     \
    {name, #cls, meta, base, Kind::kind, sub, flagsOf(flags)},
#define None Flag::None
#define CreatedHook Flag::CreatedHook
#define LayoutHook Flag::LayoutHook
#define MetaObjectTypeHook Flag::MetaObjectTypeHook
#define Owner Flag::Owner
#define LineMembers Flag::LineMembers
#include "runtime/registry/builtin_component_types.def"
#undef None
#undef CreatedHook
#undef LayoutHook
#undef MetaObjectTypeHook
#undef Owner
#undef LineMembers
#undef KIVO_BUILTIN_TYPE
}};

// rowIsBound and registerRow use Row + 1 for an owner without a bounds test of their own, which
// this makes valid. An owner in the last row fails on the first half of the condition, before the
// next row is read.
static_assert([] {
    for (uint32_t i = 0; i < kRows.size(); ++i) {
        // An owner's attached type follows it.
        if ((kRows[i].flags & Flag::Owner) && (i + 1 >= kRows.size() || kRows[i + 1].kind != Kind::Attached))
            return false;
    }
    return true;
}());

// The native classes of the rows, in table order: a row's class is the
// element at its position (for an abstract row, the class whose meta-object
// the row registers).
using RowClasses = std::tuple<
#define KIVO_BUILTIN_TYPE(name, cls, meta, base, kind, sub, flags) cls,
#include "runtime/registry/builtin_component_types.def"
#undef KIVO_BUILTIN_TYPE
    void>;
// An array accepts fewer initialisers than its size and fills the rest with empty rows, so a short
// table would go unnoticed in kRows; the tuple has exactly one element per row. The extra one is
// the void that follows the last comma.
static_assert(std::tuple_size_v<RowClasses> == BuiltinComponentTypes::RowCount + 1);

template <uint32_t Row>
struct NativeClass {
    using Type = std::tuple_element_t<Row, RowClasses>;
};

template <uint32_t Row>
concept Bound = requires
{
    typename NativeClass<Row>::Type;
};

// The row of class T (RowCount when no row names it).
template <class T, uint32_t Row = 0>
constexpr uint32_t rowOf()
{
    // Tested first, so the search stops before the closing void. A class in the third row gives 2.
    if constexpr (Row == BuiltinComponentTypes::RowCount)
        return Row;
    else if constexpr (std::is_same_v<T, typename NativeClass<Row>::Type>)
        return Row;
    else
        return rowOf<T, Row + 1>();
}

// The row whose meta-object name is the base name of row (RowCount when
// none: the root's base, or ExtObject, which has no row).
constexpr uint32_t baseRowOf(uint32_t row)
{
    for (uint32_t i = 0; i < kRows.size(); ++i) {
        // The names are compared by content, and the position of the base does not matter: it may
        // stand before or after the row that names it.
        if (kRows[i].metaObjectName == kRows[row].metaObjectBase)
            return i;
    }
    return BuiltinComponentTypes::RowCount;
}

static_assert(
    [] {
        // Without this check a misspelt base would reach the last branch of parentMetaObjectOf and
        // quietly give the class no parent.
        for (uint32_t i = 0; i < kRows.size(); ++i) {
            const std::string_view base = kRows[i].metaObjectBase;
            if (!base.empty() && base != "ExtObject" && baseRowOf(i) == BuiltinComponentTypes::RowCount)
                return false;
        }
        return true;
    }(),
    "builtin_component_types.def: every base names a row's meta-object, ExtObject, or nothing");

// The base is settled while compiling, so only the chosen branch exists in the function. It is
// handed to the slot as a pointer, which leaves the moment of asking for the parent to the slot.
template <uint32_t Row>
MetaObject* parentMetaObjectOf()
{
    constexpr uint32_t base = baseRowOf(Row);
    if constexpr (base < BuiltinComponentTypes::RowCount)
        return NativeClass<base>::Type::staticMetaObject();
    else if constexpr (kRows[Row].metaObjectBase == "ExtObject")
        return ExtObject::staticMetaObject();
    else
        return nullptr;
}

// An attached row is bound when its owner, the row before it, is. The owner asks Bound about the
// next row and not rowIsBound, which would ask back and recurse without end.
template <uint32_t Row>
constexpr bool rowIsBound()
{
    constexpr const BuiltinComponentTypes::Row& row = kRows[Row];
    if constexpr (row.kind == Kind::Attached)
        return Row > 0 && rowIsBound<Row - 1>();
    else if constexpr (!Bound<Row>)
        return false;
    else if constexpr ((row.flags & Flag::Owner) != 0)
        return Bound<Row + 1>;
    else
        return true;
}

// Makes and adds the component type of one row. Attached rows produce nothing by themselves,
// because their type is made together with the owner's.
template <uint32_t Row>
void registerRow()
{
    constexpr const BuiltinComponentTypes::Row& row = kRows[Row];
    if constexpr (row.kind != Kind::Attached && rowIsBound<Row>()) {
        using T = typename NativeClass<Row>::Type;
        const KString name = KString::fromLiteral(row.name.data());
        ComponentType* type;
        // An abstract row passes just its name and class size; other rows also pass, as a template
        // argument, whether the created hook is wanted.
        if constexpr (row.kind == Kind::Abstract)
            type = makeAbstractComponentType<T>(name, sizeof(T));
        else
            type = makeComponentType<T, (row.flags & Flag::CreatedHook) != 0>(name);
        // The flag alone is not enough: a class without typeMembers gets no hook here and still
        // compiles, since the requires test drops the assignment.
        if constexpr ((row.flags & Flag::MetaObjectTypeHook) != 0 && requires { &T::typeMembers; })
            type->compileHook = &T::typeMembers;
        if constexpr ((row.flags & Flag::Owner) != 0) {
            using A = typename NativeClass<Row + 1>::Type;
            // The attached type has the owner's name and is not added to the registry itself; it
            // is reached through attachedType of the owner's type.
            ComponentType* attached = makeComponentType<A>(name);
            attached->attachedObject = &attachedObjectOf<A>;
            type->attachedType = attached;
        }
        // Added last, so the registry receives the type with its hook and attached type already in
        // place.
        ComponentTypeRegistry::instance()->add(type, nullptr);
    }
}

// The fold over the comma operator runs from left to right, so types are registered in table
// order.
template <uint32_t... Rows>
void registerRows(std::integer_sequence<uint32_t, Rows...>)
{
    (registerRow<Rows>(), ...);
}

template <uint32_t... Rows>
constexpr std::array<bool, sizeof...(Rows)> boundRows(std::integer_sequence<uint32_t, Rows...>)
{
    return {rowIsBound<Rows>()...};
}

// The answers are worked out for the whole table while compiling, because isBound has a run-time
// index and cannot use it as a template argument.
constexpr std::array<bool, BuiltinComponentTypes::RowCount> kBound =
    boundRows(std::make_integer_sequence<uint32_t, BuiltinComponentTypes::RowCount>());

void registerTable()
{
    // Repeated from install() because the registry can reach this routine through the pointer
    // stored at load time, without install() having been called.
    Text::FontInfo::install();
    registerRows(std::make_integer_sequence<uint32_t, BuiltinComponentTypes::RowCount>());
}

// The routine is installed as the run time loads, so that the canvas
// registers the built-in types through the VM's registry
// (ComponentTypeRegistry::registerBuiltins) without including this table,
// which stands above it. Only a function pointer is stored here.
[[maybe_unused]] const bool g_routineInstalled = (ComponentTypeRegistry::setBuiltinsRoutine(&registerTable), true);

// Each row's class takes its row's number, whatever order the classes are
// made in; reserved before main, so before any class is made.
template <uint32_t Row>
MetaObject* rowClassMetaObject()
{
    // Gives the row a plain function whose address fits in the reserved table; the class's
    // meta-object is not asked for until the function is called.
    return NativeClass<Row>::Type::staticMetaObject();
}

// The rows' classes sorted by meta-object name, as the registry looks them up.
template <uint32_t... Rows>
constexpr std::array<TypeRegistry::ReservedClass, sizeof...(Rows)> reservedRows(
    std::integer_sequence<uint32_t, Rows...>)
{
    // The row number is stored in the element before sorting, so it survives the move: rows 0 and
    // 1 named B and A end up as A with 1, then B with 0.
    std::array<TypeRegistry::ReservedClass, sizeof...(Rows)> rows = {
        {{kRows[Rows].metaObjectName, Rows, &rowClassMetaObject<Rows>}...}};
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return rows;
}

constexpr std::array<TypeRegistry::ReservedClass, BuiltinComponentTypes::RowCount> kReservedRows =
    reservedRows(std::make_integer_sequence<uint32_t, BuiltinComponentTypes::RowCount>());
// After sorting, equal names stand side by side, so a strict comparison of neighbours finds any
// duplicate. baseRowOf depends on this too, as it returns the first match.
static_assert(
    [] {
        for (size_t i = 1; i < kReservedRows.size(); ++i) {
            if (!(kReservedRows[i - 1].name < kReservedRows[i].name))
                return false;
        }
        return true;
    }(),
    "builtin_component_types.def: meta-object names are unique");

[[maybe_unused]] const bool kRowNumbersReserved = [] {
    // The table has static storage and is computed while compiling, so it is complete when this
    // initialiser runs and its pointer stays valid for the whole run.
    TypeRegistry::reserveClasses(kReservedRows.data(), BuiltinComponentTypes::RowCount);
    return true;
}();

} // namespace

// The slot is static inside the template, so a class has one of its own, shared by the calls for
// that class. This stands outside the unnamed namespace so that other source files can link to the
// instantiations below.
template <class T>
MetaObject* rowMetaObject(void (*build)(MetaObject*))
{
    constexpr uint32_t row = rowOf<T>();
    // Turns a class missing from the table into a readable message, before RowCount would be used
    // as an index into kRows.
    static_assert(row < BuiltinComponentTypes::RowCount, "the class has no row in builtin_component_types.def");
    static NativeMetaObjectSlot slot;
    return slot.get(&parentMetaObjectOf<row>, kRows[row].metaObjectName.data(), build);
}

// Instantiates rowMetaObject for the class of each row, since the template's body is visible only
// in this source file. A class can therefore have just one row, as the language allows a single
// explicit instantiation of it.
#define KIVO_BUILTIN_TYPE(name, cls, meta, base, kind, sub, flags)                                                     \
    template MetaObject* rowMetaObject<cls>(void (*)(MetaObject*));
#include "runtime/registry/builtin_component_types.def"
#undef KIVO_BUILTIN_TYPE

// An index past the end gives row 0 and no error, so a caller that has to tell the difference must
// compare with RowCount itself.
const BuiltinComponentTypes::Row& BuiltinComponentTypes::row(uint32_t index)
{
    return kRows[index < RowCount ? index : 0];
}

// The range is tested before the lookup, so an index past the end counts as not bound.
bool BuiltinComponentTypes::isBound(uint32_t index)
{
    return index < RowCount && kBound[index];
}

// Stores the same routine as the load-time initialiser, so calling this later does not change
// which routine is used. No types are made here.
void BuiltinComponentTypes::install()
{
    Text::FontInfo::install();
    ComponentTypeRegistry::setBuiltinsRoutine(&registerTable);
}

void BuiltinComponentTypes::registerAll()
{
    // Must come first, because registerBuiltins works through the stored routine.
    install();
    ComponentTypeRegistry::registerBuiltins();
}

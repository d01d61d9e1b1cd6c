/*
 * Turns the rows of ide_item_types.def into component types and registers them once per process.
 * The rows become a constant table, and bindingOf maps a row number to the functions that make the
 * type of a built class. registerIdeItemTypes walks the table in order: a row with a binding gets
 * its real type or shares a record the root names already hold, and a row without one gets an
 * abstract type derived from its language parent. The row number ties the table to the switch, so
 * the two must be changed together.
 */
#include "ide/items/ide_item_module.h"

#include "core/log/klog.h"
#include "ide/items/kivo_arrow.h"
#include "ide/items/kivo_desktop_scroll_view.h"
#include "ide/items/kivo_drag_behaviours.h"
#include "ide/items/kivo_easing_plot.h"
#include "ide/items/kivo_graphs.h"
#include "ide/items/kivo_help_link_gesture.h"
#include "ide/items/kivo_ide_shape.h"
#include "ide/items/kivo_ide_stack.h"
#include "ide/items/kivo_model_id_set.h"
#include "ide/items/kivo_popup.h"
#include "ide/items/kivo_simulator_tap.h"
#include "ide/items/kivo_simulator_texture.h"
#include "ide/items/kivo_text_validators.h"
#include "ide/shell/process_environment.h"
#include "ide/shell/shell_items.h"
#include "ide/toolkit/kivo_combo_box.h"
#include "ide/toolkit/kivo_style_info.h"
#include "runtime/gestures/gesture.h"
#include "runtime/gestures/touch_area.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "runtime/items/text_edit_validator.h"
#include "runtime/views/scroll_view.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"

#include <array>
#include <cstdlib>
#include <string>

namespace {

using Kind = IdeItemRow::Kind;

// The .def file is expanded with this macro, one initializer for each row. The kind argument is
// pasted as an enumerator name, and the last argument is turned into text: IdeAndShell gives
// inShellNamespace true, any other word gives false.
constexpr std::array<IdeItemRow, IdeItemTypes::RowCount> kRows = {{
#define KIVO_IDE_ITEM_TYPE(row, name, cls, base, kind, parent, spaces)                                                 \
    {row, name, cls, base, Kind::kind, parent, std::string_view(#spaces) == "IdeAndShell"},
#include "ide/items/ide_item_types.def"
#undef KIVO_IDE_ITEM_TYPE
}};

// Stops the build unless each row's number equals its place in the table, because row() and
// isBuilt() index by position while registration passes the stored number to bindingOf. It also
// catches a .def file with fewer than RowCount rows: the entries left over have row 0, which
// differs from their index.
static_assert([] {
    for (uint32_t i = 0; i < kRows.size(); ++i) {
        if (kRows[i].row != i)
            return false;
    }
    return true;
}());

// How a built row makes its type: the class's meta-object and a builder of
// a new descriptor.
struct Binding {
    // Both members are addresses, not results, so making a Binding creates no meta-object and no
    // type. Registration tests build alone to tell a built row from an empty binding.
    MetaObject* (*metaObject)() = nullptr;
    ComponentType* (*build)(const KString& name) = nullptr;
};

template <class T>
ComponentType* markerType(const KString& name)
{
    return makeAbstractComponentType<T>(name, sizeof(T));
}

// Separate from markerType because this type is given the instance size of Object, where the
// template would use the size of the class itself.
ComponentType* dragAndDropMarker(const KString& name)
{
    return makeAbstractComponentType<DragAndDrop::Namespace>(name, sizeof(Object));
}

template <class T, bool CreatedHook = false>
ComponentType* concreteTypeWithHook(const KString& name)
{
    return makeComponentType<T, CreatedHook>(name);
}

// A class that overrides the created hook also gets an initialize record
// in compiled images.
template <class T, bool CreatedHook = false>
constexpr Binding concrete()
{
    return {&T::staticMetaObject, &concreteTypeWithHook<T, CreatedHook>};
}

template <class T>
constexpr Binding marker()
{
    return {&T::staticMetaObject, &markerType<T>};
}

// The binding of a row whose class is built; empty for the others.
Binding bindingOf(uint32_t row)
{
    // The case labels are row numbers of the .def file. Numbers below RowCount that have no case
    // here, such as 31 to 34 or 36, fall to the default and are registered as abstract types.
    // Building one of those classes means adding its case.
    switch (row) {
    case 0:
        return {&DragAndDrop::Namespace::staticMetaObject, &dragAndDropMarker};
    case 1:
        return concrete<DragAndDrop::File>();
    case 2:
        return concrete<DragAndDrop::Image>();
    case 3:
        return concrete<DropExtension>();
    case 4:
        return marker<DropHoverExtension>();
    case 5:
        return marker<DropOverExtension>();
    case 6:
        return concrete<DragExtension>();
    case 7:
        return concrete<TouchArea>();
    case 8:
        return concrete<KivoTabKeys>();
    case 9:
        return concrete<KivoTabKeysGroup>();
    case 10:
        return concrete<KivoIDEStack>();
    case 11:
        return concrete<KivoFPSGraph>();
    case 12:
        return concrete<KivoLineGraph>();
    case 13:
        return concrete<KivoEasingPlot>();
    case 14:
        return concrete<KivoSimulatorTexture>();
    case 15:
        return concrete<KivoSimulatorTap>();
    case 16:
        return concrete<MouseArea>();
    case 17:
        return concrete<ItemFocusInfo>();
    case 18:
        return concrete<KivoArrow>();
    case 19:
        return concrete<KivoWindowDragBlocker>();
    case 20:
        return concrete<KivoDragAutoscroll>();
    case 21:
        return concrete<KivoDragOver>();
    case 22:
        // This class and its MousePan set up their private parts in initialize(), so both rows ask
        // for the created hook.
        return concrete<KivoDesktopScrollView, true>();
    case 23:
        return concrete<KivoScrollBarArrow>();
    case 24:
        return concrete<KivoDesktopScrollViewMousePan, true>();
    case 25:
        return concrete<KivoStyleInfo, true>();
    case 26:
        return concrete<KivoPopup>();
    case 27:
        return concrete<KivoBehaviorPropertiesValidator>();
    case 28:
        return concrete<KivoIDEShape>();
    case 29:
        return concrete<KivoPopoverWindow>();
    case 30:
        return concrete<KivoColorValidator>();
    case 35:
        return concrete<KivoComboBox>();
    case 37:
        return concrete<KivoHelpLinkGesture>();
    case 40:
        return concrete<KivoCustomSafeAreaItem, true>();
    case 41:
        return concrete<KivoModelIdSet>();
    default:
        return {};
    }
}

// The class of a language parent named in the table, and the size of its
// instances (an abstract row's instance size).
MetaObject* parentClass(std::string_view parent, uint32_t* size)
{
    // The comma operator stores the size first and then yields the meta-object as the return
    // value. The names are compared exactly, including the "$" and the dot.
    if (parent == "Object")
        return *size = sizeof(Object), Object::staticMetaObject();
    if (parent == "ExtObject")
        return *size = sizeof(ItemExtension), ExtObject::staticMetaObject();
    if (parent == "Item")
        return *size = sizeof(Item), Item::staticMetaObject();
    if (parent == "Gesture")
        return *size = sizeof(Gesture), Gesture::staticMetaObject();
    if (parent == "ScrollView")
        return *size = sizeof(ScrollView), ScrollView::staticMetaObject();
    if (parent == "$DropHover")
        return *size = sizeof(DropHoverExtension), DropHoverExtension::staticMetaObject();
    if (parent == "$DropOver")
        return *size = sizeof(DropOverExtension), DropOverExtension::staticMetaObject();
    if (parent == "TextEdit.$Validator")
        return *size = sizeof(TextEditValidator), TextEditValidator::staticMetaObject();
    // Reached by a row without a binding whose parent is not listed above; the process ends rather
    // than register a type with no parent. Rows with a binding never come through here, so their
    // parent text is not checked.
    KLog() << "IDE item types: unknown language parent " << std::string(parent);
    std::abort();
}

// A row whose class is not built: an abstract type of the row's name and
// parent, without factories, so making one is refused.
ComponentType* abstractType(const IdeItemRow& row, const KString& name)
{
    uint32_t size = 0;
    MetaObject* parent = parentClass(row.parent, &size);
    auto* type = new ComponentType;
    type->name = name;
    type->metaObject = MetaObject::createNative(parent, name);
    // The row has no class of its own to measure, so the type takes the size of its parent's
    // instances.
    type->instanceSize = size;
    return type;
}

ComponentTypeNamespace* g_namespace = nullptr;

} // namespace

const IdeItemRow& IdeItemTypes::row(uint32_t index)
{
    // The index must be below RowCount, as the array access does no check; isBuilt does test the
    // range.
    return kRows[index];
}

bool IdeItemTypes::isBuilt(uint32_t index)
{
    // The range test comes first, so an index of 44 or more answers false before the table is
    // read. Marker rows answer false even when they have a builder, since theirs makes an abstract
    // type.
    return index < RowCount && bindingOf(index).build && kRows[index].kind != Kind::Marker;
}

ComponentTypeNamespace* registerIdeItemTypes()
{
    // The pointer doubles as the "already registered" flag. It stays null until the first call and
    // is set before the rows are added.
    if (g_namespace)
        return g_namespace;
    g_namespace = new ComponentTypeNamespace;
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    const bool debugMode = isDebugMode();
    // A null table sends the types to the registry's root names.
    ComponentTypeNamespace* into = debugMode ? nullptr : g_namespace;
    for (const IdeItemRow& row : kRows) {
        KString name = KString::fromUtf8(row.name.data(), int(row.name.size()));
        name.ensureOwned();
        const Binding binding = bindingOf(row.row);
        if (!binding.build) {
            registry->add(abstractType(row, name), into);
            continue;
        }
        // A class that programs already see by a root name keeps that record:
        // a second one would take over its lookups by meta-object, and the
        // type indexes that user programs' compiled images hold.
        ComponentType* known = registry->findByMetaObject(binding.metaObject());
        // Only a record held by the root names is shared, entered here under the row's own name. A
        // class known from some other table still gets a new record, and debug mode adds a new one
        // in either case.
        if (!debugMode && known && known->parentNames == &registry->root()) {
            (*g_namespace)[name] = known;
            continue;
        }
        registry->add(binding.build(name), into);
    }
    return g_namespace;
}

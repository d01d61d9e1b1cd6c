/*
 * Builds the name scope through which the environment's UI modules reach their native item types.
 * One static table pairs each name with a function that yields the class's record, and
 * shellItemModule walks that table on its first call and keeps the filled scope in a file-wide
 * pointer. The record functions go through one template that reuses a record the registry already
 * holds for the class, so one class does not end up with two.
 */
#include "ide/shell/shell_item_module.h"

#include "ide/shell/shell_items.h"
#include "ide/shell/shortcut_item.h"
#include "ide/toolkit/kivo_combo_box.h"
#include "ide/toolkit/kivo_style_info.h"
#include "runtime/gestures/touch_area.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item_focus.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

namespace {

// Null until shellItemModule first runs. No lock guards it, hence the rule that the first call
// comes from the main thread.
ComponentTypeScope* g_scope = nullptr;

// The class's one record: the one the registry holds, else a new one
// registered in the scope under the row's name. CreatedHook: compiled
// instances run the class's initialize as they are made.
template <class T, bool CreatedHook = false>
ComponentType* classRecord(const char* name, ComponentTypeScope* scope)
{
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    // The search goes by meta object, not by name, so a class registered elsewhere under another
    // name is still found. The name passed in then has no effect on the record.
    if (ComponentType* found = registry->findByMetaObject(T::staticMetaObject()))
        return found;
    ComponentType* type = makeComponentType<T, CreatedHook>(KString::fromLiteral(name));
    registry->add(type, scope);
    return type;
}

ComponentType* touchAreaRecord(ComponentTypeScope* scope)
{
    // Programs see TouchArea in the root names too: its own registration.
    TouchArea::registerType();
    // After registerType the lookup is meant to find that record; making one here first would
    // register the class in this scope alone.
    return classRecord<TouchArea>("TouchArea", scope);
}

ComponentType* mouseAreaRecord(ComponentTypeScope* scope)
{
    // The built-in set holds MouseArea's record ("$Mouse").
    BuiltinComponentTypes::registerAll();
    return classRecord<MouseArea>("Mouse", scope);
}

ComponentType* focusInfoRecord(ComponentTypeScope* scope)
{
    return classRecord<ItemFocusInfo>("Item.$FocusInfo", scope);
}

ComponentType* comboBoxRecord(ComponentTypeScope* scope)
{
    return classRecord<KivoComboBox>("ComboBoxImpl", scope);
}

// The environment's shell items, in registration order.
const ShellItemRow kRows[] = {
    {"TouchArea", "TouchArea", &touchAreaRecord},
    {"Mouse", "MouseArea", &mouseAreaRecord},
    {"Item.$FocusInfo", "ItemFocusInfo", &focusInfoRecord},
    {"StyleInfo", "KivoStyleInfo",
        [](ComponentTypeScope* s) { return classRecord<KivoStyleInfo, true>("StyleInfo", s); }},
    {"ClearButton", "VazClearButton",
        [](ComponentTypeScope* s) { return classRecord<VazClearButton>("ClearButton", s); }},
    {"ShortcutItem", "VazShortcutItem",
        [](ComponentTypeScope* s) { return classRecord<VazShortcutItem>("ShortcutItem", s); }},
    {"ComboBoxImpl", "KivoComboBox", &comboBoxRecord},
    {"PopoverWindow", "KivoPopoverWindow",
        [](ComponentTypeScope* s) { return classRecord<KivoPopoverWindow>("PopoverWindow", s); }},
    {"ScrollBarArrow", "KivoScrollBarArrow",
        [](ComponentTypeScope* s) { return classRecord<KivoScrollBarArrow>("ScrollBarArrow", s); }},
    {"WindowDragBlocker", "KivoWindowDragBlocker",
        [](ComponentTypeScope* s) { return classRecord<KivoWindowDragBlocker>("WindowDragBlocker", s); }},
    {"TabKeys", "KivoTabKeys", [](ComponentTypeScope* s) { return classRecord<KivoTabKeys>("TabKeys", s); }},
    {"TabKeysGroup", "KivoTabKeysGroup",
        [](ComponentTypeScope* s) { return classRecord<KivoTabKeysGroup>("TabKeysGroup", s); }},
};

} // namespace

// The count pointer must not be null. The returned array is static, so callers do not free it.
const ShellItemRow* shellItemRows(uint32_t* count)
{
    *count = uint32_t(std::size(kRows));
    return kRows;
}

void registerShellItemTypes(ComponentTypeScope* scope)
{
    for (const ShellItemRow& row : kRows) {
        // A row may stand in the table before its class is built; it then adds no name to the
        // scope.
        if (!row.record)
            continue;
        KString name = KString::fromLiteral(row.name);
        // The key gets its own character storage before the table keeps it.
        name.ensureOwned();
        (*scope)[name] = row.record(scope);
    }
}

ComponentTypeScope* shellItemModule()
{
    if (g_scope)
        return g_scope;
    // The pointer is set before the rows run, so a call made from within a registration gets this
    // same, partly filled scope and does not start a second one.
    g_scope = new ComponentTypeScope;
    registerShellItemTypes(g_scope);
    return g_scope;
}

/*
 * Gives the compiler a hook that looks up ForEach's component type when it is called, not when
 * installed.
 */
#include "runtime/items/for_each_entry.h"

#include "compiler/components/ir_queries.h"
#include "vm/models/for_each.h"
#include "vm/object/component_type_registry.h"

void installForEachEntry()
{
    Helium::IR::setForEachEntryHook([]() -> const ComponentType* {
        return ComponentTypeRegistry::instance()->findByMetaObject(ForEach::staticMetaObject());
    });
}

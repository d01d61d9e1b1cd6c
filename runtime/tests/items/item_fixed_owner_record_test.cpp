#include "runtime/items/item.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/system_model.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstring>

// The records the compiler lays out for model children through the
// registry: the list models by their meta-objects, and Item's "$FixedOwner"
// extension, whose owner link the compiler writes at offset 48.
TEST(ModelChildRecords, RegistryFreezesTheRecordsTheCompilerWrites)
{
    Ruda::VM::Runtime::instance();
    BuiltinComponentTypes::registerAll();
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    struct Expected {
        const MetaObject* meta;
        uint32_t size;
    };
    const MetaObject::NameEntry* fixedOwner = Item::staticMetaObject()->findNestedName(KString("$FixedOwner"));
    ASSERT_NE(fixedOwner, nullptr);
    const Expected expected[] = {
        {SystemModelObjects::staticMetaObject(), 48},
        {SystemModelModels::staticMetaObject(), 56},
        {fixedOwner->meta, 56},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.meta->name().toStdString());
        const ComponentType* type = registry->findByMetaObject(e.meta);
        ASSERT_NE(type, nullptr);
        EXPECT_NE(type->freeze, nullptr);
        EXPECT_EQ(type->instanceSize, e.size);
    }
    const ComponentType* model = registry->findByMetaObject(SystemModel::staticMetaObject());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->freeze, nullptr); // abstract
    EXPECT_TRUE(SystemModelModels::staticMetaObject()->inherits(SystemModel::staticMetaObject()));

    // An owner link written at 48 of a frozen extension names the manager of
    // the item it is attached to.
    FrozenImageWriter module;
    ContextImageWriter image(&module);
    const uint64_t itemSlot = registry->findByMetaObject(Item::staticMetaObject())->freeze(&image);
    const uint64_t ownerSlot = registry->findByMetaObject(Item::staticMetaObject())->freeze(&image);
    const uint64_t fixedSlot = registry->findByMetaObject(fixedOwner->meta)->freeze(&image);
    const int64_t link = int64_t(ownerSlot) - int64_t(fixedSlot);
    std::memcpy(image.data() + fixedSlot + 48, &link, 8);
    auto* item = reinterpret_cast<Item*>(image.data() + itemSlot);
    auto* fixed = reinterpret_cast<ItemFixedOwner*>(image.data() + fixedSlot);
    ASSERT_TRUE(fixed->attach(item));
    EXPECT_EQ(fixed->owner(), reinterpret_cast<Object*>(image.data() + ownerSlot));
    EXPECT_EQ(item->manager(), fixed->owner());
}

/*
 * Tests three extensions of an item: a transform object, a fixed owner and the safe-area record.
 * They are driven through the C++ setters and, for registered members, through HandleOps::dispatch
 * with a member reference. The effects are then read from the item itself: its local matrix, its
 * repaint marks, its manager and its container. RootedItems makes the objects and the fixture
 * releases them in TearDown, so the tests work with plain pointers.
 */
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/rooted_items.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <string>

namespace {

class ItemNestedTypes : public testing::Test {
protected:
    void TearDown() override { m_items.release(); }
    template <class T = Item>
    T* make()
    {
        return m_items.make<T>();
    }
    // Marks stay set until something clears them, so a test calls this before the write it checks;
    // an older mark would otherwise pass for a new one.
    static void clearMarks(Item* item) { item->flags &= ~(Item::RepaintPending | Item::SubtreeDirty); }
    static bool repainted(Item* item) { return item->flags & Item::RepaintPending; }

private:
    RootedItems m_items;
};

// Maps a point from the item's coordinates to its container's. The matrix starts as
// default-constructed and gets only this item's local transform, so no ancestor plays a part.
_Vector2<float> mapped(Item* item, _Vector2<float> p)
{
    Matrix4 m;
    item->applyLocalTransform(m);
    return m.map(p);
}

TEST_F(ItemNestedTypes, TransformExtensionFollowsTheItemsOwnTransform)
{
    Item* item = make();
    item->setX(10);
    item->setWidth(20);
    item->setHeight(20);
    auto* t = make<Item::Transform>();
    ASSERT_TRUE(t->attach(item));
    // A new transform changes nothing.
    EXPECT_TRUE(t->enabled());
    EXPECT_EQ(t->scale(), 1);
    EXPECT_EQ(mapped(item, {1, 1}), _Vector2<float>(11, 1));

    t->setX(5);
    t->setScale(2); // about the item's centre (10, 10)
    // Scaling by 2 about (10, 10) takes 0 to 10 + (0 - 10) * 2 = -10 on both axes; x then gains
    // the item's 10 and the extension's 5, which gives (5, -10).
    EXPECT_EQ(mapped(item, {0, 0}), _Vector2<float>(10 + 5 - 10, -10));

    // Disabling removes translation and scale; each change repaints.
    clearMarks(item);
    t->setEnabled(false);
    EXPECT_TRUE(repainted(item));
    EXPECT_EQ(mapped(item, {0, 0}), _Vector2<float>(10, 0));
    clearMarks(item);
    t->setEnabled(true);
    EXPECT_TRUE(repainted(item));
    EXPECT_EQ(mapped(item, {0, 0}), _Vector2<float>(5, -10));

    // Of two transforms, only the one attached last applies.
    auto* second = make<Item::Transform>();
    ASSERT_TRUE(second->attach(item));
    second->setY(7);
    // Only the item's x of 10 and the second transform's y of 7 remain. If the first still
    // applied, its scale and its offset of 5 would show here.
    EXPECT_EQ(mapped(item, {0, 0}), _Vector2<float>(10, 7));
}

TEST_F(ItemNestedTypes, TransformCellsRepaintOnlyOnRealChanges)
{
    Item* item = make();
    auto* t = make<Item::Transform>();
    t->attach(item);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    clearMarks(item);
    // NaN differs from itself under ==, so a plain comparison would take every NaN write for a
    // change. The first one replaces the default and repaints; the second must not.
    t->setX(nan);
    EXPECT_TRUE(repainted(item));
    clearMarks(item);
    t->setX(nan);
    EXPECT_FALSE(repainted(item));
    // Not attached: nothing to repaint, and no harm.
    auto* loose = make<Item::Transform>();
    loose->setRotation(45);
    EXPECT_EQ(loose->rotation(), 45);
}

TEST_F(ItemNestedTypes, TransformMembersAreRegistered)
{
    MetaObject* meta = Item::Transform::staticMetaObject();
    EXPECT_EQ(meta->parent(), ExtObject::staticMetaObject());
    auto* t = make<Item::Transform>();
    const char* names[] = {"enabled", "x", "y", "scale", "rotation", "transformOrigin"};
    for (const char* name : names) {
        MetaObject::PropertyData* data = meta->findProperty(KString(name));
        ASSERT_NE(data, nullptr) << name;
        EXPECT_EQ(data->flags, MetaObject::PropertyData::ValueProperty) << name;
    }
    // A member read through its dispatcher.
    MetaObject::PropertyData* scale = meta->findProperty(KString("scale"));
    // The reference is put together from the property's offset and handle operations. The value
    // starts at 0, so the expected 1 can come only from the read.
    const MemberReference ref{scale->offset, scale->handleOps, 0};
    float value = 0;
    HandleOps::dispatch(HandleOps::Read, t, &ref, &value);
    EXPECT_EQ(value, 1);
}

TEST_F(ItemNestedTypes, FixedOwnerManagesTheItem)
{
    Item* parent = make();
    Item* child = make();
    Item* free = make();
    child->setContainer(parent);
    free->setContainer(parent);
    auto* fixed = make<ItemFixedOwner>();
    fixed->attach(child);
    // Without an owner link the extension itself is the owner.
    EXPECT_EQ(child->manager(), fixed);
    fixed->setOwner(parent);
    EXPECT_EQ(child->manager(), parent);
    EXPECT_TRUE(child->hasExplicitManager());
    EXPECT_FALSE(free->hasExplicitManager());
    // Both items are children of parent, but clearChildren passes over child because it has an
    // explicit manager, and detaches free.
    parent->clearChildren();
    EXPECT_EQ(child->container(), parent);
    EXPECT_EQ(free->container(), nullptr);

    // The language's setContainer refuses with one record and leaves it.
    MetaObject::PropertyData* setContainer = Item::staticMetaObject()->findProperty(KString("setContainer"));
    ASSERT_NE(setContainer, nullptr);
    // The argument slot carries an Object address, so the conversion to Object comes before the
    // cast to an integer, which would keep no type to adjust from.
    uint64_t argument = reinterpret_cast<uintptr_t>(static_cast<Object*>(free));
    uint64_t result = 0;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::instance());
    call.arguments = &argument;
    call.argumentCount = 1;
    call.result = &result;
    testing::internal::CaptureStdout();
    // This asks child to move under free, which has no container by now and so is not inside
    // child's subtree; the refusal comes from the manager alone.
    HandleOps::dispatch(HandleOps::Call, child, reinterpret_cast<const MemberReference*>(setContainer), &call);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(child->container(), parent);
    EXPECT_NE(log.find("Item.setContainer(): Cannot set container of"), std::string::npos) << log;
    EXPECT_NE(log.find("that is managed by"), std::string::npos) << log;

    BuiltinComponentTypes::registerAll();
    ComponentType* type = ComponentTypeRegistry::instance()->find(KString("Item.$FixedOwner"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->metaObject, ItemFixedOwner::staticMetaObject());
}

TEST_F(ItemNestedTypes, SafeAreaRecordIsMadeOnFirstUse)
{
    Item* item = make();
    // With false the call only looks. If it made the record, the loop below could not show that a
    // read does.
    EXPECT_EQ(item->safeAreaRecord(false), nullptr);
    // Every member of a new record reads 0; the first read makes it.
    for (int i = 0; i < Item::SafeAreaInsets::CellCount; ++i) {
        const MemberReference ref = Item::safeAreaMember(i);
        // Starts at -1 so that a read which leaves the value untouched fails.
        float value = -1;
        HandleOps::dispatch(HandleOps::Read, item, &ref, &value);
        EXPECT_EQ(value, 0) << i;
    }
    Item::SafeAreaInsets* record = item->safeAreaRecord(false);
    ASSERT_NE(record, nullptr);
    // Writes go to the record's cells and reach safeAreaInsets().
    const MemberReference right = Item::safeAreaMember(1);
    const float twenty = 20;
    const uint32_t flags = 0;
    HandleOps::WriteArgs args{&twenty, &flags};
    HandleOps::dispatch(HandleOps::Write, item, &right, &args);
    float insets[4];
    item->safeAreaInsets(insets);
    EXPECT_EQ(insets[1], 20);
    // Asking with true once a record exists returns that same record, so the value written above
    // is kept.
    EXPECT_EQ(item->safeAreaRecord(true), record);
}

// A context already marked destroyed gets no record: reads give 0 and
// writes change nothing.
TEST_F(ItemNestedTypes, SafeAreaInADyingContextAllocatesNothing)
{
    Item* item = make();
    Context* context = item->context();
    context->flags |= Context::Dying;
    const MemberReference top = Item::safeAreaMember(2);
    const float ten = 10;
    const uint32_t flags = 0;
    HandleOps::WriteArgs args{&ten, &flags};
    HandleOps::dispatch(HandleOps::Write, item, &top, &args);
    float value = -1;
    HandleOps::dispatch(HandleOps::Read, item, &top, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(item->safeAreaRecord(false), nullptr);
    // The flag was set by hand, so it is taken off again before TearDown releases the item.
    context->flags &= ~Context::Dying;
}

} // namespace

/*
 * Checks the member records that KeyNavigation and its attached type put in their meta objects.
 * The attached members are compared with a table by position, name and flags, and the static
 * methods are picked out by their type-level flag. Both tests ask for the meta object twice and
 * expect the same pointer.
 */
#include "core/log/value_type.h"
#include "runtime/input/key_navigation.h"
#include "runtime/items/item_meta_object.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using PropertyData = MetaObject::PropertyData;

// The own members of a meta object, in registration order.
std::vector<const PropertyData*> ownMembers(const MetaObject* m)
{
    std::vector<const PropertyData*> out;
    for (int i = 0; i < m->propertyCount(); ++i) {
        const PropertyData* p = m->property(i);
        // Entries can be null, and those numbered below indexBase do not belong to this class
        // itself.
        if (p && p->index >= m->indexBase())
            out.push_back(p);
    }
    return out;
}

TEST(KeyNavigationRegistration, AttachedMembersInOrderWithTheirFlagsAndTypes)
{
    const MetaObject* m = KeyNavigation::Attached::staticMetaObject();
    EXPECT_EQ(KeyNavigation::Attached::staticMetaObject(), m); // built once
    struct Row {
        const char* name;
        uint32_t flags;
    };
    const Row rows[] = {{"focusable", 0x1}, {"treatAsGroup", 0x1}, {"navigateEvent", 0x900}, {"navigateLeft", 0x900},
        {"navigateRight", 0x900}, {"navigateUp", 0x900}, {"navigateDown", 0x900}};
    const std::vector<const PropertyData*> members = ownMembers(m);
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(members.size(), std::size(rows));
    for (size_t i = 0; i < members.size(); ++i) {
        const PropertyData* found = m->findProperty(KString::fromUtf8(rows[i].name, int(strlen(rows[i].name))));
        ASSERT_NE(found, nullptr) << rows[i].name;
        // Finding the same record by name and by position pins the registration order.
        EXPECT_EQ(found, members[i]) << rows[i].name << " is not member " << i;
        // Only the low 16 bits are compared; higher flag bits may differ unnoticed.
        EXPECT_EQ(found->flags & 0xFFFF, rows[i].flags) << rows[i].name;
    }
    EXPECT_EQ(members[0]->typeWord, ItemLanguage::BoolType);
    EXPECT_EQ(ItemLanguage::BoolType, 16u);
    // The event's argument is of value type 45, word 720.
    EXPECT_EQ(uint64_t(Ruda::idOf(Ruda::ValueType::NavigateEvent)) * 16, 720u);
}

TEST(KeyNavigationRegistration, StaticMethodsAreTypeLevelFunctions)
{
    const MetaObject* m = KeyNavigation::staticMetaObject();
    EXPECT_EQ(KeyNavigation::staticMetaObject(), m);
    int statics = 0;
    for (int i = 0; i < m->propertyCount(); ++i) {
        const PropertyData* p = m->property(i);
        // One bit selects the member, then the whole flag word is compared.
        if (p && (p->flags & PropertyData::TypeLevel)) {
            EXPECT_EQ(p->flags, 0x20100u);
            ++statics;
        }
    }
    // Without this count the test would pass even if no member had the flag.
    EXPECT_EQ(statics, 2);
}

} // namespace

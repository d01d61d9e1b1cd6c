#include "vm/handles/address_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

const void* at(uintptr_t n)
{
    return reinterpret_cast<const void*>(n * 8);
}

// Random inserts and erases through several growths agree with std::set at
// every step; the addresses are packed close so that probe runs overlap and
// the wrap at the table's end is crossed.
TEST(AddressSet, AgreesWithAnOrderedSetThroughGrowthAndErasure)
{
    AddressSet set;
    std::set<const void*> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 200000; ++step) {
        const void* address = at(1 + random() % 3000);
        if (random() % 3 == 0)
            EXPECT_EQ(set.erase(address), reference.erase(address) == 1);
        else
            EXPECT_EQ(set.insert(address), reference.insert(address).second);
        ASSERT_EQ(set.size(), reference.size());
    }
    for (uintptr_t n = 1; n <= 3000; ++n)
        ASSERT_EQ(set.contains(at(n)), reference.count(at(n)) == 1) << n;
    for (const void* address : std::vector<const void*>(reference.begin(), reference.end()))
        EXPECT_TRUE(set.erase(address));
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(at(1)));
}

TEST(AddressSet, NullIsNeverHeld)
{
    AddressSet set;
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_FALSE(set.insert(nullptr));
    EXPECT_FALSE(set.erase(nullptr));
    EXPECT_EQ(set.size(), 0u);
}

} // namespace

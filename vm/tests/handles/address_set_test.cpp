#include "vm/handles/address_set.h"

#include <gtest/gtest.h>

#include <map>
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

// The map keeps each address's value through growth and the shifting of
// entries on erasure; setting a held address replaces its value. Addresses
// 32 bytes apart fill the runs their stretch shares.
TEST(AddressMap, KeepsEachValueThroughGrowthAndErasure)
{
    AddressMap<uint64_t> map;
    std::map<const void*, uint64_t> reference;
    std::mt19937 random(11);
    for (int step = 0; step < 200000; ++step) {
        const void* address = reinterpret_cast<const void*>(uintptr_t(1 + random() % 4000) * 32);
        if (random() % 3 == 0) {
            EXPECT_EQ(map.erase(address), reference.erase(address) == 1);
        } else {
            const uint64_t value = random();
            EXPECT_EQ(map.set(address, value), reference.count(address) == 0);
            reference[address] = value;
        }
        ASSERT_EQ(map.size(), reference.size());
    }
    for (uintptr_t n = 1; n <= 4000; ++n) {
        const void* address = reinterpret_cast<const void*>(n * 32);
        const uint64_t* found = map.find(address);
        const auto expected = reference.find(address);
        ASSERT_EQ(found != nullptr, expected != reference.end()) << n;
        if (found) {
            EXPECT_EQ(*found, expected->second) << n;
        }
    }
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

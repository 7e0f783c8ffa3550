#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "world/address_set.h"

namespace {

// Random insertions and removals over a pool of addresses that collide in the table (neighbours a
// few bytes apart, and addresses a table size apart), checked after every operation against a
// standard set: a removal that shifted the wrong entry back would lose a member or keep a removed one.
TEST(AddressSet, AgreesWithAStandardSetThroughInsertionsAndRemovals) {
    static char arena[1 << 16];
    std::vector<const void*> pool;
    for (int i = 0; i < 600; ++i)
        pool.push_back(arena + (i % 3 == 0 ? i * 16 : i % 3 == 1 ? i : (i * 1024) % sizeof arena));
    std::mt19937 random(7);
    AddressSet set;
    std::unordered_set<const void*> reference;
    for (int step = 0; step < 40000; ++step) {
        const void* a = pool[random() % pool.size()];
        const bool removing = random() % 3 == 0;
        const bool changed = removing ? set.erase(a) : set.insert(a);
        const bool expected = removing ? reference.erase(a) == 1 : reference.insert(a).second;
        ASSERT_EQ(changed, expected) << step;
        ASSERT_EQ(set.size(), reference.size());
        if (step % 97 != 0) continue;
        for (const void* p : pool)
            ASSERT_EQ(set.contains(p), reference.count(p) == 1) << step;
    }
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_FALSE(set.insert(nullptr));
    EXPECT_FALSE(set.erase(nullptr));
    for (const void* p : pool)
        set.erase(p);
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(pool[0]));
}

} // namespace

// The string buffer pool at program exit: StringPoolShutdown frees what it holds and closes it.
// A program of its own, since a closed pool stays closed for the rest of the process.
#include "core/strings.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StringPoolShutdown, FreesHeldBuffersAndLeavesStringsWorking)
{
    std::vector<STRING>* survivors = new std::vector<STRING>(5, STRING("lives across shutdown"));
    {
        std::vector<STRING> many(50, STRING("short"));
    }
    STRINGPOOLSTATS before = StringPoolStats();
    ASSERT_FALSE(before.Closed);
    ASSERT_GE(before.Held, 50);

    StringPoolShutdown();
    STRINGPOOLSTATS after = StringPoolStats();
    EXPECT_TRUE(after.Closed);
    EXPECT_EQ(after.Held, 0);
    EXPECT_EQ(after.HeapFrees - before.HeapFrees, before.Held);

    // From now on every buffer comes from and goes back to the heap.
    {
        STRING s("after");
        s.Append(" shutdown");
        EXPECT_STREQ(s.Text(), "after shutdown");
    }
    STRINGPOOLSTATS later = StringPoolStats();
    EXPECT_EQ(later.HeapAllocs - after.HeapAllocs, 1);
    EXPECT_EQ(later.HeapFrees - after.HeapFrees, 1);
    EXPECT_EQ(later.PoolHits, after.PoolHits);
    EXPECT_EQ(later.Held, 0);

    // Buffers obtained before shutdown are released to the heap too.
    delete survivors;
    STRINGPOOLSTATS last = StringPoolStats();
    EXPECT_EQ(last.HeapFrees - later.HeapFrees, 5);
    EXPECT_EQ(last.Held, 0);

    StringPoolShutdown();   // a second call changes nothing
    EXPECT_EQ(StringPoolStats().HeapFrees, last.HeapFrees);
}

// DYNARRAY: owned copies, positions, growth, deletion, copies of arrays, the lock.
#include "core/dynarray.h"
#include "core/stringarray.h"
#include "tests/core/core_test_util.h"
#include "tests/native/orvex_native.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

using coretest::LOGCAPTURE;

namespace {

std::string Text(const STRING* s) { return s && s->Buffer ? std::string(s->Buffer, size_t(s->StrLen)) : "<none>"; }

// Takes the base type by reference, so plain arrays and STRINGARRAY objects are both read through
// GetItem, in position order.
std::vector<std::string> Items(DYNARRAY& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.Count(); ++i)
        out.push_back(Text(a.GetItem(i)));
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(DynArray, ConstructionPreparesEmptySlots)
{
    DYNARRAY a(10);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.MaxItems, 10);
    // With one constructor argument the growth step equals the capacity; the second argument, used
    // for b below, sets it separately.
    EXPECT_EQ(a.GrowBy, 10);
    ASSERT_NE(a.ppItems, nullptr);
    for (int i = 0; i < a.MaxItems; ++i)
        EXPECT_EQ(a.ppItems[i], nullptr);
    EXPECT_EQ(std::string(a.TypeName), "");
    EXPECT_NE(a.pLock, nullptr);
    DYNARRAY b(10, 3);
    EXPECT_EQ(b.GrowBy, 3);
}

TEST(DynArray, ItemsAreOwnedCopies)
{
    DYNARRAY a(4);
    STRING s("abc", 850);
    EXPECT_EQ(a.Add(s), 0);
    // Changing the source after Add shows that the array kept its own text rather than a reference
    // to s.
    s = "changed";
    STRING* item = a.GetItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item, &s);
    EXPECT_EQ(Text(item), "abc");
    EXPECT_EQ(item->CodePage, 850);
    EXPECT_EQ(a.Add(STRING()), 1);
    EXPECT_EQ(a.GetItem(1)->Buffer, nullptr);   // a null item stays null
}

TEST(DynArray, InsertAndDeleteKeepOrder)
{
    STRINGARRAY a(64);
    a.Add(STRING("a"));
    a.Add(STRING("b"));
    EXPECT_EQ(a.InsertItem(0, STRING("x")), 0);
    EXPECT_EQ(Items(a), (V{"x", "a", "b"}));
    // Position 3 equals the count of three items, which is still a valid place to insert and means
    // append.
    EXPECT_EQ(a.InsertItem(3, STRING("end")), 3);
    EXPECT_EQ(a.InsertItem(2, STRING("mid")), 2);
    EXPECT_EQ(Items(a), (V{"x", "a", "mid", "b", "end"}));
    // Deleting from the highest position down keeps the lower positions valid: 4 removes "end", 2
    // removes "mid", 0 removes "x", and "a", "b" remain.
    a.DeleteItem(4);
    a.DeleteItem(2);
    a.DeleteItem(0);
    EXPECT_EQ(Items(a), (V{"a", "b"}));
    // Deleting closes the gap and must also null the slot behind the last item, or it would still
    // point at an item.
    EXPECT_EQ(a.ppItems[2], nullptr);
}

TEST(DynArray, DeleteItemLogsTheItemAddress)
{
    STRINGARRAY a(64);
    a.Add(STRING("x"));
    a.Add(STRING("a"));
    char expected[80];
    // Built before the deletion, because the item's address can't be asked for afterwards. The
    // cast keeps the low 32 bits, matching the eight hex digits of the message.
    std::snprintf(expected, sizeof(expected), "DYNARRAY::DeleteItem is called for pitem= 0x%08x",
                  unsigned(uintptr_t(a.GetItem(0))));
    LOGCAPTURE log(1);
    a.DeleteItem(0);
    std::string text = log.Text();
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(Items(a), (V{"a"}));
}

TEST(DynArray, OutOfRangePositionsRaiseAssertions)
{
    STRINGARRAY a(64);
    a.Add(STRING("a"));
    a.Add(STRING("b"));
    a.Add(STRING("c"));
    {
        ASSERTWATCH watch;
        EXPECT_EQ(a.GetItem(3), nullptr);
        // Condition gives the latest failed assertion; in the Swap block below it changes from the
        // pos2 check to the pos1 check.
        EXPECT_EQ(watch.Condition(), "FALSE");
        // The search text stops at "this= " because the address behind it differs from run to run.
        EXPECT_NE(watch.Info().find("i= 3, max= 64, count= 3, type= STRINGARRAY, this= "), std::string::npos)
            << watch.Info();
        EXPECT_EQ(a.GetItem(-1), nullptr);
        EXPECT_EQ(watch.Count(), 2);
    }
    {
        ASSERTWATCH watch;
        EXPECT_EQ(a.InsertItem(7, STRING("z")), -1);
        EXPECT_EQ(watch.Condition(), "pos>=0 && pos<=this->ItemCount");
        // The message is the requested position, a slash and the current count.
        EXPECT_EQ(watch.Info(), "7/3");
        EXPECT_EQ(a.InsertItem(-1, STRING("z")), -1);
        EXPECT_EQ(a.Count(), 3);
    }
    {
        ASSERTWATCH watch;
        a.DeleteItem(3);
        EXPECT_EQ(watch.Condition(), "pos>=0 && pos<this->ItemCount");
        EXPECT_EQ(a.Count(), 3);
    }
    {
        ASSERTWATCH watch;
        a.Swap(0, 3);
        EXPECT_EQ(watch.Condition(), "pos2>=0 && pos2<this->ItemCount");
        a.Swap(-1, 0);
        EXPECT_EQ(watch.Condition(), "pos1>=0 && pos1<this->ItemCount");
        EXPECT_EQ(Items(a), (V{"a", "b", "c"}));
    }
    DYNARRAY plain(4);
    ASSERTWATCH watch;
    plain.GetItem(0);
    // A plain DYNARRAY has an empty type name, so nothing stands between "type= " and the comma.
    EXPECT_NE(watch.Info().find("type= , this= "), std::string::npos) << watch.Info();
}

TEST(DynArray, GrowsByWholeSteps)
{
    STRINGARRAY a(64);
    std::vector<STRING*> first;
    for (int i = 0; i < 64; ++i)
        a.Add(STRING(i));
    EXPECT_EQ(a.MaxItems, 64);
    STRING* item0 = a.GetItem(0);
    // The 64 items fill the 64 slots exactly, so the 65th forces one growth step: 64 + 64 = 128.
    a.Add(STRING(64));
    EXPECT_EQ(a.MaxItems, 128);
    EXPECT_EQ(a.GrowBy, 64);
    EXPECT_EQ(a.GetItem(0), item0);   // items do not move when the slots do
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(a.GetItem(i)->ToInt(), i);
    // The slots gained by growing have to be null, just as after construction.
    for (int i = 65; i < 128; ++i)
        EXPECT_EQ(a.ppItems[i], nullptr);
}

TEST(DynArray, AddingAnItemOfItselfWhileGrowing)
{
    DYNARRAY a(1, 1);
    a.Add(STRING("self"));
    // The single slot is taken, so this Add must grow the array while its argument refers to an
    // item inside it; that text has to survive the growth.
    a.Add(*a.GetItem(0));
    EXPECT_EQ(Items(a), (V{"self", "self"}));
}

TEST(DynArray, NoGrowthStepStillKeepsTheItem)
{
    DYNARRAY a(1, 0);
    a.Add(STRING("a"));
    ASSERTWATCH watch;
    // With a growth step of 0 the full array raises the assertion, yet Add still returns position
    // 1 and both items stay readable.
    EXPECT_EQ(a.Add(STRING("b")), 1);
    EXPECT_EQ(watch.Condition(), "this->ItemCount<this->MaxItems");
    EXPECT_EQ(Items(a), (V{"a", "b"}));
}

TEST(DynArray, DeleteAllItemsKeepsCapacityDeleteAllFreesIt)
{
    STRINGARRAY a(64);
    for (int i = 0; i < 70; ++i)
        a.Add(STRING(i));
    a.DeleteAllItems();
    EXPECT_EQ(a.Count(), 0);
    // 70 items needed a second step, so the capacity is 128 and stays there when only the items
    // go.
    EXPECT_EQ(a.MaxItems, 128);
    a.Add(STRING("x"));
    a.DeleteAll();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.MaxItems, 0);
    EXPECT_EQ(a.ppItems, nullptr);
    EXPECT_EQ(a.Add(STRING("again")), 0);
    // After DeleteAll there are no slots left, and the next Add allocates one growth step again.
    EXPECT_EQ(a.MaxItems, 64);
    EXPECT_EQ(Items(a), (V{"again"}));
}

TEST(DynArray, SwapExchangesItems)
{
    STRINGARRAY a(64);
    a.Add(STRING("a"));
    a.Add(STRING("b"));
    a.Add(STRING("c"));
    STRING* c = a.GetItem(2);
    a.Swap(0, 2);
    EXPECT_EQ(Items(a), (V{"c", "b", "a"}));
    // Swap exchanges the pointers in the slots, so an item keeps its address when its position
    // changes.
    EXPECT_EQ(a.GetItem(0), c);
}

TEST(DynArray, CopiesHoldFreshItems)
{
    STRINGARRAY a(64);
    a.Add(STRING("one", 850));
    a.Add(STRING());
    STRINGARRAY b(a);
    EXPECT_EQ(std::string(b.TypeName), "STRINGARRAY");
    EXPECT_EQ(b.MaxItems, a.MaxItems);
    EXPECT_EQ(b.GrowBy, 64);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_NE(b.GetItem(0), a.GetItem(0));
    EXPECT_EQ(Text(b.GetItem(0)), "one");
    EXPECT_EQ(b.GetItem(0)->CodePage, 850);
    EXPECT_EQ(b.GetItem(1)->Buffer, nullptr);

    STRINGARRAY c(64);
    c.Add(STRING("old1"));
    c.Add(STRING("old2"));
    c.Add(STRING("old3"));
    // The target holds three items and the source two, so a leftover "old3" would show up here.
    c = a;
    EXPECT_EQ(Items(c), Items(a));
    EXPECT_NE(c.GetItem(0), a.GetItem(0));
    // Assigning an array to itself must not delete the items before they are copied.
    c = c;
    EXPECT_EQ(Items(c), (V{"one", "<none>"}));

    // The copy is polymorphic as a STRINGARRAY.
    DYNARRAY& asBase = b;
    STRING x("2"), y("10");
    // As numbers 2 is below 10, but as text "2" sorts after "10"; a negative result therefore
    // proves that the numeric comparison of STRINGARRAY ran through the base reference.
    EXPECT_LT(asBase.Compare(&x, &y, STRINGARRAY_CMP_NUMERIC), 0);
}

TEST(DynArray, BaseCompareIsAContractViolation)
{
    DYNARRAY a(4);
    STRING x("a"), y("b");
    ASSERTWATCH watch;
    // The base class has no order of its own: it raises an assertion and reports the items as
    // equal.
    EXPECT_EQ(a.Compare(&x, &y, 0), 0);
    EXPECT_EQ(watch.Condition(), "FALSE");
}

TEST(DynArrayLock, HolderMayLockAgainOthersWait)
{
    STRINGARRAY a(64);
    ASSERT_TRUE(a.Lock(-1));
    ASSERT_TRUE(a.Lock(0));   // the holder takes it again
    a.Add(STRING("inside"));  // and locked operations still work
    std::atomic<int> other{-1};
    // Tries the lock from a second thread, and unlocks only if it got it, since the lock belongs
    // to the thread that took it.
    std::thread t([&] { other = a.Lock(50) ? 1 : 0; if (other == 1) a.Unlock(); });
    t.join();
    EXPECT_EQ(other.load(), 0);
    // Lock was taken twice, so this first Unlock still leaves the array closed to other threads.
    a.Unlock();
    std::thread t2([&] { other = a.Lock(50) ? 1 : 0; if (other == 1) a.Unlock(); });
    t2.join();
    EXPECT_EQ(other.load(), 0) << "still held once";
    a.Unlock();
    std::thread t3([&] { other = a.Lock(1000) ? 1 : 0; if (other == 1) a.Unlock(); });
    t3.join();
    EXPECT_EQ(other.load(), 1);
}

TEST(DynArrayLock, ConcurrentAddsAndDeletesLoseNothing)
{
    STRINGARRAY a(64);
    const int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&a, t] {
            for (int i = 0; i < kEach; ++i) {
                // The values are unique across threads: thread 1 adds 500 to 999, thread 2 adds
                // 1000 to 1499.
                a.Add(STRING(t * kEach + i));
                if (i % 5 == 4) {
                    // Delete the item just added by this thread, atomically with the search.
                    a.Lock(-1);
                    // Searches from the end because the item was added last; the lock held around
                    // the loop keeps k valid until DeleteItem uses it.
                    for (int k = a.Count() - 1; k >= 0; --k)
                        if (a.GetItem(k)->ToInt() == t * kEach + i) {
                            a.DeleteItem(k);
                            break;
                        }
                    a.Unlock();
                }
            }
        });
    for (auto& th : threads)
        th.join();
    // 4 * 500 = 2000 items are added and each fifth one is deleted, which leaves 1600.
    ASSERT_EQ(a.Count(), kThreads * kEach * 4 / 5);
    std::set<int> seen;
    for (int i = 0; i < a.Count(); ++i)
        seen.insert(a.GetItem(i)->ToInt());
    // Equal sizes mean that no value is stored twice.
    EXPECT_EQ(int(seen.size()), a.Count());
    // Recovers i from the value: 509 % 500 = 9 and 9 % 5 = 4, so 509 should have been deleted.
    for (int v : seen)
        EXPECT_NE(v % kEach % 5, 4);
}

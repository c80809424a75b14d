// EVENTSEM, MUTEXSEM, CRITSECT and RAISETHREADPRIORITY across real threads. Every wait is bounded.
#include "core/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/osys_win32.h"
#include "frame/orvex.h"
#include "tests/core/core_test_util.h"

using coretest::LOGCAPTURE;

namespace {

// Registered during static initialization, so it is in place before the first test runs.
// googletest takes ownership of the object and deletes it; nothing here may.
testing::Environment* const gNoAssert = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// What another thread gets from Obtain(timeout); it gives back what it obtained.
bool ObtainElsewhere(MUTEXSEM& m, long timeout = 0)
{
    bool got = false;
    // A Win32 mutex lets its owning thread in again, so a probe from the test's own thread would
    // succeed even while the mutex is held. The new thread also has to do the Release, since
    // ownership belongs to the thread.
    std::thread t([&] {
        got = m.Obtain(timeout);
        if (got)
            m.Release();
    });
    t.join();
    return got;
}

TEST(EventSem, SetEventStaysSetUntilReset)
{
    EVENTSEM ev(true);
    ASSERT_NE(ev.hev, nullptr);
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Wait(0));   // manual reset: waiting does not consume it
    EXPECT_TRUE(ev.Reset());
    EXPECT_FALSE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(20));
    EXPECT_TRUE(ev.Set());
    EXPECT_TRUE(ev.Wait(0));
}

TEST(EventSem, EveryWaiterSeesOneSet)
{
    EVENTSEM ev(false);
    std::atomic<int> woken{0};
    std::thread a([&] { woken += ev.Wait(10000) ? 1 : 0; });
    std::thread b([&] { woken += ev.Wait(10000) ? 1 : 0; });
    // Gives both threads time to block first. A late one still passes, because the event stays
    // set; a lost wakeup ends after 10 seconds as a wrong count, not a hang.
    Sleep(50);
    EXPECT_EQ(woken.load(), 0);
    ev.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(MutexSem, ObtainedTwiceNeedsTwoReleases)
{
    MUTEXSEM m(false, nullptr);
    ASSERT_NE(m.hmux, nullptr);
    // Ownership is counted: two Obtains make 2, the first Release leaves 1 and still shuts others
    // out, the second reaches 0.
    ASSERT_TRUE(m.Obtain(0));
    ASSERT_TRUE(m.Obtain(0));   // the owner may take it again
    EXPECT_FALSE(ObtainElsewhere(m));
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(ObtainElsewhere(m));
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(ObtainElsewhere(m));
}

TEST(MutexSem, InitiallyOwnedBelongsToTheCreator)
{
    MUTEXSEM m(true, nullptr);
    EXPECT_FALSE(ObtainElsewhere(m, 20));
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(ObtainElsewhere(m));
}

TEST(MutexSem, NamedMutexesOfOneNameAreOneMutex)
{
    // Named mutexes are visible to other processes, so the process id keeps parallel test runs
    // apart.
    std::string name = "OrvexTestMutex_" + std::to_string(GetCurrentProcessId());
    MUTEXSEM first(false, name.c_str());
    MUTEXSEM second(false, name.c_str());
    ASSERT_TRUE(first.Obtain(0));
    EXPECT_FALSE(ObtainElsewhere(second));
    EXPECT_TRUE(first.Release());
    EXPECT_TRUE(ObtainElsewhere(second));
}

TEST(MutexSem, AbandonedCountsAsNotObtainedAndDoesNotStayLocked)
{
    MUTEXSEM m(false, nullptr);
    std::thread dies([&] { m.Obtain(0); });   // ends without releasing
    dies.join();
    // This must be the first wait after the thread died, because Windows reports abandonment to
    // one waiter only. That wait also hands over ownership, so Obtain has to give it up again
    // before returning false.
    EXPECT_FALSE(m.Obtain(5000));
    // Whoever comes next gets it: the abandoned ownership was not kept.
    EXPECT_TRUE(ObtainElsewhere(m, 5000));
    EXPECT_TRUE(m.Obtain(0));
    EXPECT_TRUE(m.Release());
}

TEST(MutexSem, ReleaseWithoutOwnershipFailsAndAsserts)
{
    MUTEXSEM m(false, nullptr);
    LOGCAPTURE log;
    EXPECT_FALSE(m.Release());
    std::string text = log.Text();
    EXPECT_NE(text.find("*** ASSERTION FAILED"), std::string::npos);
    EXPECT_NE(text.find("Condition: ok"), std::string::npos);
}

TEST(MutexSem, LogLinesAtLevelEleven)
{
    LOGCAPTURE log(11);
    {
        // The inner block destroys the mutex before the log is read; otherwise the delete line
        // would be absent.
        MUTEXSEM m(false, "OrvexLoggedMutex");
        m.Obtain(0);
        m.Release();
    }
    std::string text = log.Text();
    // Each part is looked for on its own, so neither the order of the lines nor which call wrote
    // which rc is checked.
    for (const char* part : {"MUTEXSEM::MUTEXSEM created ", ", name= OrvexLoggedMutex\r\n", "MUTEXSEM::Obtain ",
                             " rc= 0\r\n", "MUTEXSEM::Release ", " rc= 1\r\n", "MUTEXSEM::MUTEXSEM delete "})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(CritSect, ExcludesTheOtherThread)
{
    CRITSECT cs;
    ASSERT_NE(cs.pCritSect, nullptr);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; i++) {
            cs.Enter();
            long v = counter;
            // Yields between the read and the write on every 256th pass. Without exclusion the
            // other thread would count in that gap, its increments would be overwritten, and the
            // total would fall below 40000.
            if ((i & 255) == 0)
                Sleep(0);
            counter = v + 1;
            cs.Leave();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(RaiseThreadPriority, ChangesForTheObjectsLifetime)
{
    int before = 99, during = 99, after = 99;
    bool ok = false;
    // A separate thread keeps the runner's own priority out of the test. 99 lies outside the
    // Windows priority range, so it marks a value that was never read.
    std::thread t([&] {
        before = GetThreadPriority(GetCurrentThread());
        {
            RAISETHREADPRIORITY raise(THREAD_PRIORITY_LOWEST);
            ok = raise.RaiseOk;
            during = GetThreadPriority(GetCurrentThread());
        }
        after = GetThreadPriority(GetCurrentThread());
    });
    t.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(during, THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(after, before);
}

TEST(RaiseThreadPriority, RestoresTheGivenPreviousPriority)
{
    int after = 99;
    std::thread t([&] {
        // (-1 means "the current one", so THREAD_PRIORITY_BELOW_NORMAL cannot be given here.)
        { RAISETHREADPRIORITY raise(THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_ABOVE_NORMAL); }
        // A new thread starts at normal priority, so ABOVE_NORMAL can only come from the second
        // constructor argument.
        after = GetThreadPriority(GetCurrentThread());
    });
    t.join();
    EXPECT_EQ(after, THREAD_PRIORITY_ABOVE_NORMAL);
}

} // namespace

// OSYS programs and threads, with the fixture program procfixture.exe.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "core/osys_process.h"
#include "tests/driver/uidriver.h"
#include "tests/windows/wintest_util.h"
#include "windows/windows_win32.h"

using wintest::ASSERTWATCH;
using wintest::LOGWATCH;

namespace {

// A helper rather than a constant, because the tests build quoted and marked variants of the path
// from it.
std::string Fixture() { return wintest::BinPath("procfixture.exe"); }

// The fixture's record: key=value lines.
std::map<std::string, std::string> Record(const std::string& path)
{
    // Each line is split at its first '=', so a value may hold further ones: "cmdline=prog out=r"
    // gives key "cmdline" and value "prog out=r". Lines without '=' are skipped, and a repeated
    // key keeps its last value.
    std::map<std::string, std::string> out;
    std::string text = uidriver::ReadWholeFile(path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
        // A last line without a newline has been stored by now; going on would compute pos from
        // npos.
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return out;
}

// Counts the user messages that reach the window, so a test can tell whether a wait dispatched
// them.
class COUNTER : public WINDOW {
public:
    std::atomic<int> Hits{0};
    // The comma expression counts first, then returns 1 as the message result.
    int OnUserMessage(UINT, WPARAM, LPARAM) override { return ++Hits, 1; }
};

} // namespace

struct SHOWCASE {
    const char* Name;
    // Put directly in front of the program path, unlike Flags, which are OR-ed with
    // STARTPROGRAM_WAIT.
    const char* Mark;
    int Flags;
    int Show;  // as the program sees it; -1: no show state given
};

class STARTPROGRAMSHOW : public testing::TestWithParam<SHOWCASE> {};

// Runs the fixture once per table row and compares what the child recorded with what the row
// expects.
TEST_P(STARTPROGRAMSHOW, WindowStateFromFlagsAndNameMark)
{
    const SHOWCASE& c = GetParam();
    uidriver::ScratchDir dir("startshow");
    std::string out = dir.Path("record.txt");
    std::string program = std::string(c.Mark) + Fixture();
    std::string args = "out=" + out + " exit=7 a b";
    // A value the fixture is not asked to return, so the 7 checked below must have been written by
    // the call.
    int code = 12345;
    // The wait is needed here: the record is read right after the call, when the child must have
    // finished.
    ASSERT_TRUE(OSYS::StartProgram(program.c_str(), args.c_str(), nullptr, nullptr, STARTPROGRAM_WAIT | c.Flags,
                                   nullptr, &code));
    EXPECT_EQ(code, 7);
    auto record = Record(out);
    // The mark from c.Mark must be gone from the command line, the program path quoted and the
    // arguments passed on unchanged.
    EXPECT_EQ(record["cmdline"], "\"" + Fixture() + "\" " + args);
    EXPECT_EQ(record["show"], std::to_string(c.Show));
}

// The rows fix the precedence: hidden beats minimised, minimised beats maximised, and a flag beats
// a mark. In the last row "*" alone would give SW_SHOWMINNOACTIVE, but the maximised flag decides.
// Name becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    States, STARTPROGRAMSHOW,
    testing::Values(SHOWCASE{"Normal", "", 0, -1}, SHOWCASE{"HiddenMark", "#", 0, SW_HIDE},
                    SHOWCASE{"MinimisedMark", "*", 0, SW_SHOWMINNOACTIVE},
                    SHOWCASE{"HiddenFlag", "", STARTPROGRAM_HIDDEN, SW_HIDE},
                    SHOWCASE{"MinimisedFlag", "", STARTPROGRAM_MINIMIZED, SW_SHOWMINNOACTIVE},
                    SHOWCASE{"MaximisedFlag", "", STARTPROGRAM_MAXIMIZED, SW_SHOWMAXIMIZED},
                    SHOWCASE{"HiddenWinsOverMinimised", "", STARTPROGRAM_HIDDEN | STARTPROGRAM_MINIMIZED, SW_HIDE},
                    SHOWCASE{"MinimisedWinsOverMaximised", "", STARTPROGRAM_MINIMIZED | STARTPROGRAM_MAXIMIZED,
                             SW_SHOWMINNOACTIVE},
                    SHOWCASE{"FlagWinsOverMark", "*", STARTPROGRAM_MAXIMIZED, SW_SHOWMAXIMIZED}),
    [](const testing::TestParamInfo<SHOWCASE>& info) { return std::string(info.param.Name); });

TEST(STARTPROGRAM, WorkingFolderTitleAndQuotedProgram)
{
    uidriver::ScratchDir dir("startfolder");
    std::string out = dir.Path("record.txt");
    std::string quoted = "\"" + Fixture() + "\"";
    std::string args = "out=" + out;
    int code = -1;
    ASSERT_TRUE(OSYS::StartProgram(quoted.c_str(), args.c_str(), dir.Path().c_str(), "Orvex Test Title",
                                   STARTPROGRAM_WAIT, nullptr, &code));
    EXPECT_EQ(code, 0);
    auto record = Record(out);
    // Already quoted: not quoted again.
    EXPECT_EQ(record["cmdline"], quoted + " " + args);
    EXPECT_EQ(record["title"], "Orvex Test Title");
    // Compared without regard to case, since Windows paths may differ in case and still name the
    // same folder.
    EXPECT_EQ(_stricmp(record["cwd"].c_str(), dir.Path().c_str()), 0) << record["cwd"];
}

TEST(STARTPROGRAM, WithoutArgumentsTheProgramIsStillQuoted)
{
    uidriver::ScratchDir dir("startnoargs");
    std::string out = dir.Path("record.txt");
    // With no arguments there is no "out=" to carry the record path, so the child gets it through
    // the environment it inherits.
    SetEnvironmentVariableA("ORVEX_PROCFIXTURE_OUT", out.c_str());
    int code = -1;
    bool ok = OSYS::StartProgram(Fixture().c_str(), "", nullptr, nullptr, STARTPROGRAM_WAIT, nullptr, &code);
    // Cleared before the assertion, because a failing ASSERT_TRUE leaves the test at once and
    // later children would inherit the variable.
    SetEnvironmentVariableA("ORVEX_PROCFIXTURE_OUT", nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Record(out)["cmdline"], "\"" + Fixture() + "\"");
}

TEST(STARTPROGRAM, MissingProgramFailsAndGivesExitCodeOne)
{
    LOGWATCH log;
    int code = 0;
    EXPECT_FALSE(OSYS::StartProgram("Z:\\no\\such\\program.exe", "x", nullptr, nullptr, STARTPROGRAM_WAIT, nullptr,
                                    &code));
    // The two calls report failure differently: StartProgram stores -8 as the exit code, while
    // StartProgramExitCode returns 1.
    EXPECT_EQ(code, -8);
    EXPECT_TRUE(log.Has("OSYS::StartProgram getlasterrorstring returned "));
    EXPECT_TRUE(log.Has("StartProgram done ok= 0"));
    EXPECT_EQ(OSYS::StartProgramExitCode("Z:\\no\\such\\program.exe", nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(log.Has("StartProgramExitCode returns 1"));
}

TEST(STARTPROGRAM, ExitCodeOfAWaitedProgram)
{
    LOGWATCH log;
    // No wait flag is passed here; the "sync= 1" log text below shows that this call waits by
    // itself.
    EXPECT_EQ(OSYS::StartProgramExitCode(Fixture().c_str(), "exit=42", nullptr, "title"), 42);
    EXPECT_TRUE(log.Has("StartProgramExitCode returns 42"));
    EXPECT_TRUE(log.Has("(sync= 1)"));
    EXPECT_TRUE(log.Has("OSYS::StartProgram rc= 1"));
    EXPECT_TRUE(log.Has("StartProgram done ok= 1"));
}

TEST(STARTPROGRAM, NotWaitingHandsTheHandlesOver)
{
    uidriver::ScratchDir dir("startasync");
    std::string out = dir.Path("record.txt");
    std::string args = "out=" + out + " exit=3 sleep=100";
    PROCESSINFO info;
    int code = 0;
    ASSERT_TRUE(OSYS::StartProgram(Fixture().c_str(), args.c_str(), nullptr, nullptr, 0, &info, &code));
    // The start succeeded, but without waiting no exit code is known, so -8 is stored here too.
    EXPECT_EQ(code, -8);
    ASSERT_NE(info.hProcess, nullptr);
    ASSERT_NE(info.hThread, nullptr);
    EXPECT_NE(info.ProcessId, 0u);
    // The exit code is only final once the process has ended; before that Windows reports
    // STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exitcode = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitcode));
    EXPECT_EQ(exitcode, 3u);
    // After a start without waiting the caller owns both handles and must close each one.
    EXPECT_TRUE(OSYS::CloseHandle(info.hThread));
    EXPECT_TRUE(OSYS::CloseHandle(info.hProcess));
    EXPECT_TRUE(uidriver::FileExists(out));
}

TEST(STARTPROGRAM, RunProgramWaitsWhenAsked)
{
    uidriver::ScratchDir dir("runprogram");
    std::string out = dir.Path("record.txt");
    std::string args = "out=" + out + " sleep=100";
    ASSERT_TRUE(OSYS::RunProgram(Fixture().c_str(), args.c_str(), nullptr, true));
    EXPECT_TRUE(uidriver::FileExists(out));
}

TEST(STARTPROGRAM, OverlongCommandLineStartsNothing)
{
    uidriver::ScratchDir dir("overlong");
    std::string out = dir.Path("record.txt");
    // The padding alone is 1100 characters. The missing record file below shows that the program
    // was not started with a shortened command line either.
    std::string args = "out=" + out + " " + std::string(1100, 'x');
    int code = 0;
    EXPECT_FALSE(OSYS::StartProgram(Fixture().c_str(), args.c_str(), nullptr, nullptr, STARTPROGRAM_WAIT, nullptr,
                                    &code));
    EXPECT_EQ(code, -8);
    EXPECT_FALSE(uidriver::FileExists(out));
}

TEST(STARTPROGRAM, WaitingWithMessagesKeepsTheCallersWindowsServed)
{
    COUNTER w;
    ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "counter", 0, 0, 100, 100, nullptr, 1, "OrvexTestCounter"));
    wintest::DrainMessages();
    // One posted message serves both halves of the test. The plain wait must leave it in this
    // thread's queue, so Hits stays 0; the pumping wait then dispatches it and Hits becomes 1.
    // Swapping the two starts would break the first check.
    PostMessageA(w.hWnd, WM_USER + 3, 0, 0);
    ASSERT_TRUE(OSYS::StartProgram(Fixture().c_str(), "sleep=200", nullptr, nullptr, STARTPROGRAM_WAIT, nullptr,
                                   nullptr));
    EXPECT_EQ(w.Hits.load(), 0);
    ASSERT_TRUE(OSYS::StartProgram(Fixture().c_str(), "sleep=200", nullptr, nullptr,
                                   STARTPROGRAM_WAIT | STARTPROGRAM_PUMP, nullptr, nullptr));
    EXPECT_EQ(w.Hits.load(), 1);
}

// ---- threads -----------------------------------------------------------------------------------------------

namespace {
// Shared between a test and its thread. It lives on the test's stack, so the thread must have
// ended before the test returns.
struct GATE {
    HANDLE Go;
    std::atomic<int> Ran{0};
    void* Seen = nullptr;
};

unsigned Gated(void* p)
{
    GATE* g = static_cast<GATE*>(p);
    g->Seen = p;
    // Set after Seen: a test that reads 1 from this atomic can then read the plain pointer without
    // a race.
    g->Ran = 1;
    // Bounded, so the thread still ends if a failed assertion leaves the event unsignalled.
    WaitForSingleObject(g->Go, 20000);
    return 5;
}

// GetHandleInformation fails for a closed handle. Ask right after the wait, since Windows may
// reuse the value for a new handle.
bool HandleIsOpen(OSHANDLE h)
{
    DWORD flags = 0;
    return GetHandleInformation(static_cast<HANDLE>(h), &flags) != 0;
}
} // namespace

TEST(THREADS, CreateAndWait)
{
    GATE gate;
    // Manual reset and unsignalled: the thread stays blocked until SetEvent, which keeps the two
    // unsuccessful waits below predictable.
    gate.Go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LOGWATCH log;
    OSHANDLE h = OSYS::CreateThread(Gated, &gate);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(log.Has("OSYS::CreateThread returned hthread= "));
    ASSERT_TRUE(wintest::WaitFor([&] { return gate.Ran.load() == 1; }, 10000));
    EXPECT_EQ(gate.Seen, &gate);

    LOGWATCH polls;
    // A timeout of 0 is a poll: it returns false for a running thread, logs nothing and keeps the
    // handle open.
    EXPECT_FALSE(OSYS::WaitThread(h, 0));
    EXPECT_FALSE(polls.Has("OSYS::WaitThread"));
    EXPECT_TRUE(HandleIsOpen(h));

    LOGWATCH timed;
    // A real timeout also keeps the handle, but is logged, so the caller can wait again.
    EXPECT_FALSE(OSYS::WaitThread(h, 20));
    EXPECT_TRUE(timed.Has("timeout= 20\r\n"));
    EXPECT_TRUE(timed.Has(" timeout= 20 failed "));
    EXPECT_TRUE(HandleIsOpen(h));

    SetEvent(gate.Go);
    // A successful wait closes the handle, so h must not be used or closed afterwards.
    EXPECT_TRUE(OSYS::WaitThread(h, 10000));
    EXPECT_FALSE(HandleIsOpen(h));
    CloseHandle(gate.Go);
}

TEST(THREADS, PollingAnEndedThreadClosesItsHandle)
{
    GATE gate;
    // Already signalled, so the thread runs straight through and returns 5.
    gate.Go = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    OSHANDLE h = OSYS::CreateThread(Gated, &gate);
    ASSERT_NE(h, nullptr);
    // Waiting through Windows directly leaves the handle open, so the exit code can be read before
    // WaitThread closes it.
    ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(h), 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(static_cast<HANDLE>(h), &code);
    EXPECT_EQ(code, 5u);
    EXPECT_TRUE(OSYS::WaitThread(h, 0));
    EXPECT_FALSE(HandleIsOpen(h));
    CloseHandle(gate.Go);
}

TEST(THREADS, WaitingForNoThreadIsReported)
{
    ASSERTWATCH asserts;
    EXPECT_FALSE(OSYS::WaitThread(nullptr, 100));
    EXPECT_TRUE(asserts.Saw("hthread!=NULL"));
}

TEST(THREADS, ThreadStackGrowsBeyondItsFirst32KiB)
{
    static std::atomic<int> sum{0};
    OSHANDLE h = OSYS::CreateThread(
        [](void*) -> unsigned {
            // 256 KiB is eight times 32 KiB. The loop writes one byte in each 4096-byte step, 64
            // writes in total, and volatile keeps them from being optimised away.
            volatile char big[256 * 1024];
            for (size_t i = 0; i < sizeof(big); i += 4096)
                big[i] = (char)i;
            sum = big[4096];
            return 0;
        },
        nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(OSYS::WaitThread(h, 10000));
}

class WAITSERVES : public testing::TestWithParam<long> {};

TEST_P(WAITSERVES, WaitThreadServesRequestsSentByTheThread)
{
    COUNTER w;
    ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "counter", 0, 0, 100, 100, nullptr, 1, "OrvexTestCounter"));
    // Static because a lambda used as a plain function pointer cannot capture locals; it is set
    // anew for each parameter.
    static HWND target;
    target = w.hWnd;
    OSHANDLE h = OSYS::CreateThread(
        [](void*) -> unsigned {
            // Without service from the waiting thread this would never return.
            SendMessageA(target, WM_USER + 4, 0, 0);
            return 0;
        },
        nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(OSYS::WaitThread(h, GetParam()));
    // SendMessageA returns only after the window's own thread has handled the message, so the
    // thread could end only through the wait above.
    EXPECT_EQ(w.Hits.load(), 1);
}

// A bounded wait, and the wait without time limit that the pages use after their loop.
INSTANTIATE_TEST_SUITE_P(Timeouts, WAITSERVES, testing::Values(10000L, (long)INFINITE),
                         [](const testing::TestParamInfo<long>& info) {
                             // INFINITE cast to long is -1 on Windows, hence the test for a
                             // negative value; 10000 gives "Bounded".
                             return std::string(info.param < 0 ? "NoLimit" : "Bounded");
                         });

TEST(THREADS, NoFunctionStartsNoThread)
{
    LOGWATCH log;
    // A null function yields a null handle, logged as eight zeros.
    EXPECT_EQ(OSYS::CreateThread(nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.Has("OSYS::CreateThread returned hthread= 00000000"));
}

// OSYS system services on the real platform: Shell Folders in the registry, the language library's
// string table, error texts, run-time library loading, message boxes and the reflow of their texts.
#include "core/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "core/osys_win32.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "lang/resource.h"
#include "tests/core/core_test_util.h"

using coretest::LOGCAPTURE;

namespace {

// The initializer registers the environment before main runs, so it is in place when the tests
// start. gtest takes ownership of the object; do not delete it through this pointer.
testing::Environment* const gNoAssert = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// A null STRING becomes "<null>", so a failed comparison shows null and empty as different
// results, and std::string is not built from a null text.
std::string S(const STRING& s) { return s.IsNull() ? std::string("<null>") : std::string(s.Text()); }

// Readable, stable CTest names for the table cases (gtest would print raw bytes).
std::string Label(const char* s)
{
    // Null and empty texts get labels of their own; otherwise such a table case would have no
    // visible name.
    if (!s)
        return "<null>";
    if (!*s)
        return "<empty>";
    // Control characters are spelled out, so "a\r\nb" reads a<CR><LF>b and cases that differ only
    // in their line breaks stay distinguishable.
    std::string out;
    for (; *s; ++s) {
        if (*s == '\r')
            out += "<CR>";
        else if (*s == '\n')
            out += "<LF>";
        else if (*s == '\t')
            out += "<TAB>";
        else
            out += *s;
    }
    return out;
}

std::string ShellFolder(int csidl)
{
    char path[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return "<none>";
    return path;
}

// Folds A to Z only. Other bytes, accented letters in a user name for instance, stay as they are
// and must match exactly in the comparisons.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// ---- system folders ----------------------------------------------------------------------------------------

struct FOLDERCASE {
    // The folder number that OSYS::GetSystemPath takes.
    int Number;
    // The shell's identifier of the folder expected for that number.
    int Csidl;
};

// gtest finds this overload through the namespace of the argument, so it has to stay in the same
// namespace as FOLDERCASE.
void PrintTo(const FOLDERCASE& c, std::ostream* os) { *os << "folder" << c.Number; }

class SystemPath : public testing::TestWithParam<FOLDERCASE> {};

// The comparison ignores case because registry and shell may spell one path differently. The
// shell's path comes without a trailing backslash, so the test appends the one that GetSystemPath
// has to add.
TEST_P(SystemPath, MatchesTheShellsFolderWithTrailingBackslash)
{
    const FOLDERCASE& c = GetParam();
    STRING path = OSYS::GetSystemPath(c.Number);
    ASSERT_FALSE(path.IsNull()) << "folder " << c.Number;
    EXPECT_EQ(Lower(S(path)), Lower(ShellFolder(c.Csidl) + "\\")) << "folder " << c.Number;
}

// Several numbers may share a folder: 6, 14 and 18 all expect CSIDL_PERSONAL. The numbers left out
// between 0 and 18 are the ones the next test expects to fail.
INSTANTIATE_TEST_SUITE_P(Table, SystemPath,
                         testing::Values(FOLDERCASE{0, CSIDL_PROGRAMS}, FOLDERCASE{1, CSIDL_STARTUP},
                                         FOLDERCASE{2, CSIDL_PROGRAM_FILES}, FOLDERCASE{5, CSIDL_APPDATA},
                                         FOLDERCASE{6, CSIDL_PERSONAL}, FOLDERCASE{14, CSIDL_PERSONAL},
                                         FOLDERCASE{18, CSIDL_PERSONAL}, FOLDERCASE{7, CSIDL_MYPICTURES},
                                         FOLDERCASE{8, CSIDL_DESKTOPDIRECTORY}, FOLDERCASE{9, CSIDL_SENDTO},
                                         FOLDERCASE{10, CSIDL_COMMON_PROGRAMS},
                                         FOLDERCASE{11, CSIDL_COMMON_STARTUP},
                                         FOLDERCASE{12, CSIDL_COMMON_DOCUMENTS},
                                         FOLDERCASE{13, CSIDL_COMMON_APPDATA}));

// Covers the gaps inside the table, one number above it and a negative one. The capture is created
// anew for each number, so an assertion logged for one cannot satisfy the check for another.
TEST(SystemPathUnknown, NumbersOutsideTheTableAssertAndGiveNull)
{
    for (int number : {3, 4, 15, 16, 17, 19, -1}) {
        LOGCAPTURE log;
        EXPECT_TRUE(OSYS::GetSystemPath(number).IsNull()) << number;
        std::string text = log.Text();
        EXPECT_NE(text.find("*** ASSERTION FAILED"), std::string::npos) << number;
        EXPECT_NE(text.find("Condition: FALSE"), std::string::npos) << number;
    }
}

// Rewrites one value of the current user's Shell Folders for the lifetime of the object and puts
// the original back (type and data) afterwards. SendTo: no shell string and no other test reads it.
class SHELLFOLDERVALUE {
public:
    // Remembers the present data and type before a test changes them. The name is kept as a
    // pointer, not copied, so it must outlive the object; the tests pass literals.
    explicit SHELLFOLDERVALUE(const char* value) : Value(value)
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                        nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &Key, nullptr);
        // Size goes in as the capacity of Original and comes back as the number of bytes stored.
        // The destructor writes back exactly that many, so a terminator is restored just as it was
        // found.
        Size = sizeof(Original);
        Had = Key && RegQueryValueExA(Key, value, nullptr, &Type, (BYTE*)Original, &Size) == ERROR_SUCCESS;
    }
    // Runs on an early return from a failed ASSERT too, so the user's setting is put back whatever
    // the test's outcome.
    ~SHELLFOLDERVALUE()
    {
        if (!Key)
            return;
        // A value that did not exist before is deleted rather than written back, otherwise the
        // test would leave a new entry behind.
        if (Had)
            RegSetValueExA(Key, Value, 0, Type, (const BYTE*)Original, Size);
        else
            RegDeleteValueA(Key, Value);
        RegCloseKey(Key);
    }
    // The terminator is stored with the text, so an empty string becomes a value of one zero byte,
    // not a value without data.
    bool Set(const char* data, DWORD type)
    {
        return Key && RegSetValueExA(Key, Value, 0, type, (const BYTE*)data, (DWORD)strlen(data) + 1) == ERROR_SUCCESS;
    }
    // Removes the value for the test only; the destructor still restores what the constructor
    // read.
    bool Delete() { return Key && RegDeleteValueA(Key, Value) == ERROR_SUCCESS; }

private:
    const char* Value;
    HKEY Key = nullptr;
    bool Had = false;
    DWORD Type = 0;
    DWORD Size = 0;
    char Original[2048];
};

TEST(SystemPathRegistry, EnvironmentReferencesInTheValueAreExpanded)
{
    const char* profile = getenv("USERPROFILE");
    ASSERT_NE(profile, nullptr);
    SHELLFOLDERVALUE sendto("SendTo");
    for (DWORD type : {(DWORD)REG_SZ, (DWORD)REG_EXPAND_SZ}) {
        ASSERT_TRUE(sendto.Set("%USERPROFILE%\\OrvexTestSendTo", type));
        EXPECT_EQ(S(OSYS::GetSystemPath(9)), std::string(profile) + "\\OrvexTestSendTo\\") << type;
    }
    // A value that already ends in a backslash gets no second one.
    ASSERT_TRUE(sendto.Set("C:\\OrvexTestSendTo\\", REG_SZ));
    EXPECT_EQ(S(OSYS::GetSystemPath(9)), "C:\\OrvexTestSendTo\\");
}

// The value exists here but is empty, which differs from a missing one: the shell is not expected
// to step in. The caller gets null and the log names the failed condition and the folder number 9.
TEST(SystemPathRegistry, AnEmptyValueGivesNullAndASilentRecord)
{
    // An empty value names no folder; with a backslash appended it would be the root of the drive.
    SHELLFOLDERVALUE sendto("SendTo");
    ASSERT_TRUE(sendto.Set("", REG_SZ));
    LOGCAPTURE log;
    EXPECT_TRUE(OSYS::GetSystemPath(9).IsNull());
    std::string text = log.Text();
    EXPECT_NE(text.find("Condition: rc==ERROR_SUCCESS"), std::string::npos) << text;
    EXPECT_NE(text.find("GetSystemPath 9"), std::string::npos) << text;
}

TEST(SystemPathRegistry, AMissingValueIsAskedOfTheShell)
{
    // The shell writes these values only once a program has asked it for the folder.
    SHELLFOLDERVALUE sendto("SendTo");
    // Writing first guarantees that there is something to delete. Without it Delete would fail on
    // an account where SendTo has not been recorded yet.
    ASSERT_TRUE(sendto.Set("x", REG_SZ));
    ASSERT_TRUE(sendto.Delete());
    STRING path = OSYS::GetSystemPath(9);
    ASSERT_FALSE(path.IsNull());
    // With the value gone, the answer must still be the folder the shell reports, with the
    // backslash appended.
    EXPECT_EQ(Lower(S(path)), Lower(ShellFolder(CSIDL_SENDTO) + "\\"));
}

// ---- names, error texts, resource strings ------------------------------------------------------------------

TEST(SystemNames, UserComputerAndProgram)
{
    const char* user = getenv("USERNAME");
    ASSERT_NE(user, nullptr);
    // The environment and the system may differ in the case of the user name, so both sides are
    // folded.
    EXPECT_EQ(Lower(S(OSYS::GetUserName())), Lower(user));

    STRING computer = OSYS::GetComputerName();
    EXPECT_TRUE(computer.HasText());
    // "<N/A>" has text too and would pass the check above, so it is excluded separately.
    EXPECT_NE(S(computer), "<N/A>");

    char self[MAX_PATH];
    // A null module handle means the running executable, the path GetModulePath must return with
    // exactly the same spelling.
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof(self)), 0u);
    EXPECT_EQ(S(OSYS::GetModulePath()), self);
}

TEST(LastErrorString, TextOfTheFailureJustNow)
{
    // The file must not exist: the failed open sets the thread's last error to
    // ERROR_FILE_NOT_FOUND, which the next OSYS call picks up.
    HANDLE h = CreateFileA("no_such_file_of_test_osys.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(h, INVALID_HANDLE_VALUE);
    // With -4711 the text of the thread's last error is expected, not that of a code -4711. Put no
    // other system call between the failed open and this line, since it could replace the last
    // error.
    STRING now = OSYS::GetLastErrorString(-4711);
    STRING notfound = OSYS::GetLastErrorString(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(S(now), S(notfound));
    EXPECT_TRUE(now.HasText());
    EXPECT_NE(S(now), "<no error>");
    // System messages end in a line break; the returned text must come without it so that it can
    // be placed inside a line.
    char last = now[now.Length() - 1];
    EXPECT_NE(last, '\n');
    EXPECT_NE(last, '\r');
    // Codes the system has no text for.
    EXPECT_EQ(S(OSYS::GetLastErrorString(0x7FFFFF00)), "<no error>");
}

// Points LangLib at a language library for the lifetime of the object.
class LANGUAGE {
public:
    // LangLib is global, so the old handle is saved before anything changes. If the library does
    // not load, LangLib stays untouched and Module is null, which the tests check first.
    explicit LANGUAGE(const char* dll) : Saved(LangLib)
    {
        Module = LoadLibraryA(dll);
        if (Module)
            LangLib = (OSHANDLE)Module;
    }
    // LangLib is put back before the library is freed, so it does not refer to an unloaded module
    // in between.
    ~LANGUAGE()
    {
        LangLib = Saved;
        if (Module)
            FreeLibrary(Module);
    }
    HMODULE Module;

private:
    OSHANDLE Saved;
};

TEST(StringFromResource, LanguageLibraryTextsAndTheMissingOne)
{
    LANGUAGE english("setupenglish.dll");
    ASSERT_NE(english.Module, nullptr) << "setupenglish.dll beside the test program";
    char expected[256];
    // The expected text is read straight from the library, so the test does not depend on its
    // wording.
    ASSERT_GT(LoadStringA(english.Module, IDS_DEFAULT_MSGBOX_TITLE, expected, sizeof(expected)), 0);

    // Without a handle the string comes from LangLib, with one from the module given. Here both
    // are the same library and must agree.
    EXPECT_EQ(S(OSYS::GetStringFromResource(IDS_DEFAULT_MSGBOX_TITLE)), expected);
    EXPECT_EQ(S(OSYS::GetStringFromResource(IDS_DEFAULT_MSGBOX_TITLE, (OSHANDLE)english.Module)), expected);
    // The library has no string 64999, so the marker "<STR-ERR>" is expected instead of null or an
    // empty text.
    EXPECT_EQ(S(OSYS::GetStringFromResource(64999)), "<STR-ERR>");
    // The test program itself has no string table.
    EXPECT_EQ(S(OSYS::GetStringFromResource(IDS_DEFAULT_MSGBOX_TITLE, (OSHANDLE)GetModuleHandleA(nullptr))),
              "<STR-ERR>");
}

TEST(StringFromResource, LogsAtLevelTwelve)
{
    // The message belongs to level 12, so the capture is opened at that level. Passing the test
    // program's own handle makes the lookup fail whatever LangLib holds.
    LOGCAPTURE log(12);
    OSYS::GetStringFromResource(64999, (OSHANDLE)GetModuleHandleA(nullptr));
    EXPECT_NE(log.Text().find("OSYS::GetStringFromResource 64999 returns <STR-ERR>"), std::string::npos);
}

// ---- clocks and time texts ---------------------------------------------------------------------------------

TEST(TimeTexts, FormatsAndTheGivenInstant)
{
    EXPECT_TRUE(std::regex_match(S(OSYS::TimeText()), std::regex("\\d\\d:\\d\\d:\\d\\d")));
    EXPECT_TRUE(std::regex_match(S(OSYS::DateText()), std::regex("\\d{4}-\\d\\d-\\d\\d")));
    std::regex stamp("\\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d");
    // For 0 just the form is checked; a fixed date is expected from the nonzero instant below.
    EXPECT_TRUE(std::regex_match(S(OSYS::DateTimeText(0)), stamp));
    // 2001-09-09 11:46:40 UTC: the same calendar day in every time zone.
    STRING t = OSYS::DateTimeText(1000036000);
    EXPECT_TRUE(std::regex_match(S(t), stamp)) << S(t);
    // Twelve characters are the ten of the date and the two blanks. The time that follows depends
    // on the local time zone and is left to the pattern.
    EXPECT_EQ(S(t).substr(0, 12), "2001-09-09  ");
    EXPECT_TRUE(OSYS::GetTimeText().HasText());
    EXPECT_TRUE(OSYS::GetDateText().HasText());
}

// Passing true restarts the count, and a call without an argument reads it. After the second
// restart the count must be below the value measured across the sleep.
TEST(TimeTexts, MillisecondsCountFromTheLastReset)
{
    OSYS::GetMilliseconds(true);
    Sleep(30);
    int64_t a = OSYS::GetMilliseconds();
    // 25 rather than 30 leaves room for the coarse steps of the system timer.
    EXPECT_GE(a, 25);
    OSYS::GetMilliseconds(true);
    EXPECT_LT(OSYS::GetMilliseconds(), a);
}

// ---- DLLINTERFACE ------------------------------------------------------------------------------------------

TEST(DllInterface, LoadsKernel32AndFindsFunctions)
{
    HMODULE kernel = GetModuleHandleA("kernel32");
    ASSERT_NE(kernel, nullptr);
    // A null function name loads the library alone; functions are then asked for by name.
    DLLINTERFACE dll("kernel32", nullptr);
    EXPECT_TRUE(dll.IsLoaded());
    EXPECT_STREQ(dll.DllName, "kernel32");
    // Present or not, the answer is the system's own.
    EXPECT_EQ(dll.GetFunction("GetUserGeoID"), (void*)GetProcAddress(kernel, "GetUserGeoID"));
    EXPECT_EQ(dll.GetFunction("NoSuchFunctionAnywhere"), nullptr);

    // Load may be called on an object that is already loaded. The function it finds is remembered,
    // and GetFunction(nullptr) returns it.
    EXPECT_TRUE(dll.Load("kernel32", "GetTickCount"));
    EXPECT_EQ(dll.GetFunction(nullptr), (void*)GetProcAddress(kernel, "GetTickCount"));
    EXPECT_STREQ(dll.FunctionName, "GetTickCount");

    // The library loads, the function is missing: not a success.
    EXPECT_FALSE(dll.Load("kernel32", "NoSuchFunctionAnywhere"));
    // The two results are separate: Load reports failure, yet the library stays loaded and the
    // function remembered from the previous Load is gone.
    EXPECT_TRUE(dll.IsLoaded());
    EXPECT_EQ(dll.GetFunction(nullptr), nullptr);

    dll.Unload();
    EXPECT_FALSE(dll.IsLoaded());
    // Unload keeps the name for later messages but drops the handle, so even a function that
    // exists is no longer found.
    EXPECT_STREQ(dll.DllName, "kernel32");
    EXPECT_EQ(dll.GetFunction("GetTickCount"), nullptr);
}

TEST(DllInterface, MissingLibrary)
{
    DLLINTERFACE dll("no_such_library_orvex.dll", "f");
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.GetFunction(nullptr), nullptr);
    // A null library name has to be refused with false.
    EXPECT_FALSE(dll.Load(nullptr, nullptr));
}

TEST(DllInterface, LogLinesAndQuiet)
{
    // The inner block ends the object's life before the log is read; the lines of its destructor
    // are among those expected.
    LOGCAPTURE log;
    {
        DLLINTERFACE dll("kernel32", "GetTickCount");
        dll.GetFunction("GetCurrentThreadId");
        dll.GetFunction(nullptr);   // the function that Load found
        // Quiet suppresses the line of the next GetFunction call. The destructor's lines are still
        // expected afterwards.
        dll.Quiet = 1;
        dll.GetFunction("GetCurrentProcessId");
    }
    std::string text = log.Text();
    for (const char* line : {"DLLINTERFACE::DLLINTERFACE dllname= kernel32\r\n", "DLLINTERFACE::Load kernel32 GetTickCount\r\n",
                             "DLLINTERFACE::Load returns 1\r\n", "DLLINTERFACE::GetFunction GetCurrentThreadId from kernel32\r\n",
                             "DLLINTERFACE::GetFunction GetTickCount from kernel32\r\n",
                             "DLLINTERFACE::~DLLINTERFACE this->DllName= kernel32\r\n", "DLLINTERFACE::Unload done\r\n",
                             "DLLINTERFACE::~DLLINTERFACE\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The handle and the address change from run to run, so only their form is checked: eight
    // lower-case hex digits, the width of a 32-bit pointer.
    EXPECT_TRUE(std::regex_search(text, std::regex("DLLINTERFACE::GetFunction GetCurrentThreadId for [0-9a-f]{8} returns [0-9a-f]{8}\r\n")));
    EXPECT_EQ(text.find("GetCurrentProcessId"), std::string::npos);
}

// ---- ReflowText --------------------------------------------------------------------------------------------

struct REFLOWCASE {
    const char* Text;
    // The number of characters a line may exceed before the next blank becomes a break.
    int Width;
    // True asks for wrapping whatever the system; false leaves that choice to ReflowText.
    bool Force;
    const char* Expected;
};

void PrintTo(const REFLOWCASE& c, std::ostream* os)
{
    *os << Label(c.Text) << " width" << c.Width << (c.Force ? " forced" : "");
}

class Reflow : public testing::TestWithParam<REFLOWCASE> {};

TEST_P(Reflow, Table)
{
    const REFLOWCASE& c = GetParam();
    EXPECT_EQ(S(ReflowText(c.Text, c.Width, c.Force)), c.Expected);
}

// A single break between words becomes a blank, while an empty line stays as two CRs. In "aaa bbb
// ccc ddd" with width 5 the blank after 3 characters stays, the one after 7 becomes a CR, and
// counting restarts, so the blank after "ccc" stays again.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reflow,
    testing::Values(
        REFLOWCASE{"one\ntwo\n\nthree", 55, false, "one two\r\rthree"},
        REFLOWCASE{"one\r\ntwo\r\n\r\nthree", 55, false, "one two\r\rthree"},
        REFLOWCASE{"one \ntwo", 55, false, "one two"},            // a blank beside the break: dropped
        REFLOWCASE{"one\n two", 55, false, "one\r two"},          // indented line keeps its break
        REFLOWCASE{"one\n\ttwo", 55, false, "one\r\ttwo"},
        REFLOWCASE{"\nlead", 55, false, "\rlead"},                // first and last stay as they are
        REFLOWCASE{"tail\n", 55, false, "tail\r"},
        REFLOWCASE{"", 55, false, ""}, REFLOWCASE{"a", 55, false, "a"},
        REFLOWCASE{"aaa bbb ccc ddd", 5, true, "aaa bbb\rccc ddd"},   // breaks at the first blank past the width
        REFLOWCASE{"aaa\nbbb ccc ddd", 5, true, "aaa bbb\rccc ddd"},
        REFLOWCASE{"aaaaaa\n\nbb cc", 5, true, "aaaaaa\r\rbb cc"},  // a kept break restarts the column
        REFLOWCASE{"aaa bbb ccc ddd", -1, true, "aaa bbb ccc ddd"}));    // width -1 never wraps

TEST(ReflowLongLine, WrapsOnlyBeforeOsType5UnlessForced)
{
    // Twenty times "word " gives 100 characters and "end" makes 103. Blanks sit at 4, 9 and so on
    // up to 54 and 59; 54 is not above 55, so the break falls at 59.
    std::string sentence;
    while (sentence.size() < 100)
        sentence += "word ";
    sentence += "end";
    std::string forced = S(ReflowText(sentence.c_str(), 55, true));
    ASSERT_NE(forced.find('\r'), std::string::npos);
    // The blank at index 59 is the first one met with more than 55 characters on its line.
    EXPECT_EQ(forced.find('\r'), 59u);
    // Only 43 characters follow the break, fewer than the width, so there is no second one.
    EXPECT_EQ(forced.find('\r', 60), std::string::npos);
    std::string plain = S(ReflowText(sentence.c_str(), 55, false));
    // From type 5 on the text is left whole unless forced; below that it is wrapped just as if
    // forced.
    if (OSYS::GetOSType() >= 5)
        EXPECT_EQ(plain, sentence);
    else
        EXPECT_EQ(plain, forced);
}

// ---- message boxes -----------------------------------------------------------------------------------------

struct BOXSEARCH {
    // Points to the caller's string, which must stay alive while the windows are enumerated.
    const std::string* Title;
    HWND Found;
};

// Called once per top-level window. The process id keeps out a box of the same title from another
// test process, and "#32770" is the window class of dialogs, which message boxes use. Returning
// FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchBox(HWND h, LPARAM lp)
{
    BOXSEARCH* s = (BOXSEARCH*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char cls[64] = "", text[256] = "";
    GetClassNameA(h, cls, sizeof(cls));
    GetWindowTextA(h, text, sizeof(text));
    if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && *s->Title == text) {
        s->Found = h;
        return FALSE;
    }
    return TRUE;
}

// Finds a message box of this process by its title, waiting at most timeout.
HWND FindBox(const std::string& title, int timeoutms)
{
    // The box opens on another thread at an unknown moment, so the windows are searched again
    // every 50 ms until it appears or the time is up. Null means that it did not appear.
    BOXSEARCH search{&title, nullptr};
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutms)) {
        EnumWindows(MatchBox, (LPARAM)&search);
        if (search.Found)
            return search.Found;
        Sleep(50);
    }
    return nullptr;
}

std::string BoxText(HWND box)
{
    char text[1024] = "";
    // 0xFFFF is the control id under which a message box holds its text.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
    return text;
}

// Runs a box on a thread of its own; the test presses its buttons.
class BOXTHREAD {
public:
    // The callable is copied into the thread, and the thread writes to this object. Result is
    // stored before Done, so whoever sees Done as true also sees the final Result.
    template <class F>
    explicit BOXTHREAD(F f) : Thread([this, f] {
        Result = f();
        Done = true;
    })
    {
    }
    // Reached with a joinable thread when a test returns early on a failed ASSERT. Destroying a
    // joinable std::thread would terminate the whole test program, so Finish joins or detaches it
    // first.
    ~BOXTHREAD()
    {
        if (Thread.joinable())
            Finish(5000);
    }
    // Waits for the box to end; a box that does not end leaves its thread to the process's exit.
    bool Finish(int timeoutms)
    {
        // Polls instead of joining at once, because a join on a box nobody closes would block
        // forever. Call Finish once: afterwards the thread is no longer joinable, and a second
        // join or detach would throw.
        for (int waited = 0; !Done && waited < timeoutms; waited += 20)
            Sleep(20);
        if (Done)
            Thread.join();
        else
            Thread.detach();
        return Done;
    }
    // Starts at -1, which is neither of the answers 0 and 1, so a box that has not ended cannot
    // pass for an answer.
    std::atomic<int> Result{-1};
    std::atomic<bool> Done{false};

private:
    // Declared last so that Result and Done are initialized before the thread starts and writes to
    // them.
    std::thread Thread;
};

// Sends the box the message its button would send. It is posted, so the test does not wait for the
// box's thread to handle it. A failed ASSERT leaves this helper only, not the calling test.
void Press(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    ASSERT_NE(button, nullptr) << "button " << id;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
}

TEST(MessageBoxes, InfoBoxShowsTheReflowedTextAndEndsWithOk)
{
    BOXTHREAD t([] {
        InfoMsgBox(nullptr, "OrvexInfoTitle", "first line\nsecond line\n\nnext paragraph");
        return 1;
    });
    HWND box = FindBox("OrvexInfoTitle", 15000);
    ASSERT_NE(box, nullptr);
    // The single break became a blank and the empty line stayed as two CRs, so the box passes its
    // text through ReflowText.
    EXPECT_EQ(BoxText(box), "first line second line\r\rnext paragraph");
    EXPECT_EQ(GetDlgItem(box, IDYES), nullptr);
    Press(box, IDOK);
    EXPECT_TRUE(t.Finish(10000));
}

class YesNoAnswer : public testing::TestWithParam<int> {};

TEST_P(YesNoAnswer, ReturnsTrueForYesOnly)
{
    int answer = GetParam();
    BOXTHREAD t([] { return YesNoMsgBox(nullptr, "OrvexQuestion", "Go on?") ? 1 : 0; });
    HWND box = FindBox("OrvexQuestion", 15000);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(GetDlgItem(box, IDYES), nullptr);
    ASSERT_NE(GetDlgItem(box, IDNO), nullptr);
    Press(box, answer);
    ASSERT_TRUE(t.Finish(10000));
    // IDYES must give 1 and IDNO 0; the initial -1 would fail in both cases.
    EXPECT_EQ(t.Result.load(), answer == IDYES ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Buttons, YesNoAnswer, testing::Values(IDYES, IDNO));

TEST(MessageBoxes, NullTitleIsTheLanguageTextAndOwnerIsTheTopLevelWindow)
{
    // Declared before the box's thread and therefore destroyed after it, so LangLib stays valid
    // while the box looks up its title.
    LANGUAGE english("setupenglish.dll");
    ASSERT_NE(english.Module, nullptr);
    char title[256];
    ASSERT_GT(LoadStringA(english.Module, IDS_DEFAULT_MSGBOX_TITLE, title, sizeof(title)), 0);

    std::atomic<HWND> frame{nullptr};
    BOXTHREAD t([&frame] {
        // The windows are created on the box's thread because a window belongs to its creating
        // thread, which must also be the one to destroy it.
        HWND top = CreateWindowExA(0, "STATIC", "OrvexOwner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND child = CreateWindowExA(0, "BUTTON", "child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, nullptr, nullptr,
                                     nullptr);
        // Stored before the box opens, so the handle is set by the time the test has found the
        // box.
        frame = top;
        ErrorMsgBox((OSWINDOW)child, nullptr, "Broken.");
        DestroyWindow(top);
        return 1;
    });
    HWND box = FindBox(title, 15000);
    ASSERT_NE(box, nullptr);
    // The child was passed, but the box must be owned by its top-level window.
    EXPECT_EQ(GetWindow(box, GW_OWNER), frame.load());
    EXPECT_EQ(BoxText(box), "Broken.");
    Press(box, IDOK);
    EXPECT_TRUE(t.Finish(10000));
}

TEST(MessageBoxes, AnOwnerThatIsGoneStillGetsTheQuestionAsked)
{
    HWND gone = CreateWindowExA(0, "STATIC", "OrvexGone", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    // The handle is still passed on but no longer names a window. The box has to appear without an
    // owner instead of failing and returning an answer nobody gave.
    DestroyWindow(gone);
    BOXTHREAD t([gone] { return YesNoMsgBox((OSWINDOW)gone, "OrvexOwnerGone", "Still asked?") ? 1 : 0; });
    HWND box = FindBox("OrvexOwnerGone", 15000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    Press(box, IDYES);
    ASSERT_TRUE(t.Finish(10000));
    EXPECT_EQ(t.Result.load(), 1);
}

TEST(MessageBoxes, LogLine)
{
    LOGCAPTURE log;
    BOXTHREAD t([] {
        InfoMsgBox(nullptr, "OrvexLogged", "text");
        return 1;
    });
    HWND box = FindBox("OrvexLogged", 15000);
    ASSERT_NE(box, nullptr);
    Press(box, IDOK);
    // Waiting for the thread first makes sure that InfoMsgBox has returned before the log is
    // searched.
    ASSERT_TRUE(t.Finish(10000));
    EXPECT_NE(log.Text().find("WINORVEX::InfoMsgBox title=OrvexLogged text=text\r\n"), std::string::npos);
}

} // namespace

// The crash handler as a user meets it: the fixture on the frame faults (or an assertion is answered No),
// the handler asks through its box, and the compressed dump lands on the desktop under its numbered name.
// The desktop is shared by every program in the prefix, so the cases here take turns through a named mutex
// and remove exactly the files they made.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/common/gunzip.h"
#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

using V = std::vector<std::string>;

const DWORD Bound = 30000;
// Writing and compressing a dump under a busy Wine.
const DWORD DumpBound = 90000;

const DWORD AccessViolation = 0xC0000005;
// What Assert raises after a No when a handler is installed.
const DWORD AssertAbort = 0xE0000A55;

const char* const English = "setupenglish.dll";
const char* const German = "setupgerman.dll";

std::string Bin(const std::string& name) { return JoinPath(ModuleDir(), name); }

std::string Desktop()
{
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path)))
        return "";
    std::string s(path);
    while (s.size() > 3 && s.back() == '\\')
        s.pop_back();
    return s;
}

// The logged-on user's name as the dump names carry it.
std::string UserPart()
{
    char name[256] = "";
    DWORD size = sizeof(name);
    if (!GetUserNameA(name, &size))
        return "";
    std::string s(name);
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

std::string DumpName(int n, const char* kind)
{
    return "Orvex.CrashInfo.SETUP100." + UserPart() + (n ? std::to_string(n) : "") + "." + kind + ".dmp";
}

// The name the handler is to choose: the first for which neither the dump nor its ".gz" exists.
int NextFree(const char* kind)
{
    for (int n = 0; n < 99; n++) {
        std::string path = JoinPath(Desktop(), DumpName(n, kind));
        if (!FileExists(path) && !FileExists(path + ".gz"))
            return n;
    }
    return 99;
}

std::set<std::string> CrashFilesOnDesktop()
{
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(JoinPath(Desktop(), "Orvex.CrashInfo.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// One case at a time on the desktop; the files a case made are removed at its end.
class DesktopTurn {
public:
    DesktopTurn()
    {
        Mutex_ = CreateMutexA(nullptr, FALSE, "orvex_test_crashdump_desktop");
        DWORD w = Mutex_ ? WaitForSingleObject(Mutex_, 100000) : WAIT_FAILED;
        Owned_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        EXPECT_TRUE(Owned_) << "the desktop stayed busy";
        EXPECT_FALSE(Desktop().empty());
    }
    ~DesktopTurn()
    {
        // A fixture ended a moment ago may still hold its dump open.
        for (const auto& path : Made_)
            for (int i = 0; i < 50 && FileExists(path) && !DeleteFileA(path.c_str()); i++)
                Sleep(100);
        if (Owned_)
            ReleaseMutex(Mutex_);
        if (Mutex_)
            CloseHandle(Mutex_);
    }
    DesktopTurn(const DesktopTurn&) = delete;
    DesktopTurn& operator=(const DesktopTurn&) = delete;

    // The dump name with this number and kind is ours from now on, with its ".gz".
    std::string Claim(int n, const char* kind)
    {
        std::string path = JoinPath(Desktop(), DumpName(n, kind));
        Made_.push_back(path);
        Made_.push_back(path + ".gz");
        return path;
    }

private:
    HANDLE Mutex_ = nullptr;
    bool Owned_ = false;
    V Made_;
};


// Message box texts in one form: LF for every line break (the box may show CR, LF or CR LF).
std::string Lf(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < s.size() && s[i + 1] == '\n')
                i++;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The handler's question as the box shows it: its message boxes join the lines of a paragraph.
std::string Question(bool german, const std::string& name, const std::string& folder)
{
    if (german)
        return "Das Programm SETUP100 hat einen Fehler verursacht und muss beendet werden.\n\nSie k\xf6nnen eine Datei "
               "mit Crash-Informationen erzeugen und diese dann per Web-Upload oder Email an Orvex senden.\n\n "
               "Filename: " +
               name + "\n (im Ordner '" + folder +
               "')\n\nWollen Sie die Crash-Informationen erzeugen und an Orvex senden(zum Upload \xf6"
               "ffnet sich ein Web-Formular)?";
    return "The program SETUP100 has encountered an error and will be terminated.\n\nYou can choose to create a file "
           "containing crash-debugging information, which you can then upload or email to Orvex.\n\n Filename: " +
           name + "\n (in folder '" + folder +
           "')\n\nDo you now want to create and send the crash-information (a web browser will open with an upload "
           "form to send the file)?";
}

bool HasLogLine(const std::string& log, const std::string& text)
{
    return log.find("] " + text + "\r\n") != std::string::npos;
}

// The fixture in a folder of its own, with the language libraries beside it and its log there.
struct Crasher {
    explicit Crasher(const char* tag) : Dir(tag)
    {
        EXPECT_TRUE(Dir.CopyIn(Bin("framefixture.exe")));
        EXPECT_TRUE(Dir.CopyIn(Bin(English)));
        EXPECT_TRUE(Dir.CopyIn(Bin(German)));
    }
    std::string LogPath() const { return Dir.Path("run.log"); }
    std::string Log() const { return ReadWholeFile(LogPath()); }

    // "<log>" in args stands for the log file; without it the log is opened by "/LOGIT".
    bool Start(const std::string& mode, std::string args)
    {
        size_t at = args.find("<log>");
        if (at != std::string::npos)
            args.replace(at, 5, LogPath());
        else
            args += " " + QuoteArg("/LOGIT:" + LogPath());
        StartOptions o;
        o.Program = Dir.Path("framefixture.exe");
        o.CommandLine = "framefixture.exe /FIXTURE:" + mode + " " + args;
        o.WorkDir = Dir.Path();
        bool ok = P.Start(o);
        EXPECT_TRUE(ok) << P.Error();
        return ok;
    }
    bool WaitHandlerBox(MessageBoxInfo* box) { return WaitMessageBox(P, Bound, box, "Setup"); }
    DWORD Exit(DWORD bound = Bound)
    {
        DWORD code = 0;
        EXPECT_TRUE(P.WaitExit(bound, &code)) << "the fixture did not end; its log:\n" << Log();
        return code;
    }

    ScratchDir Dir;
    Process P;
};

// ---- Yes: a dump on the desktop ----------------------------------------------------------------------------

struct YesCase {
    const char* Name;
    const char* Args;
    bool German;
};

void PrintTo(const YesCase& c, std::ostream* os) { *os << c.Name; }

class CrashDumpYes : public testing::TestWithParam<YesCase> {};

TEST_P(CrashDumpYes, WritesTheCompressedDumpToTheDesktop)
{
    const YesCase& c = GetParam();
    DesktopTurn turn;
    int n = NextFree("ORVEX");
    std::string path = turn.Claim(n, "ORVEX");
    std::string name = DumpName(n, "ORVEX");

    Crasher fx("crashyes");
    ASSERT_TRUE(fx.Start("CRASH", c.Args));
    MessageBoxInfo box;
    ASSERT_TRUE(fx.WaitHandlerBox(&box)) << "no box from the crash handler";
    EXPECT_EQ("Setup", box.Caption);
    EXPECT_EQ(Question(c.German, name, Desktop()), Lf(box.Text));
    EXPECT_EQ((V{"Yes", "No"}), box.Buttons);
    ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
    EXPECT_EQ(AccessViolation, fx.Exit(DumpBound));

    // Only the compressed dump stays; it holds a minidump.
    EXPECT_FALSE(FileExists(path));
    ASSERT_TRUE(FileExists(path + ".gz"));
    std::string dump;
    ASSERT_TRUE(testgz::Gunzip(path + ".gz", &dump));
    EXPECT_EQ(0u, dump.compare(0, 4, "MDMP")) << dump.substr(0, 4);

    std::string log = fx.Log();
    EXPECT_TRUE(HasLogLine(log, "FIXTURE crashing"));
    EXPECT_TRUE(HasLogLine(log, "ORVEXAPP::WriteDumpToFileHandler entered"));
    EXPECT_TRUE(HasLogLine(log, "ORVEXAPP::WriteDumpToFileHandler dump file written (" + path + ")"));
    // The upload page names the dump by its ".dmp" name; German asks for the page in plain HTML.
    std::string address = "https://www.orvex.example/common/crashreport.php?filename=" + name +
                          (c.German ? "&html=htm" : "");
    EXPECT_NE(std::string::npos, log.find("] StartAsSignedInUser " + address + " (")) << log;
    EXPECT_TRUE(HasLogLine(log, "ORVEXAPP::WriteDumpToFileHandler finished"));
    // The handler closed the log; the frame's farewell never came.
    EXPECT_EQ(std::string::npos, log.find("Over and out."));
    EXPECT_EQ(std::string::npos, log.find("] ", log.find("WriteDumpToFileHandler finished")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashDumpYes,
                         testing::Values(YesCase{"CrashDump", "/CRASHDUMP", false},
                                         YesCase{"German", "/CRASHDUMP /LANG:GER", true},
                                         YesCase{"LogItHard", "/LOGITHARD:<log>", false},
                                         YesCase{"OtherThread", "-crashdump /THREAD", false}),
                         [](const testing::TestParamInfo<YesCase>& i) { return std::string(i.param.Name); });

TEST(CrashDump, ThreeCrashesNumberTheFiles)
{
    DesktopTurn turn;
    std::set<std::string> names;
    for (int i = 0; i < 3; i++) {
        int n = NextFree("ORVEX");
        std::string path = turn.Claim(n, "ORVEX");
        Crasher fx("crashthree");
        ASSERT_TRUE(fx.Start("CRASH", "/CRASHDUMP"));
        MessageBoxInfo box;
        ASSERT_TRUE(fx.WaitHandlerBox(&box)) << "no box " << i;
        EXPECT_NE(std::string::npos, Lf(box.Text).find(" Filename: " + DumpName(n, "ORVEX") + "\n"));
        ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
        EXPECT_EQ(AccessViolation, fx.Exit(DumpBound));
        EXPECT_TRUE(FileExists(path + ".gz")) << path;
        EXPECT_FALSE(FileExists(path)) << path;
        names.insert(DumpName(n, "ORVEX") + ".gz");
    }
    // On a clean desktop: ...<user>.ORVEX, ...<user>1.ORVEX, ...<user>2.ORVEX.
    std::set<std::string> present = CrashFilesOnDesktop();
    for (const auto& want : names)
        EXPECT_TRUE(present.count(want)) << want;
    EXPECT_EQ(3u, names.size());
}

TEST(CrashDump, AnUncompressedDumpAlsoTakesTheName)
{
    DesktopTurn turn;
    int n = NextFree("ORVEX");
    std::string taken = turn.Claim(n, "ORVEX");
    ASSERT_TRUE(WriteWholeFile(taken, "an older dump"));
    int next = NextFree("ORVEX");
    ASSERT_GT(next, n);
    turn.Claim(next, "ORVEX");

    Crasher fx("crashtaken");
    ASSERT_TRUE(fx.Start("CRASH", "/CRASHDUMP"));
    MessageBoxInfo box;
    ASSERT_TRUE(fx.WaitHandlerBox(&box));
    EXPECT_EQ(Question(false, DumpName(next, "ORVEX"), Desktop()), Lf(box.Text));
    ASSERT_TRUE(AnswerMessageBox(box, "No"));
    EXPECT_EQ(AccessViolation, fx.Exit());
    EXPECT_EQ("an older dump", ReadWholeFile(taken));
}

TEST(CrashDump, LogItHardWhoseLogCannotBeMadeStillInstallsTheHandler)
{
    DesktopTurn turn;
    Crasher fx("crashnolog");
    // A folder that does not exist: no log, but the handler all the same.
    ASSERT_TRUE(fx.Start("CRASH", "/LOGITHARD:" + fx.Dir.Path("missing\\x.log")));
    MessageBoxInfo box;
    ASSERT_TRUE(fx.WaitHandlerBox(&box)) << "no box from the crash handler";
    ASSERT_TRUE(AnswerMessageBox(box, "No"));
    EXPECT_EQ(AccessViolation, fx.Exit());
    EXPECT_FALSE(FileExists(fx.Dir.Path("missing\\x.log")));
}

// ---- No, and the kinds -------------------------------------------------------------------------------------

struct KindCase {
    const char* Name;
    const char* Args;
    const char* Kind;
    bool Write;  // answer Yes and check the dump
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.Name; }

class CrashDumpKind : public testing::TestWithParam<KindCase> {};

TEST_P(CrashDumpKind, NamesTheFileAfterTheKind)
{
    const KindCase& c = GetParam();
    DesktopTurn turn;
    int n = NextFree(c.Kind);
    std::string path = turn.Claim(n, c.Kind);
    std::set<std::string> before = CrashFilesOnDesktop();

    Crasher fx("crashkind");
    ASSERT_TRUE(fx.Start("CRASH", c.Args));
    MessageBoxInfo box;
    ASSERT_TRUE(fx.WaitHandlerBox(&box)) << "no box from the crash handler";
    EXPECT_EQ(Question(false, DumpName(n, c.Kind), Desktop()), Lf(box.Text));
    ASSERT_TRUE(AnswerMessageBox(box, c.Write ? "Yes" : "No"));
    EXPECT_EQ(AccessViolation, fx.Exit(DumpBound));

    std::string log = fx.Log();
    EXPECT_TRUE(HasLogLine(log, "ORVEXAPP::WriteDumpToFileHandler entered"));
    EXPECT_TRUE(HasLogLine(log, "ORVEXAPP::WriteDumpToFileHandler finished"));
    if (c.Write) {
        std::string dump;
        ASSERT_TRUE(testgz::Gunzip(path + ".gz", &dump));
        EXPECT_EQ(0u, dump.compare(0, 4, "MDMP"));
        EXPECT_FALSE(FileExists(path));
    } else {
        // No: nothing written, no page opened.
        EXPECT_EQ(before, CrashFilesOnDesktop());
        EXPECT_EQ(std::string::npos, log.find("dump file written"));
        EXPECT_EQ(std::string::npos, log.find("StartAsSignedInUser"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashDumpKind,
    testing::Values(KindCase{"DefaultNo", "/CRASHDUMP", "ORVEX", false},
                    KindCase{"HighestKindStays", "/CRASHDUMP:4 /CRASHDUMP:1", "MAXI", false},
                    KindCase{"KindModuloFive", "/CRASHDUMP:7", "ORVEX", false},
                    KindCase{"Mini", "/CRASHDUMP:1", "MINI", false},
                    KindCase{"Midi", "-CRASHDUMP:3", "MIDI", false},
                    KindCase{"TinyWritten", "/CRASHDUMP:5", "TINY", true},
                    KindCase{"MiniWritten", "/CRASHDUMP:1", "MINI", true},
                    KindCase{"LogItHardAboveOne", "/CRASHDUMP:1 /LOGITHARD:<log>", "ORVEX", false},
                    KindCase{"LogItHardBelowThree", "/LOGITHARD:<log> /CRASHDUMP:3", "MIDI", false}),
    [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.Name); });

// ---- no handler ----------------------------------------------------------------------------------------------

struct NoHandlerCase {
    const char* Name;
    const char* Args;
};

void PrintTo(const NoHandlerCase& c, std::ostream* os) { *os << c.Name; }

class CrashNoHandler : public testing::TestWithParam<NoHandlerCase> {};

TEST_P(CrashNoHandler, FaultTakesTheSystemPath)
{
    const NoHandlerCase& c = GetParam();
    DesktopTurn turn;
    std::set<std::string> before = CrashFilesOnDesktop();
    Crasher fx("crashnone");
    ASSERT_TRUE(fx.Start("CRASH", c.Args));
    DWORD code = 0;
    MessageBoxInfo box;
    ASSERT_TRUE(WaitExitWithoutBox(fx.P, Bound, &code, &box)) << "box '" << box.Caption << "': " << box.Text;
    EXPECT_EQ(AccessViolation, code);
    EXPECT_EQ(before, CrashFilesOnDesktop());
    std::string log = fx.Log();
    EXPECT_TRUE(HasLogLine(log, "FIXTURE crashing"));
    EXPECT_EQ(std::string::npos, log.find("WriteDumpToFileHandler"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashNoHandler,
                         testing::Values(NoHandlerCase{"NoOption", ""}, NoHandlerCase{"KindZero", "/CRASHDUMP:0"},
                                         NoHandlerCase{"PlainLog", "/LOGITKEEP:<log>"}),
                         [](const testing::TestParamInfo<NoHandlerCase>& i) { return std::string(i.param.Name); });

// ---- an assertion answered No ---------------------------------------------------------------------------------

TEST(CrashDump, AssertionAnsweredNoReachesTheHandler)
{
    DesktopTurn turn;
    int n = NextFree("TINY");
    std::string path = turn.Claim(n, "TINY");
    Crasher fx("crashassert");
    ASSERT_TRUE(fx.Start("ASSERT", "/CRASHDUMP:5"));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(fx.P, Bound, &box, "Orvex Setup (1.00) / *")) << "no assertion box";
    ASSERT_TRUE(AnswerMessageBox(box, "No"));
    ASSERT_TRUE(fx.WaitHandlerBox(&box)) << "no box from the crash handler";
    EXPECT_EQ(Question(false, DumpName(n, "TINY"), Desktop()), Lf(box.Text));
    ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
    EXPECT_EQ(AssertAbort, fx.Exit(DumpBound));

    std::string dump;
    ASSERT_TRUE(testgz::Gunzip(path + ".gz", &dump));
    EXPECT_EQ(0u, dump.compare(0, 4, "MDMP"));
    std::string log = fx.Log();
    size_t stop = log.find("] Assert: the user chose to stop the program\r\n");
    size_t entered = log.find("] ORVEXAPP::WriteDumpToFileHandler entered\r\n");
    ASSERT_NE(std::string::npos, stop);
    ASSERT_NE(std::string::npos, entered);
    EXPECT_LT(stop, entered);
    EXPECT_TRUE(HasLogLine(log, "ORVEXAPP::WriteDumpToFileHandler finished"));
    EXPECT_EQ(std::string::npos, log.find("FIXTURE assert returned"));
}

} // namespace

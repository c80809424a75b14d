// A removal ended from outside (TerminateProcess: no chance to clean up) at several points, then, while its
// entry is there, the same registered removal command started again: it finishes the job, ends with 0, and
// nothing of the product is left: files, folders, program group, desktop shortcut, file type, entry, data
// folder, nothing below TEMP. Ended after the entry went, nothing is left either.
// The process killed is the one doing the work: the first pass at its question, or the copy running from the
// private folder below TEMP; and the waiting first pass of a run nobody watches, whose copy then finishes alone.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/driver/uidriver.h"
#include "tests/setup/installtest_util.h"

#include <tlhelp32.h>

using namespace uidriver;
using namespace installtest;

namespace {

using LINES = std::vector<std::string>;

const int Finished = 2918;
const int FeedbackPage = 2932, OptionsPage = 2934;
const int AllData = 402;
const int ManyFiles = 300;

struct Deadline {
    explicit Deadline(DWORD ms) : Start(GetTickCount()), Ms(ms) {}
    bool Passed() const { return GetTickCount() - Start >= Ms; }
    DWORD Start, Ms;
};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// The product's scratch folder as the installation and removal leave it: the setup folder, the folder the
// removal is started from and TEMP are looked at on their own.
std::set<std::string> Fixture(const PRODUCT& p)
{
    std::set<std::string> all, kept;
    ListTree(p.Dir.Path(), "", &all);
    for (const std::string& e : all) {
        std::string l = Lower(e);
        if (l.rfind("setup\\", 0) != 0 && l.rfind("start\\", 0) != 0 && l.rfind("temp\\", 0) != 0)
            kept.insert(e);
    }
    return kept;
}

std::string Diff(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::string s;
    for (const std::string& e : a)
        if (!b.count(e))
            s += "  gone: " + e + "\n";
    for (const std::string& e : b)
        if (!a.count(e))
            s += "  new:  " + e + "\n";
    return s;
}

// ---- the installation ---------------------------------------------------------------------------------------

std::string AppLink(const PRODUCT& p) { return "App" + p.FileExt.substr(3); }
std::string Many(int i) { return "many\\f" + std::to_string(1000 + i).substr(1) + ".txt"; }

// The removal's program and libraries (the registered command starts them), a program first, then enough
// small files that a removal takes a while to go through them.
std::vector<ZIPENTRY> Payload()
{
    std::vector<ZIPENTRY> e = {{"setup.exe", ReadWholeFile(Bin("setup.exe"))},
                               {"setupenglish.dll", ReadWholeFile(Bin("setupenglish.dll"))},
                               {"setupgerman.dll", ReadWholeFile(Bin("setupgerman.dll"))},
                               {"app.exe", "the program"},
                               {"readme.txt", "Read me\r\n"},
                               {"docs/manual.txt", "Manual\r\n"}};
    for (int i = 0; i < ManyFiles; i++) {
        std::string name = Many(i);
        name[4] = '/';
        e.push_back({name, "file " + std::to_string(i)});
    }
    return e;
}

// Installs the product unattended: a program group, a desktop shortcut, a file type.
bool Install(PRODUCT& p)
{
    if (!p.MakeSetupFolder())
        return false;
    LINES cfg = p.BaseCfg("2.0");
    for (const char* line : {"InstallSkipInstallType=1", "InstallSkipLicense=1", "InstallLicenseAgree=1",
                             "InstallSkipInstallDir=1", "InstallSkipCopyComplete=1", "InstallSkipStartMenu=1",
                             "InstallSkipAdvertise=1", "NoFinalPopup=1", "InstallProgramGroup=1",
                             "InstallDesktopIcon=1"})
        cfg.push_back(line);
    cfg.push_back("StartmenuOpts=" + AppLink(p) + ";*app.exe | Readme;readme.txt");
    cfg.push_back("FileTypes=" + p.FileExt + ";" + p.FileClass + "=Orvex test document;app.exe \"%1\";app.exe,1");
    if (!p.WriteCfg(cfg) || !p.WriteArchive("setup.fil", Payload()))
        return false;
    p.DesktopNames = {AppLink(p)};
    INSTALLRUN r(p);
    if (!r.WaitPage(Finished, 3 * Bound) || !r.Click(Cancel) || r.WaitExit() != 0) {
        ADD_FAILURE() << "the installation did not finish\n" << r.Log();
        return false;
    }
    WaitAndCloseFolderWindow(p.UserGroup());
    bool ok = p.Value("UninstallPath") == p.InstallDir() && FileExists(p.Installed(Many(ManyFiles - 1))) &&
              FileExists(JoinPath(p.UserGroup(), AppLink(p) + ".LNK")) && FileExists(p.Desktop(AppLink(p))) &&
              RegKeyExists(HKEY_CLASSES_ROOT, p.FileExt) && RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass);
    if (!ok)
        ADD_FAILURE() << "the installation is incomplete";
    return ok;
}

// ---- processes of the removal -------------------------------------------------------------------------------

// A process of the removal that the test did not start itself: ended when the test ends while it still runs.
struct STRAY {
    HANDLE Handle = nullptr;
    DWORD Pid = 0;
    ~STRAY()
    {
        if (!Handle)
            return;
        if (WaitForSingleObject(Handle, 0) == WAIT_TIMEOUT) {
            TerminateProcess(Handle, 0xDEAD);
            WaitForSingleObject(Handle, 5000);
        }
        CloseHandle(Handle);
    }
    bool Running() const { return Handle && WaitForSingleObject(Handle, 0) == WAIT_TIMEOUT; }
    // Ended from outside, as the task manager ends it; true once it is gone.
    bool Kill() { return TerminateProcess(Handle, 0xDEAD) && WaitForSingleObject(Handle, Bound) == WAIT_OBJECT_0; }
};

std::string ImagePath(HANDLE process)
{
    char path[MAX_PATH * 2] = "";
    DWORD n = sizeof(path);
    return QueryFullProcessImageNameA(process, 0, path, &n) ? std::string(path, n) : std::string();
}

// The copy the first pass started from its private folder below temp: the process that does the work.
bool FindCopy(const std::string& temp, STRAY* copy, DWORD bound = Bound)
{
    const std::string below = Lower(temp) + "\\";
    Deadline d(bound);
    while (!d.Passed()) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32 e = {};
        e.dwSize = sizeof(e);
        for (BOOL more = Process32First(snapshot, &e); more; more = Process32Next(snapshot, &e)) {
            HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                                   e.th32ProcessID);
            if (!h)
                continue;
            std::string image = Lower(ImagePath(h));
            if (image.rfind(below, 0) == 0 && image.find("\\orvexremove-") != std::string::npos &&
                WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
                CloseHandle(snapshot);
                copy->Handle = h;
                copy->Pid = e.th32ProcessID;
                return true;
            }
            CloseHandle(h);
        }
        CloseHandle(snapshot);
        Sleep(10);
    }
    return false;
}

// ---- the copy's wizard, driven like a person ---------------------------------------------------------------

HWND WizardOf(DWORD pid)
{
    for (HWND w : TopWindows(pid, "#32770"))
        if (GetDlgItem(w, Next) && GetDlgItem(w, Heading))
            return w;
    return nullptr;
}

bool WaitPage(const STRAY& pass, HWND wizard, int id)
{
    const std::string text = LangText(id);
    Deadline d(Bound);
    while (!d.Passed() && pass.Running()) {
        DWORD_PTR result = 0;
        if (ControlText(wizard, Heading) == text && IsWindowEnabled(wizard) &&
            SendMessageTimeoutA(wizard, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result))
            return true;
        Sleep(20);
    }
    ADD_FAILURE() << "page '" << text << "' did not show; heading is '" << ControlText(wizard, Heading) << "'";
    return false;
}

bool Checked(HWND wizard, int id)
{
    DWORD_PTR result = 0;
    HWND c = FindControlId(wizard, id);
    return c && SendMessageTimeoutA(c, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) && result == BST_CHECKED;
}

// A person's click once the control can be used.
bool ClickWhenUsable(HWND wizard, int id)
{
    Deadline d(Bound);
    while (!d.Passed() && !IsUsable(FindControlId(wizard, id)))
        Sleep(20);
    return ClickId(wizard, id);
}

// A box of the process other than its wizard, answered.
bool AnswerBox(const STRAY& pass, HWND wizard, const char* button)
{
    Deadline d(Bound);
    while (!d.Passed() && pass.Running()) {
        for (HWND w : TopWindows(pass.Pid, "#32770"))
            if (w != wizard && !GetDlgItem(w, Next)) {
                Sleep(100);
                return AnswerMessageBox(ReadMessageBox(w), button);
            }
        Sleep(20);
    }
    return false;
}

// From the feedback page to the removal page; all: the user's data too, the warning answered Yes.
bool StartRemoval(const STRAY& pass, bool all)
{
    HWND wizard = nullptr;
    Deadline d(Bound);
    while (!d.Passed() && pass.Running() && !(wizard = WizardOf(pass.Pid)))
        Sleep(20);
    if (!wizard || !WaitPage(pass, wizard, FeedbackPage) || !ClickWhenUsable(wizard, Next) ||
        !WaitPage(pass, wizard, OptionsPage))
        return false;
    if (all) {
        Deadline t(5000);
        ClickId(wizard, AllData);
        while (!t.Passed() && !Checked(wizard, AllData))
            Sleep(20);
    }
    if (!ClickWhenUsable(wizard, Next))
        return false;
    return !all || AnswerBox(pass, wizard, "Yes");
}

// ---- the cases ----------------------------------------------------------------------------------------------

enum KILLPOINT {
    AT_QUESTION,          // the first pass asks whether to remove: nothing is copied yet
    MID_FILES,            // the copy has deleted the program and goes through the other files
    AFTER_PROGRAM_FILES,  // everything in the installation folder is gone but the removal's own program; the
                          // data folder goes now, the entry after it
    AFTER_THE_ENTRY,      // the entry is gone, the last page fills its progress bar
};

struct KillCase {
    const char* Name;
    const char* Options;  // null: the interactive UninstallString; else in place of QuietUninstallString's "/SILENT"
    bool All;             // an interactive run chooses to remove the user's data too
    KILLPOINT Point;
    enum { COPY, FIRST, BOTH } Killed;  // the copy, or the unattended first pass that waits for it, or both
    const char* Again;    // the second start: QuietUninstallString with these options; null: the copy finishes
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.Name; }
class RemovalKilled : public testing::TestWithParam<KillCase> {};

// The quiet removal command with other options.
std::string QuietCommand(const PRODUCT& p, const std::string& options)
{
    std::string command = p.Value("QuietUninstallString");
    const std::string silent = " /SILENT";
    if (command.size() < silent.size() || command.substr(command.size() - silent.size()) != silent)
        return "";
    return command.substr(0, command.size() - silent.size()) + " " + options;
}

TEST_P(RemovalKilled, TheSameCommandFinishesAndNothingStays)
{
    const KillCase& c = GetParam();
    PRODUCT p("Kill");
    std::set<std::string> before = Fixture(p);
    before.insert("Program Files\\");
    ASSERT_TRUE(Install(p));
    const bool all = c.All || (c.Options && std::string(c.Options).find("/REMOVEALL") != std::string::npos);
    const std::string finalrun = c.Again ? c.Again : c.Options ? c.Options : "";
    const bool againall = finalrun.find("/REMOVEALL") != std::string::npos;
    // The user's data: a file beside the program when everything is to go, and the product's data folder with
    // enough files that its deletion takes a while.
    if (all) {
        ASSERT_TRUE(WriteWholeFile(p.Installed("mine.txt"), "the user's own"));
    }
    const std::string makerdir = JoinPath(SystemFolder(CSIDL_APPDATA), "Orvex");
    const std::string datadir = JoinPath(makerdir, p.IniKey);
    const std::string settings = "Software\\Orvex\\" + p.IniKey;
    CreateDirectoryA(makerdir.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA(datadir.c_str(), nullptr));
    p.ExtraPaths.push_back(datadir);
    for (int i = 0; i < ManyFiles; i++)
        ASSERT_TRUE(WriteWholeFile(JoinPath(datadir, "d" + std::to_string(i) + ".dat"), "data"));
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, settings, "ApplicationDataDir", datadir));

    const std::string temp = p.Dir.Path("temp"), start = p.Dir.Path("start");
    CreateDirectoryA(temp.c_str(), nullptr);
    CreateDirectoryA(start.c_str(), nullptr);
    const std::vector<std::pair<std::string, std::string>> env = {{"TEMP", temp}, {"TMP", temp}};
    {
        StartOptions o;
        o.CommandLine = c.Options ? QuietCommand(p, c.Options) : p.Value("UninstallString");
        ASSERT_FALSE(o.CommandLine.empty());
        o.WorkDir = start;
        o.Env = env;
        Process first;
        ASSERT_TRUE(first.Start(o)) << first.Error();
        STRAY copy;
        if (c.Point == AT_QUESTION) {
            MessageBoxInfo box;
            ASSERT_TRUE(WaitMessageBox(first, Bound, &box));
            ASSERT_TRUE(first.IsRunning());
            first.Terminate();
            ASSERT_FALSE(first.IsRunning());
        } else {
            if (!c.Options) {
                MessageBoxInfo box;
                ASSERT_TRUE(WaitMessageBox(first, Bound, &box));
                ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
            }
            ASSERT_TRUE(FindCopy(temp, &copy)) << "no copy runs from below " << temp;
            if (!c.Options) {
                ASSERT_TRUE(StartRemoval(copy, c.All));
            }
            // Polled as closely as the system lets us: the moment is the first observable sign of the point.
            auto reached = [&] {
                if (c.Point == MID_FILES)
                    return !FileExists(p.Installed("app.exe"));
                if (c.Point == AFTER_THE_ENTRY)
                    return !RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey());
                return !FileExists(p.Installed("app.exe")) && !IsFolder(p.Installed("many")) &&
                       !IsFolder(p.Installed("docs")) && !FileExists(p.Installed("mine.txt"));
            };
            Deadline d(3 * Bound);
            while (!d.Passed() && copy.Running() && !reached())
                Sleep(1);
            ASSERT_TRUE(copy.Running()) << "the copy ended before the point was reached";
            ASSERT_TRUE(reached()) << "the point was not reached";
            if (c.Killed == KillCase::FIRST) {
                first.Terminate();
                ASSERT_FALSE(first.IsRunning());
                // The copy goes on alone and takes what the first pass ran from once it has gone.
                ASSERT_TRUE(WaitForSingleObject(copy.Handle, 3 * Bound) == WAIT_OBJECT_0);
                DWORD code = 0xFFFFFFFF;
                GetExitCodeProcess(copy.Handle, &code);
                EXPECT_EQ(code, 0u);
            } else {
                // Both: the first pass first, so that nothing is left that could tidy up after the copy.
                if (c.Killed == KillCase::BOTH) {
                    first.Terminate();
                    ASSERT_FALSE(first.IsRunning());
                }
                ASSERT_TRUE(copy.Kill());
                if (c.Point == AFTER_PROGRAM_FILES) {
                    EXPECT_FALSE(FileExists(p.Installed("readme.txt")));
                }
                // An unattended first pass waits for its copy and ends with it.
                DWORD code = 0;
                ASSERT_TRUE(first.WaitExit(Bound, &code));
                if (c.Killed == KillCase::COPY) {
                    EXPECT_EQ(code, c.Options ? 0xDEADu : 0u);
                }
            }
        }
        if (c.Again) {
            // Cut off: the entry stays, and with it the program and libraries its command starts.
            ASSERT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey())) << "killed too late";
            for (const char* f : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
                EXPECT_TRUE(FileExists(p.Installed(f))) << f << " is gone while its entry stays";
        }
        if (c.Point == AT_QUESTION) {
            EXPECT_TRUE(FileExists(p.Installed("app.exe"))) << "nothing goes before the question is answered";
        }
    }

    // The same registered command again, nobody watching.
    if (c.Again) {
        StartOptions o;
        o.CommandLine = QuietCommand(p, c.Again) + " " + QuoteArg("/LOGIT:" + JoinPath(start, "again.log"));
        o.WorkDir = start;
        o.Env = env;
        Process again;
        ASSERT_TRUE(again.Start(o)) << again.Error();
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(again.WaitExit(3 * Bound, &code)) << ReadWholeFile(JoinPath(start, "again.log"));
        EXPECT_EQ(code, 0u) << ReadWholeFile(JoinPath(start, "again.log"));
    }
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
    // The sweep after the first pass takes its program and libraries and the folder; the private copies below
    // TEMP go once their last program has ended.
    Deadline d(3 * Bound);
    auto left = [&] {
        std::set<std::string> t;
        ListTree(temp, "", &t);
        return IsFolder(p.InstallDir()) || !t.empty();
    };
    while (!d.Passed() && left())
        Sleep(50);
    std::set<std::string> t;
    ListTree(temp, "", &t);
    std::string lefttemp;
    for (const std::string& e : t)
        lefttemp += "  " + e + "\n";
    EXPECT_EQ(lefttemp, "") << "left below TEMP";
    EXPECT_FALSE(IsFolder(p.InstallDir()));
    EXPECT_EQ(Diff(before, Fixture(p)), "");
    EXPECT_FALSE(FileExists(p.UserGroup()));
    EXPECT_FALSE(FileExists(p.Desktop(AppLink(p))));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileExt));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass));
    // The data folder and the settings key go with everything, and only then.
    EXPECT_EQ(IsFolder(datadir), !againall);
    EXPECT_EQ(RegKeyExists(HKEY_CURRENT_USER, settings), !againall);
    RegDeleteTree(HKEY_CURRENT_USER, settings);
    RemoveDirectoryA(makerdir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Points, RemovalKilled,
    testing::Values(
        KillCase{"FirstPassAtItsQuestion", nullptr, false, AT_QUESTION, KillCase::FIRST, "/SILENT"},
        KillCase{"InteractiveCopyMidFiles", nullptr, false, MID_FILES, KillCase::COPY, "/SILENT"},
        KillCase{"InteractiveRemoveAllAfterProgramFiles", nullptr, true, AFTER_PROGRAM_FILES, KillCase::COPY,
                 "/VERYSILENT /REMOVEALL"},
        KillCase{"QuietCopyMidFiles", "/SILENT", false, MID_FILES, KillCase::COPY, "/SILENT"},
        KillCase{"VerySilentRemoveAllAfterProgramFiles", "/VERYSILENT /REMOVEALL", false, AFTER_PROGRAM_FILES,
                 KillCase::COPY, "/VERYSILENT /REMOVEALL"},
        // A deployment tool that gives up ends the process it started: the copy still finishes.
        KillCase{"QuietFirstPassEndedMidFiles", "/SILENT", false, MID_FILES, KillCase::FIRST, nullptr},
        // Nothing of the removal lives on to take the copy away: the next first pass does.
        KillCase{"QuietBothEndedMidFiles", "/SILENT", false, MID_FILES, KillCase::BOTH, "/SILENT"},
        // Nothing left to start again: what the removal ran from goes all the same.
        KillCase{"InteractiveCopyAfterTheEntry", nullptr, false, AFTER_THE_ENTRY, KillCase::COPY, nullptr},
        KillCase{"QuietCopyAfterTheEntry", "/SILENT", false, AFTER_THE_ENTRY, KillCase::COPY, nullptr}),
    [](const testing::TestParamInfo<KillCase>& i) { return std::string(i.param.Name); });

} // namespace

// The removal end to end: a product is installed with the real setup.exe (its payload carries setup.exe and
// the language libraries, so that the registered removal command line works), then removed through that
// command line exactly as the system starts it, driven like a person: the confirmation box, the feedback page,
// the options page, the warning and the removal page. Afterwards the machine is compared with before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/secdesc.h"
#include "tests/driver/uidriver.h"
#include "tests/setup/installtest_util.h"

#include <sddl.h>

using namespace uidriver;
using namespace installtest;

namespace {

using LINES = std::vector<std::string>;

// Removal pages (headings) and controls.
const int FeedbackPage = 2932, OptionsPage = 2934, RemovalPage = 2936, RemovalDone = 2938, RemovalRefused = 2940,
          RemovalIncomplete = 2942;
const int Finished = 2918;
const int Feedback = 202, Send = 110, ProgramOnly = 401, AllData = 402, DoneText = 202, StatusText = 201;
const int MailTo = 1001, MailFrom = 1002, MailSubject = 1003, MailBody = 1004, MailSend = 1009;

const char* const PendingKey = "System\\CurrentControlSet\\Control\\Session Manager";
const char* const PendingValue = "PendingFileRenameOperations";

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}


std::string Env(const char* name)
{
    char buf[1024] = "";
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
    return (n > 0 && n < sizeof(buf)) ? std::string(buf, n) : std::string();
}

struct Deadline {
    explicit Deadline(DWORD ms) : Start(GetTickCount()), Ms(ms) {}
    bool Passed() const { return GetTickCount() - Start >= Ms; }
    DWORD Start, Ms;
};

// ---- what the machine holds ---------------------------------------------------------------------------------


// Enumerated by index while other tests add and delete their classes: a key deleted before the index shifts the
// rest, and the next one is skipped. Three passes together miss none that stays.
std::set<std::string> SubKeys(HKEY root, const std::string& path)
{
    std::set<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (int pass = 0; pass < 3; pass++)
        for (DWORD i = 0;; i++) {
            char name[512];
            DWORD len = sizeof(name);
            if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.insert(std::string(name, len));
        }
    RegCloseKey(key);
    return names;
}

// The places an installation writes to: the product's scratch folder (less its TEMP and the setup folder),
// the program groups, the desktop, the root classes, the uninstall list and the Run values. Entries of other
// products of the tests ("orvex" in the name, but not ours) are left out: other tests come and go meanwhile.
struct MACHINE {
    std::set<std::string> Entries;

    static MACHINE Take(const PRODUCT& p, const std::string& mine)
    {
        MACHINE m;
        std::set<std::string> items;
        ListTree(p.Dir.Path(), "scratch\\", &items);
        ListTree(SystemFolder(CSIDL_PROGRAMS), "programs\\", &items);
        ListTree(SystemFolder(CSIDL_COMMON_PROGRAMS), "commonprograms\\", &items);
        ListTree(SystemFolder(CSIDL_DESKTOPDIRECTORY), "desktop\\", &items);
        for (const std::string& k : SubKeys(HKEY_CLASSES_ROOT, ""))
            items.insert("HKCR\\" + k);
        for (const std::string& k : SubKeys(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"))
            items.insert("Uninstall\\" + k);
        for (const std::string& v :
             RegValueNames(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"))
            items.insert("Run\\" + v);
        for (const std::string& e : items) {
            std::string l = Lower(e);
            if (l.rfind("scratch\\temp\\", 0) == 0 || l.rfind("scratch\\setup\\", 0) == 0 ||
                l.rfind("scratch\\start\\", 0) == 0 || l == "scratch\\temp\\" || l == "scratch\\setup\\" ||
                l == "scratch\\start\\")
                continue;
            if ((l.find("orvex") != std::string::npos || l.find(".ox") != std::string::npos) &&
                l.find(Lower(mine)) == std::string::npos && l.rfind("scratch\\", 0) != 0)
                continue;
            // The desktop is shared with the tests running meanwhile, whose shortcuts are named like ours.
            if (l.rfind("desktop\\", 0) == 0 && l.find(Lower(mine)) == std::string::npos)
                continue;
            // The product hooks' tests run meanwhile with the real product's keys (NUV, NUV4, NUV5, NUV6).
            if (l.rfind("uninstall\\nuv", 0) == 0)
                continue;
            m.Entries.insert(e);
        }
        return m;
    }
};

// What differs: entries only in a, only in b.
std::string Diff(const MACHINE& a, const MACHINE& b)
{
    std::string s;
    for (const std::string& e : a.Entries)
        if (!b.Entries.count(e))
            s += "  gone: " + e + "\n";
    for (const std::string& e : b.Entries)
        if (!a.Entries.count(e))
            s += "  new:  " + e + "\n";
    return s;
}

// ---- the pending deletions ----------------------------------------------------------------------------------

std::vector<std::string> PendingEntries()
{
    std::vector<std::string> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PendingKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return entries;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, PendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::string data(size, '\0');
        if (RegQueryValueExA(key, PendingValue, nullptr, &type, (BYTE*)&data[0], &size) == ERROR_SUCCESS) {
            data.resize(size);
            size_t at = 0;
            while (at < data.size()) {
                size_t end = data.find('\0', at);
                if (end == std::string::npos)
                    end = data.size();
                entries.push_back(data.substr(at, end - at));
                at = end + 1;
            }
        }
    }
    RegCloseKey(key);
    return entries;
}

// Pairs (source, target) whose source lies in the folder are taken out of the value again.
void DropPending(const std::string& folder)
{
    std::vector<std::string> e = PendingEntries();
    std::string kept;
    int left = 0;
    for (size_t i = 0; i + 1 < e.size(); i += 2) {
        if (Lower(e[i]).find(Lower(folder)) != std::string::npos)
            continue;
        kept += e[i] + '\0' + e[i + 1] + '\0';
        left++;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PendingKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    if (left == 0) {
        RegDeleteValueA(key, PendingValue);
    } else {
        kept += '\0';
        RegSetValueExA(key, PendingValue, 0, REG_MULTI_SZ, (const BYTE*)kept.data(), (DWORD)kept.size());
    }
    RegCloseKey(key);
}

// The sources of pending deletions (no new name) that lie in the folder, without the "\??\" prefix.
std::set<std::string> PendingIn(const std::string& folder)
{
    std::set<std::string> found;
    std::vector<std::string> e = PendingEntries();
    for (size_t i = 0; i + 1 < e.size(); i += 2) {
        std::string source = e[i];
        if (source.rfind("\\??\\", 0) == 0)
            source = source.substr(4);
        if (e[i + 1].empty() && Lower(source).find(Lower(folder)) == 0)
            found.insert(Lower(source));
    }
    return found;
}

// ---- the installation -----------------------------------------------------------------------------------

std::string ProgramBytes() { return ReadWholeFile(Bin("installfixtures\\CEAppMgr.exe")); }

const LINES Unattended = {"InstallSkipInstallType=1", "InstallSkipLicense=1",  "InstallLicenseAgree=1",
                          "InstallSkipInstallDir=1",  "InstallSkipCopyComplete=1", "InstallSkipStartMenu=1",
                          "InstallSkipAdvertise=1",   "NoFinalPopup=1", "InstallProgramGroup=1",
                          "InstallDesktopIcon=1"};

// The product's payload: the setup program and its libraries (the removal starts them), a program, a text,
// a file in a sub-folder, the service control program.
std::vector<ZIPENTRY> Payload(bool service)
{
    std::vector<ZIPENTRY> e = {{"setup.exe", ReadWholeFile(Bin("setup.exe"))},
                               {"setupenglish.dll", ReadWholeFile(Bin("setupenglish.dll"))},
                               {"setupgerman.dll", ReadWholeFile(Bin("setupgerman.dll"))},
                               {"app.exe", ProgramBytes()},
                               {"readme.txt", "Read me\r\n"},
                               {"docs/", ""},
                               {"docs/manual.txt", "Manual\r\n"},
                               {"bin/tool.dat", "tool"},
                               {"data/deep/deep.dat", "deep"},
                               {"100%.txt", "a name with a percent sign"}};
    if (service)
        e.push_back({"service.exe", ReadWholeFile(Bin("installfixtures\\service.exe"))});
    return e;
}

struct INSTALLOPTIONS {
    LINES Cfg;            // further setup.cfg lines
    bool Service = false;
};

// The program's shortcut name, of this product alone: the desktop is shared with the other tests.
std::string AppLink(const PRODUCT& p) { return "App" + p.FileExt.substr(3); }

// Installs the product unattended: a program group with AppLink and "Readme", AppLink on the desktop, a file
// type.
bool Install(PRODUCT& p, const INSTALLOPTIONS& o = {})
{
    if (!p.MakeSetupFolder())
        return false;
    LINES cfg = p.BaseCfg("3.1");
    cfg.insert(cfg.end(), Unattended.begin(), Unattended.end());
    cfg.push_back("StartmenuOpts=" + AppLink(p) + ";*app.exe | Readme;readme.txt | Site;https://www.orvex.example/demo | Save 50%;readme.txt");
    cfg.push_back("FileTypes=" + p.FileExt + ";" + p.FileClass + "=Orvex test document;app.exe \"%1\";app.exe,1");
    cfg.insert(cfg.end(), o.Cfg.begin(), o.Cfg.end());
    if (!p.WriteCfg(cfg) || !p.WriteArchive("setup.fil", Payload(o.Service)))
        return false;
    p.DesktopNames = {AppLink(p)};
    INSTALLRUN r(p, {}, {{"ORVEX_SERVICE_LOG", p.Dir.Path("install-service.log")}});
    if (!r.WaitPage(Finished) || !r.Click(Cancel) || r.WaitExit() != 0) {
        ADD_FAILURE() << "the installation did not finish";
        return false;
    }
    WaitAndCloseFolderWindow(p.UserGroup());
    bool ok = p.Value("UninstallPath") == p.InstallDir() && FileExists(p.Installed("setup.exe")) &&
              FileExists(JoinPath(p.UserGroup(), AppLink(p) + ".LNK")) && FileExists(JoinPath(p.UserGroup(), "Site.URL")) &&
              FileExists(p.Desktop(AppLink(p))) &&
              RegKeyExists(HKEY_CLASSES_ROOT, p.FileExt) && RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass);
    if (!ok)
        ADD_FAILURE() << "the installation is incomplete";
    return ok;
}

// ---- a removal driven from outside --------------------------------------------------------------------------

// One process of the removal: the first pass started here, or the final pass found by its window.
class PASS {
public:
    PASS() = default;
    ~PASS()
    {
        if (Handle) {
            if (WaitForSingleObject(Handle, 0) == WAIT_TIMEOUT) {
                ADD_FAILURE() << "the removal still runs at the end of the test";
                TerminateProcess(Handle, 0xDEAD);
                WaitForSingleObject(Handle, 5000);
            }
            CloseHandle(Handle);
        }
    }
    PASS(const PASS&) = delete;
    PASS& operator=(const PASS&) = delete;

    DWORD Pid = 0;
    HANDLE Handle = nullptr;
    HWND Wizard = nullptr;
    HWND Mail = nullptr;

    bool Attach(DWORD pid)
    {
        Pid = pid;
        Handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
        return Handle != nullptr;
    }
    bool Running() const { return Handle && WaitForSingleObject(Handle, 0) == WAIT_TIMEOUT; }

    // The wizard: a dialog of this process with the heading and Next.
    bool WaitWizard(DWORD bound = Bound)
    {
        Deadline d(bound);
        while (!d.Passed() && Running()) {
            for (HWND w : TopWindows(Pid, "#32770"))
                if (GetDlgItem(w, Next) && GetDlgItem(w, Heading)) {
                    Wizard = w;
                    return true;
                }
            Sleep(20);
        }
        return false;
    }
    std::string HeadingText() const { return ControlText(Wizard, Heading); }
    bool WaitPage(int id, DWORD bound = Bound)
    {
        if (!Wizard && !WaitWizard())
            return false;
        std::string text = LangText(id);
        Deadline d(bound);
        while (!d.Passed() && Running()) {
            DWORD_PTR result = 0;
            if (HeadingText() == text && IsWindowVisible(Wizard) && IsWindowEnabled(Wizard) &&
                SendMessageTimeoutA(Wizard, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) && HeadingText() == text)
                return true;
            Sleep(20);
        }
        ADD_FAILURE() << "page '" << text << "' did not show; heading is '" << HeadingText() << "'";
        return false;
    }
    bool Usable(int id) const { return IsUsable(FindControlId(Wizard, id)); }
    bool WaitUsable(int id, DWORD bound = Bound)
    {
        Deadline d(bound);
        while (!d.Passed() && !Usable(id))
            Sleep(20);
        return Usable(id);
    }
    bool Click(int id) { return ClickId(Wizard, id); }
    bool Checked(int id) const
    {
        DWORD_PTR result = 0;
        HWND c = FindControlId(Wizard, id);
        return c && SendMessageTimeoutA(c, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) && result == BST_CHECKED;
    }
    bool Tick(int id)
    {
        if (!Checked(id) && !Click(id))
            return false;
        Deadline d(5000);
        while (!d.Passed() && !Checked(id))
            Sleep(20);
        return Checked(id);
    }
    bool Type(HWND dialog, int id, const std::string& text)
    {
        HWND c = FindControlId(dialog, id);
        if (!IsUsable(c) || !TypeChars(c, text))
            return false;
        Deadline d(5000);
        while (!d.Passed() && WindowText(c).find(text) == std::string::npos)
            Sleep(20);
        return WindowText(c).find(text) != std::string::npos;
    }

    // A box of this process other than the wizard and the mail dialog.
    bool WaitBox(MessageBoxInfo* box, DWORD bound = Bound)
    {
        Deadline d(bound);
        while (!d.Passed() && Running()) {
            for (HWND w : TopWindows(Pid, "#32770"))
                if (w != Wizard && w != Mail && !(GetDlgItem(w, Next) && GetDlgItem(w, Heading)) &&
                    !GetDlgItem(w, MailSend)) {
                    Sleep(100);
                    *box = ReadMessageBox(w);
                    return true;
                }
            Sleep(20);
        }
        return false;
    }
    bool WaitMailDialog(DWORD bound = Bound)
    {
        Deadline d(bound);
        while (!d.Passed() && Running()) {
            for (HWND w : TopWindows(Pid, "#32770"))
                if (GetDlgItem(w, MailSend)) {
                    Mail = w;
                    Sleep(100);
                    return true;
                }
            Sleep(20);
        }
        return false;
    }

    // The end of the process, with no box on the way; its exit code or 0xFFFFFFFF.
    DWORD WaitExit(DWORD bound = Bound)
    {
        Deadline d(bound);
        while (!d.Passed()) {
            if (WaitForSingleObject(Handle, 50) == WAIT_OBJECT_0) {
                DWORD code = 0xFFFFFFFF;
                GetExitCodeProcess(Handle, &code);
                return code;
            }
            MessageBoxInfo box;
            if (WaitBox(&box, 1)) {
                ADD_FAILURE() << "unexpected box '" << box.Caption << "': " << box.Text;
                AnswerMessageBox(box, box.Buttons.empty() ? "OK" : box.Buttons.back().c_str());
            }
        }
        return 0xFFFFFFFF;
    }
};

// The removal command line of the product, started as the system starts it: the registered text as it is,
// from a neutral folder, with TEMP pointing into the product's scratch folder.
class REMOVAL {
public:
    REMOVAL(PRODUCT& p, const std::string& commandline = "", const std::vector<std::pair<std::string, std::string>>& env = {})
        : Product(p)
    {
        Temp = p.Dir.Path("temp");
        CreateDirectoryA(Temp.c_str(), nullptr);
        Start = p.Dir.Path("start");
        CreateDirectoryA(Start.c_str(), nullptr);
        // The first pass logs to a file named on its command line: an argument file may not name one.
        LogPath = p.Dir.Path("start\\remove.log");
        StartOptions o;
        o.CommandLine = (commandline.empty() ? p.Value("UninstallString") : commandline) + " " + QuoteArg("/LOGIT:" + LogPath);
        o.WorkDir = Start;
        o.Env = {{"TEMP", Temp}, {"TMP", Temp}};
        o.Env.insert(o.Env.end(), env.begin(), env.end());
        if (!Proc.Start(o))
            ADD_FAILURE() << "the removal did not start: " << Proc.Error();
        else
            First.Attach(Proc.Id());
    }
    ~REMOVAL()
    {
        if (testing::Test::HasFailure())
            std::printf("---- first pass log ----\n%s\n---- end of log ----\n", ReadWholeFile(LogPath).c_str());
        DropPending(Temp);
    }

    PRODUCT& Product;
    Process Proc;
    PASS First;
    PASS Final;
    std::string Temp, Start, LogPath;

    std::string Title() const { return Product.AppName + " Uninstall"; }
    std::string Question() const { return Replace(LangText(2989), "$PROGRAM", Product.AppName); }

    // The confirmation box of the first pass, answered.
    bool Confirm(const char* answer)
    {
        MessageBoxInfo box;
        if (!First.WaitBox(&box)) {
            ADD_FAILURE() << "no confirmation box";
            return false;
        }
        EXPECT_EQ(box.Caption, Title());
        EXPECT_EQ(box.Text, Question());
        return AnswerMessageBox(box, answer);
    }

    // The folder that the first pass made below TEMP (empty when none).
    std::vector<std::string> TempEntries() const
    {
        std::set<std::string> s;
        ListTree(Temp, "", &s);
        return std::vector<std::string>(s.begin(), s.end());
    }

    // After Yes: the first pass ends, the copy runs the wizard.
    bool FindFinal()
    {
        DWORD code = First.WaitExit();
        EXPECT_EQ(code, 0u) << "first pass";
        Deadline d(Bound);
        while (!d.Passed()) {
            for (HWND w : TopWindows(0, "#32770", Title().c_str())) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid != First.Pid && GetDlgItem(w, Next) && GetDlgItem(w, Heading)) {
                    Final.Attach(pid);
                    Final.Wizard = w;
                    return true;
                }
            }
            Sleep(20);
        }
        ADD_FAILURE() << "the final pass's wizard did not show";
        return false;
    }
};

// The wizard of a pass from the feedback page to its end; all: remove all data (the warning answered Yes).
// last: the heading of the removal's end; before, the text of the page then is read into *text.
void DriveWizard(PASS& w, bool all, int last = RemovalDone, std::string* text = nullptr)
{
    ASSERT_TRUE(w.WaitPage(FeedbackPage));
    ASSERT_TRUE(w.WaitUsable(Next));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(OptionsPage));
    EXPECT_TRUE(w.Checked(ProgramOnly));
    if (all) {
        ASSERT_TRUE(w.Tick(AllData));
    }
    ASSERT_TRUE(w.Click(Next));
    if (all) {
        MessageBoxInfo box;
        ASSERT_TRUE(w.WaitBox(&box));
        ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
    }
    ASSERT_TRUE(w.WaitPage(last, 2 * Bound));
    // The heading comes first, the page's texts after it; Cancel is enabled last.
    ASSERT_TRUE(w.WaitUsable(Cancel));
    if (text)
        *text = ControlText(w.Wizard, DoneText);
    ASSERT_TRUE(w.Click(Cancel));
    EXPECT_EQ(w.WaitExit(), 0u);
}

// Nothing of the installation is left: files, the folders it made, group, desktop, file types, uninstall key.
// folderstays: the user's own files keep the installation folder.
void ExpectRemoved(const PRODUCT& p, bool folderstays)
{
    for (const char* f : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "app.exe", "readme.txt",
                          "docs\\manual.txt", "service.exe", "bin", "data", "100%.txt"})
        EXPECT_FALSE(FileExists(p.Installed(f))) << f;
    EXPECT_EQ(IsFolder(p.InstallDir()), folderstays);
    EXPECT_FALSE(FileExists(p.UserGroup()));
    EXPECT_FALSE(FileExists(p.Desktop(AppLink(p))));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileExt));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
}

} // namespace

// ---- the whole removal ---------------------------------------------------------------------------------------

TEST(UninstallE2E, ProgramOnlyRemovesWhatWasInstalledAndKeepsTheUsersFiles)
{
    PRODUCT p("Rm");
    const std::string tag = std::to_string(GetCurrentProcessId());
    MACHINE before = MACHINE::Take(p, tag);
    INSTALLOPTIONS o;
    o.Service = true;
    ASSERT_TRUE(Install(p, o));
    // The user's own files in the installation folder and beside the program group's shortcuts.
    ASSERT_TRUE(WriteWholeFile(p.Installed("my settings.cfg"), "mine"));
    ASSERT_TRUE(WriteWholeFile(p.Installed("docs\\notes.txt"), "my notes"));
    MACHINE installed = MACHINE::Take(p, tag);

    const std::string record = p.Dir.Path("remove-service.log");
    REMOVAL rm(p, "", {{"ORVEX_SERVICE_LOG", record}});
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    EXPECT_EQ(WindowText(rm.Final.Wizard), rm.Title());

    // The private copy: one new folder OrvexRemove-<random> with the program and both libraries.
    std::vector<std::string> temp = rm.TempEntries();
    ASSERT_EQ(temp.size(), 4u);
    const std::string folder = temp[0];
    EXPECT_EQ(folder.rfind("OrvexRemove-", 0), 0u) << folder;
    EXPECT_GT(folder.size(), std::string("OrvexRemove-\\").size() + 8) << "a name nobody can guess";
    for (const char* f : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
        EXPECT_NE(std::find(temp.begin(), temp.end(), folder + f), temp.end()) << f;
    // Its own permissions, nothing from TEMP: only administrators and the system may change it.
    std::string full = JoinPath(rm.Temp, folder.substr(0, folder.size() - 1));
    if (KeepsFileDacls(rm.Temp))
        EXPECT_EQ(DaclText(full), "protected allow BA 1f01ff; allow SY 1f01ff");
    else   // Wine shows the host's mode bits here: what the program asks for instead
        EXPECT_EQ(DaclTextOfSddl(SecurityText(SEC_ADMINS_ONLY, true)), "protected allow BA 1f01ff; allow SY 1f01ff");

    DriveWizard(rm.Final, false);
    ExpectRemoved(p, true);
    EXPECT_EQ(ReadWholeFile(p.Installed("my settings.cfg")), "mine");
    EXPECT_EQ(ReadWholeFile(p.Installed("docs\\notes.txt")), "my notes");
    EXPECT_EQ(ReadWholeFile(record), "cwd=" + p.InstallDir() + " arg=/STOP\r\ncwd=" + p.InstallDir() +
                                         " arg=/UNINSTALL\r\n");

    // The machine as before, plus the user's files, their folders and the service program's records.
    MACHINE after = MACHINE::Take(p, tag);
    MACHINE expected = before;
    const std::string dir = "scratch\\Program Files\\" + p.AppName + "\\";
    for (const std::string& e : {std::string("scratch\\Program Files\\"), dir, dir + "docs\\",
                                 dir + "my settings.cfg", dir + "docs\\notes.txt",
                                 std::string("scratch\\remove-service.log")})
        expected.Entries.insert(e);
    EXPECT_EQ(Diff(expected, after), "");

    // The copy and its folder go once the final pass has ended; nothing waits for a restart.
    Deadline gone(Bound);
    while (!gone.Passed() && FileExists(full))
        Sleep(50);
    EXPECT_FALSE(FileExists(full)) << "the copy's folder stays";
    EXPECT_TRUE(PendingIn(full).empty());
}

TEST(UninstallE2E, RemoveAllAsksAndNoReturnsToTheOptionsYesRemovesTheFolder)
{
    PRODUCT p("All");
    ASSERT_TRUE(Install(p));
    ASSERT_TRUE(WriteWholeFile(p.Installed("my settings.cfg"), "mine"));
    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    PASS& w = rm.Final;
    ASSERT_TRUE(w.WaitPage(FeedbackPage));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(OptionsPage));
    ASSERT_TRUE(w.Tick(AllData));
    ASSERT_TRUE(w.Click(Next));
    MessageBoxInfo box;
    ASSERT_TRUE(w.WaitBox(&box));
    EXPECT_EQ(box.Caption, LangText(2901));
    std::string warning = LangText(3008) + LangText(3009);
    warning = Replace(Replace(warning, "$PROGRAM", p.AppName), "$DIR", p.InstallDir());
    EXPECT_EQ(box.Text, Replace(warning, "\n", "\r")) << "line breaks are shown as CR";
    ASSERT_TRUE(AnswerMessageBox(box, "No"));
    // Back on the options page, the choice unchanged, nothing removed yet.
    ASSERT_TRUE(w.WaitPage(OptionsPage));
    EXPECT_TRUE(w.Checked(AllData));
    EXPECT_FALSE(w.Checked(ProgramOnly));
    EXPECT_TRUE(FileExists(p.Installed("app.exe")));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitBox(&box));
    ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
    ASSERT_TRUE(w.WaitPage(RemovalDone, 2 * Bound));
    EXPECT_EQ(ControlText(w.Wizard, DoneText), LangText(2939));
    EXPECT_TRUE(IsWindowVisible(FindControlId(w.Wizard, DoneText)));
    EXPECT_FALSE(IsWindowVisible(FindControlId(w.Wizard, StatusText)));
    ASSERT_TRUE(w.WaitUsable(Cancel));
    ASSERT_TRUE(w.Click(Cancel));
    EXPECT_EQ(w.WaitExit(), 0u);
    ExpectRemoved(p, false);
    EXPECT_FALSE(FileExists(p.Installed("my settings.cfg")));
}

// Removing all data takes the product's data folder below the application data and its settings keys, under
// the maker's name ("Vovor" for the products whose key begins with "VazeVididu"); a data folder recorded
// elsewhere stays.
struct MakerCase {
    const char* Name;
    const char* KeyPrefix;
    const char* Maker;
    bool ForeignDataFolder;
};
void PrintTo(const MakerCase& c, std::ostream* os) { *os << c.Name; }
class UninstallRemoveAll : public testing::TestWithParam<MakerCase> {};

TEST_P(UninstallRemoveAll, TheMakersDataFolderAndSettingsKeysGo)
{
    const MakerCase& c = GetParam();
    PRODUCT p("Data");
    p.IniKey = c.KeyPrefix + p.IniKey;
    ASSERT_TRUE(Install(p));
    const std::string makerdir = JoinPath(SystemFolder(CSIDL_APPDATA), c.Maker);
    const std::string datadir = c.ForeignDataFolder ? p.Dir.Path("my data") : JoinPath(makerdir, p.IniKey);
    CreateDirectoryA(makerdir.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA(datadir.c_str(), nullptr));
    p.ExtraPaths.push_back(datadir);
    ASSERT_TRUE(WriteWholeFile(JoinPath(datadir, "settings.ini"), "mine"));
    const std::string settings = std::string("Software\\") + c.Maker + "\\" + p.IniKey;
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, settings, "ApplicationDataDir", datadir));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, settings, "Licence", "x"));

    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    DriveWizard(rm.Final, true);
    ExpectRemoved(p, false);
    EXPECT_EQ(IsFolder(datadir), c.ForeignDataFolder);
    EXPECT_EQ(FileExists(JoinPath(datadir, "settings.ini")), c.ForeignDataFolder);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, settings));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settings));
    RegDeleteTree(HKEY_CURRENT_USER, settings);
    RegDeleteTree(HKEY_LOCAL_MACHINE, settings);
    RemoveDirectoryA(makerdir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Makers, UninstallRemoveAll,
                         testing::Values(MakerCase{"Orvex", "", "Orvex", false},
                                         MakerCase{"Vovor", "VazeVididu", "Vovor", false},
                                         MakerCase{"VovorAnyCase", "VAZEVIDIDU", "Vovor", false},
                                         MakerCase{"ForeignDataFolder", "", "Orvex", true}),
                         [](const testing::TestParamInfo<MakerCase>& i) { return std::string(i.param.Name); });

// A product installed into the ActiveSync folder: no options page, the application manager is started (it
// takes the program off the device) and everything goes as with the removal of all data.
TEST(UninstallE2E, AnActiveSyncInstallationStartsTheManagerAndRemovesEverything)
{
    PRODUCT p("Sync");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.Dir.MakeSubdir("ActiveSync"));
    const std::string manager = p.Dir.Path("ActiveSync\\CEAppMgr.exe");
    ASSERT_TRUE(CopyFileA(Bin("installfixtures\\CEAppMgr.exe").c_str(), manager.c_str(), FALSE));
    APPMGRKEY key;
    ASSERT_TRUE(key.Set(manager));
    LINES cfg = p.BaseCfg("3.1");
    cfg.insert(cfg.end(), Unattended.begin(), Unattended.end());
    cfg.push_back("ActiveSyncInstall=1");
    std::vector<ZIPENTRY> payload = Payload(false);
    payload.push_back({"pcinstall.ini", "[CEAppManager]\r\nVersion=1.0\r\n"});
    ASSERT_TRUE(p.WriteCfg(cfg));
    ASSERT_TRUE(p.WriteArchive("setup.fil", payload));
    {
        INSTALLRUN r(p, {}, {{"ORVEX_CEAPPMGR_LOG", p.Dir.Path("install-appmgr.log")}});
        ASSERT_TRUE(r.WaitPage(Finished));
        ASSERT_TRUE(r.Click(Cancel));
        ASSERT_EQ(r.WaitExit(), 0u);
    }
    const std::string dir = p.Dir.Path("ActiveSync\\" + p.AppName);
    ASSERT_EQ(p.Value("UninstallPath"), dir);
    ASSERT_TRUE(WriteWholeFile(JoinPath(dir, "my settings.cfg"), "mine"));

    const std::string record = p.Dir.Path("remove-appmgr.log");
    REMOVAL rm(p, "", {{"ORVEX_CEAPPMGR_LOG", record}});
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    PASS& w = rm.Final;
    ASSERT_TRUE(w.WaitPage(FeedbackPage));
    ASSERT_TRUE(w.WaitUsable(Next));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(RemovalDone, 2 * Bound));
    EXPECT_EQ(ControlText(w.Wizard, DoneText), LangText(2939));
    ASSERT_TRUE(w.WaitUsable(Cancel));
    ASSERT_TRUE(w.Click(Cancel));
    EXPECT_EQ(w.WaitExit(), 0u);

    std::string started = ReadWholeFile(record);
    EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 1) << "the manager ran once: " << started;
    EXPECT_EQ(started.find(" arg="), std::string::npos) << "without arguments: " << started;
    EXPECT_FALSE(IsFolder(dir)) << "the user's data went too";
    EXPECT_TRUE(FileExists(manager)) << "the manager's own folder stays";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
}

// File types: the installation records its pair of extension and class also when the extension named another
// program's class before; the removal deletes the class and the extension only while it still names that class.
struct FileTypeCase {
    const char* Name;
    bool ExtensionWasOthers;   // before the installation
    bool ExtensionTakenOver;   // by another program after it
};
void PrintTo(const FileTypeCase& c, std::ostream* os) { *os << c.Name; }
class UninstallFileTypes : public testing::TestWithParam<FileTypeCase> {};

TEST_P(UninstallFileTypes, NoExtensionPointsAtADeletedClassAndNoClassOfOursStays)
{
    const FileTypeCase& c = GetParam();
    PRODUCT p("Types");
    const std::string other = "OrvexOther.Type" + std::to_string(GetCurrentProcessId());
    if (c.ExtensionWasOthers) {
        ASSERT_TRUE(RegWriteText(HKEY_CLASSES_ROOT, p.FileExt, "", other));
    }
    ASSERT_TRUE(Install(p));
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, p.FileExt, ""), p.FileClass);
    EXPECT_EQ(p.Value("UninstallRootClasses"), p.FileExt + "|" + p.FileClass);
    if (c.ExtensionTakenOver) {
        ASSERT_TRUE(RegWriteText(HKEY_CLASSES_ROOT, p.FileExt, "", other));
    }
    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    DriveWizard(rm.Final, false);
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass));
    if (c.ExtensionTakenOver) {
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, p.FileExt, ""), other);
    } else {
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileExt));
    }
    RegDeleteTree(HKEY_CLASSES_ROOT, p.FileExt);
}

INSTANTIATE_TEST_SUITE_P(Owners, UninstallFileTypes,
                         testing::Values(FileTypeCase{"Ours", false, false},
                                         FileTypeCase{"OthersBefore", true, false},
                                         FileTypeCase{"TakenOverSince", false, true}),
                         [](const testing::TestParamInfo<FileTypeCase>& i) { return std::string(i.param.Name); });

// ---- refused starts ----------------------------------------------------------------------------------------

struct BadKeyCase {
    const char* Name;
    const char* Arguments;  // behind the program
};
class UninstallBadKey : public testing::TestWithParam<BadKeyCase> {};

TEST_P(UninstallBadKey, ErrorBoxAndNothingMade)
{
    PRODUCT p("Bad");
    ASSERT_TRUE(p.MakeSetupFolder());
    // A key that would be made (or read) if the name were taken as a path below the uninstall list.
    const std::string outside = "Software\\Microsoft\\Windows\\CurrentVersion\\OrvexBad" + std::to_string(GetCurrentProcessId());
    RegDeleteTree(HKEY_LOCAL_MACHINE, outside);
    std::string args = Replace(GetParam().Arguments, "$OUT", "OrvexBad" + std::to_string(GetCurrentProcessId()));
    std::set<std::string> uninstallbefore = SubKeys(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    REMOVAL rm(p, QuoteArg(JoinPath(p.SetupDir(), "setup.exe")) + " " + args);
    MessageBoxInfo box;
    ASSERT_TRUE(rm.First.WaitBox(&box));
    EXPECT_EQ(box.Caption, "Orvex Uninstall");
    EXPECT_EQ(box.Text, "Files missing or this software has already been uninstalled!");
    ASSERT_TRUE(AnswerMessageBox(box, "OK"));
    EXPECT_EQ(rm.First.WaitExit(), 0u);
    EXPECT_TRUE(rm.TempEntries().empty());
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, outside));
    std::set<std::string> uninstallafter = SubKeys(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    for (const std::string& k : uninstallafter)
        EXPECT_TRUE(uninstallbefore.count(k) || Lower(k).find("orvex") != std::string::npos) << "new key " << k;
    RegDeleteTree(HKEY_LOCAL_MACHINE, outside);
}

INSTANTIATE_TEST_SUITE_P(Keys, UninstallBadKey,
                         testing::Values(BadKeyCase{"NoKey", "-remove"},
                                         BadKeyCase{"Backslash", "-remove \"..\\$OUT\""},
                                         BadKeyCase{"Quote", "-remove \"$OUT\\\"x\""},
                                         BadKeyCase{"UnknownKey", "-remove \"$OUT\""}),
                         [](const testing::TestParamInfo<BadKeyCase>& i) { return std::string(i.param.Name); });

TEST(UninstallE2E, NoToTheQuestionCopiesAndStartsNothing)
{
    PRODUCT p("No");
    ASSERT_TRUE(Install(p));
    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("No"));
    EXPECT_EQ(rm.First.WaitExit(), 0u);
    EXPECT_TRUE(rm.TempEntries().empty());
    Sleep(500);
    EXPECT_TRUE(TopWindows(0, "#32770", rm.Title().c_str()).empty()) << "a wizard was started";
    EXPECT_TRUE(FileExists(p.Installed("app.exe")));
    EXPECT_TRUE(FileExists(p.Desktop(AppLink(p))));
    EXPECT_EQ(p.Value("UninstallPath"), p.InstallDir());
}

TEST(UninstallE2E, ASecondUninstallerOfTheProductEndsSilently)
{
    PRODUCT p("Twice");
    ASSERT_TRUE(Install(p));
    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    ASSERT_TRUE(rm.Final.WaitPage(FeedbackPage));
    {
        Process second;
        StartOptions o;
        o.CommandLine = p.Value("UninstallString");
        o.WorkDir = rm.Start;
        o.Env = {{"TEMP", rm.Temp}, {"TMP", rm.Temp}};
        ASSERT_TRUE(second.Start(o));
        DWORD code = 0xFFFFFFFF;
        MessageBoxInfo box;
        EXPECT_TRUE(WaitExitWithoutBox(second, Bound, &code, &box)) << box.Caption << ": " << box.Text;
        EXPECT_EQ(code, 0u);
    }
    DriveWizard(rm.Final, false);
    ExpectRemoved(p, false);
}

TEST(UninstallE2E, OneLanguageLibraryOnlyRemovesLocally)
{
    PRODUCT p("Local");
    INSTALLOPTIONS o;
    // Blanks around the names: the firewall exceptions are removed under the names they were added with.
    o.Cfg = {"AddToFirewall= app.exe | bin\\\\tool.dat "};
    ASSERT_TRUE(Install(p, o));
    EXPECT_EQ(p.Value("UninstallFirewall"), "app.exe|bin\\tool.dat");
    ASSERT_TRUE(DeleteFileA(p.Installed("setupgerman.dll").c_str()));
    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    MessageBoxInfo box;
    ASSERT_TRUE(rm.First.WaitBox(&box));
    EXPECT_EQ(box.Caption, "Uninst");
    EXPECT_EQ(box.Text, "Cannot copy to temp directory. Local uninstall.");
    ASSERT_TRUE(AnswerMessageBox(box, "OK"));
    EXPECT_TRUE(rm.TempEntries().empty());
    DriveWizard(rm.First, false);
    // The running program and its library cannot go while it runs from there; all else is gone.
    EXPECT_FALSE(FileExists(p.Installed("app.exe")));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
    EXPECT_FALSE(FileExists(p.UserGroup()));
    EXPECT_FALSE(FileExists(p.Desktop(AppLink(p))));
    EXPECT_TRUE(PendingIn(p.InstallDir()).empty()) << "nothing of the installation folder is scheduled";
    // This pass logs: each recorded program's exception is removed under its full name.
    std::string log = ReadWholeFile(rm.LogPath);
    for (const char* program : {"app.exe", "bin\\tool.dat"}) {
        std::string line = "FIREWALL::RemoveApplication() appname=" + p.Installed(program);
        size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        EXPECT_TRUE(log[at + line.size()] == '\r' || log[at + line.size()] == '\n') << line;
    }
}

// A file held by another program stays: everything else goes, but the entry, its removal program and libraries
// stay and the last page says so; released, the same registered removal finishes, and a file of the user's
// named like one the first run removed is not taken for ours.
TEST(UninstallE2E, AFileInUseKeepsTheEntryUntilTheRemovalIsRunAgain)
{
    PRODUCT p("Held");
    ASSERT_TRUE(Install(p));
    const std::string readme = p.Installed("readme.txt");
    HANDLE held = CreateFileA(readme.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        REMOVAL rm(p);
        ASSERT_TRUE(rm.Confirm("Yes"));
        ASSERT_TRUE(rm.FindFinal());
        std::string text;
        DriveWizard(rm.Final, false, RemovalIncomplete, &text);
        EXPECT_EQ(text, Replace(LangText(2943), "$PROGRAM", p.AppName) + readme + "\n");
    }
    CloseHandle(held);
    for (const char* f : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "readme.txt"})
        EXPECT_TRUE(FileExists(p.Installed(f))) << f;
    for (const char* f : {"app.exe", "docs", "bin", "data", "100%.txt"})
        EXPECT_FALSE(FileExists(p.Installed(f))) << f;
    EXPECT_FALSE(FileExists(p.Desktop(AppLink(p))));
    EXPECT_FALSE(FileExists(p.UserGroup()));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass));
    EXPECT_NE(p.Value("UninstallString").find("-remove"), std::string::npos);
    EXPECT_NE(p.Value("QuietUninstallString").find("-remove"), std::string::npos);
    ASSERT_TRUE(CreateDirectoryA(p.Installed("docs").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(p.Installed("docs\\manual.txt"), "the user's own"));

    REMOVAL again(p);
    ASSERT_TRUE(again.Confirm("Yes"));
    ASSERT_TRUE(again.FindFinal());
    DriveWizard(again.Final, false);
    EXPECT_EQ(ReadWholeFile(p.Installed("docs\\manual.txt")), "the user's own");
    std::set<std::string> left;
    ListTree(p.InstallDir(), "", &left);
    EXPECT_EQ(left, (std::set<std::string>{"docs\\", "docs\\manual.txt"}));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
}

// ---- the quiet removal ----------------------------------------------------------------------------------------

// The registered QuietUninstallString as a deployment tool starts it, nobody watching: the first pass's exit
// code is the removal's own, and a box or page that waited would hold the first pass past its bound.
struct QuietCase {
    const char* Name;
    const char* Options;                                  // in place of the registered "/SILENT"
    void (*Arrange)(PRODUCT& p, std::vector<HANDLE>* held);  // handles the test keeps open during the removal
    DWORD Code;
    bool ProgramGone;  // app.exe and the shortcuts are gone when the first pass ends
    bool EntryGone;    // and the entry
    bool SelfGoes;     // setup.exe and its libraries go once the first pass has ended
    // A recorded file another program holds: it stays, and once it is released the registered removal run
    // again ends with 0 and leaves nothing of ours.
    const char* Held;
    // A file of another program in a folder of ours: once the first pass has ended it is closed and deleted
    // and the other handles are closed, before the sweep may go on.
    const char* Scratch;
};
class QuietRemoval : public testing::TestWithParam<QuietCase> {};

HANDLE OpenShared(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

TEST_P(QuietRemoval, TheFirstPassEndsWithTheRemovalsCode)
{
    const QuietCase& c = GetParam();
    PRODUCT p("Quiet");
    ASSERT_TRUE(Install(p));
    ASSERT_TRUE(WriteWholeFile(p.Installed("mine.txt"), "the user's own"));
    std::vector<HANDLE> held;
    if (c.Arrange)
        c.Arrange(p, &held);
    if (c.Held)
        held.push_back(OpenShared(p.Installed(c.Held)));
    if (c.Scratch) {
        HANDLE scratch = CreateFileA(p.Installed(c.Scratch).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, 0, nullptr);
        ASSERT_NE(scratch, INVALID_HANDLE_VALUE);
        held.push_back(scratch);
        // And the first pass's language library, so that its sweep cannot end before the scratch file is gone.
        held.push_back(OpenShared(p.Installed("setupgerman.dll")));
    }
    auto release = [&] {
        for (HANDLE h : held)
            if (h)
                CloseHandle(h);
        held.clear();
    };
    const std::string quiet = p.Value("QuietUninstallString"), interactive = p.Value("UninstallString");
    std::string command = quiet;
    ASSERT_EQ(command.substr(command.size() - 8), " /SILENT");
    command = command.substr(0, command.size() - 7) + c.Options;
    bool all = std::string(c.Options).find("/REMOVEALL") != std::string::npos;
    auto own = [&](const char* f) { return c.Held && Lower(c.Held) == f; };
    DWORD code;
    {
        REMOVAL rm(p, command);
        code = rm.First.WaitExit(3 * Bound);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(!FileExists(p.Installed("app.exe")), c.ProgramGone);
        EXPECT_EQ(!RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()), c.EntryGone);
        EXPECT_EQ(!FileExists(p.Desktop(AppLink(p))), c.ProgramGone);
        EXPECT_EQ(FileExists(p.Installed("mine.txt")), !all);
        EXPECT_EQ(FileExists(p.Installed("readme.txt")), !c.ProgramGone || own("readme.txt"));
        if (c.Scratch) {
            std::string scratch = c.Scratch;
            EXPECT_TRUE(IsFolder(p.Installed(scratch.substr(0, scratch.rfind('\\'))))) << "its folder stays meanwhile";
            release();
            EXPECT_TRUE(DeleteFileA(p.Installed(c.Scratch).c_str()));
        }
        if (c.SelfGoes) {
            // The program and libraries the first pass ran from go once it has ended, not at a restart.
            Deadline d(Bound);
            // The sweep deletes them one after the other: wait for all three, not for the first.
            auto left = [&] {
                return FileExists(p.Installed("setup.exe")) || FileExists(p.Installed("setupenglish.dll")) ||
                       FileExists(p.Installed("setupgerman.dll")) || (all && IsFolder(p.InstallDir()));
            };
            while (!d.Passed() && left())
                Sleep(50);
            for (const char* f : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
                EXPECT_FALSE(FileExists(p.Installed(f))) << f;
            EXPECT_EQ(IsFolder(p.InstallDir()), !all);
            for (const char* f : {"bin", "data", "docs"})
                EXPECT_FALSE(FileExists(p.Installed(f))) << f << ": an empty folder of ours stays";
        } else {
            EXPECT_TRUE(FileExists(p.Installed("setup.exe")));
        }
        if (!c.EntryGone) {
            // The registered removal commands stay usable: the program and both libraries.
            for (const char* f : {"setupenglish.dll", "setupgerman.dll"})
                EXPECT_TRUE(FileExists(p.Installed(f))) << f;
            EXPECT_EQ(p.Value("QuietUninstallString"), quiet);
            EXPECT_EQ(p.Value("UninstallString"), interactive);
            // No sweep follows the copy: its folder below TEMP goes all the same, once it has ended.
            Deadline d(Bound);
            while (!d.Passed() && !rm.TempEntries().empty())
                Sleep(50);
            EXPECT_TRUE(rm.TempEntries().empty()) << "the copy's folder stays below TEMP";
        }
        if (c.Held) {
            EXPECT_TRUE(FileExists(p.Installed(c.Held)));
        }
        EXPECT_TRUE(PendingIn(p.InstallDir()).empty()) << "nothing of the installation folder is scheduled";
    }
    release();
    if (!c.Held)
        return;

    // The file is free: the same registered removal, run again, finishes the job.
    {
        REMOVAL again(p, command);
        EXPECT_EQ(again.First.WaitExit(3 * Bound), 0u);
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
        Deadline d(Bound);
        auto ours = [&] {
            std::set<std::string> t;
            ListTree(p.InstallDir(), "", &t);
            t.erase("mine.txt");
            return t;
        };
        while (!d.Passed() && (!ours().empty() || (all && IsFolder(p.InstallDir()))))
            Sleep(50);
        EXPECT_EQ(ours(), std::set<std::string>{}) << "left of ours";
        EXPECT_EQ(IsFolder(p.InstallDir()), !all);
        EXPECT_TRUE(PendingIn(p.InstallDir()).empty()) << "nothing of the installation folder is scheduled";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QuietRemoval,
    testing::Values(
        QuietCase{"Silent", "/SILENT", nullptr, 0, true, true, true, nullptr, nullptr},
        QuietCase{"VerySilentRemoveAll", "/VERYSILENT /REMOVEALL", nullptr, 0, true, true, true, nullptr, nullptr},
        // Another program reads the file and lets nobody delete it meanwhile.
        QuietCase{"FileInUse", "/SILENT", nullptr, 10, true, false, false, "readme.txt", nullptr},
        QuietCase{"FileInUseBelowRemoveAll", "/VERYSILENT /REMOVEALL", nullptr, 10, true, false, false,
                  "data\\deep\\deep.dat", nullptr},
        // The folder holds a file of another program until the first pass has ended: the sweep takes it.
        QuietCase{"FolderEmptiedBeforeTheSweep", "/VERYSILENT /REMOVEALL", nullptr, 0, true, true, true, nullptr,
                  "bin\\scratch.tmp"},
        QuietCase{"AnotherUninstallerRuns", "/SILENT",
                  [](PRODUCT& p, std::vector<HANDLE>* held) {
                      // Made as another removal makes it: owned by the administrators, open to them only.
                      PSECURITY_DESCRIPTOR sd = nullptr;
                      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
                          "O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", SDDL_REVISION_1, &sd, nullptr));
                      SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
                      HANDLE m = CreateMutexA(&sa, TRUE, ("Global\\Orvex_Uninstall_" + p.AppName).c_str());
                      LocalFree(sd);
                      EXPECT_NE(m, nullptr);
                      held->push_back(m);
                  },
                  7, false, false, false, nullptr, nullptr},
        // No TEMP copy: the local removal cannot delete the program it runs from, and says so; run again it
        // could not either, so the entry goes.
        QuietCase{"LocalRemoval", "/SILENT",
                  [](PRODUCT& p, std::vector<HANDLE>*) { EXPECT_TRUE(DeleteFileA(p.Installed("setupgerman.dll").c_str())); },
                  10, true, true, false, nullptr, nullptr}),
    [](const testing::TestParamInfo<QuietCase>& i) { return std::string(i.param.Name); });

// ---- recorded values that are not what the installation wrote ----------------------------------------------

TEST(UninstallE2E, ProtectedFilesStayAndNamesOutsideTheFolderAreSkipped)
{
    PRODUCT p("Odd");
    INSTALLOPTIONS o;
    o.Cfg = {"ProtectedFiles=README.TXT"};
    ASSERT_TRUE(Install(p, o));
    EXPECT_EQ(p.Value("UninstallProtect"), "README.TXT");
    // Files outside the installation folder, named in the record by a relative climb and by an absolute path.
    const std::string beside = p.Dir.Path("Program Files\\beside.txt");
    const std::string absolute = p.Dir.Path("absolute.txt");
    ASSERT_TRUE(WriteWholeFile(beside, "keep"));
    ASSERT_TRUE(WriteWholeFile(absolute, "keep"));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallFiles",
                             p.Value("UninstallFiles") + "|..\\beside.txt|../beside.txt|docs\\..\\..\\beside.txt|" +
                                 absolute));
    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    DriveWizard(rm.Final, false);
    EXPECT_EQ(ReadWholeFile(beside), "keep");
    EXPECT_EQ(ReadWholeFile(absolute), "keep");
    EXPECT_EQ(ReadWholeFile(p.Installed("readme.txt")), "Read me\r\n");
    EXPECT_FALSE(FileExists(p.Installed("app.exe")));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
}

// A recorded installation folder that the removal may not empty: written by an older version, or changed by
// hand. Nothing is removed, the entry stays so that the removal can run again once the record is mended, and
// the last page says why.
struct RefusedCase {
    const char* Name;
    std::string (*Record)(const PRODUCT& p);
    int Reason;       // the text naming why
    bool Unattended;  // started with /VERYSILENT: no page, the exit code tells
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }
class UninstallRefusedFolder : public testing::TestWithParam<RefusedCase> {};

TEST_P(UninstallRefusedFolder, NothingIsRemovedAndTheLastPageSaysWhy)
{
    const RefusedCase& c = GetParam();
    PRODUCT p("Refused");
    INSTALLOPTIONS o;
    o.Service = true;
    ASSERT_TRUE(Install(p, o));
    const std::string recorded = c.Record(p);
    ASSERT_FALSE(recorded.empty());
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallPath", recorded));
    // A file of the record that exists in the refused folder too.
    const std::string probe = "orvexprobe" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string probepath = JoinPath(recorded, probe);
    if (IsFolder(recorded) && WriteWholeFile(probepath, "keep"))
        p.ExtraPaths.push_back(probepath);
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallFiles",
                             p.Value("UninstallFiles") + "|" + probe));
    const std::string service = p.Dir.Path("remove-service.log");

    std::string commandline = p.Value("UninstallString") + (c.Unattended ? " /VERYSILENT" : "");
    REMOVAL rm(p, commandline, {{"ORVEX_SERVICE_LOG", service}});
    if (c.Unattended) {
        // The folder has no language libraries or is refused: the first pass does the work itself.
        DWORD code = rm.First.WaitExit(2 * Bound);
        if (code == 0u && rm.FindFinal())
            code = rm.Final.WaitExit(2 * Bound);
        EXPECT_EQ(code, 9u);
    } else {
        ASSERT_TRUE(rm.Confirm("Yes"));
        // Either the first pass removes locally (after telling so) or its copy in TEMP runs the wizard.
        PASS* w = &rm.First;
        Deadline d(Bound);
        MessageBoxInfo box;
        for (;;) {
            ASSERT_FALSE(d.Passed()) << "neither a local removal nor a copy in TEMP";
            if (rm.First.WaitBox(&box, 50)) {
                EXPECT_EQ(box.Text, "Cannot copy to temp directory. Local uninstall.");
                ASSERT_TRUE(AnswerMessageBox(box, "OK"));
                break;
            }
            if (!rm.First.Running()) {
                ASSERT_TRUE(rm.FindFinal());
                w = &rm.Final;
                break;
            }
        }
        ASSERT_TRUE(w->WaitPage(FeedbackPage));
        ASSERT_TRUE(w->WaitUsable(Next));
        ASSERT_TRUE(w->Click(Next));
        // No options: there is nothing to choose.
        ASSERT_TRUE(w->WaitPage(RemovalRefused, 2 * Bound));
        // The heading comes first, the page's texts after it; Cancel is enabled last.
        ASSERT_TRUE(w->WaitUsable(Cancel));
        std::string text = Replace(Replace(LangText(2941), "$PROGRAM", p.AppName), "$DIR", recorded);
        EXPECT_EQ(ControlText(w->Wizard, DoneText), text + LangText(c.Reason));
        EXPECT_TRUE(IsWindowVisible(FindControlId(w->Wizard, DoneText)));
        EXPECT_FALSE(IsWindowVisible(FindControlId(w->Wizard, StatusText)));
        ASSERT_TRUE(w->Click(Cancel));
        EXPECT_EQ(w->WaitExit(), 0u);
    }

    // Everything stays: the entry as it was, the files, the service, the shortcuts, the file type.
    EXPECT_EQ(p.Value("UninstallPath"), recorded);
    EXPECT_EQ(p.Value("AppName"), p.AppName);
    for (const char* f : {"setup.exe", "setupenglish.dll", "app.exe", "readme.txt", "docs\\manual.txt",
                          "data\\deep\\deep.dat", "service.exe"})
        EXPECT_TRUE(FileExists(p.Installed(f))) << f;
    if (!p.ExtraPaths.empty()) {
        EXPECT_EQ(ReadWholeFile(probepath), "keep");
    }
    EXPECT_FALSE(FileExists(service)) << "the service program was not started";
    EXPECT_TRUE(FileExists(JoinPath(p.UserGroup(), AppLink(p) + ".LNK")));
    EXPECT_TRUE(FileExists(JoinPath(p.UserGroup(), "Site.URL")));
    EXPECT_TRUE(FileExists(p.Desktop(AppLink(p))));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileExt));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass));
}

INSTANTIATE_TEST_SUITE_P(
    Records, UninstallRefusedFolder,
    testing::Values(
        RefusedCase{"SystemFolder", [](const PRODUCT&) { return SystemFolder(CSIDL_WINDOWS); }, 2963, false},
        RefusedCase{"NotNormalised", [](const PRODUCT& p) { return p.InstallDir() + "\\docs\\.."; }, 2964, false},
        RefusedCase{"DriveRoot", [](const PRODUCT&) { return std::string("C:\\"); }, 2961, false},
        RefusedCase{"Desktop", [](const PRODUCT&) { return SystemFolder(CSIDL_DESKTOPDIRECTORY); }, 2963, false},
        RefusedCase{"SystemFolderUnattended", [](const PRODUCT&) { return SystemFolder(CSIDL_WINDOWS); }, 2963, true}),
    [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.Name); });

// ---- the feedback page ---------------------------------------------------------------------------------------

// The stored mail of the SMTP server for a receiver; empty when none.
std::string StoredMail(const std::string& receiver, const char* ext)
{
    std::string dir = Env("ORVEX_SMTP_DIR");
    return dir.empty() ? std::string() : ReadWholeFile(JoinPath(dir, receiver + ext));
}

struct FeedbackCase {
    const char* Name;
    bool Reachable;  // the real SMTP server, or a port where nobody listens
};
class UninstallFeedback : public testing::TestWithParam<FeedbackCase> {};

TEST_P(UninstallFeedback, SendOpensTheMailDialogAndTheRemovalGoesOn)
{
    const FeedbackCase& c = GetParam();
    std::string port = Env("ORVEX_SMTP_PORT");
    if (c.Reachable && (port.empty() || Env("ORVEX_SMTP_DIR").empty()))
        GTEST_SKIP() << "ORVEX_SMTP_PORT / ORVEX_SMTP_DIR are not set: no SMTP server was started";
    // Port 1 of the loopback address: nobody listens there, the connection is refused.
    if (!c.Reachable)
        port = "1";
    PRODUCT p("Mail");
    const std::string receiver = "feedback" + std::to_string(GetCurrentProcessId()) + c.Name + "@orvex.example";
    INSTALLOPTIONS o;
    o.Cfg = {"UninstallEmail=" + receiver + ";127.0.0.1:" + port};
    ASSERT_TRUE(Install(p, o));
    ASSERT_EQ(p.Value("UninstallEmail"), receiver + ";127.0.0.1:" + port);

    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    PASS& w = rm.Final;
    ASSERT_TRUE(w.WaitPage(FeedbackPage));
    EXPECT_FALSE(w.Usable(Send)) << "disabled while nothing is typed";
    const std::string text = "Too many buttons.";
    ASSERT_TRUE(w.Type(w.Wizard, Feedback, text));
    ASSERT_TRUE(w.WaitUsable(Send, 5000)) << "enabled after typing";
    ASSERT_TRUE(w.Click(Send));
    ASSERT_TRUE(w.WaitMailDialog());
    EXPECT_EQ(WindowText(w.Mail), LangText(2995).substr(0, LangText(2995).find('|')));
    EXPECT_EQ(ControlText(w.Mail, MailTo), receiver);
    EXPECT_EQ(ControlText(w.Mail, MailFrom), "anonymous@orvex.example");
    const std::string subject = p.AppName + " V3.1 uninstall";
    EXPECT_EQ(ControlText(w.Mail, MailSubject), subject);
    EXPECT_EQ(ControlText(w.Mail, MailBody), text);
    ASSERT_TRUE(ClickId(w.Mail, MailSend));
    // "Press OK when connected", then the outcome.
    MessageBoxInfo box;
    ASSERT_TRUE(w.WaitBox(&box));
    ASSERT_TRUE(AnswerMessageBox(box, "OK"));
    ASSERT_TRUE(w.WaitBox(&box, 2 * Bound));
    if (c.Reachable)
        EXPECT_NE(box.Text.find("sent"), std::string::npos) << box.Text;
    else
        EXPECT_NE(box.Text.find("error"), std::string::npos) << box.Text;
    ASSERT_TRUE(AnswerMessageBox(box, "OK"));
    // The dialog's Cancel reads "Done" now; it closes the dialog.
    HWND done = FindControlId(w.Mail, IDCANCEL);
    Deadline d(5000);
    while (!d.Passed() && !IsUsable(done))
        Sleep(20);
    ASSERT_TRUE(ClickId(w.Mail, IDCANCEL));
    ASSERT_TRUE(WaitWindowGone(w.Mail, 5000));
    w.Mail = nullptr;

    if (c.Reachable) {
        EXPECT_EQ(StoredMail(receiver, ".env"), "MAIL FROM:<anonymous@orvex.example>\nRCPT TO:<" + receiver + ">\n");
        std::string mail = StoredMail(receiver, ".eml");
        EXPECT_NE(mail.find("Subject: " + subject + "\r\n"), std::string::npos) << mail;
        EXPECT_NE(mail.find("From: anonymous@orvex.example"), std::string::npos) << mail;
        EXPECT_NE(mail.find("\r\n\r\n" + text), std::string::npos) << mail;
    }
    // Next works after sending; the removal runs to its end.
    ASSERT_TRUE(w.WaitPage(FeedbackPage));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(OptionsPage));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(RemovalDone, 2 * Bound));
    ASSERT_TRUE(w.WaitUsable(Cancel));
    ASSERT_TRUE(w.Click(Cancel));
    EXPECT_EQ(w.WaitExit(), 0u);
    ExpectRemoved(p, false);
}

INSTANTIATE_TEST_SUITE_P(Servers, UninstallFeedback,
                         testing::Values(FeedbackCase{"Delivered", true}, FeedbackCase{"NoNetwork", false}),
                         [](const testing::TestParamInfo<FeedbackCase>& i) { return std::string(i.param.Name); });

TEST(UninstallE2E, NextWithoutSendingLeavesNoTrace)
{
    std::string port = Env("ORVEX_SMTP_PORT");
    if (port.empty())
        GTEST_SKIP() << "no SMTP server was started";
    PRODUCT p("Quiet");
    const std::string receiver = "quiet" + std::to_string(GetCurrentProcessId()) + "@orvex.example";
    INSTALLOPTIONS o;
    o.Cfg = {"UninstallEmail=" + receiver + ";127.0.0.1:" + port};
    ASSERT_TRUE(Install(p, o));
    REMOVAL rm(p);
    ASSERT_TRUE(rm.Confirm("Yes"));
    ASSERT_TRUE(rm.FindFinal());
    PASS& w = rm.Final;
    ASSERT_TRUE(w.WaitPage(FeedbackPage));
    const std::string text = "NotToBeSent" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(w.Type(w.Wizard, Feedback, text));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(OptionsPage));
    // Back shows an empty field again.
    ASSERT_TRUE(w.Click(Back));
    ASSERT_TRUE(w.WaitPage(FeedbackPage));
    EXPECT_EQ(ControlText(w.Wizard, Feedback), "");
    EXPECT_FALSE(w.Usable(Send));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(OptionsPage));
    ASSERT_TRUE(w.Click(Next));
    ASSERT_TRUE(w.WaitPage(RemovalDone, 2 * Bound));
    ASSERT_TRUE(w.WaitUsable(Cancel));
    ASSERT_TRUE(w.Click(Cancel));
    EXPECT_EQ(w.WaitExit(), 0u);
    EXPECT_EQ(StoredMail(receiver, ".eml"), "");
    // Nowhere in the scratch folder (the first pass's log included).
    std::set<std::string> files;
    ListTree(p.Dir.Path(), "", &files);
    for (const std::string& f : files)
        if (f.back() != '\\') {
            EXPECT_EQ(ReadWholeFile(p.Dir.Path(f)).find(text), std::string::npos) << f;
        }
}

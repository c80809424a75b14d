// The installation end to end: setup.exe runs on a setup folder written by the test (setup.cfg, setup.fil)
// and is driven as a person would drive it; then the installed files, the uninstall values, the file types
// and the shortcuts are checked. Every test has a product of its own (names, folders, keys), removed after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <shlwapi.h>

#include "tests/driver/uidriver.h"
#include "tests/setup/installtest_util.h"

using namespace uidriver;
using namespace installtest;

namespace {

using LINES = std::vector<std::string>;

// Page headings (text ids) of the installation's steps.
const int Welcome = 2912, License = 2904, Directory = 2902, Copying = 2906, StartMenu = 2916, Finished = 2918;
// Page controls.
const int TypeNew = 401, TypeSame = 402, TypeUpdate = 403, Agree = 301, Text = 201, Browse = 101;
const int GroupUser = 401, GroupNone = 403, DesktopBox = 301;

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

LINES Join(LINES a, const LINES& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A real program as the product's program file, so that its shortcuts point at something that runs.
std::string ProgramBytes() { return ReadWholeFile(Bin("installfixtures\\CEAppMgr.exe")); }

// The payload: a program, a text, a folder entry, a file in a subfolder and a placeholder that only makes
// its folder (its name in another case: the copy knows it whatever the case).
std::vector<ZIPENTRY> Payload(const std::string& readme = "Read me, version 1.0\r\n")
{
    return {{"app.exe", ProgramBytes()},
            {"readme.txt", readme},
            {"data/", ""},
            {"bin/tool.dat", "tool data"},
            {"logs/Dummy.TMP", ""}};
}
const char* const PayloadList = "app.exe|readme.txt|data/|bin/tool.dat";

// Everything is skipped that can be: only the copy page (which moves on by itself) and the finish page show.
const LINES Unattended = {"InstallSkipInstallType=1", "InstallSkipLicense=1",  "InstallLicenseAgree=1",
                          "InstallSkipInstallDir=1",  "InstallSkipCopyComplete=1", "InstallSkipStartMenu=1",
                          "InstallSkipAdvertise=1",   "NoFinalPopup=1"};

// Next on the page once it can be pressed; the licence is agreed to first.
bool Advance(INSTALLRUN& r, int page)
{
    if (!r.WaitPage(page)) {
        ADD_FAILURE() << "page " << PageName(page) << " did not show; heading is '" << r.HeadingText() << "'";
        return false;
    }
    if (page == License && !r.Tick(Agree))
        return false;
    if (!r.WaitUsable(Next)) {
        ADD_FAILURE() << "Next is not usable on " << PageName(page);
        return false;
    }
    return r.Click(Next);
}

// The pages shown until the last one is up and running, each once in the order of its first showing. A page
// counts as shown when the wizard served messages while its heading was up: a step passed over sets its
// heading too, but its step function returns before anything is served.
std::vector<int> PagesUntil(INSTALLRUN& r, int last)
{
    std::vector<int> seen;
    if (!r.WaitWizard())
        return seen;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 2 * Bound && r.Proc.IsRunning()) {
        int id = r.PageId();
        DWORD_PTR result = 0;
        if (id && IsWindowVisible(r.Wizard) && IsWindowEnabled(r.Wizard) &&
            SendMessageTimeoutA(r.Wizard, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) && r.PageId() == id &&
            (seen.empty() || seen.back() != id)) {
            seen.push_back(id);
        }
        if (!seen.empty() && seen.back() == last)
            break;
        MessageBoxInfo box;
        if (!r.NoBoxFor(20, &box)) {
            ADD_FAILURE() << "unexpected box '" << box.Caption << "': " << box.Text;
            break;
        }
    }
    return seen;
}

std::string Names(const std::vector<int>& pages)
{
    std::string s;
    for (int id : pages)
        s += PageName(id) + " ";
    return s;
}

// The payload is in the folder: the placeholder made its folder and is gone itself.
void ExpectPayload(const std::string& dir, const std::string& readme = "Read me, version 1.0\r\n")
{
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "readme.txt")), readme);
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "bin\\tool.dat")), "tool data");
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "app.exe")), ProgramBytes());
    EXPECT_TRUE(IsFolder(JoinPath(dir, "data")));
    EXPECT_TRUE(IsFolder(JoinPath(dir, "logs")));
    EXPECT_FALSE(FileExists(JoinPath(dir, "logs\\dummy.tmp")));
}

// The values the copy step writes.
void ExpectCopyValues(const PRODUCT& p, const std::string& dir, const std::string& version = "1.0",
                      const std::string& files = PayloadList)
{
    EXPECT_EQ(p.Value("DisplayName"), p.StartmenuName);
    EXPECT_EQ(p.Value("DisplayVersion"), version);
    EXPECT_EQ(p.Value("Publisher"), "Orvex");
    EXPECT_EQ(p.Value("AppName"), p.AppName);
    EXPECT_EQ(p.Value("Version"), version);
    EXPECT_EQ(p.Value("UninstallString"), "\"" + dir + "\\Setup.exe\" -remove \"" + p.IniKey + "\"");
    EXPECT_EQ(p.Value("UninstallFiles"), files);
    EXPECT_EQ(p.Value("UninstallPath"), dir);
    EXPECT_EQ(p.Value("UninstallProtect"), "");
    EXPECT_NE(p.Value("URLInfoAbout"), "<missing>");
}

void ExpectNoRegistration(const PRODUCT& p)
{
    // The installation may open (and so create) the key to look for an earlier one; it writes nothing there.
    std::vector<std::string> values = RegValueNames(HKEY_LOCAL_MACHINE, p.UninstallKey());
    std::string list;
    for (const std::string& v : values)
        list += v + " ";
    EXPECT_TRUE(values.empty()) << "uninstall values written: " << list;
}

void ExpectNoSuccessBox(const INSTALLRUN& r)
{
    for (const MessageBoxInfo& b : r.LaterBoxes)
        ADD_FAILURE() << "box after the wizard '" << b.Caption << "': " << b.Text;
}

std::string RetryText(const std::string& file, const PRODUCT& p)
{
    return BoxWords(Replace(Replace(LangText(2988), "$FILE", file), "$PROGRAM", p.AppName));
}

} // namespace

// ---- a whole installation, as a person clicks through it ---------------------------------------------------

TEST(InstallE2E, FullInteractiveInstallation)
{
    PRODUCT p("Full");
    ASSERT_TRUE(p.MakeSetupFolder());
    const std::string dir = p.InstallDir();
    const std::string ext = p.FileExt, cls = p.FileClass;
    const std::string uninstall = Replace(LangText(2998), "$PROGRAM", p.AppName);
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"),
                                {"StartmenuOpts=App;*app.exe;-x;app.exe:0 | Docs\\\\Manual;readme.txt | "
                                 "Web;https://www.orvex.example/demo",
                                 "StartmenuUninstall=1", "UninstallIcon=app.exe",
                                 "FileTypes=" + ext + ";" + cls + "=Orvex test document;app.exe \"%1\";app.exe,1;{textedit}",
                                 "CopyToDest=setup.exe|setupenglish.dll", "AddToFirewall=app.exe",
                                 "UninstallEmail=feedback@orvex.example;Why", "WelcomeMsg=Hello tester\\nsecond line"})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    ASSERT_TRUE(p.WriteSetupFile("LICENSE.TXT", "Licence of $PROGRAM.\r\nRead it.\r\n"));
    p.DesktopNames = {"App"};

    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitWizard()) << r.Proc.Error();
    EXPECT_EQ(WindowText(r.Wizard), p.AppName + " Setup");

    // Welcome: a new installation; the types for an earlier one are not offered.
    ASSERT_TRUE(r.WaitPage(Welcome));
    EXPECT_EQ(r.HeadingText(), LangText(Welcome) + p.AppName + " 1.0");
    EXPECT_EQ(r.SubheadingText(), "Hello tester");
    EXPECT_TRUE(r.Checked(TypeNew));
    EXPECT_FALSE(r.Enabled(TypeSame));
    EXPECT_FALSE(r.Enabled(TypeUpdate));
    EXPECT_FALSE(r.Visible(Back));
    ASSERT_TRUE(r.Click(Next));

    // Licence: the product's text; Next only after agreeing.
    ASSERT_TRUE(r.WaitPage(License));
    EXPECT_EQ(r.Text(Text), "Licence of " + p.AppName + " 1.0.\r\nRead it.\r\n");
    EXPECT_FALSE(r.Enabled(Next));
    EXPECT_FALSE(r.Click(Next));
    ASSERT_TRUE(r.Tick(Agree));
    ASSERT_TRUE(r.WaitUsable(Next));
    // Back and forth: the agreement is asked again.
    ASSERT_TRUE(r.Click(Back));
    ASSERT_TRUE(r.WaitPage(Welcome));
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(r.WaitPage(License));
    EXPECT_FALSE(r.Checked(Agree));
    EXPECT_FALSE(r.Enabled(Next));
    ASSERT_TRUE(Advance(r, License));

    // Directory: the proposed folder, changeable.
    ASSERT_TRUE(r.WaitPage(Directory));
    EXPECT_EQ(r.Text(Text), dir);
    EXPECT_TRUE(r.Enabled(Text));
    EXPECT_TRUE(r.Enabled(Browse));
    ASSERT_TRUE(r.Click(Next));

    // Copying: Next once the copy is done, with the completion text.
    ASSERT_TRUE(r.WaitPage(Copying));
    ASSERT_TRUE(r.WaitUsable(Next));
    // The copy enables Next, then writes the completion text.
    for (DWORD waited = 0; r.Text(Text) != LangText(2911) && waited < Bound; waited += 20)
        Sleep(20);
    EXPECT_EQ(r.Text(Text), LangText(2911));
    ExpectPayload(dir);
    ASSERT_TRUE(r.Click(Next));

    // Start menu: a group for the current user; the desktop shortcut is offered, not ticked.
    ASSERT_TRUE(r.WaitPage(StartMenu));
    EXPECT_TRUE(r.Checked(GroupUser));
    EXPECT_TRUE(r.Visible(DesktopBox));
    EXPECT_FALSE(r.Checked(DesktopBox));
    ASSERT_TRUE(r.Tick(DesktopBox));
    ASSERT_TRUE(r.Click(Next));

    // Finish, and the final notice.
    ASSERT_TRUE(r.WaitPage(Finished));
    EXPECT_EQ(r.SubheadingText(), Replace(LangText(2919), "$PROG", p.AppName));
    EXPECT_FALSE(r.Visible(Next));
    EXPECT_FALSE(r.Visible(Back));
    EXPECT_EQ(StripMnemonic(r.Text(Cancel)), StripMnemonic(LangText(3000)));
    ASSERT_TRUE(r.Click(Cancel));
    EXPECT_EQ(r.WaitExit(), 0u);
    ASSERT_EQ(r.LaterBoxes.size(), 1u);
    EXPECT_EQ(r.LaterBoxes[0].Caption, LangText(2900) + " " + p.AppName);
    EXPECT_EQ(r.LaterBoxes[0].Text, BoxWords(Replace(LangText(2994), "$PROGRAM", p.AppName)));
    EXPECT_TRUE(WaitAndCloseFolderWindow(p.UserGroup())) << "the program group is opened at the end";

    // Files: the payload and the CopyToDest files.
    ExpectPayload(dir);
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "setup.exe")), ReadWholeFile(Bin("setup.exe")));
    EXPECT_TRUE(FileExists(JoinPath(dir, "setupenglish.dll")));

    // The uninstall values.
    ExpectCopyValues(p, dir);
    EXPECT_EQ(p.Value("DisplayIcon"), dir + "\\app.exe");
    EXPECT_EQ(p.Value("UninstallRootClasses"), ext + "|" + cls);
    EXPECT_EQ(p.Value("UninstallFirewall"), "app.exe");
    EXPECT_EQ(p.Value("UninstallEmail"), "feedback@orvex.example;Why");
    EXPECT_EQ(p.Value("UninstallStartmenu"), p.UserGroup());
    EXPECT_EQ(p.Value("UninstallStartmenuFiles"), "App|Docs\\Manual|Web|" + uninstall);
    EXPECT_EQ(p.Value("UninstallDesktopFiles"), "App");

    // The file type.
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, ext, ""), cls);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, cls, ""), "Orvex test document");
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, cls + "\\DefaultIcon", ""), dir + "\\app.exe,1");
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, cls + "\\Shell\\open\\command", ""), dir + "\\app.exe \"%1\"");
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, cls + "\\Shell\\edit\\command", ""), "notepad %1");

    // The shortcuts.
    SHELLLINK app = ReadShellLink(JoinPath(p.UserGroup(), "App.LNK"));
    ASSERT_TRUE(app.Loaded);
    EXPECT_EQ(app.Target, dir + "\\app.exe");
    EXPECT_EQ(app.Arguments, "-x");
    EXPECT_EQ(app.WorkDir, dir);
    EXPECT_EQ(app.IconFile, dir + "\\app.exe");
    EXPECT_EQ(app.IconIndex, 0);
    EXPECT_EQ(app.Description, "App");
    SHELLLINK manual = ReadShellLink(JoinPath(p.UserGroup(), "Docs\\Manual.LNK"));
    ASSERT_TRUE(manual.Loaded);
    EXPECT_EQ(manual.Target, dir + "\\readme.txt");
    EXPECT_EQ(manual.Description, "Manual");
    EXPECT_EQ(ReadInternetShortcut(JoinPath(p.UserGroup(), "Web.URL")), "https://www.orvex.example/demo");
    SHELLLINK remove = ReadShellLink(JoinPath(p.UserGroup(), uninstall + ".LNK"));
    ASSERT_TRUE(remove.Loaded);
    EXPECT_EQ(remove.Target, dir + "\\setup.exe");
    EXPECT_EQ(remove.Arguments, "-remove " + p.IniKey);
    EXPECT_EQ(remove.IconIndex, 1);
    SHELLLINK desktop = ReadShellLink(p.Desktop("App"));
    ASSERT_TRUE(desktop.Loaded);
    EXPECT_EQ(desktop.Target, dir + "\\app.exe");
    EXPECT_EQ(desktop.Arguments, "-x");
    EXPECT_EQ(desktop.WorkDir, dir);
    EXPECT_EQ(desktop.IconFile, "") << "the desktop entry carries no icon part";
}

// ---- unattended through the skip keys ----------------------------------------------------------------------

struct UnattendedCase {
    const char* Name;
    const char* MoveOnKey;  // the key that lets the copy page move on by itself
    const char* ServiceExit;
    const char* ServiceRecord;  // the service program's runs, "|" between them
};

void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.Name; }

class InstallUnattended : public testing::TestWithParam<UnattendedCase> {};

TEST_P(InstallUnattended, OnlyCopyAndFinishShowAndTheServiceIsStoppedAndStarted)
{
    const UnattendedCase& c = GetParam();
    PRODUCT p("Quiet");
    ASSERT_TRUE(p.MakeSetupFolder());
    LINES cfg = Join(p.BaseCfg("2.5"), Unattended);
    cfg.push_back(c.MoveOnKey);
    cfg.push_back("StartmenuOpts=Quiet App;*app.exe");
    cfg.push_back("InstallProgramGroup=1");
    cfg.push_back("InstallDesktopIcon=0");
    ASSERT_TRUE(p.WriteCfg(cfg));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    // An earlier installation left the product's service control program in the folder.
    const std::string dir = p.InstallDir();
    ASSERT_TRUE(p.Dir.MakeSubdir("Program Files"));
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(Bin("installfixtures\\service.exe").c_str(), JoinPath(dir, "service.exe").c_str(), FALSE));
    const std::string record = p.Dir.Path("service.log");

    INSTALLRUN r(p, {}, {{"ORVEX_SERVICE_LOG", record}, {"ORVEX_SERVICE_EXIT", c.ServiceExit}});
    ASSERT_TRUE(r.WaitWizard()) << r.Proc.Error();
    std::vector<int> pages = PagesUntil(r, Finished);
    for (int id : pages)
        EXPECT_TRUE(id == Copying || id == Finished) << "shown: " << Names(pages);
    ASSERT_FALSE(pages.empty());
    ASSERT_EQ(pages.back(), Finished) << Names(pages);
    ASSERT_TRUE(r.Click(Cancel));
    EXPECT_EQ(r.WaitExit(), 0u);
    ExpectNoSuccessBox(r);  // NoFinalPopup
    EXPECT_TRUE(WaitAndCloseFolderWindow(p.UserGroup())) << "the program group is opened at the end";

    ExpectPayload(dir);
    ExpectCopyValues(p, dir, "2.5");
    EXPECT_EQ(p.Value("UninstallStartmenu"), p.UserGroup());
    EXPECT_EQ(p.Value("UninstallStartmenuFiles"), "Quiet App");
    EXPECT_EQ(p.Value("UninstallDesktopFiles"), "<missing>");
    EXPECT_TRUE(ReadShellLink(JoinPath(p.UserGroup(), "Quiet App.LNK")).Loaded);

    std::string expected;
    for (std::string run : {std::string("/STOP"), std::string("/START")}) {
        if (std::string(c.ServiceRecord).find(run) == std::string::npos)
            continue;
        expected += "cwd=" + dir + " arg=" + run + "\r\n";
    }
    EXPECT_EQ(ReadWholeFile(record), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallUnattended,
                         testing::Values(UnattendedCase{"SkipCopyComplete", "InstallSkipCopyComplete=1", "0", "/STOP|/START"},
                                         // A service that could not be stopped is not started again.
                                         UnattendedCase{"NoCopyComplete", "NoCopyComplete=1", "3", "/STOP"}),
                         [](const testing::TestParamInfo<UnattendedCase>& i) { return std::string(i.param.Name); });

// ---- over an earlier installation --------------------------------------------------------------------------

TEST(InstallE2E, UpdateOverAnOlderVersionGoesIntoItsFolderAndRenamesItsGroup)
{
    PRODUCT p("Update");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"), {"StartmenuOpts=App;app.exe"})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("Read me, version 1.0\r\n")));
    // Version 0.9 lives elsewhere, with its program group under another name.
    const std::string earlier = p.Dir.Path("Earlier");
    ASSERT_TRUE(p.Dir.MakeSubdir("Earlier"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(earlier, "readme.txt"), "old"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(earlier, "mine.txt"), "the user's own"));
    const std::string oldgroup = p.UserGroup() + " Old";
    p.ExtraPaths.push_back(oldgroup);
    ASSERT_TRUE(CreateDirectoryA(oldgroup.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(JoinPath(oldgroup, "Old entry.txt"), "old"));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallPath", earlier));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "DisplayVersion", "0.9"));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallStartmenu", oldgroup));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallDesktopFiles", "Kept"));

    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitPage(Welcome)) << r.Proc.Error();
    EXPECT_TRUE(r.Checked(TypeUpdate));
    EXPECT_FALSE(r.Checked(TypeNew));
    EXPECT_TRUE(r.Enabled(TypeNew));
    EXPECT_FALSE(r.Enabled(TypeSame));
    EXPECT_TRUE(r.Enabled(TypeUpdate));
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(Advance(r, License));
    // The update goes into the earlier folder, which cannot be changed.
    ASSERT_TRUE(r.WaitPage(Directory));
    EXPECT_EQ(r.Text(Text), earlier);
    EXPECT_FALSE(r.Enabled(Text));
    EXPECT_FALSE(r.Enabled(Browse));
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(Advance(r, Copying));
    ASSERT_TRUE(r.WaitPage(StartMenu));
    EXPECT_TRUE(r.Checked(GroupUser));
    EXPECT_FALSE(r.Visible(DesktopBox)) << "no entry is offered for the desktop";
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(r.Finish());
    EXPECT_TRUE(WaitAndCloseFolderWindow(p.UserGroup()));

    ExpectPayload(earlier);
    EXPECT_EQ(ReadWholeFile(JoinPath(earlier, "mine.txt")), "the user's own");
    EXPECT_FALSE(FileExists(p.InstallDir())) << "InstallPath is not used for an update";
    ExpectCopyValues(p, earlier);
    // The earlier group got the new name, keeping what was in it, and holds the new shortcut.
    EXPECT_FALSE(FileExists(oldgroup));
    EXPECT_EQ(ReadWholeFile(JoinPath(p.UserGroup(), "Old entry.txt")), "old");
    EXPECT_EQ(ReadShellLink(JoinPath(p.UserGroup(), "App.LNK")).Target, earlier + "\\app.exe");
    EXPECT_EQ(p.Value("UninstallStartmenu"), p.UserGroup());
    EXPECT_EQ(p.Value("UninstallDesktopFiles"), "Kept") << "a value not written again stays";
}

TEST(InstallE2E, SameVersionPassesTheLicenceOverBothWaysAndMakesNoGroup)
{
    PRODUCT p("Same");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"), {"StartmenuOpts=App;*app.exe", "DesktopIcon=2"})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    const std::string earlier = p.Dir.Path("Earlier");
    ASSERT_TRUE(p.Dir.MakeSubdir("Earlier"));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallPath", earlier));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "DisplayVersion", "1.0"));

    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitPage(Welcome)) << r.Proc.Error();
    EXPECT_TRUE(r.Checked(TypeSame));
    EXPECT_FALSE(r.Enabled(TypeUpdate));
    ASSERT_TRUE(r.Click(Next));
    // The licence is passed over forwards and backwards.
    std::vector<int> pages = PagesUntil(r, Directory);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), Directory) << Names(pages);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), License), 0) << Names(pages);
    ASSERT_TRUE(r.Click(Back));
    pages = PagesUntil(r, Welcome);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), Welcome) << Names(pages);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), License), 0) << Names(pages);
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(Advance(r, Directory));
    ASSERT_TRUE(Advance(r, Copying));
    // No program group, and the desktop box shown but not ticked.
    ASSERT_TRUE(r.WaitPage(StartMenu));
    EXPECT_TRUE(r.Checked(GroupNone));
    EXPECT_TRUE(r.Visible(DesktopBox));
    EXPECT_FALSE(r.Checked(DesktopBox));
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(r.Finish());

    ExpectPayload(earlier);
    ExpectCopyValues(p, earlier);
    EXPECT_EQ(p.Value("UninstallStartmenu"), "<missing>");
    EXPECT_EQ(p.Value("UninstallStartmenuFiles"), "<missing>");
    EXPECT_FALSE(FileExists(p.UserGroup()));
}

// ---- cancelled -------------------------------------------------------------------------------------------

class InstallCancel : public testing::TestWithParam<int> {};

TEST_P(InstallCancel, YesGoesOnNoEndsWithoutSuccess)
{
    const int stage = GetParam();
    PRODUCT p("Cancel");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"), {"StartmenuOpts=App;*app.exe"})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitWizard()) << r.Proc.Error();
    for (int page : {Welcome, License, Directory, Copying, StartMenu}) {
        if (page == stage)
            break;
        ASSERT_TRUE(Advance(r, page));
    }
    ASSERT_TRUE(r.WaitPage(stage));
    // Cancel asks; Yes stays on the page.
    ASSERT_TRUE(r.Click(Cancel));
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Text, BoxWords(LangText(2987)));
    EXPECT_EQ(box.Caption, WindowText(r.Wizard));
    ASSERT_TRUE(r.Answer(box, "Yes"));
    ASSERT_TRUE(r.WaitPage(stage));
    // No ends the wizard: no final notice, exit code 0.
    ASSERT_TRUE(r.CancelAndQuit());
    EXPECT_EQ(r.WaitExit(), 0u);
    ExpectNoSuccessBox(r);

    EXPECT_FALSE(FileExists(p.UserGroup()));
    EXPECT_EQ(p.Value("UninstallStartmenu"), "<missing>");
    if (stage == StartMenu) {
        // The copy was done before: its files and values stay.
        ExpectPayload(p.InstallDir());
        ExpectCopyValues(p, p.InstallDir());
    } else {
        EXPECT_FALSE(FileExists(p.InstallDir()));
        ExpectNoRegistration(p);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, InstallCancel, testing::Values(Welcome, License, Directory, StartMenu),
                         [](const testing::TestParamInfo<int>& i) {
                             switch (i.param) {
                             case Welcome: return std::string("Welcome");
                             case License: return std::string("License");
                             case Directory: return std::string("Directory");
                             default: return std::string("StartMenu");
                             }
                         });

// ---- a file that cannot be written ---------------------------------------------------------------------------

// The welcome and licence pages are skipped; the directory page shows, so that Back has somewhere to go.
LINES LockCfg(const PRODUCT& p)
{
    return Join(p.BaseCfg("1.0"), {"InstallSkipInstallType=1", "InstallSkipLicense=1", "InstallLicenseAgree=1",
                                   "StartmenuOpts=App;app.exe", "NoFinalPopup=1"});
}

// readme.txt of an earlier copy, held open without sharing as a running program would hold it.
struct LOCKEDFILE {
    explicit LOCKEDFILE(const std::string& path)
    {
        WriteWholeFile(path, "in use");
        Handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~LOCKEDFILE() { Unlock(); }
    void Unlock()
    {
        if (Handle != INVALID_HANDLE_VALUE)
            CloseHandle(Handle);
        Handle = INVALID_HANDLE_VALUE;
    }
    HANDLE Handle;
};

TEST(InstallE2E, LockedFileRetriedAfterUnlocking)
{
    PRODUCT p("Locked");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(LockCfg(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    ASSERT_TRUE(p.Dir.MakeSubdir("Program Files"));
    ASSERT_TRUE(CreateDirectoryA(p.InstallDir().c_str(), nullptr));
    LOCKEDFILE lock(p.Installed("readme.txt"));
    ASSERT_NE(lock.Handle, INVALID_HANDLE_VALUE);

    INSTALLRUN r(p);
    ASSERT_TRUE(Advance(r, Directory)) << r.Proc.Error();
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Caption, LangText(2900));
    EXPECT_EQ(box.Text, RetryText("readme.txt", p));
    EXPECT_EQ(box.Buttons, std::vector<std::string>({"Yes", "No"}));
    // Still locked: the question comes again.
    ASSERT_TRUE(r.Answer(box, "Yes"));
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Text, RetryText("readme.txt", p));
    lock.Unlock();
    ASSERT_TRUE(r.Answer(box, "Yes"));
    ASSERT_TRUE(Advance(r, Copying));
    ASSERT_TRUE(Advance(r, StartMenu));
    ASSERT_TRUE(r.Finish());
    ExpectNoSuccessBox(r);
    EXPECT_TRUE(WaitAndCloseFolderWindow(p.UserGroup()));
    ExpectPayload(p.InstallDir());
    ExpectCopyValues(p, p.InstallDir());
}

TEST(InstallE2E, LockedFileStopLeavesOnlyBackAndCancelAndBackLeadsToAWorkingDirectoryPage)
{
    PRODUCT p("Stop");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(LockCfg(p), {"InstallSkipCopyComplete=1"})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    ASSERT_TRUE(p.Dir.MakeSubdir("Program Files"));
    ASSERT_TRUE(CreateDirectoryA(p.InstallDir().c_str(), nullptr));
    LOCKEDFILE lock(p.Installed("readme.txt"));
    ASSERT_NE(lock.Handle, INVALID_HANDLE_VALUE);

    INSTALLRUN r(p);
    ASSERT_TRUE(Advance(r, Directory)) << r.Proc.Error();
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Text, RetryText("readme.txt", p));
    ASSERT_TRUE(r.Answer(box, "No"));
    // Stopped: Back and Cancel, never Next, not even through InstallSkipCopyComplete.
    ASSERT_TRUE(r.WaitUsable(Back));
    ASSERT_TRUE(r.WaitUsable(Cancel));
    Sleep(1000);
    EXPECT_EQ(r.PageId(), Copying);
    EXPECT_FALSE(r.Enabled(Next));
    EXPECT_EQ(r.Text(Text), LangText(2909));
    ExpectNoRegistration(p);
    EXPECT_FALSE(FileExists(p.Installed("bin\\tool.dat"))) << "nothing after the failed entry";
    // Back to the directory, whose Next copies again once the file is free.
    ASSERT_TRUE(r.Click(Back));
    lock.Unlock();
    ASSERT_TRUE(Advance(r, Directory));
    ASSERT_TRUE(Advance(r, StartMenu));
    ASSERT_TRUE(r.Finish());
    ExpectNoSuccessBox(r);
    EXPECT_TRUE(WaitAndCloseFolderWindow(p.UserGroup()));
    ExpectPayload(p.InstallDir());
    ExpectCopyValues(p, p.InstallDir());
}

// ---- a missing or damaged payload ----------------------------------------------------------------------------

struct PayloadCase {
    const char* Name;
    int Kind;              // 0 missing, 1 truncated archive, 2 an entry with a wrong CRC-32
    const char* Named;     // what the question names
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.Name; }

class InstallBadPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(InstallBadPayload, AsksAndStoppingRegistersNothing)
{
    const PayloadCase& c = GetParam();
    PRODUCT p("BadFil");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(Join(p.BaseCfg("1.0"), Unattended), {"StartmenuOpts=App;app.exe"})));
    std::string zip = MakeZip(Payload());
    if (c.Kind == 1) {
        ASSERT_TRUE(p.WriteSetupFile("setup.fil", zip.substr(0, zip.size() / 2)));
    }
    if (c.Kind == 2) {
        std::vector<ZIPENTRY> entries = Payload();
        entries[1].BadCrc = true;
        ASSERT_TRUE(p.WriteArchive("setup.fil", entries));
    }

    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitWizard()) << r.Proc.Error();
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Caption, LangText(2900));
    EXPECT_NE(box.Text.find(c.Named), std::string::npos) << box.Text;
    EXPECT_EQ(box.Buttons, std::vector<std::string>({"Yes", "No"}));
    ASSERT_TRUE(r.Answer(box, "No"));
    ASSERT_TRUE(r.WaitUsable(Cancel));
    EXPECT_EQ(r.PageId(), Copying);
    EXPECT_FALSE(r.Enabled(Next));
    ExpectNoRegistration(p);
    ASSERT_TRUE(r.CancelAndQuit());
    EXPECT_EQ(r.WaitExit(), 0u);
    ExpectNoSuccessBox(r);
    ExpectNoRegistration(p);
    EXPECT_FALSE(FileExists(p.UserGroup()));
}

INSTANTIATE_TEST_SUITE_P(Archives, InstallBadPayload,
                         testing::Values(PayloadCase{"Missing", 0, "setup.fil"}, PayloadCase{"Truncated", 1, "setup.fil"},
                                         PayloadCase{"BadCrc", 2, "readme.txt"}),
                         [](const testing::TestParamInfo<PayloadCase>& i) { return std::string(i.param.Name); });

TEST(InstallE2E, MissingArchiveSuppliedAndRetried)
{
    PRODUCT p("Retry");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(Join(p.BaseCfg("1.0"), Unattended), {"StartmenuOpts=App;app.exe"})));
    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitWizard()) << r.Proc.Error();
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_NE(box.Text.find("setup.fil"), std::string::npos) << box.Text;
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    ASSERT_TRUE(r.Answer(box, "Yes"));
    std::vector<int> pages = PagesUntil(r, Finished);
    ASSERT_FALSE(pages.empty());
    ASSERT_EQ(pages.back(), Finished) << Names(pages);
    ASSERT_TRUE(r.Click(Cancel));
    EXPECT_EQ(r.WaitExit(), 0u);
    EXPECT_TRUE(WaitAndCloseFolderWindow(p.UserGroup()));
    ExpectPayload(p.InstallDir());
    ExpectCopyValues(p, p.InstallDir());
}

// ---- a product for a mobile device -------------------------------------------------------------------------

TEST(InstallE2E, ActiveSyncInstallsBesideTheManagerAndHandsItTheIniFile)
{
    PRODUCT p("Mobile");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.Dir.MakeSubdir("ActiveSync"));
    const std::string manager = p.Dir.Path("ActiveSync\\CEAppMgr.exe");
    ASSERT_TRUE(CopyFileA(Bin("installfixtures\\CEAppMgr.exe").c_str(), manager.c_str(), FALSE));
    APPMGRKEY key;
    ASSERT_TRUE(key.Set(manager));
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"), {"ActiveSyncInstall=1", "StartmenuOpts=App;*app.exe",
                                                   "InstallSkipInstallType=1", "InstallSkipLicense=1",
                                                   "InstallLicenseAgree=1", "NoFinalPopup=1"})));
    std::vector<ZIPENTRY> payload = Payload();
    payload.push_back({"pcinstall.ini", "[CEAppManager]\r\nVersion=1.0\r\n"});
    ASSERT_TRUE(p.WriteArchive("setup.fil", payload));
    const std::string record = p.Dir.Path("appmgr.log");

    INSTALLRUN r(p, {}, {{"ORVEX_CEAPPMGR_LOG", record}});
    ASSERT_TRUE(r.WaitWizard()) << r.Proc.Error();
    // The directory page and the start menu page are passed over; the copy page waits for Next.
    std::vector<int> pages = PagesUntil(r, Copying);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), Copying) << Names(pages);
    ASSERT_TRUE(Advance(r, Copying));
    pages = PagesUntil(r, Finished);
    ASSERT_FALSE(pages.empty());
    // Nothing was pressed on the way to the finish page: the start menu step went on by itself. Its heading may be
    // up while the manager runs (the step starts it and waits with its page created), so it is not counted.
    EXPECT_EQ(pages.back(), Finished) << Names(pages);
    ASSERT_TRUE(r.Click(Cancel));
    EXPECT_EQ(r.WaitExit(), 0u);

    const std::string dir = p.Dir.Path("ActiveSync\\" + p.AppName);
    ExpectPayload(dir);
    ExpectCopyValues(p, dir, "1.0", std::string(PayloadList) + "|pcinstall.ini");
    std::string expected = "arg=" + dir + "\\pcinstall.ini\r\n";
    std::string got = ReadWholeFile(record);
    EXPECT_TRUE(got.size() >= expected.size() && got.compare(got.size() - expected.size(), expected.size(), expected) == 0)
        << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1) << got;
    // No shortcuts for a mobile device.
    EXPECT_FALSE(FileExists(p.UserGroup()));
    EXPECT_EQ(p.Value("UninstallStartmenu"), "<missing>");
}

TEST(InstallE2E, ActiveSyncWithoutTheManagerStopsBeforeTheWizard)
{
    PRODUCT p("NoSync");
    ASSERT_TRUE(p.MakeSetupFolder());
    APPMGRKEY key;
    ASSERT_TRUE(key.Set(p.Dir.Path("nowhere\\CEAppMgr.exe")));
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"), {"ActiveSyncInstall=1"})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    INSTALLRUN r(p);
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Caption, LangText(2900));
    EXPECT_EQ(box.Text, BoxWords(LangText(2983)));
    ASSERT_TRUE(r.Answer(box, "OK"));
    EXPECT_FALSE(r.WaitWizard()) << "no wizard";
    EXPECT_EQ(r.WaitExit(), 0u);
    EXPECT_FALSE(FileExists(p.InstallDir()));
    ExpectNoRegistration(p);
}

// ---- the directory a person types ---------------------------------------------------------------------------

// Types the folder on the directory page, goes on to the last page and ends the wizard there.
void InstallIntoTypedFolder(INSTALLRUN& r, const std::string& folder)
{
    ASSERT_TRUE(r.Type(Text, folder));
    ASSERT_TRUE(r.Click(Next));
    std::vector<int> pages = PagesUntil(r, Finished);
    ASSERT_FALSE(pages.empty());
    ASSERT_EQ(pages.back(), Finished) << Names(pages);
    ASSERT_TRUE(r.Click(Cancel));
    EXPECT_EQ(r.WaitExit(), 0u);
}

// The directory page is the only page before the copy: the folder is typed there.
const LINES TypedFolderOnly = {"InstallSkipInstallType=1", "InstallSkipLicense=1",   "InstallLicenseAgree=1",
                               "InstallSkipCopyComplete=1", "InstallSkipStartMenu=1", "InstallProgramGroup=3",
                               "NoFinalPopup=1"};

TEST(InstallE2E, TypedDirectoryMustBeAFullPathAndLosesItsTrailingBackslash)
{
    PRODUCT p("Typed");
    ASSERT_TRUE(p.MakeSetupFolder());
    // Short enough for the entry field, which takes 64 typed characters.
    const std::string dir = "C:\\OrvexTyped" + std::to_string(GetCurrentProcessId());
    p.ExtraPaths.push_back(dir);
    DeleteTree(dir);
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"), TypedFolderOnly)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitPage(Directory)) << r.Proc.Error();
    // A relative folder would land beside the setup program: refused, the page stays.
    ASSERT_TRUE(r.Type(Text, "relative\\folder"));
    ASSERT_TRUE(r.Click(Next));
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Text, BoxWords(LangText(2990)));
    ASSERT_TRUE(r.Answer(box, "OK"));
    ASSERT_TRUE(r.WaitPage(Directory));
    // A folder the removal could never empty is refused with the reason: the desktop, written with a slash.
    const std::string desktop = SystemFolder(CSIDL_DESKTOPDIRECTORY);
    ASSERT_TRUE(r.Type(Text, desktop + "/"));
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Text, BoxWords(Replace(LangText(2991), "$DIR", desktop) + LangText(2963)));
    ASSERT_TRUE(r.Answer(box, "OK"));
    ASSERT_TRUE(r.WaitPage(Directory));
    ASSERT_NO_FATAL_FAILURE(InstallIntoTypedFolder(r, dir + "\\"));
    ExpectPayload(dir);
    ExpectCopyValues(p, dir);
    EXPECT_FALSE(FileExists(JoinPath(p.SetupDir(), "relative")));
    EXPECT_FALSE(FileExists(p.InstallDir()));
}

// ---- room on the folder's drive ----------------------------------------------------------------------------

// Leaving the directory page for a drive too small for the payload says how much is needed and how much is free;
// the page stays, nothing is written there, and a folder on another drive installs. A small drive can only be
// made from outside (a tmpfs mapped to a drive letter of the prefix): tests/setup/test_room.py runs this case
// with ORVEX_SMALL_DRIVE naming it ("R:"); without one it skips.
TEST(RoomOnASmallDrive, TheDirectoryPageSaysSoAndAnotherFolderInstalls)
{
    char drive[8] = "";
    DWORD n = GetEnvironmentVariableA("ORVEX_SMALL_DRIVE", drive, sizeof(drive));
    if (n == 0 || n >= sizeof(drive))
        GTEST_SKIP() << "no small drive here (tests/setup/test_room.py runs this case on one)";
    PRODUCT p("Room");
    ASSERT_TRUE(p.MakeSetupFolder());
    const std::string dir = "C:\\OrvexRoom" + std::to_string(GetCurrentProcessId());
    p.ExtraPaths.push_back(dir);
    DeleteTree(dir);
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"), TypedFolderOnly)));
    std::vector<ZIPENTRY> payload = Payload();
    payload.push_back({"big.dat", std::string(3 << 20, 'x')});
    uint64_t needed = 0;
    for (const ZIPENTRY& e : payload)
        needed += e.Data.size();
    ASSERT_TRUE(p.WriteArchive("setup.fil", payload));
    const std::string small = std::string(drive) + "\\Product";
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExA((std::string(drive) + "\\").c_str(), &free, nullptr, nullptr));
    ASSERT_LT(free.QuadPart, needed) << "the drive is not small enough for the payload";
    auto size = [](uint64_t bytes) {
        char text[64] = "";
        StrFormatByteSize64A(static_cast<LONGLONG>(bytes), text, sizeof(text));
        return std::string(text);
    };

    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitPage(Directory)) << r.Proc.Error();
    ASSERT_TRUE(r.Type(Text, small));
    ASSERT_TRUE(r.Click(Next));
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Text, BoxWords(Replace(Replace(Replace(LangText(2970), "$DIR", small), "$NEEDED", size(needed)),
                                         "$FREE", size(free.QuadPart))));
    ASSERT_TRUE(r.Answer(box, "OK"));
    ASSERT_TRUE(r.WaitPage(Directory));
    EXPECT_FALSE(FileExists(small)) << "nothing is written on the small drive";
    ExpectNoRegistration(p);
    ASSERT_NO_FATAL_FAILURE(InstallIntoTypedFolder(r, dir));
    ExpectPayload(dir);
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "big.dat")).size(), size_t(3) << 20);
    EXPECT_EQ(p.Value("InstallLocation"), dir);
    EXPECT_FALSE(FileExists(small));
}

// ---- overwrite rules, a second archive, files deleted after the wizard -----------------------------------

TEST(InstallE2E, AskedAndProtectedFilesStayAndCustomArchiveFollows)
{
    PRODUCT p("Rules");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(Join(p.BaseCfg("1.0"), Unattended),
                                {"StartmenuOpts=App;app.exe", "AskOverwrite=readme.txt;your notes|app.exe",
                                 "ProtectedFiles=bin\\\\*.dat|nothing/x", "DeleteAfterExtract=app.exe|not/there.txt"})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    ASSERT_TRUE(p.WriteArchive("custom.fil", {{"extra/custom.txt", "custom"}, {"readme2.txt", "second"}}));
    // What an earlier copy and its user left in the folder.
    ASSERT_TRUE(p.Dir.MakeSubdir("Program Files"));
    ASSERT_TRUE(CreateDirectoryA(p.InstallDir().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(p.Installed("bin").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(p.Installed("readme.txt"), "mine"));
    ASSERT_TRUE(WriteWholeFile(p.Installed("bin\\tool.dat"), "my tool"));

    INSTALLRUN r(p);
    ASSERT_TRUE(r.WaitWizard()) << r.Proc.Error();
    // app.exe is not there yet: only readme.txt asks, with the question text of its entry.
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Caption, LangText(2993));
    char question[1024];
    std::snprintf(question, sizeof(question), LangText(2992).c_str(), "your notes");
    EXPECT_EQ(box.Text, BoxWords(question));
    ASSERT_TRUE(r.Answer(box, "No"));
    std::vector<int> pages = PagesUntil(r, Finished);
    ASSERT_FALSE(pages.empty());
    ASSERT_EQ(pages.back(), Finished) << Names(pages);
    EXPECT_TRUE(FileExists(p.Installed("app.exe"))) << "deleted only after the wizard";
    ASSERT_TRUE(r.Click(Cancel));
    EXPECT_EQ(r.WaitExit(), 0u);
    ExpectNoSuccessBox(r);
    EXPECT_TRUE(WaitAndCloseFolderWindow(p.UserGroup()));

    EXPECT_EQ(ReadWholeFile(p.Installed("readme.txt")), "mine");
    EXPECT_EQ(ReadWholeFile(p.Installed("bin\\tool.dat")), "my tool");
    EXPECT_EQ(ReadWholeFile(p.Installed("extra\\custom.txt")), "custom");
    EXPECT_EQ(ReadWholeFile(p.Installed("readme2.txt")), "second");
    EXPECT_FALSE(FileExists(p.Installed("app.exe")));
    EXPECT_EQ(p.Value("UninstallFiles"), std::string(PayloadList) + "|extra/custom.txt|readme2.txt");
    EXPECT_EQ(p.Value("UninstallProtect"), "bin\\*.dat|nothing/x");
}

// ---- the dated notice and the advertisement page ----------------------------------------------------------

TEST(InstallE2E, DatedNoticeAndAdvertisementInTheUsersLanguage)
{
    PRODUCT p("Advert");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("1.0"),
                                {"InstallSkipInstallType=1", "InstallSkipLicense=1", "InstallLicenseAgree=1",
                                 "InstallSkipInstallDir=1", "InstallSkipCopyComplete=1", "InstallSkipStartMenu=1",
                                 "InstallProgramGroup=3", "NoFinalPopup=1", "Advertise=advert.txt",
                                 "WelcomeWarning=ShowOnly=>2000-01-01\\nPlease note:\\nthis is a notice.",
                                 "FinishMsg=All done.", "FinishMsg.de=Fertig."})));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload()));
    ASSERT_TRUE(p.WriteSetupFile("advert.txt", "Url=https://www.orvex.example/extra\r\n"
                                               "Teaser1=Neu\r\nTeaser1.en=New\r\nTeaser2=Even better\r\n"
                                               "Product=Orvex Extra\r\nDescription=Everything you need.\r\n"));
    INSTALLRUN r(p);
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box)) << r.Proc.Error();
    EXPECT_EQ(box.Caption, p.AppName);
    EXPECT_EQ(box.Text, "Please note: this is a notice.");
    ASSERT_TRUE(r.Answer(box, "OK"));

    const int AdvertPage = 2914, Teaser1 = 650, Teaser2 = 651, Url = 101;
    std::vector<int> pages = PagesUntil(r, AdvertPage);
    ASSERT_FALSE(pages.empty());
    ASSERT_EQ(pages.back(), AdvertPage) << Names(pages);
    EXPECT_EQ(r.HeadingText(), Replace(LangText(2914), "$PROG", p.AppName));
    EXPECT_EQ(r.SubheadingText(), Replace(LangText(2915), "$PROG", "Orvex Extra"));
    EXPECT_EQ(r.Text(Teaser1), "New");
    EXPECT_EQ(r.Text(Teaser2), "Even better");
    EXPECT_EQ(r.Text(Text), "Everything you need.");
    EXPECT_EQ(r.Text(Url), "https://www.orvex.example/extra");
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(r.WaitPage(Finished));
    EXPECT_EQ(r.Text(Teaser2), "All done.");
    ASSERT_TRUE(r.Click(Cancel));
    EXPECT_EQ(r.WaitExit(), 0u);
    ExpectNoSuccessBox(r);
}

// The built-in product hooks end to end: setup.exe installs the product NUV (versions 6, 5 and 4) from a setup
// folder written by the test and is driven as a person would drive it, the product pages included; an update of
// version 6 over a version-5 installation that the test arranged first migrates its files; the removal of the
// key NUV6 offers to delete the data folder. A stand-in nuv.exe of ours records that it was started.
//
// The hooks work on the product's real keys (below HKEY_CURRENT_USER\Software\Orvex, the uninstall keys NUV,
// NUV4, NUV5 and NUV6, the REXX option key); every test clears them before and after it runs. Folders of the
// test (data folders, earlier installations, program groups of earlier versions) lie in its scratch folder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/driver/uidriver.h"
#include "tests/setup/installtest_util.h"

using namespace uidriver;
using namespace installtest;

namespace {

using LINES = std::vector<std::string>;

// Page headings (text ids).
const int Welcome = 2912, Directory = 2902, Finished = 2918, UsageType = 2922, DataFolder = 2920;
const int RemovalWelcome = 2932, RemovalOptions = 2934, RemovalDone = 2938;
// Page controls.
const int DirField = 201, DirHint = 202, Radio1 = 401, Radio2 = 402, Radio3 = 403, Radio4 = 404, Radio5 = 405;
const int CustomField = 201, Browse = 101, MiscChoice = 501;

const char* const Maker = "Software\\Orvex";
const char* const RexxKey = "Software\\Enterprise Alternatives\\REXX\\ExecOptions";
const char* const RexxVendor = "Software\\Enterprise Alternatives";

LINES Join(LINES a, const LINES& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string MakerKey(const std::string& name) { return std::string(Maker) + "\\" + name; }

// A 32-bit value; -1 when missing or of another type.
long long RegNumber(HKEY root, const std::string& keypath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keypath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD type = 0, value = 0, size = sizeof(value);
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return (rc == ERROR_SUCCESS && type == REG_DWORD) ? (long long)value : -1;
}

// A text without its blanks and line ends: message boxes wrap long lines.
std::string Squeezed(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            out.push_back(c);
    return out;
}

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The language text 2950 as the hooks use it: a format with one text argument.
std::string CopyQuestion(const std::string& folder) { return Replace(LangText(2950), "%s", folder); }

bool WriteFileMakingFolders(const std::string& path, const std::string& content)
{
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    return WriteWholeFile(path, content);
}

// Waits (bounded) until the file has content: the stand-in program runs after setup.exe has ended.
std::string WaitForContent(const std::string& path, DWORD bound = Bound)
{
    DWORD start = GetTickCount();
    for (;;) {
        std::string text = ReadWholeFile(path);
        if (!text.empty() || GetTickCount() - start >= bound)
            return text;
        Sleep(50);
    }
}

// The product's real keys, cleared before and after each test; the REXX vendor key only when the test made it.
class HookE2E : public testing::Test {
protected:
    void SetUp() override
    {
        RexxExisted = RegKeyExists(HKEY_CURRENT_USER, RexxVendor);
        Clear();
    }
    void TearDown() override { Clear(); }

    void Clear()
    {
        for (const char* k : {"NUV4", "NUV5", "NUV6"})
            RegDeleteTree(HKEY_CURRENT_USER, MakerKey(k));
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\Telvora ");
        for (const char* k : {"NUV", "NUV4", "NUV5", "NUV6"})
            RegDeleteTree(HKEY_LOCAL_MACHINE, UninstallKeyPath(k));
        for (const std::string& k : OwnKeys)
            RegDeleteTree(HKEY_CURRENT_USER, MakerKey(k));
        if (!RexxExisted)
            RegDeleteTree(HKEY_CURRENT_USER, RexxVendor);
    }

    // A product named NUV of the version, with the uninstall key given (its own when empty). The payload holds the
    // stand-in nuv.exe, which records its start beside itself (nuv.log).
    void MakeProduct(PRODUCT& p, const std::string& inikey)
    {
        p.AppName = "NUV";
        if (!inikey.empty())
            p.IniKey = inikey;
        OwnKeys.push_back(p.IniKey);
        ASSERT_TRUE(p.MakeSetupFolder());
        std::string nuv = ReadWholeFile(Bin("hookfixtures\\nuv.exe"));
        ASSERT_FALSE(nuv.empty()) << "the stand-in nuv.exe is missing";
        ASSERT_TRUE(p.WriteArchive("setup.fil", {{"nuv.exe", nuv}, {"readme.txt", "NUV read me\r\n"}}));
    }

    // Pages a person does not need to see for the hooks: licence, start menu (still made), advertisement, the
    // end of copying, the final box.
    static LINES Quiet()
    {
        return {"InstallSkipLicense=1", "InstallLicenseAgree=1", "InstallSkipStartMenu=1", "InstallSkipAdvertise=1",
                "InstallSkipCopyComplete=1", "NoFinalPopup=1"};
    }

    bool RexxExisted = false;
    std::vector<std::string> OwnKeys;
};

bool NextOn(INSTALLRUN& r, int page)
{
    if (!r.WaitPage(page)) {
        ADD_FAILURE() << "page " << page << " '" << LangText(page) << "' did not show; heading is '"
                      << r.HeadingText() << "'";
        return false;
    }
    if (!r.WaitUsable(Next)) {
        ADD_FAILURE() << "Next is not usable on page " << page;
        return false;
    }
    return r.Click(Next);
}

// Selects an entry of the page's drop-down list as the keyboard does: the list tells its page of the change.
bool SelectChoice(INSTALLRUN& r, int id, int index)
{
    HWND c = FindControlId(r.Wizard, id);
    if (!IsUsable(c))
        return false;
    DWORD_PTR result = 0;
    SendMessageTimeoutA(c, CB_SETCURSEL, (WPARAM)index, 0, SMTO_ABORTIFHUNG, 5000, &result);
    SendMessageTimeoutA(GetParent(c), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)c, SMTO_ABORTIFHUNG, 5000,
                        &result);
    return SendMessageTimeoutA(c, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) && (int)result == index;
}

// A control of the page now shown (the wizard itself has controls with the page's ids).
HWND PageItem(INSTALLRUN& r, int id)
{
    for (HWND page : ChildWindows(r.Wizard, "#32770"))
        if (IsWindowVisible(page) && GetDlgItem(page, id))
            return GetDlgItem(page, id);
    return nullptr;
}

// The data folder page of version 6 or 5: the custom folder chosen with its radio button and typed in.
void ChooseCustomFolder(INSTALLRUN& r, int customradio, const std::string& folder)
{
    EXPECT_FALSE(IsWindowEnabled(PageItem(r, CustomField))) << "the folder field is usable before its choice";
    EXPECT_FALSE(IsWindowEnabled(PageItem(r, Browse)));
    ASSERT_TRUE(r.Tick(customradio));
    ASSERT_TRUE(r.WaitUsable(CustomField));
    EXPECT_TRUE(IsWindowEnabled(PageItem(r, Browse)));
    ASSERT_TRUE(r.Type(CustomField, folder));
}

std::string Admin(const std::string& folder, const std::string& config, const std::string& subsystems,
                  const std::string& extra = "")
{
    return "ConfigDataFolder=\"" + folder + "\"\r\n" + extra + "SetupCreatedConfig=yes\r\nSetupDefaultConfig=\"" +
           config + "\"\r\nSetupSubsystems=\"" + subsystems + "\"";
}

} // namespace

// ---- version 6: a first installation through both pages ----------------------------------------------------

TEST_F(HookE2E, Version6FreshInstallThroughBothPagesWritesAdminIniAndStartsTheProgram)
{
    PRODUCT p("Nuv6");
    ASSERT_NO_FATAL_FAILURE(MakeProduct(p, "NUV6"));
    const std::string dir = p.InstallDir();
    const std::string data = p.Dir.Path("My NUV6 Data");
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("6.00"), Quiet())));
    // A folder value the product kept from an earlier run: the data folder page drops it.
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, MakerKey("NUV6"), "UserConfigFolder", "C:\\Somewhere"));

    INSTALLRUN r(p);
    ASSERT_TRUE(NextOn(r, Welcome));
    ASSERT_TRUE(r.WaitPage(Directory));
    EXPECT_NE(r.HeadingText(), "");
    EXPECT_NE(ControlText(r.Wizard, DirHint), LangText(3014)) << "an earlier version is hinted at, with none there";
    ASSERT_TRUE(r.Click(Next));

    // Usage type: Unix and network hosts (4) with the first additional feature (index 0).
    ASSERT_TRUE(r.WaitPage(UsageType)) << "heading is '" << r.HeadingText() << "'";
    EXPECT_TRUE(r.Checked(Radio5)) << "the default usage type is 5";
    ASSERT_TRUE(r.Tick(Radio4));
    ASSERT_TRUE(SelectChoice(r, MiscChoice, 0));
    ASSERT_TRUE(r.Click(Next));

    // Data folder: the profile choice names its folder, the installation folder cannot be chosen on this
    // system, the custom folder is typed in.
    ASSERT_TRUE(r.WaitPage(DataFolder)) << "heading is '" << r.HeadingText() << "'";
    EXPECT_NE(ControlText(r.Wizard, Radio1).find("\"NUV6 Files\""), std::string::npos) << ControlText(r.Wizard, Radio1);
    EXPECT_NE(ControlText(r.Wizard, Radio2).find(" (" + dir + "\\Userfiles)"), std::string::npos)
        << ControlText(r.Wizard, Radio2);
    EXPECT_FALSE(r.Enabled(Radio2));
    EXPECT_FALSE(r.Enabled(Radio3)) << "shared folder offered on a per-user installation";
    EXPECT_TRUE(r.Checked(Radio1));
    ASSERT_NO_FATAL_FAILURE(ChooseCustomFolder(r, Radio4, data));
    ASSERT_TRUE(r.Click(Next));
    MessageBoxInfo box;
    EXPECT_TRUE(r.NoBoxFor(500, &box)) << "asked: " << box.Text;
    ASSERT_TRUE(r.Finish());

    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "admin.ini")), Admin(data, "4", "21000000.11000000"));
    EXPECT_TRUE(IsFolder(data));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV6"), "%NUVFILES%"), data);
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, MakerKey("NUV6"), "SetupForceWorkdir"), 2);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, MakerKey("NUV6"), "UserConfigFolder"), "<missing>");
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, RexxKey, "GlobalSCBs"), 0);
    // Started through the signed-in user's shell, the program has the shell's environment, not setup's: it
    // records beside itself.
    EXPECT_EQ(WaitForContent(JoinPath(dir, "nuv.log")), "cwd=" + dir + " show=5\r\n") << "nuv.exe was not started in its folder";
}

// ---- version 5: a first installation ------------------------------------------------------------------------

TEST_F(HookE2E, Version5FreshInstallThroughBothPages)
{
    PRODUCT p("Nuv5");
    ASSERT_NO_FATAL_FAILURE(MakeProduct(p, "NUV5"));
    const std::string dir = p.InstallDir();
    const std::string data = p.Dir.Path("NUV5 Data");
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("5.00"), Quiet())));

    INSTALLRUN r(p);
    ASSERT_TRUE(NextOn(r, Welcome));
    ASSERT_TRUE(r.WaitPage(Directory));
    EXPECT_NE(ControlText(r.Wizard, DirHint), LangText(3013));
    ASSERT_TRUE(r.Click(Next));

    // Usage type: mainframe sessions (1) with the second additional feature (index 1).
    ASSERT_TRUE(r.WaitPage(UsageType));
    ASSERT_TRUE(r.Tick(Radio1));
    ASSERT_TRUE(SelectChoice(r, MiscChoice, 1));
    ASSERT_TRUE(r.Click(Next));

    // Data folder: version 5's choices, each button captioned with what it chooses; the typed folder is the
    // fifth and sits next to its field.
    ASSERT_TRUE(r.WaitPage(DataFolder));
    EXPECT_NE(WindowText(PageItem(r, Radio1)).find("\"NUV Files\""), std::string::npos);
    EXPECT_EQ(WindowText(PageItem(r, Radio2)), "In my &application data folder");
    EXPECT_EQ(WindowText(PageItem(r, Radio3)), "In the &installation folder (" + dir + "\\Userfiles)");
    EXPECT_EQ(WindowText(PageItem(r, Radio4)), "In a folder &shared by all users of this computer");
    EXPECT_EQ(WindowText(PageItem(r, Radio5)), "In &this folder:");
    RECT r4 = {}, r5 = {};
    GetWindowRect(PageItem(r, Radio4), &r4);
    GetWindowRect(PageItem(r, Radio5), &r5);
    EXPECT_GT(r5.top, r4.top) << "the typed folder's button is not the one above its field";
    EXPECT_FALSE(r.Enabled(Radio3));
    EXPECT_FALSE(r.Enabled(Radio4));
    ASSERT_NO_FATAL_FAILURE(ChooseCustomFolder(r, Radio5, data));
    ASSERT_TRUE(r.Click(Next));
    ASSERT_TRUE(r.Finish());

    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "admin.ini")), Admin(data, "1", "12100000.11100000"));
    EXPECT_TRUE(IsFolder(data));
    // The custom folder is not recorded for the product.
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV5"), "%NUVFILES%"), "<missing>");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV5"), "UninstallPath"), dir);
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, MakerKey("NUV5"), "SetupForceWorkdir"), 2);
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, RexxKey, "GlobalSCBs"), 0);
    EXPECT_EQ(WaitForContent(JoinPath(dir, "nuv.log")), "cwd=" + dir + " show=5\r\n");
}

// ---- version 4: no pages, the copy question after the directory page ---------------------------------------

struct V4CASE {
    friend void PrintTo(const V4CASE& c, std::ostream* os) { *os << c.Name; }
    const char* Name;
    bool Earlier;      // an earlier installation is recorded below NUV4
    const char* Answer;  // the answer to the copy question; null: none asked
};

class HookE2EVersion4 : public HookE2E, public testing::WithParamInterface<V4CASE> {};

TEST_P(HookE2EVersion4, CopiesTheEarlierSettingsOnlyWhenAgreed)
{
    const V4CASE& c = GetParam();
    PRODUCT p(std::string("Nuv4") + c.Name);
    ASSERT_NO_FATAL_FAILURE(MakeProduct(p, ""));
    const std::string dir = p.InstallDir();
    const std::string old = p.Dir.Path("NUV 3.9");
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("4.00"), Quiet())));
    if (c.Earlier) {
        ASSERT_TRUE(WriteFileMakingFolders(JoinPath(old, "OPTIONS\\standard.cfg"), "Path=\"x\"\r\n"));
        ASSERT_TRUE(WriteFileMakingFolders(JoinPath(old, "SCRIPT\\sub\\logon.rex"), "say hi\r\n"));
        ASSERT_TRUE(WriteWholeFile(JoinPath(old, "PHONEBK"), "host1\r\n"));
        ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, MakerKey("NUV4"), "HomePath", old));
    }

    INSTALLRUN r(p);
    ASSERT_TRUE(NextOn(r, Welcome));
    ASSERT_TRUE(NextOn(r, Directory));
    MessageBoxInfo box;
    if (c.Answer) {
        ASSERT_TRUE(r.WaitBox(&box));
        EXPECT_EQ(box.Caption, LangText(2900));
        EXPECT_EQ(Squeezed(box.Text), Squeezed(CopyQuestion(old)));
        ASSERT_TRUE(r.Answer(box, c.Answer));
    }
    // No product pages: the copy leads to the finish page.
    ASSERT_TRUE(r.Finish());

    bool copied = c.Answer && std::string(c.Answer) == "Yes";
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "OPTIONS\\standard.cfg")), copied ? "Path=\"x\"\r\n" : "");
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "SCRIPT\\sub\\logon.rex")), copied ? "say hi\r\n" : "");
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "PHONEBK")), copied ? "host1\r\n" : "");
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "readme.txt")), "NUV read me\r\n");
    EXPECT_FALSE(FileExists(JoinPath(dir, "admin.ini")));
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, RexxKey, "GlobalSCBs"), 0);
    if (c.Earlier) {
        EXPECT_TRUE(FileExists(JoinPath(old, "PHONEBK"))) << "the earlier installation was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HookE2EVersion4,
                         testing::Values(V4CASE{"NoEarlier", false, nullptr}, V4CASE{"Yes", true, "Yes"},
                                         V4CASE{"No", true, "No"}),
                         [](const testing::TestParamInfo<V4CASE>& info) { return std::string(info.param.Name); });

// ---- version 6 over version 5 --------------------------------------------------------------------------------

TEST_F(HookE2E, Version6OverVersion5MigratesItsDataAndDropsItsUninstallKey)
{
    PRODUCT p("Nuv6Up");
    ASSERT_NO_FATAL_FAILURE(MakeProduct(p, "NUV6"));
    const std::string dir = p.InstallDir();
    const std::string olddata = p.Dir.Path("NUV Files");
    const std::string oldgroup = p.Dir.Path("Start Menu\\NUV 5");
    const std::string data = p.Dir.Path("NUV6 Data");
    ASSERT_TRUE(p.WriteCfg(Join(p.BaseCfg("6.00"), Quiet())));

    // The earlier installation: version 5 in the same folder, its data folder, its keys and its program group.
    const std::string oldadmin = "ConfigDataFolder=\"" + olddata + "\"\r\nSetupCreatedConfig=yes\r\n";
    ASSERT_TRUE(WriteFileMakingFolders(JoinPath(dir, "admin.ini"), oldadmin));
    ASSERT_TRUE(WriteWholeFile(JoinPath(dir, "nuv.exe"), "old program"));
    ASSERT_TRUE(WriteFileMakingFolders(JoinPath(olddata, "Options\\standard.cfg"), "Path=\"" + olddata + "\\Script\\\"\r\n"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(olddata, "Options\\colortable.ini"), "colours"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(olddata, "Options\\NuvHosts.ini"), "[host1]\r\n"));
    ASSERT_TRUE(WriteFileMakingFolders(JoinPath(olddata, "Script\\logon.rex"), "say hi\r\n"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(olddata, "trace.log"), "log"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(olddata, "Options\\help.hlp"), "help"));
    ASSERT_TRUE(WriteFileMakingFolders(JoinPath(oldgroup, "NUV 5.LNK"), "link"));
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, MakerKey("NUV5"), "%NUV%", dir));
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, MakerKey("NUV5"), "%NUVFILES%", olddata));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV5"), "UninstallPath", dir));
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV5"), "UninstallStartmenu", oldgroup));

    INSTALLRUN r(p);
    ASSERT_TRUE(NextOn(r, Welcome));
    // The directory page tells of the earlier version.
    ASSERT_TRUE(r.WaitPage(Directory));
    EXPECT_EQ(ControlText(r.Wizard, DirHint), LangText(3014));
    EXPECT_EQ(ControlText(r.Wizard, DirField), dir);
    ASSERT_TRUE(r.Click(Next));

    // Its admin.ini does not count as data of this version: both pages show.
    ASSERT_TRUE(NextOn(r, UsageType));
    ASSERT_TRUE(r.WaitPage(DataFolder));
    ASSERT_NO_FATAL_FAILURE(ChooseCustomFolder(r, Radio4, data));
    ASSERT_TRUE(r.Click(Next));
    MessageBoxInfo box;
    ASSERT_TRUE(r.WaitBox(&box));
    EXPECT_EQ(box.Caption, LangText(2900));
    EXPECT_EQ(Squeezed(box.Text), Squeezed(CopyQuestion(dir)));
    ASSERT_TRUE(r.Answer(box, "Yes"));
    ASSERT_TRUE(r.Finish());

    // The earlier admin.ini is kept as a backup; the new one names the new folder.
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "admin.ini.bak")), oldadmin);
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "admin.ini")), Admin(data, "5", "11200000.11200000"));
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "nuv.exe")), ReadWholeFile(Bin("hookfixtures\\nuv.exe")));

    // The data migrated, without logs and help files, into the new folder and its backup folder.
    for (const std::string& to : {data, JoinPath(data, "NUV Files V5 Backup")}) {
        SCOPED_TRACE(to);
        EXPECT_EQ(ReadWholeFile(JoinPath(to, "Options\\standard.cfg")), "Path=\"" + olddata + "\\Script\\\"\r\n");
        EXPECT_EQ(ReadWholeFile(JoinPath(to, "Options\\NuvHosts.ini")), "[host1]\r\n");
        EXPECT_EQ(ReadWholeFile(JoinPath(to, "Script\\logon.rex")), "say hi\r\n");
        EXPECT_FALSE(FileExists(JoinPath(to, "trace.log")));
        EXPECT_FALSE(FileExists(JoinPath(to, "Options\\help.hlp")));
    }
    EXPECT_EQ(ReadWholeFile(JoinPath(data, "Options\\ColorTable.nuvini")), "colours");
    EXPECT_FALSE(FileExists(JoinPath(data, "Options\\colortable.ini")));
    EXPECT_EQ(ReadWholeFile(JoinPath(data, "NUV Files V5 Backup\\Options\\colortable.ini")), "colours");
    // The old files stay.
    EXPECT_EQ(ReadWholeFile(JoinPath(olddata, "Options\\colortable.ini")), "colours");
    EXPECT_EQ(ReadWholeFile(JoinPath(olddata, "trace.log")), "log");

    // Version 5's uninstall key goes, its program group stays; this version's key holds its values.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV5")));
    EXPECT_TRUE(FileExists(JoinPath(oldgroup, "NUV 5.LNK")));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV6"), "UninstallPath"), dir);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV6"), "%NUVFILES%"), data);
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, MakerKey("NUV6"), "SetupForceWorkdir"), 1);
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, RexxKey, "GlobalSCBs"), 0);
    EXPECT_EQ(WaitForContent(JoinPath(dir, "nuv.log")), "cwd=" + dir + " show=5\r\n");
}

// ---- removal of NUV6 -----------------------------------------------------------------------------------------

namespace {

// The removal's final pass: a program that the first pass started from its private copy below TEMP.
struct FINALPASS {
    HWND Wizard = nullptr;
    DWORD Pid = 0;
    HANDLE Handle = nullptr;
    ~FINALPASS()
    {
        if (Handle) {
            if (WaitForSingleObject(Handle, 0) == WAIT_TIMEOUT) {
                ADD_FAILURE() << "the removal's final pass still runs";
                TerminateProcess(Handle, 0xDEAD);
                WaitForSingleObject(Handle, 5000);
            }
            CloseHandle(Handle);
        }
    }
    bool Find(const std::string& title)
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < Bound) {
            for (HWND w : TopWindows(0, "#32770", title.c_str())) {
                if (GetDlgItem(w, Next) && GetDlgItem(w, Heading)) {
                    Wizard = w;
                    GetWindowThreadProcessId(w, &Pid);
                    Handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, Pid);
                    return Handle != nullptr;
                }
            }
            Sleep(20);
        }
        return false;
    }
    bool WaitHeading(const std::string& text)
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < Bound) {
            if (ControlText(Wizard, Heading).compare(0, text.size(), text) == 0 && IsWindowEnabled(Wizard) &&
                Serves(Wizard, 2000))
                return true;
            Sleep(20);
        }
        ADD_FAILURE() << "heading '" << text << "' did not show; it is '" << ControlText(Wizard, Heading) << "'";
        return false;
    }
    bool WaitUsable(int id) { return uidriver::WaitUsable(Wizard, id, Bound) != nullptr; }
    // A box of the final pass other than its wizard.
    bool WaitBox(MessageBoxInfo* box)
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < Bound) {
            for (HWND w : TopWindows(Pid, "#32770")) {
                if (w != Wizard && !(GetDlgItem(w, Next) && GetDlgItem(w, Heading))) {
                    Sleep(100);
                    *box = ReadMessageBox(w);
                    return true;
                }
            }
            Sleep(20);
        }
        return false;
    }
    DWORD WaitExit()
    {
        DWORD code = 0xFFFFFFFF;
        if (WaitForSingleObject(Handle, Bound) == WAIT_OBJECT_0)
            GetExitCodeProcess(Handle, &code);
        return code;
    }
};

} // namespace

class HookE2ERemoval : public HookE2E, public testing::WithParamInterface<const char*> {};

TEST_P(HookE2ERemoval, OffersToDeleteTheDataFolder)
{
    const std::string answer = GetParam();
    PRODUCT p("Nuv6Rm" + answer);
    ASSERT_NO_FATAL_FAILURE(MakeProduct(p, "NUV6"));
    const std::string dir = p.InstallDir();
    const std::string data = p.Dir.Path("NUV6 Data");

    // An installation made without anybody watching, its data folder chosen in setup.cfg.
    ASSERT_TRUE(p.WriteCfg(Join(Join(p.BaseCfg("6.00"), Quiet()),
                                {"CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll", "InstallNuvDataFolderType=4",
                                 "InstallNuvCustomDirectory=" + CfgEscape(data)})));
    {
        INSTALLRUN install(p, {"/VERYSILENT"});
        ASSERT_EQ(install.WaitExit(), 0u);
    }
    // Nobody watched: the product is not started, as it is after an interactive installation (above).
    EXPECT_EQ(WaitForContent(JoinPath(dir, "nuv.log"), 3000), "") << "nuv.exe was started by an unattended run";
    ASSERT_EQ(ReadWholeFile(JoinPath(dir, "admin.ini")), Admin(data, "5", "11200000.11200000"));
    ASSERT_TRUE(FileExists(JoinPath(dir, "setup.exe")));
    // The product records its data folder and keeps the user's files there.
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, MakerKey("NUV6"), "%NUVFILES%", data));
    ASSERT_TRUE(WriteFileMakingFolders(JoinPath(data, "Options\\standard.cfg"), "mine"));

    // The registered removal: the first pass asks and hands over to its copy below TEMP.
    Process first;
    ASSERT_TRUE(first.Start(JoinPath(dir, "setup.exe"), {"-remove", "NUV6", "/LANG:ENGL"}, dir)) << first.Error();
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(first, Bound, &box));
    EXPECT_EQ(Squeezed(box.Text), Squeezed(Replace(LangText(2989), "$PROGRAM", "NUV")));
    ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(first.WaitExit(Bound, &code));
    EXPECT_EQ(code, 0u);

    FINALPASS f;
    ASSERT_TRUE(f.Find(Replace(LangText(2901), "Orvex", "NUV"))) << "no removal wizard";
    ASSERT_TRUE(f.WaitHeading(LangText(RemovalWelcome).substr(0, LangText(RemovalWelcome).find('$'))));
    ASSERT_TRUE(f.WaitUsable(Next));
    ASSERT_TRUE(ClickId(f.Wizard, Next));

    // Everything is to go: the program's warning first, then the hook's question about the data folder.
    ASSERT_TRUE(f.WaitHeading(LangText(RemovalOptions).substr(0, LangText(RemovalOptions).find('$'))));
    ASSERT_TRUE(ClickId(f.Wizard, Radio2));
    ASSERT_TRUE(ClickId(f.Wizard, Next));
    ASSERT_TRUE(f.WaitBox(&box));
    ASSERT_TRUE(AnswerMessageBox(box, "Yes"));

    ASSERT_TRUE(f.WaitBox(&box));
    EXPECT_EQ(box.Caption, LangText(2901));
    EXPECT_EQ(Squeezed(box.Text),
              Squeezed(Replace(Replace(LangText(3010) + LangText(3011), "$PROGRAM", "NUV"), "$DIR", data)));
    ASSERT_TRUE(AnswerMessageBox(box, answer.c_str()));

    ASSERT_TRUE(f.WaitHeading(LangText(RemovalDone).substr(0, LangText(RemovalDone).find('$'))));
    ASSERT_TRUE(f.WaitUsable(Cancel));
    ASSERT_TRUE(ClickId(f.Wizard, Cancel));
    EXPECT_EQ(f.WaitExit(), 0u);

    if (answer == "Yes")
        EXPECT_FALSE(FileExists(data)) << "the data folder stayed";
    else
        EXPECT_EQ(ReadWholeFile(JoinPath(data, "Options\\standard.cfg")), "mine");
    EXPECT_FALSE(FileExists(JoinPath(dir, "nuv.exe")));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV6")));
}

INSTANTIATE_TEST_SUITE_P(Answers, HookE2ERemoval, testing::Values("Yes", "No"));

// ---- a 32-bit setup on 64-bit Windows --------------------------------------------------------------------------

#if !defined(_WIN64)
// The folders the hooks compute lie below "Program Files (x86)", and the values they write go into the 32-bit
// view of the uninstall keys: where the earlier 32-bit versions left their entries and where the removal, a
// 32-bit program too, takes the product's entry away.
TEST_F(HookE2E, Wow64FoldersAndKeysAreThoseOfTheThirtyTwoBitView)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    if (!wow64)
        GTEST_SKIP() << "a 32-bit system: there is no other view";
    PRODUCT p("NuvWow");
    ASSERT_NO_FATAL_FAILURE(MakeProduct(p, "NUV6"));
    const std::string x86 = SystemFolder(CSIDL_PROGRAM_FILESX86);
    ASSERT_EQ(x86.substr(x86.find_last_of('\\') + 1), "Program Files (x86)");
    const std::string dir = x86 + "\\NUV";
    ASSERT_FALSE(FileExists(dir)) << "an installation of NUV is there already";
    p.ExtraPaths.push_back(dir);
    const std::string uninstall32 = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // What an earlier 32-bit version in the same folder left: its entry in the 32-bit view.
    ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV5"), "UninstallPath", dir));
    ASSERT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, uninstall32 + "NUV5", KEY_WOW64_64KEY));

    LINES cfg = Join(Join(p.BaseCfg("6.00"), Quiet()),
                     {"CopyToDest=setup.exe|setupenglish.dll|setupgerman.dll", "InstallNuvDataFolderType=2"});
    for (std::string& line : cfg)
        if (line.rfind("InstallPath=", 0) == 0)
            line = "InstallPath=\\\\NUV";
    ASSERT_TRUE(p.WriteCfg(cfg));
    {
        INSTALLRUN install(p, {"/VERYSILENT"});
        ASSERT_EQ(install.WaitExit(), 0u);
    }

    const std::string data = dir + "\\Userfiles";
    EXPECT_EQ(ReadWholeFile(JoinPath(dir, "admin.ini")), Admin(data, "5", "11200000.11200000"));
    EXPECT_TRUE(IsFolder(data));
    const std::string entry = uninstall32 + "NUV6";
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, entry, "InstallLocation", KEY_WOW64_64KEY), dir);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, entry, "%NUVFILES%", KEY_WOW64_64KEY), data);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, UninstallKeyPath("NUV6"), KEY_WOW64_64KEY))
        << "values in the 64-bit programs' view";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, uninstall32 + "NUV5", KEY_WOW64_64KEY))
        << "the earlier version's entry stayed";

    // The removal from the registered command line, as the list of programs starts it.
    const std::string quiet = RegText(HKEY_LOCAL_MACHINE, entry, "QuietUninstallString", KEY_WOW64_64KEY);
    ASSERT_EQ(quiet, "\"" + dir + "\\Setup.exe\" -remove \"NUV6\" /SILENT");
    StartOptions o;
    o.CommandLine = quiet;
    o.WorkDir = p.Dir.Path();
    Process removal;
    ASSERT_TRUE(removal.Start(o)) << removal.Error();
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(removal.WaitExit(Bound, &code));
    EXPECT_EQ(code, 0u);
    // The removal may finish in a copy of itself after the first process ended.
    DWORD start = GetTickCount();
    while ((RegKeyExists(HKEY_LOCAL_MACHINE, entry, KEY_WOW64_64KEY) || FileExists(JoinPath(dir, "nuv.exe"))) &&
           GetTickCount() - start < Bound)
        Sleep(100);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, entry, KEY_WOW64_64KEY));
    EXPECT_FALSE(FileExists(JoinPath(dir, "nuv.exe")));
}
#endif

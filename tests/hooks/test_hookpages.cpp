// The product pages in the real wizard window: a fixture runs the copy, usage type, data folder,
// advertisement and finish pages with a built-in hook; the test clicks through them as a person would and
// checks what the hook did. Each test runs its own copy of the fixture, so that a Windows version set for that
// program name in the prefix stays with the test.
#include <gtest/gtest.h>

#include "core/win.h"

#include <string>

#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

std::string TestName()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->name() : "x";
}

class HookPagesTest : public testing::Test {
public:
    HookPagesTest() : Dir("hookpages") {}
    void SetUp() override
    {
        Exe = "hookpages_" + TestName() + "_" + std::to_string(GetCurrentProcessId()) + ".exe";
        Root = "Software\\OrvexTest\\HookPages_" + TestName() + "_" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(Dir.CopyIn(JoinPath(ModuleDir(), "hookpages.exe"), Exe));
        ASSERT_TRUE(Dir.CopyIn(JoinPath(ModuleDir(), "setupenglish.dll")));
        ASSERT_TRUE(Dir.CopyIn(JoinPath(ModuleDir(), "setupgerman.dll")));
        ASSERT_TRUE(Dir.MakeSubdir("prog"));
    }
    void TearDown() override
    {
        if (Fixture.IsRunning())
            Fixture.Terminate();
        SHDeleteKeyA(HKEY_CURRENT_USER, Root.c_str());
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, Root.c_str());
        if (!VersionKey.empty())
            SHDeleteKeyA(HKEY_CURRENT_USER, VersionKey.c_str());
    }
    void SetWindowsVersion(const char* version)
    {
        VersionKey = "Software\\Wine\\AppDefaults\\" + Exe;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, VersionKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE*)version, (DWORD)strlen(version) + 1);
        RegCloseKey(key);
    }
    HWND Start(const char* hook, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {std::string("/HOOK:") + hook, "/DIR:" + Dir.Path("prog"), "/ROOT:" + Root};
        args.insert(args.end(), more.begin(), more.end());
        if (!Fixture.Start(Dir.Path(Exe), args, Dir.Path())) {
            Why = "not started: " + Fixture.Error();
            return nullptr;
        }
        HWND wizard = WaitTopWindow(Fixture.Id(), "#32770", "Hook Pages", 20000, &Fixture);
        DWORD code = 0;
        if (!wizard)
            Why = Fixture.WaitExit(0, &code) ? "ended with exit code " + std::to_string(code) : "no wizard within 20 s";
        return wizard;
    }
    std::string Why;  // why Start found no wizard
    // Polls until the wizard shows a page with the control.
    HWND WaitControl(HWND wizard, int id, DWORD timeoutms = 10000)
    {
        DWORD start = GetTickCount();
        do {
            HWND c = FindControlId(wizard, id);
            if (c && IsWindowVisible(c))
                return c;
            Sleep(50);
        } while (GetTickCount() - start < timeoutms);
        return nullptr;
    }
    HWND CurrentPage(HWND wizard)
    {
        for (HWND w : ChildWindows(wizard, "#32770"))
            if (IsWindowVisible(w))
                return w;
        return nullptr;
    }
    // A control of the current page (the wizard's own lower line has an id that pages use too).
    HWND PageControl(HWND wizard, int id) { return FindControlId(CurrentPage(wizard), id); }
    bool Checked(HWND wizard, int id) { return SendMessageA(PageControl(wizard, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(HWND wizard, int id) { return IsWindowEnabled(PageControl(wizard, id)) != 0; }
    // The text of a control of the current page once it holds part (bounded): a page shows before its step
    // fills in its texts. What it holds then, when it never does.
    std::string FilledText(HWND wizard, int id, const char* part)
    {
        std::string text;
        for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(50)) {
            text = uidriver::WindowText(PageControl(wizard, id));
            if (text.find(part) != std::string::npos)
                break;
        }
        return text;
    }
    // Clicks the control once it can be used: Next stays disabled while the copy page works, which takes longer
    // on a loaded machine, and a page's choices are enabled by the hook as the page is shown.
    bool ClickWhenUsable(HWND wizard, int id) { return Click(WaitUsable(wizard, id, 10000)); }
    // Next, then waits until the control of the next page is there and the page's step has set it up: the page
    // shows before its step fills it in and enables its choices, and the wizard serves a sent message only once
    // the step waits in the page's message loop.
    bool NextTo(HWND wizard, int id)
    {
        HWND before = CurrentPage(wizard);
        if (!ClickWhenUsable(wizard, 149))
            return false;
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 10000) {
            HWND page = CurrentPage(wizard);
            HWND c = page ? FindControlId(page, id) : nullptr;
            if (c && IsWindowVisible(c) && CurrentPage(wizard) != before && GetParent(c) == CurrentPage(wizard))
                return Serves(wizard, 10000);
            Sleep(50);
        }
        for (const ControlState& c : ControlStates(wizard))
            fprintf(stderr, "control %d %s '%s' visible=%d enabled=%d\n", c.Id, c.Class.c_str(), c.Text.c_str(),
                    c.Visible ? 1 : 0, c.Enabled ? 1 : 0);
        return false;
    }

    ScratchDir Dir;
    Process Fixture;
    std::string Exe, Root, VersionKey;
};

bool TemplatesPresent()
{
    HMODULE lib = LoadLibraryExA(JoinPath(ModuleDir(), "setupenglish.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    bool ok = lib && FindResourceA(lib, MAKEINTRESOURCEA(2010), (LPCSTR)RT_DIALOG) &&
              FindResourceA(lib, MAKEINTRESOURCEA(2011), (LPCSTR)RT_DIALOG);
    if (lib)
        FreeLibrary(lib);
    return ok;
}

#define REQUIRE_TEMPLATES()                                                                    \
    if (!TemplatesPresent())                                                                   \
    GTEST_SKIP() << "the language library has no product page templates 2010 and 2011"

} // namespace

TEST_F(HookPagesTest, V6ChoicesAreCarriedOutOnNextOnly)
{
    REQUIRE_TEMPLATES();
    HWND wizard = Start("6");
    ASSERT_TRUE(wizard) << Why;
    ASSERT_TRUE(NextTo(wizard, 501)) << "usage type page";
    EXPECT_TRUE(Checked(wizard, 405));
    ASSERT_TRUE(ClickWhenUsable(wizard, 404));
    SendMessageA(FindControlId(wizard, 501), CB_SETCURSEL, 0, 0);
    ASSERT_TRUE(NextTo(wizard, 404)) << "data folder page";

    std::string r1 = FilledText(wizard, 401, "NUV6 Files"), r2 = FilledText(wizard, 402, "\\Userfiles)");
    EXPECT_NE(r1.find("NUV6 Files"), std::string::npos) << r1;
    EXPECT_EQ(r1.find("$(PATH)"), std::string::npos) << r1;
    EXPECT_NE(r2.find(" (" + Dir.Path("prog") + "\\Userfiles)"), std::string::npos) << r2;
    EXPECT_FALSE(Enabled(wizard, 402)) << "the installation folder is no choice on this system";
    EXPECT_FALSE(Enabled(wizard, 403)) << "no program group for all users";
    EXPECT_TRUE(Checked(wizard, 401));
    EXPECT_FALSE(Enabled(wizard, 201));
    EXPECT_FALSE(Enabled(wizard, 101));
    ASSERT_TRUE(ClickWhenUsable(wizard, 404));
    DWORD start = GetTickCount();
    while (!Enabled(wizard, 201) && GetTickCount() - start < 5000)
        Sleep(50);
    EXPECT_TRUE(Enabled(wizard, 101));
    std::string mine = Dir.Path("My NUV data");
    ASSERT_TRUE(uidriver::SetText(FindControlId(wizard, 201), mine.c_str()));

    // Back: nothing written, and the usage type page can be changed.
    ASSERT_TRUE(ClickWhenUsable(wizard, 148));
    ASSERT_TRUE(WaitControl(wizard, 501));
    Sleep(200);
    EXPECT_FALSE(Dir.Exists("prog\\admin.ini"));
    EXPECT_FALSE(Dir.Exists("My NUV data"));
    EXPECT_TRUE(Checked(wizard, 404));
    SendMessageA(PageControl(wizard, 501), CB_SETCURSEL, 0, 0);
    ASSERT_TRUE(NextTo(wizard, 404));
    ASSERT_TRUE(ClickWhenUsable(wizard, 404));
    ASSERT_TRUE(uidriver::SetText(FindControlId(wizard, 201), mine.c_str()));
    ASSERT_TRUE(NextTo(wizard, 650)) << "advertisement page";
    Sleep(200);
    EXPECT_EQ(Dir.Read("prog\\admin.ini"),
              "ConfigDataFolder=\"" + mine + "\"\r\nSetupCreatedConfig=yes\r\nSetupDefaultConfig=\"4\"\r\n"
              "SetupSubsystems=\"21000000.11000000\"");
    EXPECT_TRUE(Dir.Exists("My NUV data"));

    // Back from the advertisement passes the product pages over: admin.ini exists now.
    ASSERT_TRUE(ClickWhenUsable(wizard, 148));
    Sleep(500);
    EXPECT_EQ(Dir.Read("prog\\admin.ini").find("InstallerConfig"), std::string::npos);
    Fixture.Terminate();
}

TEST_F(HookPagesTest, V6OnAnOlderSystemTheInstallationFolderIsAChoice)
{
    REQUIRE_TEMPLATES();
    SetWindowsVersion("winxp");
    HWND wizard = Start("6", {"/ALLUSERS"});
    ASSERT_TRUE(wizard) << Why;
    ASSERT_TRUE(NextTo(wizard, 501));
    ASSERT_TRUE(NextTo(wizard, 404));
    EXPECT_TRUE(Enabled(wizard, 402));
    EXPECT_TRUE(Enabled(wizard, 403));
    ASSERT_TRUE(ClickWhenUsable(wizard, 402));
    ASSERT_TRUE(NextTo(wizard, 650));
    Sleep(200);
    EXPECT_NE(Dir.Read("prog\\admin.ini").find("ConfigDataFolder=\"" + Dir.Path("prog") + "\\Userfiles\"\r\n"),
              std::string::npos)
        << Dir.Read("prog\\admin.ini");
    EXPECT_TRUE(Dir.Exists("prog\\Userfiles"));
    Fixture.Terminate();
}

TEST_F(HookPagesTest, V5PagesOnThisSystem)
{
    REQUIRE_TEMPLATES();
    HWND wizard = Start("5", {"/ALLUSERS"});
    ASSERT_TRUE(wizard) << Why;
    ASSERT_TRUE(NextTo(wizard, 501));
    ASSERT_TRUE(NextTo(wizard, 404));
    std::string r1 = FilledText(wizard, 401, "NUV Files"), r3 = FilledText(wizard, 403, "\\Userfiles)");
    EXPECT_NE(r3.find(" (" + Dir.Path("prog") + "\\Userfiles)"), std::string::npos) << r3;
    EXPECT_NE(r1.find("NUV Files"), std::string::npos) << r1;
    EXPECT_FALSE(Enabled(wizard, 403));
    EXPECT_TRUE(Enabled(wizard, 404));
    EXPECT_FALSE(Enabled(wizard, 201));
    ASSERT_TRUE(ClickWhenUsable(wizard, 405));
    std::string mine = Dir.Path("NUV5 data");
    ASSERT_TRUE(uidriver::SetText(FindControlId(wizard, 201), mine.c_str()));
    ASSERT_TRUE(NextTo(wizard, 650));
    Sleep(200);
    EXPECT_EQ(Dir.Read("prog\\admin.ini"),
              "ConfigDataFolder=\"" + mine + "\"\r\nSetupCreatedConfig=yes\r\nSetupDefaultConfig=\"5\"\r\n"
              "SetupSubsystems=\"11200000.11200000\"");
    Fixture.Terminate();
}

TEST_F(HookPagesTest, UpdatePassesThePagesOver)
{
    REQUIRE_TEMPLATES();
    HWND wizard = Start("6", {"/TYPE:1"});
    ASSERT_TRUE(wizard) << Why;
    ASSERT_TRUE(ClickWhenUsable(wizard, 149));
    // From the copy page straight to the advertisement page.
    DWORD start = GetTickCount();
    while (!Dir.Exists("prog\\admin.ini") && GetTickCount() - start < 10000)
        Sleep(50);
    EXPECT_EQ(Dir.Read("prog\\admin.ini"), "ConfigDataFolder=\"%NUV%\"\r\nInstallerConfig=yes\r\n");
    EXPECT_FALSE(FindControlId(wizard, 501));
    Fixture.Terminate();
}

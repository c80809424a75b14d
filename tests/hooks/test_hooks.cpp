// The product hooks in-process: their file work, registry values and questions, on scratch folders and on
// registry keys of this test's own (the hooks' key roots point there).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/osysfile.h"
#include "core/stringarray.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "hooks/nuvhookfiles.h"
#include "hooks/nuvsetuphook5.h"
#include "hooks/nuvsetuphook6.h"
#include "setup/main.h"
#include "setup/setupdialog.h"
#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

std::string KeyBase()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return "Software\\OrvexTest\\Hooks_" + std::string(info ? info->name() : "x") + "_" +
           std::to_string(GetCurrentProcessId());
}

bool SetText(HKEY root, const std::string& key, const char* name, const std::string& text)
{
    HKEY h = nullptr;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(h, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

std::string GetText(HKEY root, const std::string& key, const char* name)
{
    char buffer[1024];
    DWORD size = sizeof(buffer), type = 0;
    if (RegGetValueA(root, key.c_str(), name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS)
        return "<missing>";
    if (type == REG_DWORD)
        return "dword:" + std::to_string(*(DWORD*)buffer);
    return std::string(buffer);
}

bool KeyExists(HKEY root, const std::string& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// Answers the message box that the code under test shows while Join is not yet called, from a thread of its
// own; whether a box came and its text are kept. The code shows its boxes synchronously, so once it returned
// no box can come any more.
class BOXANSWER {
public:
    explicit BOXANSWER(const char* button) : Button(button)
    {
        Thread = std::thread([this] {
            DWORD start = GetTickCount();
            while (!Stop && GetTickCount() - start < 20000) {
                MessageBoxInfo info;
                if (WaitMessageBox(GetCurrentProcessId(), nullptr, 100, &info, nullptr)) {
                    Text = info.Text;
                    Came = true;
                    AnswerMessageBox(info, Button.c_str());
                    return;
                }
            }
        });
    }
    ~BOXANSWER() { Join(); }
    void Join()
    {
        Stop = true;
        if (Thread.joinable())
            Thread.join();
    }
    std::string Button;
    std::string Text;
    std::atomic<bool> Came{false};
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

// A box that should not come: answered with No, so that the test goes on and reports it.
struct NOBOX {
    NOBOX() : Box("No") {}
    bool Shown() { return Box.Came; }
    BOXANSWER Box;
};

// The texts of the questions come from the English language library.
class LanguageEnvironment : public testing::Environment {
public:
    void SetUp() override { LangLib = LoadLibraryA(JoinPath(ModuleDir(), "setupenglish.dll").c_str()); }
};
testing::Environment* const kLanguage = testing::AddGlobalTestEnvironment(new LanguageEnvironment);

class HookTest : public testing::Test {
public:
    HookTest() : Dir("nuvhooks") {}
    void SetUp() override
    {
        Base = KeyBase();
        Maker = Base + "\\Maker";
        Uninstall = Base + "\\Uninstall";
        Rexx = Base + "\\Rexx";
        NUV6::State().MakerRoot = Maker.c_str();
        NUV6::State().UninstallRoot = Uninstall.c_str();
        NUV6::State().OldestKey = (Base + "\\Telvora ").c_str();
        NUV6::State().RexxKey = Rexx.c_str();
        NUV6::ResetState();
        NUV5::State().MakerRoot = Maker.c_str();
        NUV5::State().UninstallRoot = Uninstall.c_str();
        NUV5::State().RexxKey = Rexx.c_str();
        NUV5::ResetState();
        NUV4::State().MakerRoot = Maker.c_str();
        NUV4::State().RexxKey = Rexx.c_str();
        NUV4::ResetState();
        Dir.MakeSubdir("prog");
        InstallDir = Dir.Path("prog").c_str();
        InstallTypeData = "0";
        AllUsersData = "0";
        ProgramGroupDir = STRING();
        SetupCfg = HASH();
        ShellStringSet("%USERPROFILE%", Dir.Path().c_str());
        ShellStringSet("%APPDATA%", Dir.Path("appdata").c_str());
        ShellStringSet("%ALLUSERPROFILE%", Dir.Path("shared").c_str());
    }
    void TearDown() override
    {
        SHDeleteKeyA(HKEY_CURRENT_USER, Base.c_str());
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, Base.c_str());
        ShellStringsInit();
    }
    std::string Path(const std::string& name) const { return Dir.Path(name); }
    void Make(const std::string& name, const std::string& content = "x")
    {
        std::string path = Dir.Path(name);
        std::string folder = path.substr(0, path.find_last_of('\\'));
        OSYS::MakePath(folder.c_str());
        ASSERT_TRUE(WriteWholeFile(path, content)) << path;
    }

    ScratchDir Dir;
    std::string Base, Maker, Uninstall, Rexx;
};

} // namespace

// ---- texts and files ---------------------------------------------------------------------------------------

TEST(FolderReferences, WholeFolderNamesOnly)
{
    struct Case {
        const char* text;
        const char* old;
        const char* expected;
    } cases[] = {
        {"Path=\"D:\\Old\\Script\\\"", "D:\\Old\\", "Path=\"%NUVFILES%\\Script\\\""},
        {"Path=\"D:\\Old\\Script\\\"", "D:\\Old", "Path=\"%NUVFILES%\\Script\\\""},
        {"Path=\"D:\\Old\"", "D:\\Old", "Path=\"%NUVFILES%\""},
        {"Path=\"D:\\Older\\x\"", "D:\\Old", "Path=\"D:\\Older\\x\""},
        {"path=\"d:\\old/x\"\nPath=\"D:\\OLD\\y\"", "D:\\Old", "Path=\"%NUVFILES%/x\"\nPath=\"%NUVFILES%\\y\""},
        {"Path=\"D:\\Old", "D:\\Old", "Path=\"D:\\Old"},          // no end of the name: not a whole name
        {"XPath=D:\\Old\\", "D:\\Old", "XPath=D:\\Old\\"},       // the key includes its quote
        {"Path=\"\\x\"", "\\\\", "Path=\"\\x\""},                  // an old folder of separators only
    };
    for (const Case& c : cases) {
        STRING text(c.text);
        ReplaceFolderReferences(text, "Path=\"", c.old, "Path=\"%NUVFILES%");
        EXPECT_STREQ(text.Text(), c.expected) << c.text << " / " << c.old;
    }
}

TEST(TextFormats, OneTextArgumentAndNothingElse)
{
    EXPECT_STREQ(FormatWithText("Copy from %s? 100%% %d", "C:\\A%sB").Text(), "Copy from C:\\A%sB? 100% %d");
    EXPECT_STREQ(SubstituteProgramDir("$PROGRAM: $DIR ($DIR)", "NUV", "C:\\$PROGRAM").Text(),
                 "NUV: C:\\$PROGRAM (C:\\$PROGRAM)");
}

TEST_F(HookTest, RewriteKeepsEveryOtherByteAndLeavesNoTemporaryFile)
{
    std::string original("a\nPath=\"D:\\Old\\s\"\r\nb\x1a tail\r\n", 27);
    Make("cfg\\standard.cfg", original);
    EXPECT_EQ(RewriteFolderReferences(Path("cfg\\standard.cfg").c_str(), "Path=\"", "D:\\Old", "Path=\"N"), 1);
    std::string expected("a\nPath=\"N\\s\"\r\nb\x1a tail\r\n", 22);
    EXPECT_EQ(Dir.Read("cfg\\standard.cfg"), expected);
    STRINGARRAY files;
    EXPECT_EQ(OSYS::ListFiles(Path("cfg").c_str(), "*.tmp", &files, false), 0);
}

TEST_F(HookTest, FailedRewriteLeavesTheOldFile)
{
    Make("ro\\admin.ini", "old");
    SetFileAttributesA(Path("ro\\admin.ini").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(RewriteFile(Path("ro\\admin.ini").c_str(), TextFileBytes("new\n")));
    SetFileAttributesA(Path("ro\\admin.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Dir.Read("ro\\admin.ini"), "old");
    // A folder where the file should be, and a folder that does not exist.
    Dir.MakeSubdir("ro\\sub");
    EXPECT_FALSE(RewriteFile(Path("ro\\sub").c_str(), TextFileBytes("new\n")));
    EXPECT_FALSE(RewriteFile(Path("missing\\admin.ini").c_str(), TextFileBytes("new\n")));
    STRINGARRAY files;
    EXPECT_EQ(OSYS::ListFiles(Path("ro").c_str(), "*.tmp", &files, false), 0);
    EXPECT_EQ(RewriteFolderReferences(Path("ro\\none.cfg").c_str(), "Path=\"", "D:\\Old", "x"), -1);
}

TEST_F(HookTest, BackupsAreNeverOverwritten)
{
    Make("b\\admin.ini", "first");
    EXPECT_STREQ(FILENAME(BackupFile(Path("b\\admin.ini").c_str(), "admin.ini.bak")).GetName(), "admin.ini.bak");
    ASSERT_TRUE(WriteWholeFile(Path("b\\admin.ini"), "second"));
    EXPECT_STREQ(FILENAME(BackupFile(Path("b\\admin.ini").c_str(), "admin.ini.bak")).GetName(), "admin.ini.2.bak");
    EXPECT_EQ(Dir.Read("b\\admin.ini.bak"), "first");
    EXPECT_EQ(Dir.Read("b\\admin.ini.2.bak"), "second");
    EXPECT_TRUE(BackupFile(Path("b\\missing.ini").c_str(), "missing.ini.bak").IsNull());
}

TEST_F(HookTest, FolderTests)
{
    EXPECT_TRUE(SameFolder(Path("a\\b\\..").c_str(), (Path("a") + "\\\\").c_str()));
    EXPECT_TRUE(FolderWithin(Path("a\\b").c_str(), Path("A").c_str()));
    EXPECT_FALSE(FolderWithin(Path("ab").c_str(), Path("a").c_str()));
    EXPECT_TRUE(FolderWithin(Path("a").c_str(), "C:\\"));
    EXPECT_TRUE(IsDriveRoot("C:"));
    EXPECT_TRUE(IsDriveRoot("c:\\"));
    EXPECT_TRUE(IsDriveRoot("\\\\server\\share\\"));
    EXPECT_FALSE(IsDriveRoot("\\\\server\\share\\NUV"));
    EXPECT_TRUE(NormaliseFolder("NUV Files").IsNull());
    EXPECT_TRUE(NormaliseFolder("C:NUV").IsNull());

    char windows[MAX_PATH], profile[MAX_PATH], desktop[MAX_PATH], programs[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_WINDOWS, nullptr, 0, windows), S_OK);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, 0, profile), S_OK);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs), S_OK);
    for (const char* f : {windows, profile, desktop, programs}) {
        EXPECT_TRUE(IsSystemFolderOrParent(f)) << f;
        EXPECT_TRUE(IsSystemFolderOrParent(FILENAME(f).GetDir())) << f;
        EXPECT_FALSE(IsSafeMigrationSource(f)) << f;
        EXPECT_FALSE(MayRemoveProgramGroup(f, nullptr)) << f;
    }
    EXPECT_FALSE(IsSystemFolderOrParent(Path("NUV6 Files").c_str()));
    EXPECT_FALSE(IsSafeMigrationSource("C:\\"));
    EXPECT_TRUE(IsSafeMigrationSource(Path("old").c_str()));
}

TEST_F(HookTest, DataRemovalOfferOnlyForTheProductsOwnFolder)
{
    Dir.MakeSubdir("NUV6 Files");
    Dir.MakeSubdir("Work");
    char profile[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, 0, profile), S_OK);
    struct Case {
        std::string folder;
        bool offered;
    } cases[] = {
        {Path("NUV6 Files"), true},
        {Path("NUV6 Files") + "\\", true},
        {Path("Work"), false},                   // not the product's name
        {Path("NUV6 Files\\..\\Work"), false},   // normalised first
        {Path("NUV missing"), false},            // no folder
        {"NUV6 Files", false},                   // relative
        {"C:\\", false},
        {std::string(profile) + "\\..", false},
        {std::string(profile), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayOfferDataRemoval(c.folder.c_str(), "NUV"), c.offered) << c.folder;
}

// ---- version 6 ---------------------------------------------------------------------------------------------

TEST_F(HookTest, V6PreviousVersionLookup)
{
    struct Case {
        const char* name;
        void (*prepare)(HookTest*);
        const char* version;
        const char* home;
        const char* work;
    } cases[] = {
        {"nothing", [](HookTest*) {}, "", "", ""},
        {"v5", [](HookTest* t) {
             SetText(HKEY_CURRENT_USER, t->Maker + "\\NUV5", "%NUV%", "C:\\NUV5");
             SetText(HKEY_CURRENT_USER, t->Maker + "\\NUV5", "%NUVFILES%", "C:\\NUV5 Files");
             SetText(HKEY_CURRENT_USER, t->Maker + "\\NUV4", "HomePath", "C:\\NUV4");
         }, "V5", "C:\\NUV5", "C:\\NUV5 Files"},
        {"v5 without data folder falls to v4", [](HookTest* t) {
             SetText(HKEY_CURRENT_USER, t->Maker + "\\NUV5", "%NUV%", "C:\\NUV5");
             SetText(HKEY_CURRENT_USER, t->Maker + "\\NUV4", "HomePath", "C:\\NUV4");
             SetText(HKEY_CURRENT_USER, t->Maker + "\\NUV4", "WorkPath", "C:\\NUV4\\Work");
         }, "V4", "C:\\NUV4", "C:\\NUV4\\Work"},
        {"v4 without work path", [](HookTest* t) {
             SetText(HKEY_CURRENT_USER, t->Maker + "\\NUV4", "HomePath", "C:\\NUV4");
         }, "", "C:\\NUV4", "C:\\NUV4"},
        {"v3", [](HookTest* t) {
             SetText(HKEY_CURRENT_USER, t->Base + "\\Telvora ", "HomePath", "C:\\TELVORA");
         }, "V3", "C:\\TELVORA", ""},
    };
    for (const Case& c : cases) {
        SHDeleteKeyA(HKEY_CURRENT_USER, Base.c_str());
        NUV6::ResetState();
        c.prepare(this);
        NewSetupHookNUV6(HOOK_INSTALL_START, 9, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(NUV6::State().Language, 9);
        EXPECT_STREQ(NUV6::State().PrevVersion.Text(), c.version) << c.name;
        EXPECT_STREQ(NUV6::State().PrevHomePath.Text(), c.home) << c.name;
        EXPECT_STREQ(NUV6::State().PrevWorkPath.IsNull() ? "" : NUV6::State().PrevWorkPath.Text(), c.work) << c.name;
    }
}

TEST_F(HookTest, V6ExistingDataAndTheAdminIniBackup)
{
    const std::string d = Path("prog");
    // Back deletes nothing; the folder counts as holding data.
    Make("prog\\admin.ini", "mine");
    EXPECT_EQ(NUV6::FindExistingData(d.c_str(), STEP_BACK), 1);
    EXPECT_EQ(NUV6::FindExistingData(d.c_str(), STEP_CANCEL), 1);
    EXPECT_EQ(Dir.Read("prog\\admin.ini"), "mine");
    EXPECT_FALSE(Dir.Exists("prog\\admin.ini.bak"));
    // Next on a new installation: a backup first, then admin.ini goes; an earlier backup stays.
    Make("prog\\admin.ini.bak", "older");
    EXPECT_EQ(NUV6::FindExistingData(d.c_str(), STEP_NEXT), 0);
    EXPECT_FALSE(Dir.Exists("prog\\admin.ini"));
    EXPECT_EQ(Dir.Read("prog\\admin.ini.bak"), "older");
    EXPECT_EQ(Dir.Read("prog\\admin.ini.2.bak"), "mine");
    // An update keeps it.
    Make("prog\\admin.ini", "mine");
    InstallTypeData = "1";
    EXPECT_EQ(NUV6::FindExistingData(d.c_str(), STEP_NEXT), 1);
    EXPECT_TRUE(Dir.Exists("prog\\admin.ini"));
    EXPECT_EQ(NUV6::FindExistingData("", STEP_NEXT), 1);
    // The marks of earlier data.
    for (const char* mark : {"phonebk", "options\\standard.cfg", "options\\standard.nfg", "options\\standard.nuv"}) {
        ScratchDir other("nuvmark");
        std::string path = other.Path(mark);
        OSYS::MakePath(FILENAME(path.c_str()).GetDir());
        WriteWholeFile(path, "x");
        EXPECT_EQ(NUV6::FindExistingData(other.Path().c_str(), STEP_NEXT), 1) << mark;
        EXPECT_EQ(NUV5::FindExistingData(other.Path().c_str(), STEP_NEXT), strcmp(mark, "options\\standard.nfg") ? 1 : 0)
            << mark;
    }
}

TEST(Subsystems, ByUsageTypeAndMisc)
{
    struct Case {
        const char* usage;
        const char* misc;
        const char* a;
        const char* b;
    } cases[] = {
        {"5", "2", "112", "112"}, {"4", "0", "210", "110"}, {"1", "1", "121", "111"},
        {"3", "2", "122", "112"}, {"9", "7", "111", "111"},
    };
    for (const Case& c : cases) {
        NUV6::SetSubsystems(STRING(c.usage), STRING(c.misc));
        EXPECT_STREQ(NUV6::State().SubsystemsA.Text(), c.a) << c.usage << "/" << c.misc;
        EXPECT_STREQ(NUV6::State().SubsystemsB.Text(), c.b) << c.usage << "/" << c.misc;
        NUV5::SetSubsystems(STRING(c.usage), STRING(c.misc));
        EXPECT_STREQ(NUV5::State().SubsystemsA.Text(), c.a);
    }
    NUV6::SetSubsystems(STRING("5"), STRING("2"));
}

TEST_F(HookTest, V6DataFolderWork)
{
    SetupCfg = HASH(STRING("IniKey=NUV6TEST\n"));
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV6", "DisplayName", "NUV");
    SetText(HKEY_CURRENT_USER, Maker + "\\NUV6TEST", "UserConfigFolder", "C:\\x");
    NUV6::State().UsageType = "5";
    NUV6::SetSubsystems(STRING("5"), STRING("2"));
    {
        NOBOX none;
        NUV6::CarryOutDataFolder(nullptr, 1, STRING());
        none.Box.Join();
        EXPECT_FALSE(none.Shown());
    }
    EXPECT_EQ(Dir.Read("prog\\admin.ini"),
              "ConfigDataFolder=\"%USERPROFILE%\\NUV6 Files\"\r\nSetupCreatedConfig=yes\r\n"
              "SetupDefaultConfig=\"5\"\r\nSetupSubsystems=\"11200000.11200000\"");
    EXPECT_TRUE(FILENAME(Path("NUV6 Files").c_str()).IsDirectory());
    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV6", "%NUVFILES%"), "%USERPROFILE%\\NUV6 Files");
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Maker + "\\NUV6TEST", "UserConfigFolder"), "<missing>");
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Maker + "\\NUV6", "SetupForceWorkdir"), "dword:2");
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Rexx, "GlobalSCBs"), "dword:0");

    // Type 5 writes no data folder value; the earlier admin.ini is kept as a backup.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, (Uninstall + "\\NUV6").c_str());
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV6", "DisplayName", "NUV");
    NUV6::SetSubsystems(STRING("4"), STRING("0"));
    NUV6::State().UsageType = "4";
    NUV6::CarryOutDataFolder(nullptr, 5, STRING());
    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV6", "%NUVFILES%"), "<missing>");
    EXPECT_NE(Dir.Read("prog\\admin.ini").find("ConfigDataFolder=\"%APPDATA%\\NUV6\"\r\n"), std::string::npos);
    EXPECT_NE(Dir.Read("prog\\admin.ini").find("SetupSubsystems=\"21000000.11000000\""), std::string::npos);
    EXPECT_NE(Dir.Read("prog\\admin.ini.bak").find("NUV6 Files"), std::string::npos);
    EXPECT_TRUE(FILENAME(Path("appdata\\NUV6").c_str()).IsDirectory());

    // The folder choices, German names included.
    NUV6::State().Language = 7;
    EXPECT_STREQ(NUV6::DataFolderFor(1, STRING()).Text(), "%USERPROFILE%\\NUV6 Dateien");
    EXPECT_STREQ(NUV6::DataFolderFor(2, STRING()).Text(), (Path("prog") + "\\Benutzerdateien").c_str());
    EXPECT_STREQ(NUV6::DataFolderFor(3, STRING()).Text(), "%ALLUSERPROFILE%\\NUV6");
    EXPECT_STREQ(NUV6::DataFolderFor(4, STRING("D:\\Mine")).Text(), "D:\\Mine");
    // The custom folder equal to the installation folder names the Script folder.
    NUV6::State().Language = 9;
    Dir.MakeSubdir("prog\\Script");
    NUV6::CarryOutDataFolder(nullptr, 4, STRING(Path("prog").c_str()));
    EXPECT_NE(Dir.Read("prog\\admin.ini").find("DefaultScriptFolder=\"" + Path("prog\\Script") + "\"\r\n"),
              std::string::npos);
}

TEST_F(HookTest, V6PagesPassedOverWriteTheMinimalConfig)
{
    InstallTypeData = "1";
    EXPECT_EQ(NUV6::DataFolderStep(nullptr, nullptr), STEP_PASS);
    EXPECT_EQ(NUV6::UsageTypeStep(nullptr, nullptr), STEP_PASS);
    EXPECT_EQ(Dir.Read("prog\\admin.ini"), "ConfigDataFolder=\"%NUV%\"\r\nInstallerConfig=yes\r\n");
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Maker + "\\NUV6", "SetupForceWorkdir"), "dword:1");
    // An admin.ini that exists stays as it is.
    ASSERT_TRUE(WriteWholeFile(Path("prog\\admin.ini"), "mine"));
    EXPECT_EQ(NUV6::DataFolderStep(nullptr, nullptr), STEP_PASS);
    EXPECT_EQ(Dir.Read("prog\\admin.ini"), "mine");
}

TEST_F(HookTest, V6MigratesVersion4Files)
{
    const std::string old = Path("old4");
    Make("old4\\Options\\standard.cfg",
         "ScriptPath=\"" + old + "\\Script\\\"\r\nLogPath=\"" + old + "er\\Log\"\r\nHomePath=\"" + old + "\"\r\n");
    Make("old4\\Options\\NUVHOSTS.INI", "[a]\r\nscript=\"" + old + "\\Script\\a.rex\"\r\n");
    Make("old4\\Options\\Colortable.cfg", "colours");
    Make("old4\\Script\\a.rex", "say");
    Make("old4\\SSH\\key", "k");
    SetText(HKEY_CURRENT_USER, Maker + "\\NUV4", "HomePath", old + "\\");
    SetText(HKEY_CURRENT_USER, Maker + "\\NUV4", "WorkPath", old + "\\");
    NUV6::FindPreviousVersion();
    ASSERT_STREQ(NUV6::State().PrevVersion.Text(), "V4");
    {
        BOXANSWER yes("Yes");
        NUV6::CarryOutDataFolder(nullptr, 4, STRING(Path("new").c_str()));
        yes.Join();
        EXPECT_TRUE(yes.Came);
    }
    EXPECT_EQ(Dir.Read("new\\Options\\standard.cfg"),
              "ScriptPath=\"%NUVFILES%\\Script\\\"\r\nLogPath=\"" + old + "er\\Log\"\r\nHomePath=\"%NUVFILES%\"\r\n");
    EXPECT_EQ(Dir.Read("new\\Options\\NUVHOSTS.INI"), "[a]\r\nscript=\"%NUVFILES%\\Script\\a.rex\"\r\n");
    EXPECT_EQ(Dir.Read("new\\Options\\Colortable.nuvini"), "colours");
    EXPECT_EQ(Dir.Read("new\\Options\\Colortable.cfg.old"), "colours");
    EXPECT_FALSE(Dir.Exists("new\\Options\\Colortable.cfg"));
    EXPECT_EQ(Dir.Read("new\\Script\\a.rex"), "say");
    EXPECT_EQ(Dir.Read("new\\SSH\\key"), "k");
    EXPECT_EQ(Dir.Read("new\\Previous Version Files (Backup)\\Options\\Colortable.cfg"), "colours");
    EXPECT_EQ(Dir.Read("old4\\Options\\Colortable.cfg"), "colours");  // the old files stay
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Maker + "\\NUV6", "SetupForceWorkdir"), "dword:1");

    // Without a host list the phone book becomes one.
    ScratchDir other("nuvnew");
    DeleteFileA(Path("old4\\Options\\NUVHOSTS.INI").c_str());
    Make("old4\\PHONEBK", "book");
    NUV6::MigratePreviousVersion(other.Path().c_str(), 1);
    EXPECT_EQ(other.Read("Options\\NUVHOSTS.INI"), "book");
}

TEST_F(HookTest, V6MigratesVersion5DataFolderWithoutLogsAndHelp)
{
    const std::string work = Path("work5");
    Make("work5\\x.log");
    Make("work5\\y.hlp");
    Make("work5\\Options\\z.ini", "z");
    Make("work5\\options\\colortable.ini", "c");
    NUV6::State().PrevVersion = "V5";
    NUV6::State().PrevHomePath = Path("prog5").c_str();
    NUV6::State().PrevWorkPath = work.c_str();
    NUV6::MigratePreviousVersion(Path("new").c_str(), 1);
    EXPECT_EQ(Dir.Read("new\\Options\\z.ini"), "z");
    EXPECT_EQ(Dir.Read("new\\NUV Files V5 Backup\\Options\\z.ini"), "z");
    EXPECT_EQ(Dir.Read("new\\options\\ColorTable.nuvini"), "c");
    for (const char* gone : {"new\\x.log", "new\\y.hlp", "new\\NUV Files V5 Backup\\x.log", "new\\options\\colortable.ini"})
        EXPECT_FALSE(Dir.Exists(gone)) << gone;
}

TEST_F(HookTest, V6MigrationNeverCopiesIntoItselfOrFromARoot)
{
    Make("old\\Options\\a.cfg");
    Make("old\\work\\Options\\b.cfg");
    struct Case {
        const char* name;
        const char* version;
        std::string home, work, target;
    } cases[] = {
        // The new folder lies in the work folder, which is what is copied from (not in the home folder).
        {"inside the work folder", "V4", Path("old"), Path("old\\work"), Path("old\\work\\NUV6 Files")},
        {"the work folder itself", "V4", Path("old"), Path("old\\work"), Path("old\\work\\")},
        {"inside the v5 folder", "V5", Path("prog"), Path("old"), Path("old\\new")},
        {"a drive root", "V5", "C:\\", "C:\\", Path("new")},
    };
    for (const Case& c : cases) {
        NUV6::State().PrevVersion = c.version;
        NUV6::State().PrevHomePath = c.home.c_str();
        NUV6::State().PrevWorkPath = c.work.c_str();
        NUV6::MigratePreviousVersion(c.target.c_str(), 1);
        EXPECT_FALSE(FILENAME(c.target.c_str(), "Previous Version Files (Backup)").Exists()) << c.name;
        EXPECT_FALSE(FILENAME(c.target.c_str(), "NUV Files V5 Backup").Exists()) << c.name;
        EXPECT_FALSE(Dir.Exists("new")) << c.name;
    }
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Rexx, "GlobalSCBs"), "dword:0");
}

// The guard against copying from a system folder belongs to version 6's whole-tree copy of a version 5 data
// folder; the named folders and files of the other copies also come from Documents.
TEST_F(HookTest, NamedFoldersAlsoComeFromDocumentsOnlyTheWholeTreeCopyIsGuarded)
{
    char documents[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
    const std::string docs = documents;
    const std::string mine = "nuvhooks" + std::to_string(GetCurrentProcessId()) + ".cfg";
    for (const char* tree : {"\\Options", "\\Script"})
        OSYS::MakePath((docs + tree).c_str());
    ASSERT_TRUE(WriteWholeFile(docs + "\\Options\\" + mine, "mine"));
    struct Case {
        const char* name;
        std::string target;
        void (*migrate)(const std::string& from, const std::string& to);
        bool copied;
    } cases[] = {
        {"version 6 from version 4", Path("new6"),
         [](const std::string& from, const std::string& to) {
             NUV6::State().PrevVersion = "V4";
             NUV6::State().PrevHomePath = from.c_str();
             NUV6::State().PrevWorkPath = from.c_str();
             NUV6::MigratePreviousVersion(to.c_str(), 1);
         },
         true},
        {"version 5", Path("new5"),
         [](const std::string& from, const std::string& to) {
             NUV5::State().PrevHomePath = from.c_str();
             NUV5::MigratePreviousVersion(to.c_str(), 1);
         },
         true},
        {"version 4", Path("new4"),
         [](const std::string& from, const std::string& to) {
             NUV4::State().PrevHomePath = from.c_str();
             NUV4::State().ChosenFolder = to.c_str();
             NUV4::State().CopyAnswer = 1;
             NUV4::CopyPreviousSettings();
         },
         true},
        {"version 6 from version 5, the whole tree", Path("new65"),
         [](const std::string& from, const std::string& to) {
             NUV6::State().PrevVersion = "V5";
             NUV6::State().PrevWorkPath = from.c_str();
             NUV6::MigratePreviousVersion(to.c_str(), 1);
         },
         false},
    };
    for (const Case& c : cases) {
        c.migrate(docs, c.target);
        EXPECT_EQ(FILENAME(c.target.c_str(), ("Options\\" + mine).c_str()).Exists(), c.copied) << c.name;
    }
    for (const char* tree : {"\\Options", "\\Script", "\\OptionsV4.bak"}) {
        OSYS::DeleteTree((docs + tree).c_str(), "*.*", true);
        RemoveDirectoryA((docs + tree).c_str());
    }
}

TEST_F(HookTest, V6CopyQuestionOnlyForAnotherFolderWithOptions)
{
    Make("old\\Options\\a.cfg");
    NUV6::State().PrevVersion = "V4";
    NUV6::State().PrevHomePath = (Path("prog") + "\\").c_str();
    Make("prog\\Options\\a.cfg");
    {
        NOBOX none;
        NUV6::CarryOutDataFolder(nullptr, 4, STRING(Path("d1").c_str()));
        none.Box.Join();
        EXPECT_FALSE(none.Shown()) << "same folder as the installation";
    }
    NUV6::State().PrevVersion = "V5";
    NUV6::State().PrevWorkPath = Path("old").c_str();
    NUV6::State().PrevHomePath = Path("old").c_str();
    {
        BOXANSWER no("No");
        NUV6::CarryOutDataFolder(nullptr, 4, STRING(Path("d2").c_str()));
        no.Join();
        EXPECT_TRUE(no.Came);
        EXPECT_NE(no.Text.find(Path("old")), std::string::npos) << no.Text;
    }
    EXPECT_FALSE(Dir.Exists("d2\\Options\\a.cfg"));
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Maker + "\\NUV6", "SetupForceWorkdir"), "dword:2");
}

TEST_F(HookTest, V6CleansEarlierEntries)
{
    const std::string prog = Path("prog");
    Make("menu\\NUV 4\\NUV.lnk");
    Make("menu\\NUV 5\\NUV.lnk");
    Make("menu\\NUV 6\\NUV.lnk");
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV", "UninstallPath", "D:\\elsewhere");
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV4", "UninstallPath", prog + "\\");
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV4", "UninstallStartmenu", Path("menu\\NUV 4"));
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5", "UninstallPath", prog);
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5", "UninstallStartmenu", Path("menu\\NUV 5"));
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV6", "UninstallPath", prog);
    ProgramGroupDir = Path("menu\\NUV 6").c_str();
    NewSetupHookNUV6(HOOK_STARTMENU, 0, nullptr, nullptr, nullptr, (intptr_t)&ProgramGroupDir);
    EXPECT_STREQ(NUV6::State().OldStartMenu.Text(), Path("menu\\NUV 5").c_str());
    NewSetupHookNUV6(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t) "NUV6");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV4"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV6"));
    // The NUV4 key went, so the group named at event 9 (that of NUV5, the last match) goes.
    EXPECT_FALSE(Dir.Exists("menu\\NUV 5"));
    EXPECT_TRUE(Dir.Exists("menu\\NUV 4\\NUV.lnk"));
    EXPECT_TRUE(Dir.Exists("menu\\NUV 6\\NUV.lnk"));
}

TEST_F(HookTest, V6CleaningKeepsTheNewGroupAndTheProductsOwnKey)
{
    const std::string prog = Path("prog");
    Make("menu\\NUV\\NUV.lnk");
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV", "UninstallPath", prog);
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV", "UninstallStartmenu", Path("menu\\NUV"));
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5", "UninstallPath", prog);
    // The new group has the earlier group's name, and the product is registered as NUV5.
    ProgramGroupDir = (Path("menu\\nuv") + "\\").c_str();
    NewSetupHookNUV6(HOOK_STARTMENU, 0, nullptr, nullptr, nullptr, (intptr_t)&ProgramGroupDir);
    NewSetupHookNUV6(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t) "NUV5");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5"));
    EXPECT_TRUE(Dir.Exists("menu\\NUV\\NUV.lnk"));
    // A group inside the earlier one is kept as well.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, (Uninstall + "\\NUV5").c_str());
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV", "UninstallPath", prog);
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV", "UninstallStartmenu", Path("menu\\NUV"));
    ProgramGroupDir = Path("menu\\NUV\\Sub").c_str();
    NewSetupHookNUV6(HOOK_STARTMENU, 0, nullptr, nullptr, nullptr, (intptr_t)&ProgramGroupDir);
    NewSetupHookNUV6(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t) "NUV6");
    EXPECT_TRUE(Dir.Exists("menu\\NUV\\NUV.lnk"));
}

TEST_F(HookTest, V6OffersToDeleteTheDataFolder)
{
    Make("NUV6 Files\\Options\\a.cfg");
    Make("Work\\a.cfg");
    SetText(HKEY_CURRENT_USER, Maker + "\\NUV6", "%NUVFILES%", "%USERPROFILE%\\NUV6 Files");
    {
        NOBOX none;
        NewSetupHookNUV6(HOOK_REMOVE_START, 0, nullptr, nullptr, nullptr, 0);
        none.Box.Join();
        EXPECT_FALSE(none.Shown()) << "user data is not to be removed";
    }
    {
        BOXANSWER no("No");
        NewSetupHookNUV6(HOOK_REMOVE_START, 0, nullptr, nullptr, nullptr, 1);
        no.Join();
        EXPECT_TRUE(no.Came);
        EXPECT_NE(no.Text.find(Path("NUV6 Files")), std::string::npos) << no.Text;
    }
    EXPECT_TRUE(Dir.Exists("NUV6 Files\\Options\\a.cfg"));
    {
        BOXANSWER yes("Yes");
        NewSetupHookNUV6(HOOK_REMOVE_START, 0, nullptr, nullptr, nullptr, 1);
        yes.Join();
        EXPECT_TRUE(yes.Came);
    }
    EXPECT_FALSE(Dir.Exists("NUV6 Files"));
    SetText(HKEY_CURRENT_USER, Maker + "\\NUV6", "%NUVFILES%", Path("Work"));
    {
        NOBOX none;
        NewSetupHookNUV6(HOOK_REMOVE_START, 0, nullptr, nullptr, nullptr, 1);
        none.Box.Join();
        EXPECT_FALSE(none.Shown()) << "no NUV in the folder's name";
    }
    EXPECT_TRUE(Dir.Exists("Work\\a.cfg"));
}

TEST(ProductHooks, BuiltIn)
{
    EXPECT_EQ(BuiltinProductHook(4), &NewSetupHookNUV4);
    EXPECT_EQ(BuiltinProductHook(5), &NewSetupHookNUV5);
    EXPECT_EQ(BuiltinProductHook(6), &NewSetupHookNUV6);
    EXPECT_EQ(BuiltinProductHook(3), nullptr);
    STEP t[STEPTABLESIZE] = {};
    const int ids[] = {STEPWELCOME, STEPLICENSE, STEPINSTALLDIR, STEPCOPY, STEPSTARTMENU, STEPADV, STEPFINISH};
    for (int i = 0; i < 7; i++)
        t[i].idstep = ids[i];
    t[STEPTABLESIZE - 1].idstep = STEPEND;
    NewSetupHookNUV5(HOOK_INSERT_STEPS, 0, nullptr, nullptr, nullptr, (intptr_t)t);
    EXPECT_EQ(t[5].idstep, STEPUSAGETYPE);
    EXPECT_EQ(t[5].pfnStep, &NUV5::UsageTypeStep);
    EXPECT_EQ(t[6].pfnStep, &NUV5::DataFolderStep);
    EXPECT_EQ(t[7].idstep, STEPADV);
}

// ---- version 5 ---------------------------------------------------------------------------------------------

TEST_F(HookTest, V5DataFolderWorkAndMigration)
{
    const std::string old = Path("old") + "\\";  // registered with a trailing separator
    Make("old\\Options\\standard.cfg", "Path=\"" + old + "Script\\\"\r\nPath=\"" + Path("older") + "\"\r\n");
    Make("old\\Options\\NUVHOSTS.INI", "script=\"" + old + "x.rex\"");
    Make("old\\Colortable.cfg", "colours");
    Make("old\\Script\\x.rex");
    SetText(HKEY_CURRENT_USER, Maker + "\\NUV4", "HomePath", old);
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5", "DisplayName", "NUV");
    NewSetupHookNUV5(HOOK_INSTALL_START, 9, nullptr, nullptr, nullptr, 0);
    ASSERT_STREQ(NUV5::State().PrevHomePath.Text(), old.c_str());
    NUV5::SetSubsystems(STRING("5"), STRING("2"));
    {
        BOXANSWER yes("Yes");
        NUV5::CarryOutDataFolder(nullptr, 4, STRING());
        yes.Join();
        EXPECT_TRUE(yes.Came);
    }
    EXPECT_EQ(Dir.Read("prog\\admin.ini"),
              "ConfigDataFolder=\"%ALLUSERPROFILE%\"\r\nSharedInstall=yes\r\nSetupCreatedConfig=yes\r\n"
              "SetupDefaultConfig=\"5\"\r\nSetupSubsystems=\"11200000.11200000\"");
    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5", "%NUVFILES%"), "%ALLUSERPROFILE%");
    EXPECT_EQ(Dir.Read("shared\\Options\\standard.cfg"),
              "Path=\"%NUVFILES%\\Script\\\"\r\nPath=\"" + Path("older") + "\"\r\n");
    EXPECT_EQ(Dir.Read("shared\\Options\\nuvhosts.ini"), "script=\"%NUVFILES%\\x.rex\"");
    EXPECT_EQ(Dir.Read("shared\\Options\\Colortable.ini"), "colours");
    EXPECT_TRUE(Dir.Exists("old\\OptionsV4.bak\\standard.cfg"));
    EXPECT_TRUE(Dir.Exists("shared\\Script\\x.rex"));
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Maker + "\\NUV5", "SetupForceWorkdir"), "dword:1");

    // The new folder inside the old one: nothing is copied.
    NUV5::MigratePreviousVersion(Path("old\\inner").c_str(), 1);
    EXPECT_FALSE(Dir.Exists("old\\inner"));
    // Folder choices.
    EXPECT_STREQ(NUV5::DataFolderFor(2, STRING()).Text(), "%APPDATA%\\NUV");
    EXPECT_STREQ(NUV5::DataFolderFor(3, STRING()).Text(), (Path("prog") + "\\Userfiles").c_str());
    EXPECT_STREQ(NUV5::DataFolderFor(5, STRING("E:\\x")).Text(), "E:\\x");
    EXPECT_STREQ(NUV5::DataFolderFor(1, STRING()).Text(), "%USERPROFILE%\\NUV Files");
}

TEST_F(HookTest, V5NoQuestionWithoutScriptFolder)
{
    Make("old\\Options\\standard.cfg");
    NUV5::State().PrevHomePath = Path("old").c_str();
    NOBOX none;
    NUV5::CarryOutDataFolder(nullptr, 5, STRING(Path("d").c_str()));
    none.Box.Join();
    EXPECT_FALSE(none.Shown());
    EXPECT_FALSE(Dir.Exists("d\\Options"));
    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5", "%NUVFILES%"), "<missing>");
}

TEST_F(HookTest, V5CleansOnlyTheOlderKeys)
{
    const std::string prog = Path("prog");
    Make("menu\\NUV\\a.lnk");
    Make("menu\\NUV4\\a.lnk");
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV", "UninstallPath", prog);
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV", "UninstallStartmenu", Path("menu\\NUV"));
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV4", "UninstallPath", prog);
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV4", "UninstallStartmenu", Path("menu\\NUV4"));
    SetText(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5", "UninstallPath", prog);
    ProgramGroupDir = Path("menu\\NUV 5").c_str();
    NewSetupHookNUV5(HOOK_STARTMENU, 0, nullptr, nullptr, nullptr, 0);
    NewSetupHookNUV5(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t) "NUV5");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV4"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Uninstall + "\\NUV5"));
    EXPECT_FALSE(Dir.Exists("menu\\NUV4"));
    EXPECT_TRUE(Dir.Exists("menu\\NUV\\a.lnk"));
}

// ---- version 4 ---------------------------------------------------------------------------------------------

TEST_F(HookTest, V4CopyQuestionAndCopy)
{
    const std::string old = Path("old");
    Make("old\\OPTIONS\\a.cfg", "a");
    Make("old\\SCRIPT\\s.rex", "s");
    Make("old\\PHONEBK", "book");
    Dir.MakeSubdir("new");
    // No earlier installation: no question, only the REXX value.
    NewSetupHookNUV4(HOOK_INSTALL_START, 9, nullptr, nullptr, nullptr, 0);
    {
        NOBOX none;
        NUV4::CopyQuestion(nullptr, Path("new").c_str(), STEP_NEXT);
        none.Box.Join();
        EXPECT_FALSE(none.Shown());
    }
    NewSetupHookNUV4(HOOK_COPY_END, 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, Rexx, "GlobalSCBs"), "dword:0");
    EXPECT_FALSE(Dir.Exists("new\\PHONEBK"));

    SetText(HKEY_CURRENT_USER, Maker + "\\NUV4", "HomePath", old);
    NewSetupHookNUV4(HOOK_INSTALL_START, 9, nullptr, nullptr, nullptr, 0);
    {
        BOXANSWER yes("Yes");
        NUV4::CopyQuestion(nullptr, Path("new").c_str(), STEP_NEXT);
        yes.Join();
        EXPECT_TRUE(yes.Came);
    }
    EXPECT_EQ(NUV4::State().CopyAnswer, 1);
    // Leaving the page with Back asks again, and the new answer counts.
    {
        BOXANSWER no("No");
        NUV4::CopyQuestion(nullptr, Path("new").c_str(), STEP_BACK);
        no.Join();
        EXPECT_TRUE(no.Came);
    }
    EXPECT_EQ(NUV4::State().CopyAnswer, 0);
    // The same folder written otherwise, a folder with the program: no question and no copy.
    struct Case {
        const char* name;
        std::string folder;
        int answer;
    } cases[] = {
        {"same folder", Path("OLD") + "\\", STEP_NEXT},
        {"same folder, back", Path("OLD"), STEP_BACK},
        {"program present", Path("withprog"), STEP_NEXT},
    };
    Make("withprog\\nuv.exe");
    for (const Case& c : cases) {
        NUV4::State().CopyAnswer = 1;
        NOBOX none;
        NUV4::CopyQuestion(nullptr, c.folder.c_str(), c.answer);
        none.Box.Join();
        EXPECT_FALSE(none.Shown()) << c.name;
        EXPECT_EQ(NUV4::State().CopyAnswer, 0) << c.name;
    }
    {
        BOXANSWER yes("Yes");
        NUV4::CopyQuestion(nullptr, Path("new").c_str(), STEP_NEXT);
        yes.Join();
    }
    NewSetupHookNUV4(HOOK_COPY_END, 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Dir.Read("new\\OPTIONS\\a.cfg"), "a");
    EXPECT_EQ(Dir.Read("new\\SCRIPT\\s.rex"), "s");
    EXPECT_EQ(Dir.Read("new\\PHONEBK"), "book");

    // The earlier folder under another spelling as the target: the phone book is not copied onto itself.
    NUV4::State().ChosenFolder = (old + "\\.\\").c_str();
    NUV4::State().CopyAnswer = 1;
    NUV4::CopyPreviousSettings();
    EXPECT_EQ(Dir.Read("old\\PHONEBK"), "book");
}

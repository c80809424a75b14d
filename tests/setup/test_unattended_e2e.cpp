// Runs that nobody watches, end to end: setup.exe with /VERYSILENT or /SILENT on a setup folder of the test's
// own, its exit code for every way such a run can fail, the entry it leaves in the list of programs, and the
// installation folder put back as it was when a copy stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/core/core_test_util.h"
#include "tests/setup/installtest_util.h"

using namespace installtest;
using namespace uidriver;

namespace {

std::vector<ZIPENTRY> Payload(const std::string& version)
{
    return {{"prog.exe", "program " + version}, {"data/config.ini", "[x]\r\nversion=" + version + "\r\n"},
            {"data/notes.txt", "notes " + version}, {"logs/", ""}};
}

// The payload as a product carries it, with the uninstaller: the registered removal command then works.
std::vector<ZIPENTRY> PayloadWithUninstaller(const std::string& version)
{
    std::vector<ZIPENTRY> payload = Payload(version);
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
        payload.push_back({name, ReadWholeFile(Bin(name))});
    return payload;
}

// Every key that lets a run go through without a person.
std::vector<std::string> Unattended(const PRODUCT& p, const std::string& version = "1.0")
{
    std::vector<std::string> cfg = p.BaseCfg(version);
    cfg.push_back("InstallLicenseAgree=1");
    cfg.push_back("NoFinalPopup=1");
    return cfg;
}

DWORD RunSetup(const PRODUCT& p, const std::vector<std::string>& args)
{
    INSTALLRUN run(p, args);
    DWORD code = run.WaitExit();
    if (testing::Test::HasFailure())
        printf("%s\n", run.Log().c_str());
    return code;
}

} // namespace

TEST(Unattended, VerySilentInstallsWithPresetsAndAFullProgramsEntry)
{
    PRODUCT p("Quiet");
    ASSERT_TRUE(p.MakeSetupFolder());
    std::vector<std::string> cfg = Unattended(p);
    // A name that begins with "~" is a plain name, not the home folder.
    cfg.push_back("CopyToDest=~extra.txt");
    ASSERT_TRUE(p.WriteCfg(cfg));
    ASSERT_TRUE(p.WriteSetupFile("~extra.txt", "extra"));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    EXPECT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);
    EXPECT_EQ(ReadWholeFile(p.Installed("prog.exe")), "program 1");
    EXPECT_EQ(ReadWholeFile(p.Installed("~extra.txt")), "extra");
    EXPECT_EQ(p.Value("UninstallPath"), p.InstallDir());
    EXPECT_EQ(p.Value("InstallLocation"), p.InstallDir());
    EXPECT_EQ(p.Value("QuietUninstallString"),
              "\"" + p.InstallDir() + "\\Setup.exe\" -remove \"" + p.IniKey + "\" /SILENT");
    EXPECT_EQ(p.Value("InstallDate").size(), 8u);
    std::vector<std::string> names = RegValueNames(HKEY_LOCAL_MACHINE, p.UninstallKey());
    for (const char* name : {"EstimatedSize", "NoModify", "NoRepair", "Publisher"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    DWORD size = 0, bytes = sizeof(size);
    RegGetValueA(HKEY_LOCAL_MACHINE, p.UninstallKey().c_str(), "EstimatedSize", RRF_RT_REG_DWORD, nullptr, &size,
                 &bytes);
    EXPECT_EQ(size, 1u) << "a few bytes make one KiB";
}

// The room check and the copy share one reading of each archive's directory (a large payload's takes a while),
// and the copy extracts through it.
TEST(Unattended, EachArchivesDirectoryIsReadOnceForTheRoomCheckAndTheCopy)
{
    PRODUCT p("ReadOnce");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Unattended(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    ASSERT_TRUE(p.WriteArchive("custom.fil", {{"custom.txt", "custom"}}));
    INSTALLRUN run(p, {"/VERYSILENT"});
    EXPECT_EQ(run.WaitExit(), 0u);
    const std::string log = run.Log();
    for (const char* archive : {"setup.fil", "custom.fil"}) {
        const std::string line = std::string("ZIPREADER::Open ") + archive + " entries=";
        EXPECT_EQ(coretest::LOGCAPTURE::Occurrences(log, line), 1) << archive << "\n" << log;
    }
    EXPECT_EQ(ReadWholeFile(p.Installed("prog.exe")), "program 1");
    EXPECT_EQ(ReadWholeFile(p.Installed("custom.txt")), "custom");
}

TEST(Unattended, ExitCodeForEachWayARunFails)
{
    struct Case {
        const char* name;
        void (*arrange)(const PRODUCT& p, std::vector<std::string>& cfg, std::vector<std::string>& args);
        DWORD code;
    } cases[] = {
        {"no setup.cfg", [](const PRODUCT& p, std::vector<std::string>& cfg, std::vector<std::string>&) { cfg.clear(); },
         2},
        {"licence not accepted",
         [](const PRODUCT&, std::vector<std::string>& cfg, std::vector<std::string>&) {
             cfg.erase(std::remove(cfg.begin(), cfg.end(), "InstallLicenseAgree=1"), cfg.end());
         },
         3},
        {"directory refused",
         [](const PRODUCT&, std::vector<std::string>&, std::vector<std::string>& args) { args.push_back("/DIR:relative\\place"); },
         4},
        {"payload missing", [](const PRODUCT& p, std::vector<std::string>&, std::vector<std::string>&) {
             DeleteFileA((p.SetupDir() + "\\setup.fil").c_str());
         },
         5},
        {"payload damaged", [](const PRODUCT& p, std::vector<std::string>&, std::vector<std::string>&) {
             p.WriteSetupFile("setup.fil", "PK\x03\x04 this is no archive");
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PRODUCT p("Codes");
        ASSERT_TRUE(p.MakeSetupFolder());
        ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
        std::vector<std::string> cfg = Unattended(p);
        std::vector<std::string> args = {"/VERYSILENT"};
        c.arrange(p, cfg, args);
        if (!cfg.empty()) {
            ASSERT_TRUE(p.WriteCfg(cfg));
        }
        EXPECT_EQ(RunSetup(p, args), c.code);
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey())) << "a failed run registers nothing";
    }
}

TEST(Unattended, DirectoryFromTheCommandLine)
{
    PRODUCT p("Dir");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Unattended(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    std::string chosen = p.Dir.Path("Elsewhere");
    EXPECT_EQ(RunSetup(p, {"/VERYSILENT", "/DIR:" + chosen}), 0u);
    EXPECT_EQ(ReadWholeFile(chosen + "\\prog.exe"), "program 1");
    EXPECT_EQ(p.Value("UninstallPath"), chosen);
}

// The installation folder's rule through /DIR:, the one the removal applies to the recorded folder: a folder
// is stored in its normalised form, and what the removal would refuse is refused here (exit code 4), with
// nothing written.
struct DirCase {
    const char* Name;
    std::string (*Chosen)(const PRODUCT& p);
    std::string (*Stored)(const PRODUCT& p);  // null: refused
};
void PrintTo(const DirCase& c, std::ostream* os) { *os << c.Name; }
class UnattendedDirectory : public testing::TestWithParam<DirCase> {};

TEST_P(UnattendedDirectory, StoredNormalisedOrRefusedAsTheRemovalWould)
{
    const DirCase& c = GetParam();
    PRODUCT p("Norm");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Unattended(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    std::string chosen = c.Chosen(p);
    ASSERT_FALSE(chosen.empty());
    DWORD code = RunSetup(p, {"/VERYSILENT", "/DIR:" + chosen});
    if (!c.Stored) {
        EXPECT_EQ(code, 4u) << chosen;
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey())) << chosen;
        EXPECT_FALSE(FileExists(JoinPath(chosen, "prog.exe"))) << chosen;
        return;
    }
    std::string stored = c.Stored(p);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadWholeFile(JoinPath(stored, "prog.exe")), "program 1");
    EXPECT_EQ(p.Value("UninstallPath"), stored);
    EXPECT_EQ(p.Value("InstallLocation"), stored);
    EXPECT_EQ(p.Value("UninstallString"), "\"" + stored + "\\Setup.exe\" -remove \"" + p.IniKey + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnattendedDirectory,
    testing::Values(
        DirCase{"ForwardSlash", [](const PRODUCT& p) { return p.Dir.Path("Orvex") + "/NUV"; },
                [](const PRODUCT& p) { return p.Dir.Path("Orvex\\NUV"); }},
        DirCase{"DotDot", [](const PRODUCT& p) { return p.Dir.Path("Orvex\\..\\NUV"); },
                [](const PRODUCT& p) { return p.Dir.Path("NUV"); }},
        DirCase{"DoubledAndTrailingSeparators", [](const PRODUCT& p) { return p.Dir.Path("Orvex\\\\NUV\\"); },
                [](const PRODUCT& p) { return p.Dir.Path("Orvex\\NUV"); }},
        DirCase{"Desktop", [](const PRODUCT&) { return SystemFolder(CSIDL_DESKTOPDIRECTORY); }, nullptr},
        DirCase{"Documents", [](const PRODUCT&) { return SystemFolder(CSIDL_PERSONAL); }, nullptr},
        DirCase{"ProgramFilesItself", [](const PRODUCT&) { return SystemFolder(CSIDL_PROGRAM_FILES); }, nullptr},
        DirCase{"DriveRoot", [](const PRODUCT&) { return std::string("C:\\Orvex\\.."); }, nullptr},
        DirCase{"ShareRoot", [](const PRODUCT&) { return std::string("\\\\server\\share"); }, nullptr},
        DirCase{"Relative", [](const PRODUCT&) { return std::string("relative\\place"); }, nullptr}),
    [](const testing::TestParamInfo<DirCase>& i) { return std::string(i.param.Name); });

// The product key's rule seen from both sides: a name the installation refuses (exit code 2, nothing
// written), and an unusual one it accepts, which the registered quiet removal then removes.
struct KeyCase {
    const char* Name;
    const char* Key;  // "$N" is replaced by a name of the test's own
    bool Usable;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }
class UnattendedProductKey : public testing::TestWithParam<KeyCase> {};

TEST_P(UnattendedProductKey, InstalledOnlyWhereTheRemovalFindsIt)
{
    const KeyCase& c = GetParam();
    PRODUCT p("Key");
    std::string key = c.Key;
    key.replace(key.find("$N"), 2, p.IniKey);
    p.IniKey = key;
    ASSERT_TRUE(p.MakeSetupFolder());
    std::vector<std::string> cfg = Unattended(p);
    for (std::string& line : cfg)
        if (line.rfind("IniKey=", 0) == 0)
            line = "IniKey=" + CfgEscape(key);
    ASSERT_TRUE(p.WriteCfg(cfg));
    ASSERT_TRUE(p.WriteArchive("setup.fil", PayloadWithUninstaller("1")));
    DWORD code = RunSetup(p, {"/VERYSILENT"});
    if (!c.Usable) {
        EXPECT_EQ(code, 2u);
        EXPECT_FALSE(FileExists(p.Installed("prog.exe")));
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, UninstallKeyPath(key.substr(0, key.find_first_of("\\/")))));
        return;
    }
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(p.Value("UninstallPath"), p.InstallDir());
    // The quiet removal as a deployment tool starts it; its copy in TEMP does the work.
    EXPECT_EQ(RunQuietRemoval(p, Bound), 0u);
    for (DWORD waited = 0; RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()) && waited < 2 * Bound; waited += 50)
        Sleep(50);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
    for (DWORD waited = 0; FileExists(p.InstallDir()) && waited < Bound; waited += 50)
        Sleep(50);
    EXPECT_FALSE(FileExists(p.InstallDir())) << "nothing of the product is left";
}

INSTANTIATE_TEST_SUITE_P(Keys, UnattendedProductKey,
                         testing::Values(KeyCase{"Punctuation", "$N & Co. 100% (x86)", true},
                                         KeyCase{"Slash", "Orvex/$N", false},
                                         KeyCase{"Backslash", "Orvex\\$N", false},
                                         KeyCase{"Quote", "$N \"x\"", false}),
                         [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.Name); });

TEST(Unattended, StoppedCopyPutsTheFolderBackAsItWas)
{
    // An earlier version, then an update whose copy stops at a locked file part-way.
    PRODUCT p("Rollback");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Unattended(p, "1.0")));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    ASSERT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);
    std::string before = p.Value("DisplayVersion");
    ASSERT_TRUE(WriteWholeFile(p.Installed("mine.txt"), "the user's own"));

    std::vector<ZIPENTRY> update = Payload("2");
    update.insert(update.begin() + 1, {"new/added.txt", "added in 2"});
    ASSERT_TRUE(p.WriteCfg(Unattended(p, "2.0")));
    ASSERT_TRUE(p.WriteArchive("setup.fil", update));
    // data/notes.txt cannot be replaced while this handle is open without sharing.
    HANDLE lock = CreateFileA(p.Installed("data\\notes.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    DWORD code = RunSetup(p, {"/VERYSILENT"});
    CloseHandle(lock);
    EXPECT_EQ(code, 6u);
    EXPECT_EQ(ReadWholeFile(p.Installed("prog.exe")), "program 1") << "a replaced file gets its old content back";
    EXPECT_EQ(ReadWholeFile(p.Installed("data\\config.ini")), "[x]\r\nversion=1\r\n");
    EXPECT_EQ(ReadWholeFile(p.Installed("data\\notes.txt")), "notes 1");
    EXPECT_FALSE(FileExists(p.Installed("new\\added.txt"))) << "a created file goes";
    EXPECT_FALSE(FileExists(p.Installed("new"))) << "a created folder goes";
    EXPECT_EQ(ReadWholeFile(p.Installed("mine.txt")), "the user's own");
    EXPECT_EQ(p.Value("DisplayVersion"), before) << "no uninstall values of the stopped run";
    for (const char* pattern : {"\\*.orvexold*", "\\data\\*.orvexold*"}) {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((p.InstallDir() + pattern).c_str(), &found);
        EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "no old copies are left behind: " << pattern;
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    }
}

namespace {

// Every "<name>.orvexold*" below a folder.
void FindOldCopies(const std::string& dir, std::vector<std::string>* found)
{
    std::set<std::string> names;
    ListTree(dir, "", &names);
    for (const std::string& name : names)
        if (name.back() != '\\' && name.find(".orvexold") != std::string::npos)
            found->push_back(dir + "\\" + name);
}

bool ReadOnly(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

struct RollbackCase {
    const char* Name;
    bool Earlier;                       // version 1 (Payload("1")) installed first
    const char* ReadOnlyName;           // made read-only after the earlier installation
    const char* SharedName;             // held open by another program that lets others read it
    std::vector<ZIPENTRY> Setup, Custom;
    DWORD Code;
    std::vector<std::pair<std::string, const char*>> After;  // content afterwards; null: absent
};

// Held by another program without any sharing: the copy stops there.
const ZIPENTRY Stop = {"lock.txt", "never written"};

std::vector<ZIPENTRY> With(std::vector<ZIPENTRY> e, const std::vector<ZIPENTRY>& more)
{
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

} // namespace

#if !defined(_WIN64)
namespace {

// A key below HKEY_LOCAL_MACHINE as a 64-bit program (the system's list of programs) sees it.
bool Key64Exists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string Text64(const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return "<missing>";
    char text[2048] = "";
    DWORD bytes = sizeof(text) - 1, type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return "<missing>";
    return std::string(text, strnlen(text, bytes));
}

} // namespace

// The shipped program on 64-bit Windows: the default folder below "Program Files (x86)", the entry in the list
// of programs below Wow6432Node (where that list reads 32-bit entries), file types in the classes key that both
// views share, and the removal started from the registered command line as the list starts it.
TEST(Wow64, ThirtyTwoBitSetupOnSixtyFourBitWindows)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    if (!wow64)
        GTEST_SKIP() << "a 32-bit system: there is no other view";
    PRODUCT p("Wow");
    std::string x86 = SystemFolder(CSIDL_PROGRAM_FILESX86);
    ASSERT_EQ(x86.substr(x86.find_last_of('\\') + 1), "Program Files (x86)");
    std::string installdir = x86 + "\\" + p.AppName;
    p.ExtraPaths.push_back(installdir);
    std::vector<std::string> cfg = Unattended(p);
    for (std::string& line : cfg)
        if (line.rfind("InstallPath=", 0) == 0)
            line = "InstallPath=\\\\" + p.AppName;
    cfg.push_back("FileTypes=" + p.FileExt + ";" + p.FileClass + "=Orvex wow document;prog.exe \"%1\";prog.exe,0");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(cfg));
    ASSERT_TRUE(p.WriteArchive("setup.fil", PayloadWithUninstaller("1")));
    ASSERT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);

    EXPECT_EQ(ReadWholeFile(installdir + "\\prog.exe"), "program 1");
    std::string entry = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + p.IniKey;
    EXPECT_EQ(Text64(entry, "InstallLocation"), installdir);
    EXPECT_FALSE(Key64Exists(UninstallKeyPath(p.IniKey))) << "an entry in the 64-bit programs' view";
    EXPECT_TRUE(Key64Exists("Software\\Classes\\" + p.FileExt));
    EXPECT_TRUE(Key64Exists("Software\\Classes\\" + p.FileClass));

    std::string quiet = Text64(entry, "QuietUninstallString");
    ASSERT_EQ(quiet, "\"" + installdir + "\\Setup.exe\" -remove \"" + p.IniKey + "\" /SILENT");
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
    while ((Key64Exists(entry) || FileExists(installdir + "\\prog.exe")) && GetTickCount() - start < Bound)
        Sleep(100);
    EXPECT_FALSE(Key64Exists(entry));
    EXPECT_FALSE(FileExists(installdir + "\\prog.exe"));
    EXPECT_FALSE(Key64Exists("Software\\Classes\\" + p.FileExt));
}

namespace {

// Whether a file exists for a 64-bit program: the system folder's name is not redirected to the 32-bit folder.
bool FileExists64(const std::string& path)
{
    PVOID redirection = nullptr;
    if (!Wow64DisableWow64FsRedirection(&redirection))
        return false;
    bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    Wow64RevertWow64FsRedirection(redirection);
    return exists;
}

} // namespace

// "%PATH%\name" shortcuts on 64-bit Windows: the 32-bit setup finds the program in its own system folder, which
// is the 32-bit one, and the shortcut that the 64-bit shell opens names that file by a name that leads there in
// both views. "system32" would lead the shell to the 64-bit folder: to another program, or to none at all when
// only the 32-bit folder holds it (a program of the product's, copied there by a 32-bit setup).
TEST(Wow64, ShortcutToASystemProgramNamesTheFileSetupFound)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    if (!wow64)
        GTEST_SKIP() << "a 32-bit system: there is no other view";
    char system[MAX_PATH + 1] = "", system32bit[MAX_PATH + 1] = "";
    ASSERT_GT(GetSystemDirectoryA(system, sizeof(system)), 0u);
    ASSERT_GT(GetSystemWow64DirectoryA(system32bit, sizeof(system32bit)), 0u);
    PRODUCT p("WowLnk");
    const std::string own = "orvexwow" + std::to_string(GetCurrentProcessId()) + ".exe";
    // Written as this 32-bit program writes to its system folder: it lands in the 32-bit one only.
    ASSERT_TRUE(WriteWholeFile(JoinPath(system, own), "32-bit tool"));
    p.ExtraPaths.push_back(JoinPath(system32bit, own));
    ASSERT_TRUE(FileExists64(JoinPath(system32bit, own)));
    ASSERT_FALSE(FileExists64(JoinPath(system, own)));

    std::vector<std::string> cfg = Unattended(p);
    cfg.push_back("StartmenuOpts=Tool;%PATH%\\\\" + own + ";-t;" + own + ":0 | Editor;%PATH%\\\\notepad.exe");
    cfg.push_back("InstallProgramGroup=1");
    cfg.push_back("InstallDesktopIcon=0");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(cfg));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    ASSERT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);

    const std::string group = p.Value("UninstallStartmenu");
    for (const char* entry : {"Tool", "Editor"}) {
        SCOPED_TRACE(entry);
        SHELLLINK link = ReadShellLink(JoinPath(group, std::string(entry) + ".LNK"));
        ASSERT_TRUE(link.Loaded) << group;
        std::string name = entry == std::string("Tool") ? own : "notepad.exe";
        EXPECT_EQ(_stricmp(link.Target.c_str(), JoinPath(system32bit, name).c_str()), 0) << link.Target;
        EXPECT_TRUE(FileExists64(link.Target)) << link.Target << " is missing in the 64-bit view";
        EXPECT_TRUE(FileExists(link.Target)) << link.Target << " is missing in the 32-bit view";
    }
    SHELLLINK tool = ReadShellLink(JoinPath(group, "Tool.LNK"));
    EXPECT_EQ(_stricmp(tool.IconFile.c_str(), JoinPath(system32bit, own).c_str()), 0) << tool.IconFile;
}

// The 64-bit view's own folders, which the 32-bit setup reaches by their 64-bit names only, are refused as the
// installation folder as the 64-bit build refuses them: nothing written, exit code 4.
TEST(Wow64, SixtyFourBitSystemFoldersAreNoInstallationFolder)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    if (!wow64)
        GTEST_SKIP() << "a 32-bit system: there is no other view";
    char windows[MAX_PATH + 1] = "", common[MAX_PATH + 1] = "";
    ASSERT_GT(GetSystemWindowsDirectoryA(windows, sizeof(windows)), 0u);
    ASSERT_GT(GetEnvironmentVariableA("CommonProgramW6432", common, sizeof(common)), 0u);
    for (const std::string& folder : {std::string(common), std::string(windows) + "\\Sysnative"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(FileExists64(folder));
        PRODUCT p("WowDir");
        ASSERT_TRUE(p.MakeSetupFolder());
        ASSERT_TRUE(p.WriteCfg(Unattended(p)));
        ASSERT_TRUE(p.WriteArchive("setup.fil", {{"orvexwow.txt", "x"}}));
        DWORD code = RunSetup(p, {"/VERYSILENT", "/DIR:" + folder});
        if (code != 4)
            p.ExtraPaths.push_back(JoinPath(folder, "orvexwow.txt"));
        EXPECT_EQ(code, 4u);
        EXPECT_FALSE(FileExists64(JoinPath(folder, "orvexwow.txt")));
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
    }
}
#endif

TEST(Unattended, RollbackUndoesEveryWriteBackwardsAndLeavesNoOldCopies)
{
    const RollbackCase cases[] = {
        {"fresh, a name in both archives", false, nullptr, nullptr, Payload("2"),
         {{"prog.exe", "custom"}, Stop}, 6,
         {{"prog.exe", nullptr}, {"data\\config.ini", nullptr}, {"data", nullptr}, {"lock.txt", "held"}}},
        {"update, a name in both archives", true, nullptr, nullptr, Payload("2"), {{"prog.exe", "custom"}, Stop}, 6,
         {{"prog.exe", "program 1"}, {"data\\config.ini", "[x]\r\nversion=1\r\n"}, {"lock.txt", "held"}}},
        // The reader takes an archive that names a file twice for a damaged one: nothing is written.
        {"fresh, a name twice in one archive", false, nullptr, nullptr,
         {{"prog.exe", "first"}, {"prog.exe", "second"}, Stop}, {}, 5, {{"prog.exe", nullptr}}},
        {"update, a name twice in one archive", true, nullptr, nullptr,
         {{"prog.exe", "first"}, {"prog.exe", "second"}, Stop}, {}, 5, {{"prog.exe", "program 1"}}},
        {"update of a read-only file, finished", true, "data\\notes.txt", nullptr, Payload("2"), {}, 0,
         {{"data\\notes.txt", "notes 2"}}},
        {"update of a read-only file, stopped", true, "data\\notes.txt", nullptr, With(Payload("2"), {Stop}), {}, 6,
         {{"data\\notes.txt", "notes 1"}, {"prog.exe", "program 1"}}},
        {"update of a file another program reads", true, nullptr, "data\\notes.txt", Payload("2"), {}, 6,
         {{"data\\notes.txt", "notes 1"}, {"prog.exe", "program 1"}}},
    };
    for (const RollbackCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PRODUCT p("Undo");
        ASSERT_TRUE(p.MakeSetupFolder());
        if (c.Earlier) {
            ASSERT_TRUE(p.WriteCfg(Unattended(p, "1.0")));
            ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
            ASSERT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);
        } else {
            ASSERT_TRUE(p.Dir.MakeSubdir("Program Files"));
            ASSERT_TRUE(CreateDirectoryA(p.InstallDir().c_str(), nullptr));
        }
        if (c.ReadOnlyName) {
            ASSERT_TRUE(SetFileAttributesA(p.Installed(c.ReadOnlyName).c_str(), FILE_ATTRIBUTE_READONLY));
        }
        ASSERT_TRUE(WriteWholeFile(p.Installed("lock.txt"), "held"));
        HANDLE lock = CreateFileA(p.Installed("lock.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(lock, INVALID_HANDLE_VALUE);
        HANDLE shared = INVALID_HANDLE_VALUE;
        if (c.SharedName) {
            shared = CreateFileA(p.Installed(c.SharedName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(shared, INVALID_HANDLE_VALUE);
        }
        ASSERT_TRUE(p.WriteCfg(Unattended(p, "2.0")));
        ASSERT_TRUE(p.WriteArchive("setup.fil", c.Setup));
        if (!c.Custom.empty()) {
            ASSERT_TRUE(p.WriteArchive("custom.fil", c.Custom));
        }
        DWORD code = RunSetup(p, {"/VERYSILENT"});
        CloseHandle(lock);
        if (shared != INVALID_HANDLE_VALUE)
            CloseHandle(shared);
        EXPECT_EQ(code, c.Code);
        for (const auto& a : c.After) {
            if (a.second)
                EXPECT_EQ(ReadWholeFile(p.Installed(a.first)), a.second) << a.first;
            else
                EXPECT_FALSE(FileExists(p.Installed(a.first))) << a.first;
        }
        if (c.ReadOnlyName) {
            EXPECT_EQ(ReadOnly(p.Installed(c.ReadOnlyName)), c.Code != 0) << "the attribute comes back with the file";
        }
        std::vector<std::string> old;
        FindOldCopies(p.InstallDir(), &old);
        EXPECT_TRUE(old.empty()) << old.size() << " old copies, the first " << (old.empty() ? "" : old[0]);
        if (c.ReadOnlyName)
            SetFileAttributesA(p.Installed(c.ReadOnlyName).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// An update renames the earlier program group only when that is a group of its own. The Programs folder itself,
// which an earlier version without a group name recorded, and a folder elsewhere keep their name and content.
TEST(Unattended, EarlierGroupIsRenamedOnlyWhenItIsAGroupOfItsOwn)
{
    enum WHERE { UserPrograms, CommonPrograms, Elsewhere, OwnGroup };
    const struct {
        const char* Tag;
        WHERE Where;
    } cases[] = {{"Group0", UserPrograms}, {"Group1", CommonPrograms}, {"Group2", Elsewhere}, {"Group3", OwnGroup}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tag);
        PRODUCT p(c.Tag);
        ASSERT_TRUE(p.MakeSetupFolder());
        std::string earlier = c.Where == UserPrograms     ? SystemFolder(CSIDL_PROGRAMS)
                              : c.Where == CommonPrograms ? SystemFolder(CSIDL_COMMON_PROGRAMS)
                              : c.Where == Elsewhere      ? p.Dir.Path("Elsewhere")
                                                          : p.UserGroup() + " Old";
        CreateDirectoryA(earlier.c_str(), nullptr);
        const std::string marker = p.IniKey + " marker.txt";
        p.ExtraPaths.push_back(c.Where == OwnGroup ? earlier : JoinPath(earlier, marker));
        ASSERT_TRUE(WriteWholeFile(JoinPath(earlier, marker), "earlier"));
        ASSERT_TRUE(RegWriteText(HKEY_LOCAL_MACHINE, p.UninstallKey(), "UninstallStartmenu", earlier));
        std::vector<std::string> cfg = Unattended(p);
        cfg.push_back("InstallProgramGroup=1");
        cfg.push_back("StartmenuOpts=Prog;prog.exe");
        ASSERT_TRUE(p.WriteCfg(cfg));
        ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));

        INSTALLRUN run(p, {"/VERYSILENT"});
        EXPECT_EQ(run.WaitExit(), 0u);
        const std::string group = p.Value("UninstallStartmenu");
        EXPECT_TRUE(FileExists(JoinPath(group, "Prog.LNK"))) << group;
        if (c.Where == OwnGroup) {
            EXPECT_FALSE(FileExists(earlier));
            EXPECT_EQ(ReadWholeFile(JoinPath(p.UserGroup(), marker)), "earlier");
        } else {
            EXPECT_EQ(ReadWholeFile(JoinPath(earlier, marker)), "earlier");
            EXPECT_NE(run.Log().find("SETUP::MakeShortcuts earlier group " + earlier + " refused"), std::string::npos)
                << run.Log();
        }
    }
}

// A product without a group name puts its shortcuts straight into a Programs folder, which it records as its
// group. The quiet removal takes those shortcuts away and leaves the folder and everything else in it: another
// product's shortcut and an empty group of somebody else's, which a group of its own would have lost.
TEST(Unattended, RemovalTakesItsShortcutsOutOfAProgramsFolderAndLeavesTheRest)
{
    const struct {
        const char* Tag;
        int Csidl;
        const char* Choice;
    } cases[] = {{"Bare0", CSIDL_PROGRAMS, "InstallProgramGroup=1"}, {"Bare1", CSIDL_COMMON_PROGRAMS, "InstallProgramGroup=2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tag);
        PRODUCT p(c.Tag);
        const std::string programs = SystemFolder(c.Csidl);
        const std::string app = p.StartmenuName + " App", site = p.StartmenuName + " Site";
        const std::string other = JoinPath(programs, p.StartmenuName + " Other.LNK");
        const std::string empty = JoinPath(programs, p.StartmenuName + " Empty");
        p.ExtraPaths = {JoinPath(programs, app + ".LNK"), JoinPath(programs, site + ".URL"), other, empty};
        ASSERT_TRUE(WriteWholeFile(other, "another product's"));
        ASSERT_TRUE(CreateDirectoryA(empty.c_str(), nullptr));

        ASSERT_TRUE(p.MakeSetupFolder());
        std::vector<std::string> cfg;
        for (const std::string& line : Unattended(p))
            if (line.rfind("StartmenuName=", 0) != 0)
                cfg.push_back(line);
        cfg.push_back(c.Choice);
        cfg.push_back("StartmenuOpts=" + app + ";prog.exe | " + site + ";https://www.orvex.example/");
        ASSERT_TRUE(p.WriteCfg(cfg));
        ASSERT_TRUE(p.WriteArchive("setup.fil", PayloadWithUninstaller("1")));
        ASSERT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);
        EXPECT_EQ(_stricmp(p.Value("UninstallStartmenu").c_str(), programs.c_str()), 0) << p.Value("UninstallStartmenu");
        ASSERT_TRUE(FileExists(JoinPath(programs, app + ".LNK")));
        ASSERT_TRUE(FileExists(JoinPath(programs, site + ".URL")));

        EXPECT_EQ(RunQuietRemoval(p, Bound), 0u);
        for (DWORD waited = 0; RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()) && waited < 2 * Bound; waited += 50)
            Sleep(50);
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
        EXPECT_FALSE(FileExists(JoinPath(programs, app + ".LNK")));
        EXPECT_FALSE(FileExists(JoinPath(programs, site + ".URL")));
        EXPECT_EQ(ReadWholeFile(other), "another product's");
        EXPECT_TRUE(FileExists(empty));
    }
}

TEST(Unattended, OnlyTheWebShortcutsThatWereMadeAreRecordedAndTheHookHearsTheRegistration)
{
    PRODUCT p("Web");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(CopyFileA(Bin("setuphook\\full\\SETUPHOOK.dll").c_str(), (p.SetupDir() + "\\SETUPHOOK.dll").c_str(),
                          FALSE));
    std::vector<std::string> cfg = Unattended(p);
    cfg.push_back("InstallProgramGroup=1");
    // "?" cannot be part of a file name: that shortcut cannot be saved.
    cfg.push_back("StartmenuOpts=Site;http://www.orvex.example | Bad?Site;https://www.orvex.example | Prog;prog.exe");
    ASSERT_TRUE(p.WriteCfg(cfg));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    EXPECT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);
    EXPECT_TRUE(FileExists(p.UserGroup() + "\\Site.URL"));
    EXPECT_EQ(p.Value("UninstallStartmenuFiles"), "Site|Prog");
    std::string heard = ReadWholeFile(p.SetupDir() + "\\setuphook.log");
    EXPECT_NE(heard.find("NewSetupHook 10 0 " + p.IniKey + "\n"), std::string::npos) << heard;
}

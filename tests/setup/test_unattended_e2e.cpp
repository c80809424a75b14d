// Runs that nobody watches, end to end: setup.exe with /VERYSILENT or /SILENT on a setup folder of the test's
// own, its exit code for every way such a run can fail, the entry it leaves in the list of programs, and the
// installation folder put back as it was when a copy stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/setup/installtest_util.h"

using namespace installtest;
using namespace uidriver;

namespace {

std::vector<ZIPENTRY> Payload(const std::string& version)
{
    return {{"prog.exe", "program " + version}, {"data/config.ini", "[x]\r\nversion=" + version + "\r\n"},
            {"data/notes.txt", "notes " + version}, {"logs/", ""}};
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
    ASSERT_TRUE(p.WriteCfg(Unattended(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Payload("1")));
    EXPECT_EQ(RunSetup(p, {"/VERYSILENT"}), 0u);
    EXPECT_EQ(ReadWholeFile(p.Installed("prog.exe")), "program 1");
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
        if (!cfg.empty())
            ASSERT_TRUE(p.WriteCfg(cfg));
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
    // The payload carries the uninstaller, as a product's does.
    std::vector<ZIPENTRY> payload = Payload("1");
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
        payload.push_back({name, ReadWholeFile(Bin(name))});
    ASSERT_TRUE(p.WriteArchive("setup.fil", payload));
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
#endif

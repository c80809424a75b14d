// Nothing that a user can put beside setup.exe, into its start folder or into TEMP acts with the rights of the
// run: libraries of commonly searched names planted beside the program (the installation's and the installed
// copy's), argument files asking for command actions or a log path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/secdesc.h"
#include "tests/driver/uidriver.h"
#include "tests/setup/installtest_util.h"

using namespace uidriver;
using namespace installtest;

namespace {

using LINES = std::vector<std::string>;
using ENV = std::vector<std::pair<std::string, std::string>>;

const char* const Planted[] = {"version.dll", "dbghelp.dll", "uxtheme.dll", "dwmapi.dll", "cryptbase.dll", "zlib1.dll"};

bool Plant(const std::string& folder)
{
    bool ok = true;
    for (const char* name : Planted)
        ok = CopyFileA(Bin("plantfixture.dll").c_str(), JoinPath(folder, name).c_str(), FALSE) && ok;
    return ok;
}

// The names of the files in a folder.
LINES FilesIn(const std::string& folder)
{
    LINES names;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA(JoinPath(folder, "*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(f.cFileName);
    } while (FindNextFileA(h, &f));
    FindClose(h);
    return names;
}

std::string Joined(const LINES& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + " ";
    return s;
}

LINES QuietCfg(const PRODUCT& p)
{
    LINES cfg = p.BaseCfg();
    cfg.push_back("InstallLicenseAgree=1");
    cfg.push_back("NoFinalPopup=1");
    return cfg;
}

// The setup program and its libraries travel with the product, so that the registered removal works.
std::vector<ZIPENTRY> RemovablePayload()
{
    return {{"setup.exe", ReadWholeFile(Bin("setup.exe"))},
            {"setupenglish.dll", ReadWholeFile(Bin("setupenglish.dll"))},
            {"setupgerman.dll", ReadWholeFile(Bin("setupgerman.dll"))},
            {"prog.exe", "program"}};
}

bool WaitKeyGone(const std::string& keypath, DWORD bound)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < bound) {
        if (!RegKeyExists(HKEY_LOCAL_MACHINE, keypath))
            return true;
        Sleep(50);
    }
    return false;
}

// Nothing left in folder: the removal's copy in TEMP has taken itself away (its last program, the sweep after
// a waiting first pass, ends after the first pass did).
bool WaitFolderEmpty(const std::string& folder, DWORD bound)
{
    DWORD start = GetTickCount();
    for (;;) {
        bool empty = true;
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &f);
        if (h != INVALID_HANDLE_VALUE) {
            do
                empty = empty && (strcmp(f.cFileName, ".") == 0 || strcmp(f.cFileName, "..") == 0);
            while (FindNextFileA(h, &f));
            FindClose(h);
        }
        if (empty)
            return true;
        if (GetTickCount() - start > bound)
            return false;
        Sleep(100);
    }
}

} // namespace

TEST(Planted, LibrariesBesideTheInstallationAndTheInstalledRemovalAreNotLoaded)
{
    PRODUCT p("Plant");
    ScratchDir markers("plantmarkers");
    ENV env = {{"ORVEX_PLANT_MARKERS", markers.Path()}};
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(QuietCfg(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", RemovablePayload()));
    ASSERT_TRUE(Plant(p.SetupDir()));
    {
        // The fixture leaves its marker wherever it is loaded. Wine maps its own builtin library for some of
        // the names even when a path names the planted one: those cases it cannot show as Windows would, and
        // there the test stands for the decision (the search restricted before anything loads).
        ScratchDir control("plantcontrol");
        ASSERT_TRUE(CopyFileA(Bin("plantfixture.dll").c_str(), control.Path("plantcontrol.dll").c_str(), FALSE));
        SetEnvironmentVariableA("ORVEX_PLANT_MARKERS", control.Path().c_str());
        HMODULE own = LoadLibraryA(control.Path("plantcontrol.dll").c_str());
        std::string native;
        for (const char* name : Planted) {
            HMODULE m = LoadLibraryExA(JoinPath(p.SetupDir(), name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            if (m && FileExists(control.Path(std::string(name) + "." + std::to_string(GetCurrentProcessId()))))
                native += std::string(name) + " ";
            if (m)
                FreeLibrary(m);
        }
        SetEnvironmentVariableA("ORVEX_PLANT_MARKERS", nullptr);
        ASSERT_TRUE(own != nullptr);
        FreeLibrary(own);
        EXPECT_TRUE(control.Exists("plantcontrol.dll." + std::to_string(GetCurrentProcessId()))) << "no marker";
        std::printf("planted libraries this platform loads from a path: %s\n", native.c_str());
    }
    {
        INSTALLRUN run(p, {"/VERYSILENT"}, env);
        ASSERT_EQ(run.WaitExit(), 0u);
    }
    EXPECT_EQ(Joined(FilesIn(markers.Path())), "") << "loaded by the installation";
    ASSERT_TRUE(FileExists(p.Installed("setup.exe")));

    // The removal: its first pass runs beside the planted libraries, its final pass from the copy below TEMP.
    ASSERT_TRUE(Plant(p.InstallDir()));
    std::string temp = p.Dir.Path("temp");
    CreateDirectoryA(temp.c_str(), nullptr);
    Process first;
    StartOptions o;
    o.CommandLine = "\"" + p.Installed("setup.exe") + "\" -remove \"" + p.IniKey + "\" /VERYSILENT " +
                    QuoteArg("/LOGIT:" + p.Dir.Path("remove.log"));
    o.WorkDir = p.Dir.Path();
    o.Env = {{"TEMP", temp}, {"TMP", temp}, env[0]};
    ASSERT_TRUE(first.Start(o)) << first.Error();
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(first.WaitExit(Bound, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitKeyGone(p.UninstallKey(), 2 * Bound)) << ReadWholeFile(p.Dir.Path("remove.log"));
    EXPECT_TRUE(WaitFolderEmpty(temp, 2 * Bound)) << "the removal's copy in TEMP stays";
    EXPECT_EQ(Joined(FilesIn(markers.Path())), "") << "loaded by the removal";
    EXPECT_FALSE(FileExists(p.Installed("prog.exe")));
}

// An argument file lies in the program's folder or the start folder, often Downloads: in a run with
// administrator rights it may not ask for a command action or name a log file.
TEST(Planted, ArgumentFilesCannotAskForActionsOrALogPath)
{
    char system[MAX_PATH] = "";
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    struct Case {
        const char* Name;
        bool InStartFolder;
    } cases[] = {{"program folder", false}, {"start folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PRODUCT p("ArgFile");
        ASSERT_TRUE(p.MakeSetupFolder());
        ScratchDir start("argstart");
        std::string target = JoinPath(system, "orvexplanted" + std::to_string(GetCurrentProcessId()) + ".dll");
        std::string victim = p.Dir.Path("victim.txt");
        std::string planted = p.Dir.Path("planted.log");
        ASSERT_TRUE(WriteWholeFile(victim, "keep me"));
        LINES lines = {"/COPYFILE:" + Bin("plantfixture.dll") + "|" + target + "|1",
                       "/DELETEFILE:" + victim,
                       "-ADMIN",
                       "ADDPRINTER",
                       "/LOGIT:" + planted,
                       "-LOGITKEEP:" + planted,
                       "/WRITEREG:HKLM|OrvexPlanted|x"};
        std::string file;
        for (const auto& l : lines)
            file += l + "\r\n";
        std::string folder = c.InStartFolder ? start.Path() : p.SetupDir();
        ASSERT_TRUE(WriteWholeFile(JoinPath(folder, "commandline.ini"), file));

        std::string log = p.Dir.Path("run.log");
        Process run;
        StartOptions o;
        o.Program = JoinPath(p.SetupDir(), "setup.exe");
        o.CommandLine = MakeCommandLine(o.Program, {"/VERYSILENT", "/LOGIT:" + log});
        o.WorkDir = start.Path();
        ASSERT_TRUE(run.Start(o)) << run.Error();
        DWORD code = 0xFFFFFFFF;
        MessageBoxInfo box;
        ASSERT_TRUE(WaitExitWithoutBox(run, Bound, &code, &box)) << box.Text;
        // No action ran: the run went on to the installation, which finds no setup.cfg.
        EXPECT_EQ(code, 2u);
        EXPECT_FALSE(FileExists(target));
        DeleteFileA(target.c_str());
        EXPECT_EQ(ReadWholeFile(victim), "keep me");
        EXPECT_FALSE(FileExists(planted));
        std::string text = ReadWholeFile(log);
        for (const auto& l : lines) {
            if (l == "ADDPRINTER")
                continue;   // a plain word, no option: an argument nobody asks for
            EXPECT_NE(text.find("'" + l + "' ignored, only the command line may ask for it"), std::string::npos) << l;
        }
        EXPECT_EQ(text.find("SETUP::CommandActions"), std::string::npos);
    }
}

// A folder the installation makes outside program files gets the permissions program files has: users read
// and run, only administrators and the system change, nothing inherited from where it lies.
TEST(Permissions, NewInstallationFolderOutsideProgramFilesIsLikeProgramFiles)
{
    PRODUCT p("Perm");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(QuietCfg(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", {{"prog.exe", "program"}, {"data/config.ini", "[x]"}}));
    std::string chosen = p.Dir.Path("Tools\\Perm");
    {
        INSTALLRUN run(p, {"/VERYSILENT", "/DIR:" + chosen});
        ASSERT_EQ(run.WaitExit(), 0u);
    }
    const std::string expected = "protected allow BA 1f01ff; allow SY 1f01ff; allow BU 1200a9";
    // What the program asks the system for, and that it asked for this folder.
    EXPECT_EQ(DaclTextOfSddl(SecurityText(SEC_USERS_READ_RUN, true)), expected);
    EXPECT_NE(ReadWholeFile(JoinPath(p.SetupDir(), "run.log")).find("SETUP::PrepareInstallFolder " + chosen +
                                                                   " with its own permissions: 1"),
              std::string::npos);
    if (!KeepsFileDacls(p.Dir.Path()))
        GTEST_SKIP() << "this file system keeps no permissions (Wine shows the host's mode bits): read back skipped";
    EXPECT_EQ(DaclText(chosen), expected);
    for (const char* inside : {"prog.exe", "data", "data\\config.ini"}) {
        std::string text = DaclText(JoinPath(chosen, inside));
        EXPECT_EQ(text.find("WD"), std::string::npos) << inside << ": " << text;
        EXPECT_EQ(text.find("AU"), std::string::npos) << inside << ": " << text;
        EXPECT_NE(text.find("allow BU 1200a9"), std::string::npos) << inside << ": " << text;
    }
}

// The removal's mutex lives in the global namespace where only administrators and the system may open it: a
// user without those rights can neither make it first nor hold it to block every removal.
TEST(Permissions, RemovalMutexOnlyForAdministrators)
{
    PRODUCT p("Mutex");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(QuietCfg(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", RemovablePayload()));
    {
        INSTALLRUN run(p, {"/VERYSILENT"});
        ASSERT_EQ(run.WaitExit(), 0u);
    }
    // The first pass of an interactive removal holds the mutex while it asks.
    std::string temp = p.Dir.Path("temp");
    CreateDirectoryA(temp.c_str(), nullptr);
    Process first;
    StartOptions o;
    o.CommandLine = "\"" + p.Installed("setup.exe") + "\" -remove \"" + p.IniKey + "\"";
    o.WorkDir = p.Dir.Path();
    o.Env = {{"TEMP", temp}, {"TMP", temp}};
    ASSERT_TRUE(first.Start(o)) << first.Error();
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(first, Bound, &box));
    HANDLE mutex = OpenMutexA(READ_CONTROL | SYNCHRONIZE, FALSE, ("Global\\Orvex_Uninstall_" + p.AppName).c_str());
    EXPECT_TRUE(mutex != nullptr) << GetLastError();
    if (mutex) {
        // Two entries, administrators and the system (the system may store the rights mapped or generic).
        std::string text = DaclTextOf(mutex);
        EXPECT_EQ(text.find("allow BA "), text.find(' ') + 1) << text;
        EXPECT_NE(text.find("; allow SY "), std::string::npos) << text;
        EXPECT_EQ(text.find(';'), text.rfind(';')) << text;
        CloseHandle(mutex);
    }
    EXPECT_TRUE(AnswerMessageBox(box, "No"));
    DWORD code = 0;
    EXPECT_TRUE(first.WaitExit(Bound, &code));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
}

// Remove-all deletes the product's data folder only where the system keeps application data: a Shell Folders
// value of the user's (a key every user can write) pointing at the system folder deletes nothing of it.
TEST(Planted, ShellFoldersValueCannotLeadRemoveAllIntoTheSystemFolder)
{
    PRODUCT p("Shell");
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(QuietCfg(p)));
    ASSERT_TRUE(p.WriteArchive("setup.fil", RemovablePayload()));
    {
        INSTALLRUN run(p, {"/VERYSILENT"});
        ASSERT_EQ(run.WaitExit(), 0u);
    }
    char system[MAX_PATH] = "";
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    std::string victimdir = JoinPath(JoinPath(system, "Orvex"), p.IniKey);
    CreateDirectoryA(JoinPath(system, "Orvex").c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA(victimdir.c_str(), nullptr) || FileExists(victimdir));
    std::string victim = JoinPath(victimdir, "system.dat");
    ASSERT_TRUE(WriteWholeFile(victim, "of the system"));
    const std::string settings = "Software\\Orvex\\" + p.IniKey;
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, settings, "ApplicationDataDir", victimdir));
    const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    std::string old = RegText(HKEY_CURRENT_USER, shell, "AppData");
    ASSERT_TRUE(RegWriteText(HKEY_CURRENT_USER, shell, "AppData", system));

    std::string temp = p.Dir.Path("temp");
    CreateDirectoryA(temp.c_str(), nullptr);
    Process first;
    StartOptions o;
    o.CommandLine = "\"" + p.Installed("setup.exe") + "\" -remove \"" + p.IniKey + "\" /VERYSILENT /REMOVEALL " +
                    QuoteArg("/LOGIT:" + p.Dir.Path("remove.log"));
    o.WorkDir = p.Dir.Path();
    o.Env = {{"TEMP", temp}, {"TMP", temp}};
    bool started = first.Start(o);
    DWORD code = 0xFFFFFFFF;
    if (started)
        first.WaitExit(Bound, &code);
    bool gone = started && WaitKeyGone(p.UninstallKey(), 2 * Bound);
    bool copygone = WaitFolderEmpty(temp, 2 * Bound);
    // The user's value back before anything is checked: other tests read it.
    if (old == "<missing>") {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, shell.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "AppData");
            RegCloseKey(key);
        }
    } else {
        RegWriteText(HKEY_CURRENT_USER, shell, "AppData", old);
    }
    std::string left = ReadWholeFile(victim);
    DeleteFileA(victim.c_str());
    RemoveDirectoryA(victimdir.c_str());
    RemoveDirectoryA(JoinPath(system, "Orvex").c_str());
    RegDeleteTree(HKEY_CURRENT_USER, settings);
    ASSERT_TRUE(started) << first.Error();
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(gone) << ReadWholeFile(p.Dir.Path("remove.log"));
    EXPECT_TRUE(copygone) << "the removal's copy in TEMP stays";
    EXPECT_EQ(left, "of the system");
    EXPECT_FALSE(FileExists(p.Installed("prog.exe"))) << "remove-all ran";
}

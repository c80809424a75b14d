// Helpers of the installation's end-to-end tests: a setup folder made in a scratch folder (setup.exe, the
// language libraries, setup.cfg, payload archives written here), a product of the test's own (names, folders,
// registry keys, shortcuts, all removed afterwards), a driver for the installation wizard, and readers of
// what an installation leaves behind (shortcuts, internet shortcuts, registry values, system folders).
#pragma once

#include "core/win.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/driver/uidriver.h"

namespace installtest {

// Bound of every single wait: a start under a busy Wine can take seconds.
const DWORD Bound = 30000;

// Wizard controls.
const int Heading = 666, Subheading = 667, Back = 148, Next = 149, Cancel = 2;

// A text of the English language library in the bin folder; "<no text n>" when missing.
std::string LangText(int id);
// A message box text as words: message boxes reflow their text (line breaks become blanks or "\r"), so box
// texts are compared with every run of blanks and line ends as one blank.
std::string BoxWords(const std::string& text);
// The bin folder's file name.
std::string Bin(const std::string& name);

// A text as a setup.cfg value: backslashes doubled (values are backslash-decoded when read).
std::string CfgEscape(const std::string& text);

// ---- archives ----------------------------------------------------------------------------------------------

struct ZIPENTRY {
    std::string Name;  // '/' separators; a name ending in '/' is a folder entry
    std::string Data;
    bool BadCrc = false;  // records a CRC-32 that does not match the data
};
// A ZIP archive of stored (uncompressed) entries with their CRC-32.
std::string MakeZip(const std::vector<ZIPENTRY>& entries);

// ---- the system's folders ----------------------------------------------------------------------------------

// SHGetFolderPathA of the CSIDL (CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_DESKTOPDIRECTORY ...), no
// trailing backslash; empty when unknown.
std::string SystemFolder(int csidl);

// Every file and folder below dir, as names relative to it behind prefix (folders with a trailing backslash).
void ListTree(const std::string& dir, const std::string& prefix, std::set<std::string>* out);

// The folder of the installation's journals (a product's is "<IniKey>.journal" there for plain keys).
std::string JournalFolder();

// ---- permissions -------------------------------------------------------------------------------------------

// The DACL of a file or folder read back through the security calls, as "protected" or "inherits" followed by
// one "<allow|deny> <SID abbreviation or string> <mask in hex>[ inherited]" per entry, separated by "; ";
// BA administrators, SY system, BU users, WD everyone, AU authenticated users. "<error n>" when unreadable.
std::string DaclText(const std::string& path);
// The same of an open kernel object (a mutex ...).
std::string DaclTextOf(HANDLE object);
// The same of a descriptor in the system's text form (what a program asks for).
std::string DaclTextOfSddl(const char* sddl);
// Whether files and folders below folder keep a DACL that is set: Wine keeps them only where the host's file
// system takes extended attributes, and shows permissions made from the host's mode bits elsewhere.
bool KeepsFileDacls(const std::string& folder);

// ---- shortcuts ---------------------------------------------------------------------------------------------

struct SHELLLINK {
    bool Loaded = false;
    std::string Target;
    std::string Arguments;
    std::string WorkDir;
    std::string IconFile;
    int IconIndex = 0;
    std::string Description;
};
// A .LNK file read through IShellLinkA and IPersistFile::Load.
SHELLLINK ReadShellLink(const std::string& path);
// The address of a .URL file through IUniformResourceLocatorA; empty when it cannot be read.
std::string ReadInternetShortcut(const std::string& path);

// ---- registry ----------------------------------------------------------------------------------------------

// HKEY_LOCAL_MACHINE\...\Uninstall\<inikey>
std::string UninstallKeyPath(const std::string& inikey);
// A string value under a root key: its text; "<missing>" when absent, "<type n>" when not a string.
// view: KEY_WOW64_64KEY or KEY_WOW64_32KEY for that view of the registry, 0 for the program's own.
std::string RegText(HKEY root, const std::string& keypath, const char* name, REGSAM view = 0);
bool RegKeyExists(HKEY root, const std::string& keypath, REGSAM view = 0);
// The names of the values of a key (empty when it does not exist).
std::vector<std::string> RegValueNames(HKEY root, const std::string& keypath);
bool RegWriteText(HKEY root, const std::string& keypath, const char* name, const std::string& text);
void RegDeleteTree(HKEY root, const std::string& keypath);

// ---- a product of the test's own ---------------------------------------------------------------------------

// Names unique to the test case and process, the scratch folder that holds the setup folder and the
// installation folder, and the removal of everything an installation of it may leave behind (uninstall key,
// file type keys, program groups of both kinds, desktop shortcuts, open folder windows).
class PRODUCT {
public:
    // tag: a short word for the names (letters and digits).
    explicit PRODUCT(const std::string& tag);
    ~PRODUCT();
    PRODUCT(const PRODUCT&) = delete;
    PRODUCT& operator=(const PRODUCT&) = delete;

    std::string AppName;        // "Orvex <tag> <pid>"
    std::string IniKey;         // "OrvexInst_<tag>_<test>_<pid>"
    std::string StartmenuName;  // "Orvex <tag> <test> <pid>"
    std::string FileExt;        // ".ox<pid><n>": an extension for FileTypes of this product
    std::string FileClass;      // "OrvexInst.<tag><pid>"

    uidriver::ScratchDir Dir;
    std::string SetupDir() const { return Dir.Path("setup"); }
    std::string InstallDir() const { return Dir.Path("Program Files\\" + AppName); }
    std::string Installed(const std::string& name) const { return uidriver::JoinPath(InstallDir(), name); }

    // Lines common to most tests: AppName, AppVersion, IniKey, InstallPath (absolute, into InstallDir()),
    // StartmenuName.
    std::vector<std::string> BaseCfg(const std::string& version = "1.0") const;

    // The setup folder: setup.exe and both language libraries from the bin folder.
    bool MakeSetupFolder() const;
    bool WriteCfg(const std::vector<std::string>& lines) const;
    bool WriteSetupFile(const std::string& name, const std::string& content) const;
    bool WriteArchive(const std::string& name, const std::vector<ZIPENTRY>& entries) const;

    // The program groups of this product and its desktop shortcut folder.
    std::string UserGroup() const;
    std::string CommonGroup() const;
    std::string Desktop(const std::string& name) const;  // <desktop>\<name>.LNK

    std::string UninstallKey() const { return UninstallKeyPath(IniKey); }
    std::string Value(const char* name) const { return RegText(HKEY_LOCAL_MACHINE, UninstallKey(), name); }

    // Desktop shortcut names and further files or folders to remove afterwards.
    std::vector<std::string> DesktopNames;
    std::vector<std::string> ExtraPaths;

    void Cleanup() const;

private:
    static std::string TestName();
};

// The registered QuietUninstallString started as a deployment tool starts it, nobody watching, with a TEMP in the
// product's scratch folder: the first pass's exit code, or 0xFFFFFFFF when it did not start or end in time.
DWORD RunQuietRemoval(const PRODUCT& p, DWORD bound = 2 * Bound);

// Folder windows that the installation opened on a program group (title: the folder's name or path): closed as
// a person would close them. The number closed.
int CloseFolderWindows(const std::string& groupdir);
// Waits (bounded) for such a window to open, which happens after the setup program ended, and closes it.
bool WaitAndCloseFolderWindow(const std::string& groupdir, DWORD bound = 15000);

// ---- the installation wizard driven from outside -----------------------------------------------------------

// setup.exe of a product's setup folder, started with a log ("/LOGIT:<setup folder>\run.log") and the
// English library. Prints the log on failure and ends the program if it still runs.
class INSTALLRUN {
public:
    INSTALLRUN(const PRODUCT& product, const std::vector<std::string>& args = {},
               const std::vector<std::pair<std::string, std::string>>& env = {});
    ~INSTALLRUN();
    INSTALLRUN(const INSTALLRUN&) = delete;
    INSTALLRUN& operator=(const INSTALLRUN&) = delete;

    const PRODUCT& Product;
    uidriver::Process Proc;
    HWND Wizard = nullptr;

    // The wizard: a #32770 of the process whose caption begins with AppName.
    bool WaitWizard();
    std::string HeadingText() const { return uidriver::WindowText(GetDlgItem(Wizard, Heading)); }
    std::string SubheadingText() const { return uidriver::WindowText(GetDlgItem(Wizard, Subheading)); }
    // Waits until the heading begins with the text (the part of text id before any "$" token) and the page's
    // message loop serves the wizard, so that a click reaches the running page.
    bool WaitPage(int headingid, DWORD bound = Bound);
    // The heading of the page now shown, as a text id of the installation's steps (0 when none matches).
    int PageId() const;
    // The page of the current step (the wizard's child dialog), and a control by id: the wizard's own
    // controls (heading, buttons ...) on the wizard, all others on the page (the page's ids may repeat the
    // wizard's, e.g. 101 is a separator line of the wizard and a button of a page).
    HWND Page() const;
    HWND Control(int id) const;
    std::string Text(int id) const { return uidriver::WindowText(Control(id)); }
    // Waits until the control is visible and enabled (Next after the copy ...).
    bool WaitUsable(int id, DWORD bound = Bound);
    bool Usable(int id) const { return uidriver::IsUsable(Control(id)); }
    bool Visible(int id) const { return IsWindowVisible(Control(id)) != 0; }
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != 0; }
    // A person's click on a wizard or page control (refused when hidden or disabled).
    bool Click(int id) { return uidriver::Click(Control(id)); }
    // Ticks a radio button or check box of the page as a click does, when it is not ticked yet.
    bool Tick(int id);
    bool Checked(int id) const;
    // Replaces the text of a page's entry field as typing would (select all, type).
    bool Type(int id, const std::string& text);

    // A box of the process other than the wizard (question, information, error).
    bool WaitBox(uidriver::MessageBoxInfo* box, DWORD bound = Bound);
    // True when no such box shows up within the time (for a check that nothing is asked).
    bool NoBoxFor(DWORD ms, uidriver::MessageBoxInfo* box = nullptr);
    bool Answer(const uidriver::MessageBoxInfo& box, const char* button) { return uidriver::AnswerMessageBox(box, button); }

    // Finish on the last page, then the end of the program (boxes after it are answered OK and recorded).
    bool Finish();
    // Cancel and the answer "No" to the question whether to go on: the wizard ends.
    bool CancelAndQuit();
    // Waits for the program's end; exit code or 0xFFFFFFFF.
    DWORD WaitExit(DWORD bound = Bound);

    std::string Log() const;
    std::vector<uidriver::MessageBoxInfo> LaterBoxes;  // boxes answered by Finish/WaitExit

private:
    std::string LogPath;
};

// The application manager's registration is one for the whole prefix: a test sets it while holding a named
// mutex (tests run in parallel) and restores it afterwards.
struct APPMGRKEY {
    APPMGRKEY()
    {
        Lock = CreateMutexA(nullptr, FALSE, "OrvexTest_AppMgrRegistration");
        Held = Lock && WaitForSingleObject(Lock, 2 * Bound) != WAIT_TIMEOUT;
        EXPECT_TRUE(Held) << "another test holds the application manager's registration";
        Previous = RegText(HKEY_LOCAL_MACHINE, Path, "");
    }
    ~APPMGRKEY()
    {
        if (Previous == "<missing>")
            RegDeleteTree(HKEY_LOCAL_MACHINE, Path);
        else
            RegWriteText(HKEY_LOCAL_MACHINE, Path, "", Previous);
        if (Held)
            ReleaseMutex(Lock);
        if (Lock)
            CloseHandle(Lock);
    }
    bool Set(const std::string& program) { return Held && RegWriteText(HKEY_LOCAL_MACHINE, Path, "", program); }
    const std::string Path = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe";
    HANDLE Lock = nullptr;
    bool Held = false;
    std::string Previous;
};

// The installation wizard's headings in step order, for messages.
std::string PageName(int headingid);

} // namespace installtest

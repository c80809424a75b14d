/*
 * Prepares throwaway products, runs the real setup.exe on them from outside and reads back what it
 * left on the system. A PRODUCT makes up the names, fills a setup folder and wipes its traces at
 * both ends of its life; an INSTALLRUN starts setup.exe from that folder in its constructor, so
 * programs, setup.cfg and archives must be in place before. WaitWizard stores the wizard's window,
 * on which the page and control methods then work, polling until a deadline passes or the program
 * ends. Text readers such as RegText and DaclText report failure as a mark like <missing>, so a
 * test can compare their result directly.
 */
#include "tests/setup/installtest_util.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>
#include <intshcut.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>

using namespace uidriver;

namespace installtest {

namespace {

const DWORD PollMs = 20;

// The unsigned subtraction stays right when the tick count wraps: started at 0xFFFFFFF0 and asked
// at 0x10, it gives 32 ms. With Ms 0 it has passed at once, so a loop that tests it first never
// runs its body.
struct Deadline {
    explicit Deadline(DWORD ms) : Start(GetTickCount()), Ms(ms) {}
    bool Passed() const { return GetTickCount() - Start >= Ms; }
    DWORD Start, Ms;
};

// Low byte first, as zip headers want it: 0x4B50 becomes the bytes 50 4B, the letters PK.
void Put16(std::string& s, unsigned v)
{
    s.push_back((char)(v & 0xFF));
    s.push_back((char)((v >> 8) & 0xFF));
}
void Put32(std::string& s, unsigned long v)
{
    Put16(s, (unsigned)(v & 0xFFFF));
    Put16(s, (unsigned)((v >> 16) & 0xFFFF));
}

// COM for the shortcut readers, once per call.
struct COMSCOPE {
    // CoInitialize also succeeds, with S_FALSE, when the thread has COM already, and that call
    // must be balanced too. Only a failed one must not be, hence Ok.
    COMSCOPE() : Ok(SUCCEEDED(CoInitialize(nullptr))) {}
    ~COMSCOPE()
    {
        if (Ok)
            CoUninitialize();
    }
    bool Ok;
};

std::wstring Wide(const std::string& s)
{
    // One wide character per byte plus the terminator is room enough for an ANSI code page. The
    // returned count includes the terminator, so n - 1 drops it; a failed conversion gives an
    // empty string.
    std::wstring w(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], (int)w.size());
    w.resize(n > 0 ? n - 1 : 0);
    return w;
}

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text. Otherwise doubling a backslash would find its
    // own result again and never end. The searched text must not be empty.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Headings of the wizard's steps as text ids. PageId tries them in this order and takes the first
// that fits.
const int StepHeadings[] = {2912, 2904, 2902, 2906, 2916, 2914, 2918};

} // namespace

std::string Bin(const std::string& name) { return JoinPath(ModuleDir(), name); }

// Text of the English language library, the one INSTALLRUN selects with /LANG:ENGL, so that
// expected words come from the same source as the shown ones. A missing library or id gives a mark
// such as <no text 2912>, which then turns up in the failed comparison.
std::string LangText(int id)
{
    // Loaded once for the whole test process and kept; as a data file it yields its resources
    // without running any of its code.
    static HMODULE lib = LoadLibraryExA(Bin("setupenglish.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char text[1024] = "";
    if (!lib || LoadStringA(lib, (UINT)id, text, sizeof(text)) <= 0)
        return "<no text " + std::to_string(id) + ">";
    return text;
}

// Reduces every run of blanks and line breaks to one space and drops those at both ends, so that a
// text compares equal however the box wrapped it. " a \r\n b " becomes "a b".
std::string BoxWords(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            // A blank is only remembered here and written before the next word. Leading ones are
            // dropped as out is still empty, trailing ones as no word follows.
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string PageName(int headingid)
{
    std::string text = LangText(headingid);
    return std::to_string(headingid) + " '" + text + "'";
}

// Doubles each backslash for a value in setup.cfg: C:\a is written as C:\\a.
std::string CfgEscape(const std::string& text) { return Replace(text, "\\", "\\\\"); }

// ---- archives ----------------------------------------------------------------------------------------------

std::string MakeZip(const std::vector<ZIPENTRY>& entries)
{
    // A fixed DOS time stamp, 12:34:00 on 17 May 2024, makes the same entries give the same bytes
    // on each run. Hours start at bit 11 and minutes at bit 5; years count from 1980 and start at
    // bit 9, months at bit 5.
    const unsigned time = (12 << 11) | (34 << 5), date = ((2024 - 1980) << 9) | (5 << 5) | 17;
    std::string out, dir;
    // Each entry is written twice: its local header with the data goes to out, its central
    // directory record to dir, which is appended after the last entry. Data is stored
    // uncompressed, so both size fields are equal.
    for (const ZIPENTRY& e : entries) {
        // The sum is taken over the true data and then spoiled on request. Both headers get the
        // same wrong value, so they agree with each other and only the data contradicts them.
        unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(e.Data.data()), (uInt)e.Data.size());
        if (e.BadCrc)
            crc ^= 0x5A5A5A5AUL;
        // Must be taken before the local header is written, since the directory record points at
        // the header's first byte.
        unsigned long offset = (unsigned long)out.size();
        Put32(out, 0x04034B50UL);
        Put16(out, 20);
        Put16(out, 0);  // flags
        Put16(out, 0);  // stored
        Put16(out, time);
        Put16(out, date);
        Put32(out, crc);
        Put32(out, (unsigned long)e.Data.size());
        Put32(out, (unsigned long)e.Data.size());
        Put16(out, (unsigned)e.Name.size());
        Put16(out, 0);
        out += e.Name;
        out += e.Data;

        Put32(dir, 0x02014B50UL);
        Put16(dir, 20);  // made by
        Put16(dir, 20);  // needed
        Put16(dir, 0);
        Put16(dir, 0);
        Put16(dir, time);
        Put16(dir, date);
        Put32(dir, crc);
        Put32(dir, (unsigned long)e.Data.size());
        Put32(dir, (unsigned long)e.Data.size());
        Put16(dir, (unsigned)e.Name.size());
        Put16(dir, 0);  // extra
        Put16(dir, 0);  // comment
        Put16(dir, 0);  // disk
        Put16(dir, 0);  // internal attributes
        // A name ending in a slash stands for a folder, as is usual in zip files.
        bool folder = !e.Name.empty() && e.Name.back() == '/';
        Put32(dir, folder ? 0x10UL : 0x20UL);  // external: directory or archive attribute
        Put32(dir, offset);
        dir += e.Name;
    }
    // The end record needs the directory's start and size; the start is the length of everything
    // written so far.
    unsigned long dirstart = (unsigned long)out.size();
    out += dir;
    Put32(out, 0x06054B50UL);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, (unsigned)entries.size());
    Put16(out, (unsigned)entries.size());
    Put32(out, (unsigned long)dir.size());
    Put32(out, dirstart);
    Put16(out, 0);
    return out;
}

// ---- the system's folders ----------------------------------------------------------------------------------

std::string SystemFolder(int csidl)
{
    char path[MAX_PATH + 1] = "";
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::string();
    std::string s = path;
    // Trailing separators go, but not that of a drive root: "C:\" has three characters and stays,
    // because "C:" alone would mean the current folder of that drive.
    while (s.size() > 3 && (s.back() == '\\' || s.back() == '/'))
        s.pop_back();
    return s;
}

// ---- shortcuts ---------------------------------------------------------------------------------------------

SHELLLINK ReadShellLink(const std::string& path)
{
    // Loaded stays as the type sets it unless the file was really read, which tells a broken
    // shortcut from one with empty fields.
    SHELLLINK link;
    COMSCOPE com;
    IShellLinkA* sl = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&sl)))
        return link;
    IPersistFile* pf = nullptr;
    if (SUCCEEDED(sl->QueryInterface(IID_IPersistFile, (void**)&pf))) {
        if (SUCCEEDED(pf->Load(Wide(path).c_str(), STGM_READ))) {
            char buf[1024] = "";
            link.Loaded = true;
            // The raw path keeps environment variables unexpanded, so the test sees what was
            // stored in the shortcut.
            if (SUCCEEDED(sl->GetPath(buf, sizeof(buf), nullptr, SLGP_RAWPATH)))
                link.Target = buf;
            // Cleared before each query, so that a call that leaves the buffer alone cannot pass
            // on the previous field's text.
            buf[0] = 0;
            if (SUCCEEDED(sl->GetArguments(buf, sizeof(buf))))
                link.Arguments = buf;
            buf[0] = 0;
            if (SUCCEEDED(sl->GetWorkingDirectory(buf, sizeof(buf))))
                link.WorkDir = buf;
            buf[0] = 0;
            int index = 0;
            if (SUCCEEDED(sl->GetIconLocation(buf, sizeof(buf), &index))) {
                link.IconFile = buf;
                link.IconIndex = index;
            }
            buf[0] = 0;
            if (SUCCEEDED(sl->GetDescription(buf, sizeof(buf))))
                link.Description = buf;
        }
        pf->Release();
    }
    sl->Release();
    return link;
}

std::string ReadInternetShortcut(const std::string& path)
{
    std::string url;
    COMSCOPE com;
    IUniformResourceLocatorA* u = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IUniformResourceLocatorA, (void**)&u))) {
        IPersistFile* pf = nullptr;
        if (SUCCEEDED(u->QueryInterface(IID_IPersistFile, (void**)&pf))) {
            if (SUCCEEDED(pf->Load(Wide(path).c_str(), STGM_READ))) {
                char* got = nullptr;
                if (SUCCEEDED(u->GetURL(&got)) && got) {
                    // The string belongs to the caller and came from the COM allocator: copy it
                    // first, then free it there.
                    url = got;
                    CoTaskMemFree(got);
                }
            }
            pf->Release();
        }
        u->Release();
    }
    if (url.empty()) {
        // The file is an INI text; read it plainly when the object could not.
        char buf[2048] = "";
        GetPrivateProfileStringA("InternetShortcut", "URL", "", buf, sizeof(buf), path.c_str());
        url = buf;
    }
    return url;
}

// ---- registry ----------------------------------------------------------------------------------------------

std::string UninstallKeyPath(const std::string& inikey)
{
    return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + inikey;
}

// Gives the text of a value, "<missing>" when the key or the value cannot be read, or the type
// number for anything that is not text: a REG_DWORD gives "<type 4>". The view is added to the
// access rights, so a test can ask for the 32-bit or the 64-bit side of the registry.
std::string RegText(HKEY root, const std::string& keypath, const char* name, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keypath.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return "<missing>";
    DWORD type = 0, size = 0;
    std::string result = "<missing>";
    // The first query only learns the size, the second fetches the data into a buffer of that
    // size.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size + 1, '\0');
        if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)&data[0], &size) == ERROR_SUCCESS) {
            if (type != REG_SZ && type != REG_EXPAND_SZ) {
                result = "<type " + std::to_string(type) + ">";
            } else {
                data.resize(size);
                // Registry text may be stored with or without its terminator; stripping the zeros
                // makes both forms compare equal.
                while (!data.empty() && data.back() == '\0')
                    data.pop_back();
                result = data;
            }
        }
    }
    RegCloseKey(key);
    return result;
}

bool RegKeyExists(HKEY root, const std::string& keypath, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keypath.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Names of the values directly under the key, in the order the registry hands them out. The
// default value, if set, appears as an empty name; a key that cannot be opened gives an empty
// list.
std::vector<std::string> RegValueNames(HKEY root, const std::string& keypath)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keypath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; i++) {
        char name[512];
        DWORD len = sizeof(name);
        // On entry len is the buffer size, on return the name's length without terminator, so it
        // must be set anew in each round.
        if (RegEnumValueA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(std::string(name, len));
    }
    RegCloseKey(key);
    return names;
}

bool RegWriteText(HKEY root, const std::string& keypath, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, keypath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size of a REG_SZ value counts the terminator, hence the + 1.
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void RegDeleteTree(HKEY root, const std::string& keypath)
{
    // With an empty path the call would be aimed at the root key itself, so a name left empty
    // deletes nothing.
    if (!keypath.empty())
        SHDeleteKeyA(root, keypath.c_str());
}

// ---- a product of the test's own ---------------------------------------------------------------------------

std::string PRODUCT::TestName()
{
    // There is no current test while a suite is being set up or code runs outside a test; "x"
    // stands in then. Other characters than letters and digits become underscores, which keeps the
    // name usable in paths and registry keys.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->name()) : std::string("x");
    for (char& c : name)
        if (!isalnum((unsigned char)c))
            c = '_';
    return name;
}

// The process id keeps test processes running side by side apart, the counter keeps products
// within one process apart. The AppName has no counter, so two products with the same tag share
// it.
PRODUCT::PRODUCT(const std::string& tag) : Dir("inst_" + tag)
{
    static int counter;
    std::string pid = std::to_string(GetCurrentProcessId());
    std::string n = std::to_string(++counter);
    AppName = "Orvex " + tag + " " + pid;
    IniKey = "OrvexInst_" + tag + "_" + TestName() + "_" + pid + "_" + n;
    StartmenuName = "Orvex " + tag + " " + TestName() + " " + pid + " " + n;
    FileExt = ".ox" + pid + "n" + n;
    FileClass = "OrvexInst." + tag + pid + "n" + n;
    // Process ids are used again, so an earlier run that was killed may have left traces under the
    // same names. The names must be set before this call.
    Cleanup();
}

PRODUCT::~PRODUCT()
{
    Cleanup();
}

// The lines a setup.cfg starts with; a test adds its own and hands all of them to WriteCfg.
std::vector<std::string> PRODUCT::BaseCfg(const std::string& version) const
{
    return {"AppName=" + AppName, "AppVersion=" + version, "IniKey=" + IniKey,
            "InstallPath=*" + CfgEscape(InstallDir()), "StartmenuName=" + StartmenuName};
}

bool PRODUCT::MakeSetupFolder() const
{
    CreateDirectoryA(SetupDir().c_str(), nullptr);
    bool ok = true;
    // The copy stands before "&& ok", so the remaining files are copied even after one has failed.
    // Existing files are overwritten.
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
        ok = CopyFileA(Bin(name).c_str(), JoinPath(SetupDir(), name).c_str(), FALSE) && ok;
    return ok;
}

bool PRODUCT::WriteCfg(const std::vector<std::string>& lines) const
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return WriteSetupFile("setup.cfg", text);
}

bool PRODUCT::WriteSetupFile(const std::string& name, const std::string& content) const
{
    return WriteWholeFile(JoinPath(SetupDir(), name), content);
}

bool PRODUCT::WriteArchive(const std::string& name, const std::vector<ZIPENTRY>& entries) const
{
    return WriteSetupFile(name, MakeZip(entries));
}

std::string PRODUCT::UserGroup() const { return JoinPath(SystemFolder(CSIDL_PROGRAMS), StartmenuName); }
std::string PRODUCT::CommonGroup() const { return JoinPath(SystemFolder(CSIDL_COMMON_PROGRAMS), StartmenuName); }
std::string PRODUCT::Desktop(const std::string& name) const
{
    return JoinPath(SystemFolder(CSIDL_DESKTOPDIRECTORY), name + ".LNK");
}

// Removes what an installation may have left outside the test's own folder. It can be called
// repeatedly, as things already gone are simply not found. Desktop shortcuts and other paths are
// removed only if the test listed them in DesktopNames or ExtraPaths.
void PRODUCT::Cleanup() const
{
    // Comes before the folders are deleted, because an open window can keep its folder from being
    // removed.
    CloseFolderWindows(UserGroup());
    CloseFolderWindows(CommonGroup());
    RegDeleteTree(HKEY_LOCAL_MACHINE, UninstallKey());
    RegDeleteTree(HKEY_CLASSES_ROOT, FileExt);
    RegDeleteTree(HKEY_CLASSES_ROOT, FileClass);
    DeleteTree(UserGroup());
    DeleteTree(CommonGroup());
    for (const std::string& name : DesktopNames)
        DeleteFileA(Desktop(name).c_str());
    for (const std::string& path : ExtraPaths)
        DeleteTree(path);
    for (const char* suffix : {".journal", ".journal.damaged"})
        DeleteFileA((JournalFolder() + "\\" + IniKey + suffix).c_str());
}

// Adds to the set without clearing it. Folders end in a backslash, so an empty one shows as well:
// a file b in folder a gives "a\" and "a\b". The prefix carries the path relative to the first
// folder down the recursion.
void ListTree(const std::string& dir, const std::string& prefix, std::set<std::string>* out)
{
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA(JoinPath(dir, "*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = f.cFileName;
        if (name == "." || name == "..")
            continue;
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out->insert(prefix + name + "\\");
            ListTree(JoinPath(dir, name), prefix + name + "\\", out);
        } else {
            out->insert(prefix + name);
        }
    } while (FindNextFileA(h, &f));
    FindClose(h);
}

std::string JournalFolder() { return SystemFolder(CSIDL_COMMON_APPDATA) + "\\Orvex Setup"; }

// Runs the uninstall command the installation registered and returns its exit code. Failure to
// start or to end in time is also reported as a test failure.
DWORD RunQuietRemoval(const PRODUCT& p, DWORD bound)
{
    // The removal gets a temporary folder inside the test's own, so files it puts there do not mix
    // with those of other programs.
    std::string temp = p.Dir.Path("temp");
    CreateDirectoryA(temp.c_str(), nullptr);
    uidriver::Process removal;
    uidriver::StartOptions o;
    o.CommandLine = p.Value("QuietUninstallString");
    o.WorkDir = p.Dir.Path();
    o.Env = {{"TEMP", temp}, {"TMP", temp}};
    // Starts as a value other than 0, so a removal that never ran cannot look like a success.
    DWORD code = 0xFFFFFFFF;
    if (!removal.Start(o))
        ADD_FAILURE() << "the quiet removal did not start: " << removal.Error();
    else if (!removal.WaitExit(bound, &code))
        ADD_FAILURE() << "the quiet removal did not end in time";
    return code;
}

namespace {

struct FOLDERWINDOWS {
    std::string Name;
    std::string Path;
    std::vector<HWND> Found;
};

// Collects visible windows of other processes whose title is the folder's name or path, or
// contains the path. Any program's window with such a title counts, so the folder's name has to be
// distinctive. It returns TRUE throughout, because FALSE would end the enumeration.
BOOL CALLBACK FindFolderWindow(HWND hwnd, LPARAM lparam)
{
    FOLDERWINDOWS* f = reinterpret_cast<FOLDERWINDOWS*>(lparam);
    if (!IsWindowVisible(hwnd))
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId())
        return TRUE;
    std::string title = WindowText(hwnd);
    if (!title.empty() && (_stricmp(title.c_str(), f->Name.c_str()) == 0 || _stricmp(title.c_str(), f->Path.c_str()) == 0 ||
                           title.find(f->Path) != std::string::npos))
        f->Found.push_back(hwnd);
    return TRUE;
}

} // namespace

// Returns how many windows were found and asked to close, not how many really went. Each may cost
// up to ten seconds, five for the window and five for its process, and a process that lives on
// uses up its full share.
int CloseFolderWindows(const std::string& groupdir)
{
    size_t slash = groupdir.find_last_of('\\');
    FOLDERWINDOWS f{slash == std::string::npos ? groupdir : groupdir.substr(slash + 1), groupdir, {}};
    // An empty path, or one ending in a backslash, has no last name. Going on with an empty path
    // would match every titled window, since each title contains the empty text.
    if (f.Name.empty())
        return 0;
    EnumWindows(FindFolderWindow, (LPARAM)&f);
    for (HWND w : f.Found) {
        // The window's program may hold the folder open for a moment after its window is gone, and a removal
        // started meanwhile could not delete the folder: its end is waited for too.
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        // Opened before the close request: afterwards the process may have ended and its id may be
        // gone.
        HANDLE process = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
        PostMessageA(w, WM_CLOSE, 0, 0);
        WaitWindowGone(w, 5000);
        if (process) {
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    return (int)f.Found.size();
}

// For a window that setup opens some time later. It looks at least once, even with a bound of 0,
// and then every 100 ms.
bool WaitAndCloseFolderWindow(const std::string& groupdir, DWORD bound)
{
    Deadline d(bound);
    for (;;) {
        if (CloseFolderWindows(groupdir) > 0)
            return true;
        if (d.Passed())
            return false;
        Sleep(PollMs * 5);
    }
}

// ---- the installation wizard driven from outside -----------------------------------------------------------

INSTALLRUN::INSTALLRUN(const PRODUCT& product, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env)
    : Product(product), LogPath(JoinPath(product.SetupDir(), "run.log"))
{
    // A log left by an earlier run from the same folder would otherwise be taken for this one's.
    DeleteFileA(LogPath.c_str());
    std::vector<std::string> all = {"/LOGIT:" + LogPath, "/LANG:ENGL"};
    all.insert(all.end(), args.begin(), args.end());
    StartOptions o;
    o.Program = JoinPath(product.SetupDir(), "setup.exe");
    o.CommandLine = MakeCommandLine(o.Program, all);
    o.WorkDir = product.SetupDir();
    o.Env = env;
    if (!Proc.Start(o))
        ADD_FAILURE() << "setup.exe did not start: " << Proc.Error();
}

INSTALLRUN::~INSTALLRUN()
{
    // A program still running is a failure of its own only if nothing failed before; after another
    // failure it is just the consequence. It is ended in both cases, so that it cannot disturb the
    // next test.
    if (Proc.IsRunning()) {
        if (!testing::Test::HasFailure())
            ADD_FAILURE() << "setup.exe still runs at the end of the test";
        Proc.Terminate();
    }
    if (testing::Test::HasFailure())
        std::printf("---- setup.exe log (%s) ----\n%s\n---- end of log ----\n", LogPath.c_str(), Log().c_str());
}

std::string INSTALLRUN::Log() const { return ReadWholeFile(LogPath); }

// Finds the wizard once and keeps its window for the other methods, searching again only if that
// window no longer exists. Gives up early when the program ends.
bool INSTALLRUN::WaitWizard()
{
    if (Wizard && IsWindow(Wizard))
        return true;
    std::string pattern = Product.AppName + "*";
    Deadline d(Bound);
    while (!d.Passed() && Proc.IsRunning()) {
        for (HWND w : TopWindows(Proc.Id(), "#32770", pattern.c_str())) {
            // The wizard has the Next button; a box with the same caption has not.
            if (GetDlgItem(w, Next) && GetDlgItem(w, Heading)) {
                Wizard = w;
                return true;
            }
        }
        Sleep(PollMs);
    }
    return false;
}

// Returns the id of the step whose text begins the shown heading, or 0 for none.
int INSTALLRUN::PageId() const
{
    std::string heading = HeadingText();
    for (int id : StepHeadings) {
        std::string text = LangText(id);
        // Only the part before the first '$' is fixed, as the program fills in the rest: "Ready
        // for $1" would be compared as "Ready for ". A text with nothing before the '$' is
        // skipped, since it would fit every heading.
        text = text.substr(0, text.find('$'));
        if (!text.empty() && heading.compare(0, text.size(), text) == 0)
            return id;
    }
    return 0;
}

// Waits until the page is shown and ready for input. The search for the wizard has its own time
// limit, so the call can take longer than the bound.
bool INSTALLRUN::WaitPage(int headingid, DWORD bound)
{
    if (!WaitWizard())
        return false;
    std::string text = LangText(headingid);
    text = text.substr(0, text.find('$'));
    Deadline d(bound);
    while (!d.Passed() && Proc.IsRunning()) {
        // Enabled: no box of the wizard is open.
        if (HeadingText().compare(0, text.size(), text) == 0 && IsWindowVisible(Wizard) && IsWindowEnabled(Wizard)) {
            // The page's message loop (or a box's) serves the wizard once this returns.
            if (Serves(Wizard, 2000) && HeadingText().compare(0, text.size(), text) == 0)
                return true;
        }
        Sleep(PollMs);
    }
    return false;
}

// The step's own dialog is a direct child of the wizard. The parent check leaves out dialogs
// nested deeper, the visibility check pages that are hidden.
HWND INSTALLRUN::Page() const
{
    for (HWND child : ChildWindows(Wizard, "#32770"))
        if (GetParent(child) == Wizard && IsWindowVisible(child))
            return child;
    return nullptr;
}

// GetDlgItem sees direct children only, so the ids of the wizard's frame are looked up on the
// wizard and all others on the visible page. Handles of page controls should be fetched anew after
// a page change.
HWND INSTALLRUN::Control(int id) const
{
    switch (id) {
    case Heading: case Subheading: case 916: case 915: case 914: case Back: case Next: case Cancel:
        return GetDlgItem(Wizard, id);
    default:
        return GetDlgItem(Page(), id);
    }
}

bool INSTALLRUN::WaitUsable(int id, DWORD bound)
{
    Deadline d(bound);
    while (!d.Passed() && Proc.IsRunning()) {
        if (Usable(id))
            return true;
        Sleep(PollMs);
    }
    // One last look, as the control may have become usable during the final sleep.
    return Usable(id);
}

bool INSTALLRUN::Checked(int id) const
{
    HWND c = Control(id);
    DWORD_PTR result = 0;
    // The timeout keeps a hung setup program from hanging the test too; no answer counts as not
    // checked, as does the third, undetermined state of a box.
    return c && SendMessageTimeoutA(c, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) &&
           result == BST_CHECKED;
}

// Leaves a ticked box alone, since another click would clear it. After the click it waits up to
// five seconds for the mark to appear.
bool INSTALLRUN::Tick(int id)
{
    if (Checked(id))
        return true;
    if (!Click(id))
        return false;
    Deadline d(5000);
    while (!d.Passed()) {
        if (Checked(id))
            return true;
        Sleep(PollMs);
    }
    return false;
}

bool INSTALLRUN::Type(int id, const std::string& text)
{
    HWND c = Control(id);
    if (!IsUsable(c))
        return false;
    // Selects the whole text and deletes it with a backspace, so the new text replaces the old.
    // These messages are posted, so they wait in the program's queue ahead of the characters that
    // follow.
    PostMessageA(c, EM_SETSEL, 0, -1);
    PostMessageA(c, WM_CHAR, VK_BACK, 1);
    if (!TypeChars(c, text))
        return false;
    // The typing is queued; it is done when the field shows it.
    Deadline d(5000);
    while (!d.Passed()) {
        // The field must show exactly the typed text; one that shortens or changes its input makes
        // this return false after five seconds.
        if (WindowText(c) == text)
            return true;
        Sleep(PollMs);
    }
    return false;
}

// Any dialog of the program that is not the wizard counts as a box. The test for Next and Heading
// recognises the wizard even before WaitWizard has stored it. The text is passed through BoxWords,
// so compare it with an expected text treated the same way. The box is written only on success.
bool INSTALLRUN::WaitBox(MessageBoxInfo* box, DWORD bound)
{
    Deadline d(bound);
    while (!d.Passed() && Proc.IsRunning()) {
        for (HWND w : TopWindows(Proc.Id(), "#32770")) {
            if (w != Wizard && !(GetDlgItem(w, Next) && GetDlgItem(w, Heading))) {
                // Give the box a moment to get its texts and buttons.
                Sleep(100);
                *box = ReadMessageBox(w);
                box->Text = BoxWords(box->Text);
                return true;
            }
        }
        Sleep(PollMs);
    }
    return false;
}

// Uses up the whole time when all goes well, so keep ms short. It also returns true when the
// program ends without showing a box. Pass null if the box found does not matter.
bool INSTALLRUN::NoBoxFor(DWORD ms, MessageBoxInfo* box)
{
    MessageBoxInfo b;
    bool found = WaitBox(&b, ms);
    if (found && box)
        *box = b;
    return !found;
}

// Waits for the end and meanwhile answers boxes the test did not expect, which would otherwise
// hold the program until the bound. Each is kept in LaterBoxes for the test to inspect.
DWORD INSTALLRUN::WaitExit(DWORD bound)
{
    Deadline d(bound);
    DWORD code = 0xFFFFFFFF;
    while (!d.Passed()) {
        if (Proc.WaitExit(PollMs * 5, &code))
            return code;
        MessageBoxInfo box;
        for (HWND w : TopWindows(Proc.Id(), "#32770")) {
            if (w == Wizard || (GetDlgItem(w, Next) && GetDlgItem(w, Heading)))
                continue;
            Sleep(100);
            box = ReadMessageBox(w);
            box.Text = BoxWords(box.Text);
            LaterBoxes.push_back(box);
            // No is preferred wherever the box offers it; a box without it is answered with OK.
            const char* answer = "OK";
            for (const std::string& b : box.Buttons)
                if (b == "No")
                    answer = "No";
            AnswerMessageBox(box, answer);
        }
    }
    return code;
}

// The last step is left with the Cancel button. True only if that page came up and the program
// then ended with code 0.
bool INSTALLRUN::Finish()
{
    if (!WaitPage(2918))
        return false;
    if (!Click(Cancel))
        return false;
    return WaitExit() == 0;
}

bool INSTALLRUN::CancelAndQuit()
{
    if (!WaitWizard() || !Click(Cancel))
        return false;
    MessageBoxInfo box;
    if (!WaitBox(&box))
        return false;
    // Another box at this point is reported instead of being answered blindly.
    if (box.Text != BoxWords(LangText(2987))) {
        ADD_FAILURE() << "not the cancel question: " << box.Text;
        return false;
    }
    // Returns once the box is answered and does not wait for the program's end; call WaitExit for
    // that.
    return Answer(box, "No");
}

} // namespace installtest

namespace installtest {

namespace {

// Turns an access list into one comparable line, such as "protected allow BA 1f01ff; allow SY
// 1f01ff inherited". The first word says whether entries of the parent folder are kept out. With a
// null list only that word remains.
std::string DescribeDacl(PSECURITY_DESCRIPTOR sd, PACL dacl)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    std::string text = (control & SE_DACL_PROTECTED) ? "protected" : "inherits";
    const struct {
        WELL_KNOWN_SID_TYPE Type;
        const char* Name;
    } known[] = {{WinBuiltinAdministratorsSid, "BA"}, {WinLocalSystemSid, "SY"}, {WinBuiltinUsersSid, "BU"},
                 {WinWorldSid, "WD"}, {WinAuthenticatedUserSid, "AU"}, {WinCreatorOwnerSid, "CO"}};
    for (DWORD i = 0; dacl && i < dacl->AceCount; i++) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)))
            continue;
        bool allow = ace->AceType == ACCESS_ALLOWED_ACE_TYPE;
        // Only plain allow and deny entries are described. These two have the same layout, which
        // is why one cast serves both.
        if (!allow && ace->AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        ACCESS_ALLOWED_ACE* a = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &a->SidStart;
        std::string name;
        for (const auto& k : known)
            if (IsWellKnownSid(sid, k.Type))
                name = k.Name;
        // An account not in the table is written as its S-1-... string, which the system allocates
        // and LocalFree must release.
        if (name.empty()) {
            char* s = nullptr;
            if (ConvertSidToStringSidA(sid, &s)) {
                name = s;
                LocalFree(s);
            }
        }
        char mask[16];
        snprintf(mask, sizeof(mask), "%lx", (unsigned long)a->Mask);
        text += std::string(i ? "; " : " ") + (allow ? "allow " : "deny ") + name + " " + mask +
                ((ace->AceFlags & INHERITED_ACE) ? " inherited" : "");
    }
    return text;
}

} // namespace

std::string DaclText(const std::string& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                     nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        return "<error " + std::to_string(rc) + ">";
    // The list points into the descriptor, so the descriptor may be freed only after the text is
    // made.
    std::string text = DescribeDacl(sd, dacl);
    LocalFree(sd);
    return text;
}

// The same for an open kernel object; the handle needs the right to read its security
// (READ_CONTROL).
std::string DaclTextOf(HANDLE object)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        return "<error " + std::to_string(rc) + ">";
    std::string text = DescribeDacl(sd, dacl);
    LocalFree(sd);
    return text;
}

// Puts an expected list into the same form as the actual one: "D:P(A;;FA;;;BA)" gives "protected
// allow BA 1f01ff", to be compared with DaclText.
std::string DaclTextOfSddl(const char* sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
        return "<error " + std::to_string(GetLastError()) + ">";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    std::string text = DescribeDacl(sd, present ? dacl : nullptr);
    LocalFree(sd);
    return text;
}

// Tells whether the file system under the folder stores access lists at all; FAT, for one, does
// not. Tests of file rights make sense only where this is true.
bool KeepsFileDacls(const std::string& folder)
{
    std::string probe = JoinPath(folder, "dacl-probe");
    CreateDirectoryA(probe.c_str(), nullptr);
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool kept = false;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;BA)", SDDL_REVISION_1, &sd, nullptr)) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
        // Setting the list is not proof enough, so it is read back as well: one protected entry
        // giving administrators full file access, 1f01ff, and nothing else.
        kept = SetNamedSecurityInfoA(&probe[0], SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     dacl, nullptr) == ERROR_SUCCESS &&
               DaclText(probe) == "protected allow BA 1f01ff";
        LocalFree(sd);
    }
    RemoveDirectoryA(probe.c_str());
    return kept;
}

} // namespace installtest

// Runs setup.exe of a setup folder the way an unattended person would: the setup configuration skips every
// page it can, so what is left is pressing the finish button on the last page. Prints each page heading and
// every message box as it appears; an information box is confirmed, a question is answered "No" (a retry
// question then stops the copy, and the wizard is cancelled). Afterwards the folder window that the
// installation opens on the program group is closed.
//
//   demodriver <setup folder> [/program:<file>] [/closefolder:<name>] [-- setup arguments ...]
//                                   /program: another program of the folder than setup.exe (a bundle); the
//                                   programs it starts are driven too
//   demodriver /remove <key>        removes the product as the system would: the removal command registered
//                                   under the uninstall key; Yes to the question, Next on the feedback page,
//                                   "the program and all data" on the options page (Yes to its warning: the
//                                   installation folder goes entirely), the finish button at the end
//   demodriver /links <folder>      prints the shortcuts in the folder and its subfolders
//   demodriver /desktop             prints the desktop folder
//
// Exit code: setup.exe's exit code, or 1 when it did not end within two minutes (it is then ended).
// For /remove: the final pass's exit code, 1 when a pass did not end in time or the command is missing.
#include <windows.h>
#include <intshcut.h>
#include <tlhelp32.h>
#include <shlobj.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int Heading = 666, Back = 148, Next = 149, Cancel = 2;
const DWORD BoundMs = 120000;

std::string Text(HWND w)
{
    char buf[2048] = "";
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof(buf), (LPARAM)buf, SMTO_ABORTIFHUNG, 2000, &n))
        return std::string();
    return std::string(buf, n < sizeof(buf) ? n : 0);
}

std::string Class(HWND w)
{
    char buf[256] = "";
    GetClassNameA(w, buf, sizeof(buf));
    return buf;
}

std::string Strip(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '&' && i + 1 < s.size())
            i++;
        out += s[i];
    }
    return out;
}

struct FIND {
    std::vector<DWORD> Pids;  // for dialogs: the started program and the programs it started
    std::string Title;  // for folder windows: any process but ours
    std::vector<HWND> Found;
};

// The process and its descendants: a bundle runs the setup.exe it carries as a process of its own.
std::vector<DWORD> ProcessTree(DWORD root)
{
    std::vector<DWORD> tree = {root};
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return tree;
    std::vector<PROCESSENTRY32> all;
    PROCESSENTRY32 e;
    e.dwSize = sizeof(e);
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e))
        all.push_back(e);
    CloseHandle(snap);
    for (size_t i = 0; i < tree.size(); i++)
        for (const PROCESSENTRY32& p : all)
            if (p.th32ParentProcessID == tree[i] && p.th32ProcessID != root)
                tree.push_back(p.th32ProcessID);
    return tree;
}

BOOL CALLBACK FindDialogs(HWND w, LPARAM lp)
{
    FIND* f = reinterpret_cast<FIND*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    bool ours = false;
    for (DWORD p : f->Pids)
        ours = ours || p == pid;
    if (ours && IsWindowVisible(w) && Class(w) == "#32770")
        f->Found.push_back(w);
    return TRUE;
}

BOOL CALLBACK FindFolder(HWND w, LPARAM lp)
{
    FIND* f = reinterpret_cast<FIND*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId() && IsWindowVisible(w) && _stricmp(Text(w).c_str(), f->Title.c_str()) == 0)
        f->Found.push_back(w);
    return TRUE;
}

BOOL CALLBACK CollectChildren(HWND w, LPARAM lp)
{
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
    return TRUE;
}

bool Usable(HWND c) { return c && IsWindowVisible(c) && IsWindowEnabled(c); }

// A click as the mouse delivers it.
void Click(HWND c)
{
    RECT r;
    GetClientRect(c, &r);
    LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    PostMessageA(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(c, WM_LBUTTONUP, 0, at);
}

// Answers a message box: OK when it has one, else Yes when yes is wanted, else No. Returns false when it has
// none of them.
bool AnswerBox(HWND box, bool yes = false)
{
    std::vector<HWND> children;
    EnumChildWindows(box, CollectChildren, (LPARAM)&children);
    std::string text;
    HWND ok = nullptr, no = nullptr, yesbutton = nullptr;
    for (HWND c : children) {
        std::string cls = Class(c), t = Text(c);
        if (_stricmp(cls.c_str(), "Static") == 0 && !t.empty())
            text += (text.empty() ? "" : " ") + t;
        if (_stricmp(cls.c_str(), "Button") == 0) {
            if (Strip(t) == "OK")
                ok = c;
            if (Strip(t) == "No" || Strip(t) == "Nein")
                no = c;
            if (Strip(t) == "Yes" || Strip(t) == "Ja")
                yesbutton = c;
        }
    }
    for (char& ch : text)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    HWND answer = ok ? ok : (yes && yesbutton) ? yesbutton : no;
    std::printf("   box \"%s\": %s -> %s\n", Text(box).c_str(), text.c_str(), answer ? Strip(Text(answer)).c_str() : "?");
    std::fflush(stdout);
    if (!answer)
        return false;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(answer), BN_CLICKED), (LPARAM)answer);
    for (int i = 0; i < 250 && IsWindow(box); i++)
        Sleep(20);
    return true;
}

std::string Quote(const std::string& a)
{
    return (a.empty() || a.find_first_of(" \t") != std::string::npos) ? "\"" + a + "\"" : a;
}

std::wstring Wide(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], (int)w.size());
    w.resize(n > 0 ? n - 1 : 0);
    return w;
}

// What a shortcut points at, read through the shell's own objects.
void PrintLink(const std::string& path, const std::string& shown)
{
    std::string lower = path;
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".url") == 0) {
        IUniformResourceLocatorA* u = nullptr;
        IPersistFile* pf = nullptr;
        char* url = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IUniformResourceLocatorA, (void**)&u))) {
            if (SUCCEEDED(u->QueryInterface(IID_IPersistFile, (void**)&pf))) {
                if (SUCCEEDED(pf->Load(Wide(path).c_str(), STGM_READ)))
                    u->GetURL(&url);
                pf->Release();
            }
            u->Release();
        }
        std::printf("   %s -> %s\n", shown.c_str(), url ? url : "?");
        if (url)
            CoTaskMemFree(url);
        return;
    }
    IShellLinkA* sl = nullptr;
    IPersistFile* pf = nullptr;
    char target[1024] = "?", args[1024] = "", dir[1024] = "", icon[1024] = "";
    int index = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&sl))) {
        if (SUCCEEDED(sl->QueryInterface(IID_IPersistFile, (void**)&pf))) {
            if (SUCCEEDED(pf->Load(Wide(path).c_str(), STGM_READ))) {
                sl->GetPath(target, sizeof(target), nullptr, SLGP_RAWPATH);
                sl->GetArguments(args, sizeof(args));
                sl->GetWorkingDirectory(dir, sizeof(dir));
                sl->GetIconLocation(icon, sizeof(icon), &index);
            }
            pf->Release();
        }
        sl->Release();
    }
    std::printf("   %s -> %s%s%s (in %s", shown.c_str(), target, *args ? " " : "", args, dir);
    if (*icon)
        std::printf(", icon %s,%d", icon, index);
    std::printf(")\n");
}

void PrintLinks(const std::string& folder, const std::string& prefix)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> files, dirs;
    do {
        std::string n = fd.cFileName;
        if (n == "." || n == "..")
            continue;
        (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? dirs : files).push_back(n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    for (const std::string& n : files)
        PrintLink(folder + "\\" + n, prefix + n);
    for (const std::string& d : dirs)
        PrintLinks(folder + "\\" + d, prefix + d + "\\");
}

const int RemoveAll = 402;

HWND FindId(HWND dialog, int id)
{
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectChildren, (LPARAM)&children);
    for (HWND c : children)
        if (GetDlgCtrlID(c) == id)
            return c;
    return nullptr;
}

// Drives one removal pass's windows until the process ends: boxes answered Yes, the choice to remove all data
// ticked where it is offered, Next on every page that offers it, the finish button on the last one.
bool DrivePass(HANDLE process, DWORD pid, bool yes)
{
    std::string lastheading;
    bool finished = false;
    DWORD start = GetTickCount();
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > BoundMs) {
            std::printf("   the removal did not end within %lu s; ending it\n", BoundMs / 1000);
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            return false;
        }
        FIND f{{pid}, "", {}};
        EnumWindows(FindDialogs, (LPARAM)&f);
        HWND wizard = nullptr;
        std::vector<HWND> boxes;
        for (HWND w : f.Found) {
            if (GetDlgItem(w, Heading) && GetDlgItem(w, Next))
                wizard = w;
            else
                boxes.push_back(w);
        }
        if (!boxes.empty()) {
            Sleep(200);
            AnswerBox(boxes.front(), yes);
            continue;
        }
        if (!wizard || !IsWindowEnabled(wizard))
            continue;
        std::string heading = Text(GetDlgItem(wizard, Heading));
        if (heading != lastheading) {
            std::printf("   page: %s\n", heading.c_str());
            std::fflush(stdout);
            lastheading = heading;
            Sleep(300);
            continue;
        }
        HWND next = GetDlgItem(wizard, Next), cancel = GetDlgItem(wizard, Cancel);
        HWND all = FindId(wizard, RemoveAll);
        if (Usable(all) && SendMessageA(all, BM_GETCHECK, 0, 0) != BST_CHECKED) {
            std::printf("   choosing \"%s\"\n", Strip(Text(all)).c_str());
            std::fflush(stdout);
            Click(all);
            Sleep(300);
            continue;
        }
        if (Usable(next)) {
            std::printf("   pressing \"%s\"\n", Strip(Text(next)).c_str());
            std::fflush(stdout);
            Click(next);
            lastheading.clear();
            Sleep(500);
        } else if (!finished && !IsWindowVisible(next) && Usable(cancel)) {
            Sleep(500);
            std::printf("   pressing \"%s\"\n", Strip(Text(cancel)).c_str());
            std::fflush(stdout);
            Click(cancel);
            finished = true;
        }
    }
    return true;
}

struct FINAL {
    DWORD Not;
    std::string Title;
    DWORD Pid;
};

BOOL CALLBACK FindFinal(HWND w, LPARAM lp)
{
    FINAL* f = reinterpret_cast<FINAL*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != f->Not && pid != GetCurrentProcessId() && IsWindowVisible(w) && Class(w) == "#32770" &&
        GetDlgItem(w, Heading) && GetDlgItem(w, Next) && Text(w) == f->Title)
        f->Pid = pid;
    return TRUE;
}

// The removal as the system starts it: the command registered under the product's uninstall key.
int Remove(const std::string& key)
{
    std::string path = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
    char command[2048] = "", name[512] = "";
    DWORD size = sizeof(command);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), "UninstallString", RRF_RT_REG_SZ, nullptr, command, &size) !=
        ERROR_SUCCESS) {
        std::printf("   no removal command under HKLM\\%s\n", path.c_str());
        return 1;
    }
    size = sizeof(name);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), "AppName", RRF_RT_REG_SZ, nullptr, name, &size) != ERROR_SUCCESS)
        std::strcpy(name, key.c_str());
    std::printf("   starting %s\n", command);
    std::fflush(stdout);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::vector<char> cl(command, command + std::strlen(command) + 1);
    if (!CreateProcessA(nullptr, cl.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "demodriver: cannot start %s (error %lu)\n", command, GetLastError());
        return 1;
    }
    CloseHandle(pi.hThread);
    bool ok = DrivePass(pi.hProcess, pi.dwProcessId, true);
    CloseHandle(pi.hProcess);
    if (!ok)
        return 1;
    std::printf("   the first pass ended; looking for the temporary copy's wizard\n");
    std::fflush(stdout);
    // The copy in TEMP shows the wizard with the uninstall title ("Orvex" in text 2901 is the product's name).
    FINAL f{pi.dwProcessId, std::string(name) + " Uninstall", 0};
    for (int i = 0; i < 300 && !f.Pid; i++) {
        EnumWindows(FindFinal, (LPARAM)&f);
        if (!f.Pid)
            Sleep(100);
    }
    if (!f.Pid) {
        std::printf("   no wizard \"%s\" showed\n", f.Title.c_str());
        return 1;
    }
    HANDLE final = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, f.Pid);
    if (!final)
        return 1;
    ok = DrivePass(final, f.Pid, true);
    DWORD code = 1;
    GetExitCodeProcess(final, &code);
    CloseHandle(final);
    return ok ? (int)code : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "/remove") == 0)
        return Remove(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "/links") == 0) {
        CoInitialize(nullptr);
        PrintLinks(argv[2], "");
        CoUninitialize();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "/desktop") == 0) {
        char path[MAX_PATH + 1] = "";
        SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
        std::printf("%s\n", path);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: demodriver <setup folder> [/program:<file>] [/closefolder:<name>] [-- setup arguments]\n");
        return 2;
    }
    std::string folder = argv[1], closefolder, program = "setup.exe";
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; i++)
        if (std::strncmp(argv[i], "/program:", 9) == 0)
            program = argv[i] + 9;
    std::string cmdline = Quote(folder + "\\" + program);
    for (int i = 2; i < argc; i++) {
        if (std::strncmp(argv[i], "/closefolder:", 13) == 0) {
            closefolder = argv[i] + 13;
        } else if (std::strcmp(argv[i], "--") == 0) {
            for (i++; i < argc; i++)
                cmdline += " " + Quote(argv[i]);
        }
    }

    STARTUPINFOA si;
    std::memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::vector<char> cl(cmdline.begin(), cmdline.end());
    cl.push_back(0);
    if (!CreateProcessA(nullptr, cl.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        std::fprintf(stderr, "demodriver: cannot start %s (error %lu)\n", cmdline.c_str(), GetLastError());
        return 1;
    }
    CloseHandle(pi.hThread);

    std::string lastheading;
    bool finished = false, cancelled = false;
    DWORD start = GetTickCount();
    while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > BoundMs) {
            std::printf("   setup.exe did not end within %lu s; ending it\n", BoundMs / 1000);
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            return 1;
        }
        FIND f{ProcessTree(pi.dwProcessId), "", {}};
        EnumWindows(FindDialogs, (LPARAM)&f);
        HWND wizard = nullptr;
        std::vector<HWND> boxes;
        for (HWND w : f.Found) {
            if (GetDlgItem(w, Heading) && GetDlgItem(w, Next))
                wizard = w;
            else
                boxes.push_back(w);
        }
        if (!boxes.empty()) {
            Sleep(200);  // let the box get its texts
            if (!AnswerBox(boxes.front()))
                cancelled = true;
            continue;
        }
        if (!wizard || !IsWindowEnabled(wizard))
            continue;
        std::string heading = Text(GetDlgItem(wizard, Heading));
        if (heading != lastheading) {
            std::printf("   page: %s\n", heading.c_str());
            std::fflush(stdout);
            lastheading = heading;
        }
        HWND next = GetDlgItem(wizard, Next), back = GetDlgItem(wizard, Back), cancel = GetDlgItem(wizard, Cancel);
        if (!finished && !IsWindowVisible(next) && Usable(cancel)) {
            // The last page: its Cancel button is the finish button.
            Sleep(500);
            std::printf("   pressing \"%s\"\n", Strip(Text(cancel)).c_str());
            std::fflush(stdout);
            Click(cancel);
            finished = true;
        } else if (!cancelled && IsWindowVisible(next) && !IsWindowEnabled(next) && Usable(back) && Usable(cancel)) {
            // Only Back and Cancel: the copy was stopped. Nobody is there to choose another folder.
            Sleep(1000);
            if (!IsWindowEnabled(next)) {
                std::printf("   the copy was stopped; cancelling\n");
                Click(cancel);
                cancelled = true;
            }
        }
    }
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);

    if (!closefolder.empty() && finished) {
        // The installation opens the program group; it shows up shortly after setup.exe ended.
        for (int i = 0; i < 100; i++) {
            FIND f{{}, closefolder, {}};
            EnumWindows(FindFolder, (LPARAM)&f);
            if (!f.Found.empty()) {
                for (HWND w : f.Found)
                    PostMessageA(w, WM_CLOSE, 0, 0);
                std::printf("   closed the folder window \"%s\" that setup opened\n", closefolder.c_str());
                break;
            }
            Sleep(100);
        }
    }
    return (int)code;
}

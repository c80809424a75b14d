// The removal options page, the removal page and the removal thread: what the installation recorded under the
// product's key is undone, and nothing else. The recorded values are registry data that other programs can
// edit and this program runs with administrator rights, so every name is checked before it is acted on.
#include "core/win.h"

#include "uninstall/uninstall.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <shlobj.h>
#include <shlwapi.h>
#include <vector>

#include "core/confined.h"
#include "core/folders.h"
#include "core/osys_process.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "frame/runmode.h"
#include "setup/install.h"
#include "setup/journal.h"
#include "setup/setupcfg.h"
#include "setup/uninstreg.h"
#include "system/firewall.h"
#include "windows/datadialogitems.h"

namespace {

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

// A recorded file or shortcut name that stays inside its folder: no drive, no root, no ".." part. Shell
// strings are no concern: the names are joined as written and never expanded.
bool IsSafeRecordedName(const STRING& name) { return IsPlainRelativeName(name); }

// A recorded file that stays (in use by another program) is logged and makes the run report an incomplete
// removal; true then. A recorded folder entry is no file that stayed.
bool RemoveRecordedFile(const STRING& path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteConfined(UninstallDir, path) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        Logit("SETUP::RemovalThread %s stays\n", path.Text());
        SetRunFailure(EXIT_REMOVAL_INCOMPLETE);
        return true;
    }
    return false;
}

// The removal's own program and language libraries in the installation folder: the registered removal
// command, which must work until everything else is gone.
bool IsRemovalProgram(const STRING& name)
{
    STRING n = name;
    n.Replace("/", "\\");
    if (n.Pos("\\") >= 0)
        return false;
    return _stricmp(n, "setup.exe") == 0 ||
           (n.Length() > 9 && _strnicmp(n, "setup", 5) == 0 && _stricmp(n.Text() + n.Length() - 4, ".dll") == 0);
}

// The folders a recorded name lies in (and the name itself when it is a folder entry), relative.
void AddRecordedFolders(const STRING& name, std::vector<STRING>& folders)
{
    STRING n = name;
    n.Replace("/", "\\");
    for (int i = n.Length() - 1; i > 0; i--) {
        if (n[i] != '\\')
            continue;
        STRING folder = n.Left(i);
        bool known = false;
        for (const STRING& f : folders)
            known = known || _stricmp(f, folder) == 0;
        if (!known)
            folders.push_back(folder);
    }
}

// Keys below HKEY_CLASSES_ROOT that no installation of ours may take away.
bool IsSystemClassKey(const STRING& key)
{
    static const char* const system[] = {"CLSID", "Interface", "TypeLib", "AppID", "Directory", "Folder", "Drive",
                                         "exefile", "batfile", "cmdfile", "comfile", "dllfile", "lnkfile",
                                         "txtfile", "htmlfile", "inifile", "regfile", "Unknown", "SystemFileAssociations",
                                         ".exe", ".dll", ".com", ".bat", ".cmd", ".lnk", ".txt", ".ini", ".reg",
                                         ".htm", ".html", ".url", ".msi", ".sys", ".scr", ".pif"};
    for (const char* s : system)
        if (key == s)
            return true;
    return key.Left(1) == "*" || key.Pos("\\") >= 0 || key.Pos("*") >= 0 || key.Pos("?") >= 0;
}

STRING ClassDefault(const STRING& key)
{
    REGISTRY reg(reinterpret_cast<REGKEY>(HKEY_CLASSES_ROOT), "", key, REGISTRY_READ);
    return reg.ReadText("");
}

// The recorded pairs of extension and class: the class goes, the extension only while it still names that
// class (another program may have taken it over since).
void RemoveFileTypes(const STRING& rootclasses)
{
    std::vector<STRING> names = ListFields(rootclasses, true);
    for (size_t i = 0; i + 1 < names.size(); i += 2) {
        const STRING& extension = names[i];
        const STRING& classname = names[i + 1];
        if (IsSystemClassKey(classname) || classname.Left(1) == ".")
            Logit("SETUP::RemovalThread file type class %s refused\n", classname.Text());
        else
            SHDeleteKeyA(HKEY_CLASSES_ROOT, classname);
        if (IsSystemClassKey(extension) || extension.Left(1) != ".") {
            Logit("SETUP::RemovalThread file type extension %s refused\n", extension.Text());
            continue;
        }
        STRING now = ClassDefault(extension);
        if (now.HasText() && _stricmp(now, classname) != 0) {
            Logit("SETUP::RemovalThread %s now belongs to %s and stays\n", extension.Text(), now.Text());
            continue;
        }
        SHDeleteKeyA(HKEY_CLASSES_ROOT, extension);
    }
}

// Runs the service program and waits a bounded time for it.
void ServiceProgram(const STRING& service, const char* argument)
{
    PROCESSINFO info = {nullptr, nullptr, 0, 0};
    if (!OSYS::StartProgram(service, argument, UninstallDir, "Orvex Service-Control", 0, &info))
        return;
    if (WaitForSingleObject(static_cast<HANDLE>(info.hProcess), 120000) != WAIT_OBJECT_0)
        Logit("SETUP::RemovalThread %s %s did not end within two minutes; the removal goes on\n", service.Text(),
              argument);
    CloseHandle(static_cast<HANDLE>(info.hProcess));
    if (info.hThread)
        CloseHandle(static_cast<HANDLE>(info.hThread));
}

// Removes an empty folder. Another program that has it open for a moment (a folder window just closed, a
// listing of it) makes the removal fail with a sharing violation: it is tried again for about 2 s. A folder that
// still holds anything (the user's own file) stays at once. 0 when the folder is gone, else why it stays.
DWORD RemoveFolderWhenFree(const STRING& folder)
{
    for (int tries = 1;; tries++) {
        if (RemoveDirectoryA(folder))
            return 0;
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return 0;
        if (error == ERROR_DIR_NOT_EMPTY || tries == 20)
            return error;
        Sleep(100);
    }
}

// The named shortcuts directly in a folder that is not ours (the desktop, a Programs folder), each by handle
// inside it: a link swapped in for the shortcut or its folder leads nowhere else. A name with a folder part
// is refused.
void DeleteNamedShortcuts(const STRING& folder, const STRING& names, std::initializer_list<const char*> extensions,
                          const char* where)
{
    for (const STRING& name : ListFields(names, false)) {
        if (!folder.HasText() || !IsSafeRecordedName(name) || name.Pos("\\") >= 0 || name.Pos("/") >= 0) {
            Logit("SETUP::RemovalThread %s shortcut %s refused\n", where, name.Text());
            continue;
        }
        for (const char* extension : extensions) {
            STRING shortcut = folder || "\\" || name || extension;
            if (GetFileAttributesA(shortcut) != INVALID_FILE_ATTRIBUTES)
                DeleteConfined(folder, shortcut);
        }
    }
}

void RemoveProgramGroup(const STRING& group, const STRING& names)
{
    if (!group.HasText() || !FILENAME(group).IsDirectory())
        return;
    switch (ProgramGroupPlace(group)) {
    case GROUP_OF_ITS_OWN:
        break;
    case GROUP_PROGRAMS_FOLDER:
        // A product without a group name put its shortcuts straight into the start menu: they go, the
        // folder and everything else in it are the user's.
        DeleteNamedShortcuts(group, names, {".LNK", ".URL"}, "program group");
        return;
    case GROUP_ELSEWHERE:
        Logit("SETUP::RemovalThread program group %s refused\n", group.Text());
        return;
    }
    for (const STRING& name : ListFields(names, false)) {
        if (!IsSafeRecordedName(name)) {
            Logit("SETUP::RemovalThread shortcut name %s refused\n", name.Text());
            continue;
        }
        DeleteFileA(group || "\\" || name || ".LNK");
        DeleteFileA(group || "\\" || name || ".URL");
    }
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(group || "\\*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.')
                RemoveDirectoryA(group || "\\" || found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    // A folder window on the group that was just closed may hold the folder a moment longer.
    if (DWORD error = RemoveFolderWhenFree(group))
        Logit("SETUP::RemovalThread program group %s stays: %s\n", group.Text(),
              OSYS::GetLastErrorString(error).Text());
}

void Progress(REMOVALJOB* job, int percent) { SendMessageA(job->progress, PBM_SETPOS, (WPARAM)percent, 0); }

bool IsNamed(const STRING& name, const std::vector<STRING>& names)
{
    for (const STRING& n : names)
        if (_stricmp(name, n) == 0)
            return true;
    return false;
}

// Everything in the installation folder but the removal's own program and libraries, which go with the
// recorded ones just before the entry (added to lastfiles), and the files the first pass holds, which its
// sweep deletes. A removal stopped during this pass can so be started again.
void DeleteAllButRemovalProgram(const std::vector<STRING>& held, std::vector<STRING>& lastfiles)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(UninstallDir || "\\*", &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<STRING> files, folders;
    do {
        STRING name(found.cFileName);
        if (name == "." || name == "..")
            continue;
        STRING path = UninstallDir || "\\" || name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;  // neither entered nor deleted, as in the tree deletion
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(path);
        else if (IsRemovalProgram(name)) {
            if (!IsNamed(name, held) && !IsNamed(path, lastfiles))
                lastfiles.push_back(path);
        } else if (!IsNamed(name, held))
            files.push_back(path);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    for (const STRING& f : files)
        DeleteConfined(UninstallDir, f);
    for (const STRING& d : folders)
        DeleteTreeConfined(d, "*.*", true);
}

// The entry stays for a removal started again: its records are cut down to what is still there, so that the
// next run neither reports what this run removed nor deletes what has since taken the place of it (a file of
// the user's named like one of ours), and does not take again what this run left on purpose (an extension that
// another program has taken over). The protected names stay as they were.
void KeepRecordsOfWhatStays(const STRING& files, const std::vector<STRING>& folders, const STRING& group,
                            const STRING& groupfiles, const STRING& desktop, const STRING& desktopfiles)
{
    std::vector<STRING> leftfiles, leftgroup, leftdesktop;
    for (const STRING& f : ListFields(files, false)) {
        STRING path = UninstallDir || "\\" || f;
        path.Replace("/", "\\");
        if (IsSafeRecordedName(f) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && !IsNamed(f, leftfiles))
            leftfiles.push_back(f);
    }
    // A folder of ours that stays because it holds something else is recorded on its own: the next run
    // removes it once it is empty, even when no recorded file is left in it.
    for (const STRING& folder : folders) {
        STRING entry = folder || "\\";
        if (FILENAME(UninstallDir || "\\" || folder).IsDirectory() && !IsNamed(entry, leftfiles))
            leftfiles.push_back(entry);
    }
    if (group.HasText())
        for (const STRING& name : ListFields(groupfiles, false))
            if (GetFileAttributesA(group || "\\" || name || ".LNK") != INVALID_FILE_ATTRIBUTES ||
                GetFileAttributesA(group || "\\" || name || ".URL") != INVALID_FILE_ATTRIBUTES)
                leftgroup.push_back(name);
    for (const STRING& name : ListFields(desktopfiles, false))
        if (desktop.HasText() && GetFileAttributesA(desktop || "\\" || name || ".LNK") != INVALID_FILE_ATTRIBUTES)
            leftdesktop.push_back(name);
    REGISTRY key(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), UNINSTALL_ROOT, UninstallKey, REGISTRY_WRITE);
    if (!key.IsOpen()) {
        Logit("SETUP::RemovalThread the records of %s cannot be written\n", UninstallKey.Text());
        return;
    }
    key.Write("UninstallFiles", JoinFields(leftfiles));
    key.Write("UninstallStartmenuFiles", JoinFields(leftgroup));
    key.Write("UninstallDesktopFiles", JoinFields(leftdesktop));
    key.DeleteValue("UninstallRootClasses");
    key.DeleteValue("UninstallFirewall");
}

size_t Depth(const STRING& folder)
{
    size_t depth = 0;
    for (int i = 0; i < folder.Length(); i++)
        depth += folder[i] == '\\' ? 1 : 0;
    return depth;
}

} // namespace

void RemoveEmptyFolders(const STRING& base, std::vector<STRING> folders)
{
    std::stable_sort(folders.begin(), folders.end(),
                     [](const STRING& x, const STRING& y) { return Depth(x) > Depth(y); });
    for (const STRING& folder : folders) {
        STRING path = base || "\\" || folder;
        // By handle, inside the folder: a link put in place of one of ours leads nowhere else.
        if (IsPlainRelativeName(folder) && FILENAME(path).IsDirectory())
            DeleteConfined(base, path);
    }
    RemoveFolderWhenFree(base);
}

std::vector<STRING> RecordedFolders(const STRING& files)
{
    std::vector<STRING> folders;
    for (const STRING& f : ListFields(files, false))
        if (IsSafeRecordedName(f))
            AddRecordedFolders(f, folders);
    return folders;
}

int RecordedFolderRefusal(const STRING& folder)
{
    STRING normalised;
    FOLDERREFUSAL why = InstallFolderRefusal(folder, &normalised);
    if (why != FOLDER_USABLE)
        return why;
    // As recorded, not only once resolved: "..", "." or shell strings in it mean someone else wrote it.
    STRING written = folder;
    written.Strip('R', "\\");
    return _stricmp(normalised, written) == 0 ? FOLDER_USABLE : FOLDER_NOT_NORMALISED;
}

int RemoveOptionsStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    RemoveAllData = "0";
    // Nothing is going to be removed: the removal page says why.
    if (RecordedFolderRefusal(UninstallDir) != FOLDER_USABLE)
        return STEP_NEXT;
    STRING ceappmgr;
    REGISTRY apppaths(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE),
                      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", "CEAppMgr.exe", REGISTRY_READ);
    STRING path = apppaths.ReadText("");
    if (path.HasText()) {
        path.Replace("\"", "");
        STRING folder = FILENAME(path).GetDir();
        // At a folder boundary, and only for an absolute folder.
        if (IsAbsoluteFolder(folder) && FolderWithin(UninstallDir, folder)) {
            OSYS::RunProgram(path, "", Text(2901), true);
            RemoveAllData = "1";
            return STEP_NEXT;
        }
    }
    if (wizard->Unattended) {
        // Everything goes only when the command line says so.
        RemoveAllData = TestArg("REMOVEALL") ? "1" : "0";
        return STEP_NEXT;
    }
    page->AddItem(new DATARADIO(IDC_PAGE_RADIO1, &RemoveAllData, 0));
    page->AddItem(new DATARADIO(IDC_PAGE_RADIO2, &RemoveAllData, 1));
    for (;;) {
        int answer = wizard->RunPage();
        if (answer == STEP_CANCEL)
            return 0;
        if (RemoveAllData.ToInt() == 0)
            return answer;
        STRING warning = Text(3008) || Text(3009);
        warning = SubstituteProgram(warning, UninstallAppName);
        warning = Substitute(warning, "$DIR", UninstallDir);
        if (YesNoMsgBox(wizard->Hwnd(), Text(2901), warning))
            return answer;
    }
}

int RemovalStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    HWND w = wizard->Hwnd();
    HWND bar = wizard->StartWorkerPage(page);
    REMOVALJOB job = {wizard, page, bar};
    OSHANDLE thread = OSYS::CreateThread(RemovalThread, &job);
    if (!thread)
        EnableWindow(GetDlgItem(w, IDC_WIZ_CANCEL), TRUE);
    int answer = wizard->RunPage();
    if (thread)
        OSYS::WaitThread(thread, -1);
    SetFocus(w);
    DestroyWindow(bar);
    return answer;
}

namespace {

// The end of the removal: the bar fills, the last page tells what happened, the wizard may close.
void ShowRemovalEnd(REMOVALJOB* job, int heading, const STRING& text)
{
    HWND wizard = job->wizard->Hwnd();
    for (int v = 0; v <= 2000; v += 100) {
        Progress(job, v / 20);
        Sleep(50);
    }
    SetDlgItemTextA(wizard, IDC_WIZ_HEADING, Text(heading));
    SetDlgItemTextA(wizard, IDC_WIZ_SUBHEADING, "");
    if (text.HasText()) {
        HWND page = job->page->Hwnd();
        if (heading != 2938) {
            // The reason is longer than the note of a done removal, and the bar has nothing more to tell.
            ShowWindow(job->progress, SW_HIDE);
            RECT area;
            GetClientRect(page, &area);
            MoveWindow(GetDlgItem(page, IDC_PAGE_TEXT2), 0, 0, area.right, area.bottom, TRUE);
        }
        SetDlgItemTextA(page, IDC_PAGE_TEXT2, text);
        ShowWindow(GetDlgItem(page, IDC_PAGE_TEXT2), SW_SHOW);
        ShowWindow(GetDlgItem(page, IDC_PAGE_TEXT), SW_HIDE);
    }
    SendMessageA(wizard, WMX_WIZARD_FOCUS, IDC_WIZ_CANCEL, 0);
    EnableWindow(GetDlgItem(wizard, IDC_WIZ_BACK), TRUE);
    HWND finish = GetDlgItem(wizard, IDC_WIZ_CANCEL);
    EnableWindow(finish, TRUE);
    if (job->wizard->Unattended)
        PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDC_WIZ_CANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(finish));
}

} // namespace

unsigned RemovalThread(void* argument)
{
    REMOVALJOB* job = static_cast<REMOVALJOB*>(argument);
    HWND wizard = job->wizard->Hwnd();

    // A folder the removal may not empty: nothing is touched, the entry stays, so that the removal can be
    // started again once the record is mended; the user learns why.
    int refusal = RecordedFolderRefusal(UninstallDir);
    if (refusal != FOLDER_USABLE) {
        Logit("SETUP::RemovalThread nothing is removed: the installation folder %s is refused (%d)\n",
              UninstallDir.Text(), refusal);
        SetRunFailure(EXIT_REMOVAL_REFUSED);
        STRING text = Substitute(SubstituteProgram(Text(2941), UninstallAppName), "$DIR", UninstallDir) ||
                      Text(2960 + refusal - FOLDER_NOT_FULL);
        ShowRemovalEnd(job, 2940, text);
        return 0;
    }

    CallNewSetupHook(HOOK_REMOVE_START, 0, wizard, job->progress, nullptr, RemoveAllData.ToInt());

    STRING files(""), protect(""), group(""), groupfiles(""), desktopfiles(""), rootclasses(""), firewall("");
    {
        REGISTRY key(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), UNINSTALL_ROOT, UninstallKey, REGISTRY_READ);
        struct {
            const char* name;
            STRING* target;
        } values[] = {{"UninstallFiles", &files},
                      {"UninstallProtect", &protect},
                      {"UninstallStartmenu", &group},
                      {"UninstallStartmenuFiles", &groupfiles},
                      {"UninstallDesktopFiles", &desktopfiles},
                      {"UninstallRootClasses", &rootclasses},
                      {"UninstallFirewall", &firewall}};
        for (auto& v : values) {
            STRING text = key.ReadText(v.name);
            if (text.HasText())
                *v.target = text;
        }
    }
    CallSetupHook(SETUPHOOK_UNINSTALL_DIR, UninstallDir);
    CallNewSetupHook(HOOK_REMOVE_FILES, 0, wizard, job->progress, nullptr,
                     reinterpret_cast<intptr_t>(UninstallDir.Text()));

    FILENAME service(UninstallDir, "service.exe");
    if (service.Exists() && OSYS::GetOSType() >= 1) {
        ServiceProgram(service, "/STOP");
        ServiceProgram(service, "/UNINSTALL");
    }

    // The removal's own program and libraries wait until the end; the folders the recorded names lie in go
    // once they are empty.
    std::vector<STRING> lastfiles, folders, stayed;
    {
        std::vector<STRING> protectednames = ListFields(protect, false);
        std::vector<STRING> held = HeldByFirstPass();
        for (const STRING& f : ListFields(files, false)) {
            if (!IsSafeRecordedName(f)) {
                Logit("SETUP::RemovalThread recorded name %s refused\n", f.Text());
                continue;
            }
            AddRecordedFolders(f, folders);
            STRING path = UninstallDir || "\\" || f;
            path.Replace("/", "\\");
            if (path.Right(1) == "\\")
                continue;
            STRING name = FILENAME(path).GetName();
            bool isprotected = false;
            for (const STRING& p : protectednames)
                isprotected = isprotected || _stricmp(name, p) == 0;
            bool isheld = false;
            for (const STRING& h : held)
                isheld = isheld || _stricmp(f, h) == 0;
            if (isprotected || isheld || !FolderWithin(path, UninstallDir))
                continue;
            if (IsRemovalProgram(f))
                lastfiles.push_back(path);
            else if (RemoveRecordedFile(path))
                stayed.push_back(path);
        }
    }

    RemoveProgramGroup(group, groupfiles);

    STRING desktop = OSYS::GetSystemPath(8).IfNull(STRING(""));
    desktop.Strip('R', "\\");
    // Desktop shortcuts have no internet form.
    DeleteNamedShortcuts(desktop, desktopfiles, {".LNK"}, "desktop");

    if (RemoveAllData.ToInt() != 0) {
        DeleteAllButRemovalProgram(HeldByFirstPass(), lastfiles);
        STRING maker = UninstallKey.Left(10) == "VazeVididu" ? STRING("Vovor") : STRING("Orvex");
        STRING datadir;
        {
            // The settings key under the maker's own name, looked at read-only.
            REGISTRY settings(reinterpret_cast<REGKEY>(HKEY_CURRENT_USER), "Software\\" || maker, UninstallKey,
                              REGISTRY_READ);
            datadir = settings.ReadText("ApplicationDataDir");
        }
        // The application data folders as the system knows them, not as the user's Shell Folders key says.
        FILENAME a(ShellFolder(CSIDL_APPDATA), maker, UninstallKey);
        FILENAME c(ShellFolder(CSIDL_COMMON_APPDATA), maker, UninstallKey);
        if (datadir.HasText() && IsAbsoluteFolder(datadir) && FILENAME(datadir).IsDirectory() &&
            (SameFolder(datadir, a) || SameFolder(datadir, c)) && !IsLinkFolder(datadir) &&
            !IsSystemFolderOrParent(datadir))
            DeleteTreeConfined(datadir, "*.*", true);
        STRING sub = maker || "\\" || UninstallKey;
        REGISTRY hkcu(reinterpret_cast<REGKEY>(HKEY_CURRENT_USER), "Software", nullptr, REGISTRY_WRITE);
        if (hkcu.IsOpen())
            hkcu.DeleteKey(sub, false);
        REGISTRY hklm(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), "Software", nullptr, REGISTRY_WRITE);
        if (hklm.IsOpen())
            hklm.DeleteKey(sub, false);
    }

    RemoveFileTypes(rootclasses);

    if (firewall.HasText()) {
        FIREWALL fw;
        if (fw.boolUpAndRunning) {
            // Trimmed as the installation trimmed them when it added them.
            for (const STRING& program : ListFields(firewall, true)) {
                if (IsSafeRecordedName(program))
                    fw.RemoveApplication(UninstallDir || "\\" || program);
            }
        }
    }

    // The removal command goes last: a removal that stopped before here can be started again. Files that
    // stayed (in use) keep it, with the entry and the records of what is left, so that the registered
    // removal, started again once they are free, finishes the job. Then the folders that are empty now,
    // deepest first, the installation folder last; one that holds anything (a user's own file) stays, and so
    // do the folders above it.
    bool again = !stayed.empty();
    if (!again)
        for (const STRING& path : lastfiles)
            RemoveRecordedFile(path);
    RemoveEmptyFolders(UninstallDir, folders);

    if (again) {
        Logit("SETUP::RemovalThread %d recorded files stayed: the entry and the removal program are kept, so "
              "that the removal can be run again\n",
              (int)stayed.size());
        KeepRecordsOfWhatStays(files, folders, group, groupfiles, desktop, desktopfiles);
    } else {
        REGISTRY list(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), "Software\\Microsoft\\Windows\\CurrentVersion",
                      "Uninstall", REGISTRY_WRITE);
        if (list.IsOpen())
            list.DeleteKey(UninstallKey, false);
        // Its start looked for a journal of the product there; with the product gone, no empty folder of ours
        // stays behind in the common application data.
        RemoveJournalFolderIfEmpty();
        // Right away: should this pass be ended now, the files the first pass runs from still go.
        StartSweepAfterFirstPass(folders);
    }
    SetAutostart(UninstallKey, nullptr);
    CallSetupHook(SETUPHOOK_UNINSTALL_REGISTRY, nullptr);
    CallNewSetupHook(HOOK_REMOVE_END, 0, wizard, job->progress, nullptr, 0);

    if (again) {
        // The user learns which files stayed and that the removal can be started again.
        STRING text = SubstituteProgram(Text(2943), UninstallAppName);
        const size_t shown = 5;
        for (size_t i = 0; i < stayed.size() && i < shown; i++)
            text = text || stayed[i] || "\n";
        if (stayed.size() > shown)
            text = text || "...\n";
        ShowRemovalEnd(job, 2942, text);
    } else {
        ShowRemovalEnd(job, 2938, RemoveAllData.ToInt() != 0 ? Text(2939) : STRING(""));
    }
    return 0;
}

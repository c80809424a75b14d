// The removal options page, the removal page and the removal thread: what the installation recorded under the
// product's key is undone, and nothing else. The recorded values are registry data that other programs can
// edit and this program runs with administrator rights, so every name is checked before it is acted on.
#include "core/win.h"

#include "uninstall/uninstall.h"

#include <cstring>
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
#include "setup/setupcfg.h"
#include "setup/uninstreg.h"
#include "system/firewall.h"
#include "windows/datadialogitems.h"

namespace {

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

// Why a folder may not be emptied as an installation folder; null when it may.
const char* FolderRefusal(const STRING& folder)
{
    if (!IsAbsoluteFolder(folder))
        return "not an absolute folder";
    if (IsDriveRoot(folder))
        return "a drive root";
    // As recorded, not only once resolved: "..", "." or shell strings in it mean someone else wrote it.
    STRING written = folder;
    written.Strip('R', "\\");
    STRING resolved = NormaliseFolder(folder);
    if (!resolved.HasText() || _stricmp(resolved, written) != 0)
        return "not a normalised path";
    if (IsLinkFolder(folder))
        return "a link";
    if (IsSystemFolderOrParent(folder))
        return "a system folder or a parent of one";
    return nullptr;
}

// A folder of the system's own answer; empty when it has none.
STRING ShellFolder(int csidl)
{
    char buffer[MAX_PATH + 1] = "";
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        buffer[0] = 0;
    return STRING(buffer);
}

// A recorded file name that stays inside the installation folder.
bool IsSafeRecordedName(const STRING& name)
{
    if (!IsPlainRelativeName(name) || name.Pos("%") >= 0 || name.Pos("<") >= 0)
        return false;
    return true;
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

void RemoveFileTypes(const STRING& rootclasses)
{
    std::vector<STRING> names = ListFields(rootclasses, false);
    for (size_t i = 0; i < names.size(); i++) {
        const STRING& key = names[i];
        if (IsSystemClassKey(key)) {
            Logit("SETUP::RemovalThread file type key %s refused\n", key.Text());
            continue;
        }
        // An extension goes only while it still names the class recorded with it: another program may have
        // taken it over since.
        if (key.Left(1) == "." && i + 1 < names.size()) {
            STRING now = ClassDefault(key);
            if (now.HasText() && now != names[i + 1]) {
                Logit("SETUP::RemovalThread %s now belongs to %s and stays\n", key.Text(), now.Text());
                continue;
            }
        }
        SHDeleteKeyA(HKEY_CLASSES_ROOT, key);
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

STRING ProgramsFolder(int csidl)
{
    char path[MAX_PATH + 1] = "";
    if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)) && path[0])
        return STRING(path);
    return STRING("");
}

void RemoveProgramGroup(const STRING& group, const STRING& names)
{
    if (!group.HasText() || !FILENAME(group).IsDirectory())
        return;
    // Strictly below a Programs folder: the group's own folder, never the Programs folder or anything else.
    STRING user = ProgramsFolder(CSIDL_PROGRAMS), common = ProgramsFolder(CSIDL_COMMON_PROGRAMS);
    bool below = (FolderWithin(group, user) && !SameFolder(group, user)) ||
                 (FolderWithin(group, common) && !SameFolder(group, common));
    if (!below || IsLinkFolder(group) || group.Pos("\\..") >= 0) {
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
    RemoveDirectoryA(group);
}

void Progress(REMOVALJOB* job, int percent) { SendMessageA(job->progress, PBM_SETPOS, (WPARAM)percent, 0); }

} // namespace

int RemoveOptionsStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    RemoveAllData = "0";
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

unsigned RemovalThread(void* argument)
{
    REMOVALJOB* job = static_cast<REMOVALJOB*>(argument);
    HWND wizard = job->wizard->Hwnd();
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

    const char* refusal = FolderRefusal(UninstallDir);
    if (refusal)
        Logit("SETUP::RemovalThread no file is touched: the installation folder %s is %s\n", UninstallDir.Text(),
              refusal);
    bool filesallowed = refusal == nullptr;

    FILENAME service(UninstallDir, "service.exe");
    if (filesallowed && service.Exists() && OSYS::GetOSType() >= 1) {
        ServiceProgram(service, "/STOP");
        ServiceProgram(service, "/UNINSTALL");
    }

    if (filesallowed) {
        std::vector<STRING> protectednames = ListFields(protect, false);
        for (const STRING& f : ListFields(files, false)) {
            if (!IsSafeRecordedName(f)) {
                Logit("SETUP::RemovalThread recorded name %s refused\n", f.Text());
                continue;
            }
            STRING path = UninstallDir || "\\" || f;
            path.Replace("/", "\\");
            STRING name = FILENAME(path).GetName();
            bool isprotected = false;
            for (const STRING& p : protectednames)
                isprotected = isprotected || name == p;
            if (!isprotected && FolderWithin(path, UninstallDir))
                DeleteConfined(UninstallDir, path);
        }
    }

    RemoveProgramGroup(group, groupfiles);

    STRING desktop = OSYS::GetSystemPath(8).IfNull(STRING(""));
    desktop.Strip('R', "\\");
    for (const STRING& name : ListFields(desktopfiles, false)) {
        if (!desktop.HasText() || !IsSafeRecordedName(name) || name.Pos("\\") >= 0 || name.Pos("/") >= 0) {
            Logit("SETUP::RemovalThread desktop shortcut %s refused\n", name.Text());
            continue;
        }
        DeleteFileA(desktop || "\\" || name || ".LNK");
    }

    if (RemoveAllData.ToInt() != 0) {
        if (filesallowed)
            DeleteTreeConfined(UninstallDir, "*.*", true);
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
            for (const STRING& program : ListFields(firewall, false)) {
                if (IsSafeRecordedName(program))
                    fw.RemoveApplication(UninstallDir || "\\" || program);
            }
        }
    }

    {
        REGISTRY list(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), "Software\\Microsoft\\Windows\\CurrentVersion",
                      "Uninstall", REGISTRY_WRITE);
        if (list.IsOpen())
            list.DeleteKey(UninstallKey, false);
    }
    SetAutostart(UninstallKey, nullptr);
    CallSetupHook(SETUPHOOK_UNINSTALL_REGISTRY, nullptr);
    CallNewSetupHook(HOOK_REMOVE_END, 0, wizard, job->progress, nullptr, 0);

    for (int v = 0; v <= 2000; v += 100) {
        Progress(job, v / 20);
        Sleep(50);
    }
    SetDlgItemTextA(wizard, IDC_WIZ_HEADING, Text(2938));
    SetDlgItemTextA(wizard, IDC_WIZ_SUBHEADING, "");
    if (RemoveAllData.ToInt() != 0) {
        HWND page = job->page->Hwnd();
        SetDlgItemTextA(page, IDC_PAGE_TEXT2, Text(2939));
        ShowWindow(GetDlgItem(page, IDC_PAGE_TEXT2), SW_SHOW);
        ShowWindow(GetDlgItem(page, IDC_PAGE_TEXT), SW_HIDE);
    }
    SendMessageA(wizard, WMX_WIZARD_FOCUS, IDC_WIZ_CANCEL, 0);
    EnableWindow(GetDlgItem(wizard, IDC_WIZ_BACK), TRUE);
    HWND finish = GetDlgItem(wizard, IDC_WIZ_CANCEL);
    EnableWindow(finish, TRUE);
    if (job->wizard->Unattended)
        PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDC_WIZ_CANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(finish));
    return 0;
}

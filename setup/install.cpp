// The copy step and its thread (service, archives, CopyToDest, file types, registration) and the start menu
// step's work: program group, desktop and internet shortcuts, the uninstall shortcut, firewall exceptions.
#include "core/win.h"

#include "setup/install.h"

#include <cstring>
#include <io.h>
#include <vector>

#include <intshcut.h>
#include <objbase.h>
#include <shlobj.h>

#include "core/confined.h"
#include "core/folders.h"
#include "core/osys_process.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "core/secdesc.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "setup/journal.h"
#include "setup/main.h"
#include "setup/room.h"
#include "setup/setupcfg.h"
#include "setup/uninstreg.h"
#include "archive/unzipper.h"
#include "archive/zipreader.h"
#include "system/firewall.h"

namespace {

STRING Cfg(const char* key) { return CfgValue(SetupCfg, key); }
STRING CfgText(const char* key) { return CfgValue(SetupCfg, key).IfNull(STRING("")); }
STRING Text(int id) { return OSYS::GetStringFromResource(id); }
STRING Part(const STRING& field, int index) { return field.Token(index, ";").IfNull(STRING("")); }

bool StartsWithNoCase(const STRING& text, const char* prefix)
{
    return text.Left((STRING_SIZE_T)strlen(prefix)) == prefix;
}

// A file of the system folder or the installation folder (never loaded: loading would run its code with our
// rights); null when there is none. Not the setup folder, the start folder or PATH: others may write there.
STRING SearchProgramPath(const STRING& name)
{
    // A bare file name: a folder part would lead the search out of the two folders.
    if (!name.HasText() || name.Pos("\\") >= 0 || name.Pos("/") >= 0 || name.Pos(":") >= 0)
        return STRING();
    // The file found is named as the shell that opens the shortcut finds it.
    STRING folders = OSYS::GetOwnSystemFolder() || ";" || InstallDir;
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD n = SearchPathA(folders, name, nullptr, (DWORD)path.size(), path.data(), nullptr);
        if (n == 0)
            return STRING();
        if (n < path.size())
            return STRING(path.data());
        path.resize(n + 1);
    }
}

// ---- copy --------------------------------------------------------------------------------------------------

void SetStatus(COPYJOB* job, int textid) { SetDlgItemTextA(job->page->Hwnd(), IDC_PAGE_TEXT, Text(textid)); }

HWND SilentProgress = nullptr;

void Progress(COPYJOB* job, int percent)
{
    // Posted: a message sent to the wizard's thread would stop the copy until that thread took it (a fifth of a
    // millisecond each under Wine). Only a change of the bar is worth one.
    if (percent == job->shown)
        return;
    job->shown = percent;
    PostMessageA(job->progress, PBM_SETPOS, (WPARAM)percent, 0);
    if (SilentProgress)
        PostMessageA(SilentProgress, PBM_SETPOS, (WPARAM)percent, 0);
}

HWND WizardItem(COPYJOB* job, int id) { return GetDlgItem(job->wizard->Hwnd(), id); }

// Asks whether to try again; the question names what failed (an archive entry, or an archive itself).
bool AskRetry(const STRING& what)
{
    STRING text = SubstituteExtractFailure(Text(2988), CfgText("AppName"), what);
    return YesNoMsgBox(nullptr, Text(2900), text);
}

// A new installation folder outside program files is made with the permissions program files has (users read
// and run, only administrators and the system change): the next elevated run trusts what lies in it. Inside
// program files it inherits from there, as any folder does.
void PrepareInstallFolder(COPYJOURNAL& journal)
{
    if (!InstallDir.HasText() || GetFileAttributesA(InstallDir) != INVALID_FILE_ATTRIBUTES)
        return;
    char buffer[MAX_PATH + 1];
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
        buffer[0] = 0;
        if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, buffer)) && buffer[0] && FolderWithin(InstallDir, buffer))
            return;
    }
    journal.BeforeFolder(InstallDir);
    STRING parent = FILENAME(InstallDir).GetDir();
    if (parent.HasText())
        OSYS::MakePath(parent);
    bool ok = CreateFolderWithSecurity(InstallDir, SEC_USERS_READ_RUN);
    Logit("SETUP::PrepareInstallFolder %s with its own permissions: %d\n", InstallDir.Text(), ok ? 1 : 0);
}

bool ServiceControl(const char* argument, int* exitcode)
{
    FILENAME service(InstallDir, "service.exe");
    if (!service.Exists() || OSYS::GetOSType() < 1)
        return false;
    *exitcode = OSYS::StartProgramExitCode(service, argument, InstallDir, "Orvex Service-Control");
    return true;
}

// Extracts one archive entry by entry. False when the user stopped the copy.
bool ExtractArchive(COPYJOB* job, const char* archive, bool payload, STRING& files, int64_t& bytes,
                    COPYJOURNAL& journal)
{
    STRING ask = payload ? CfgText("AskOverwrite") : STRING("");
    STRING protect = payload ? CfgText("ProtectedFiles") : STRING("");
    // An archive that cannot be opened is a failed copy, not an installation without payload. The room check
    // has read its directory already, as a rule.
    UNZIPPER* zip = new UNZIPPER(TakeCheckedArchive(archive).release(), STRING(archive), ask, protect, false);
    while (!zip->IsOpen()) {
        delete zip;
        if (!AskRetry(STRING(archive))) {
            SetRunFailure(EXIT_PAYLOAD);
            return false;
        }
        zip = new UNZIPPER(STRING(archive), ask, protect, false);
    }
    // Every file goes into the journal (an existing one moved aside) once the overwrite rules chose to write it.
    zip->BeforeWrite = [&journal](const char* target) {
        size_t n = strlen(target);
        if (n > 0 && (target[n - 1] == '/' || target[n - 1] == '\\')) {
            journal.BeforeFolder(STRING(target));
            return true;
        }
        return journal.BeforeFile(STRING(target));
    };
    int64_t total = zip->total;
    int count = zip->Count();
    {
        journal.BeforeFolder(InstallDir);
        std::string folder = std::string(InstallDir.HasText() ? InstallDir.Text() : "") + "\\";
        std::vector<std::string> targets;
        targets.reserve((size_t)count);
        for (int i = 0; i < count; i++)
            targets.push_back(folder + zip->NameAt(i));
        journal.BeforeNewFiles(targets);
    }
    char name[300];
    int size = zip->FirstEntry(name);
    int64_t done = size;
    for (int index = 1; name[0]; index++) {
        bytes += size;
        while (!zip->Extract(name, InstallDir)) {
            if (!AskRetry(STRING(name))) {
                SetRunFailure(EXIT_COPY);
                delete zip;
                return false;
            }
        }
        if (payload) {
            // Weighted by size; a payload of empty files moves by entries instead.
            int percent = total > 0 ? (int)(done * 100 / total) : (count > 0 ? index * 100 / count : 100);
            Progress(job, percent);
        }
        if (IsPlaceholderEntry(name)) {
            // Joined as written: an entry name is no place for shell strings.
            STRING path = InstallDir || "\\" || STRING(name);
            path.Replace("/", "\\");
            DeleteConfined(InstallDir, path);
        } else
            AddUninstallFile(files, STRING(name));
        size = zip->NextEntry(name);
        done += size;
    }
    delete zip;
    return true;
}

void CopyToDest(COPYJOURNAL& journal)
{
    for (const STRING& field : ListFields(CfgText("CopyToDest"), true)) {
        if (!IsPlainRelativeName(field)) {
            Logit("SETUP::CopyToDest %s refused: not a name inside the setup folder\n", field.Text());
            continue;
        }
        FILENAME source(field);
        FILENAME destination(InstallDir, source);
        if (source.Exists() && !journal.BeforeFile(destination))
            continue;
        if (destination.Exists())
            destination.SetReadOnly(false);
        // CopyTo refuses to copy a file onto itself (an absolute entry names the same file twice).
        source.CopyTo(destination, true);
        if (destination.Exists())
            destination.SetReadOnly(false);
    }
}

void WriteClassValue(COPYJOURNAL& journal, const STRING& key, const STRING& text)
{
    journal.BeforeClassKey(key);
    REGISTRY reg(reinterpret_cast<REGKEY>(HKEY_CLASSES_ROOT), "", key, REGISTRY_CREATE);
    if (reg.IsOpen())
        reg.Write("", text);
}

void RegisterFileTypes(STRING& rootclasses, COPYJOURNAL& journal)
{
    STRING base = InstallDir;
    base.Strip('R', "\\/");
    base = base || "\\";
    for (const STRING& record : ListFields(CfgText("FileTypes"), true)) {
        STRING extension = Part(record, 0), classpart = Part(record, 1), open = Part(record, 2);
        STRING icon = Part(record, 3), extra = Part(record, 4);
        STRING classname = classpart.Token(0, "=").IfNull(STRING(""));
        STRING description = classpart.Token(1, "=", 1).IfNull(STRING(""));
        if (!extension.HasText() || !classname.HasText() || !description.HasText() || !open.HasText() ||
            !icon.HasText())
            continue;
        if (extension.Left(1) != "." || extension.Pos("\\") >= 0 || classname.Pos("\\") >= 0) {
            Logit("SETUP::RegisterFileTypes %s;%s refused\n", extension.Text(), classname.Text());
            continue;
        }
        WriteClassValue(journal, extension, classname);
        WriteClassValue(journal, classname, description);
        WriteClassValue(journal, classname || "\\DefaultIcon", base || icon);
        if (!(open == "{null}"))
            WriteClassValue(journal, classname || "\\Shell\\open\\command", base || open);
        if (extra.Pos("{textedit}") >= 0)
            WriteClassValue(journal, classname || "\\Shell\\edit\\command", STRING("notepad %1"));
        // Recorded also when the extension named another class before: it names ours now, and the removal
        // takes it away only while it still does.
        AddRootClass(rootclasses, extension, classname);
    }
}

// A copy that did not happen: the user may go back or cancel; nobody can press Cancel in an unattended run, so
// the run ends here.
void EndStoppedCopy(COPYJOB* job)
{
    EnableWindow(WizardItem(job, IDC_WIZ_BACK), TRUE);
    HWND cancel = WizardItem(job, IDC_WIZ_CANCEL);
    EnableWindow(cancel, TRUE);
    if (job->wizard->Unattended)
        PostMessageA(job->wizard->Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_WIZ_CANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(cancel));
}

} // namespace

unsigned ActualCopy(void* argument)
{
    COPYJOB* job = static_cast<COPYJOB*>(argument);
    HWND wizard = job->wizard->Hwnd();
    SetStatus(job, 2909);
    // Written before anything changes, so that a copy cut off from outside is undone by the next run.
    COPYJOURNAL journal;
    STRING inikey = Cfg("IniKey");
    if (!journal.Begin(inikey.HasText() && IsUsableProductKey(inikey) ? inikey : STRING(), InstallDir)) {
        // Two copies into one product at once would each undo the other's files.
        Logit("SETUP::ActualCopy another copy of the product is running\n");
        SetRunFailure(EXIT_BUSY);
        if (!job->wizard->Unattended)
            ErrorMsgBox(nullptr, Text(2900), SubstituteProgram(Text(2973), CfgText("AppName")));
        EndStoppedCopy(job);
        return 0;
    }
    CallNewSetupHook(HOOK_COPY_START, 0, wizard, job->progress, nullptr, InstallTypeData.ToInt());

    bool stopped = false;
    int code = -1;
    if (ServiceControl("/STOP", &code) && code == 0) {
        Logit("SETUP::ActualCopy Application Service was stopped\n");
        journal.ServiceStopped();
        stopped = true;
    }

    STRING files(""), rootclasses("");
    int64_t bytes = 0;
    PrepareInstallFolder(journal);
    bool complete = ExtractArchive(job, "setup.fil", true, files, bytes, journal);
    if (complete && FILENAME("custom.fil").Exists())
        complete = ExtractArchive(job, "custom.fil", false, files, bytes, journal);
    if (!complete) {
        // Stopped: nothing after the failed entry happens; the user may go back or cancel.
        Logit("SETUP::ActualCopy stopped by the user\n");
        journal.Undo();
        // The service is not left stopped by a copy that did not happen.
        if (stopped && ServiceControl("/START", &code))
            Logit("SETUP::ActualCopy Application Service was restarted\n");
        EndStoppedCopy(job);
        return 0;
    }

    PayloadExtracted = true;
    CopyToDest(journal);
    RegisterFileTypes(rootclasses, journal);
    Progress(job, 100);
    if (inikey.HasText()) {
        if (IsUsableProductKey(inikey))
            journal.BeforeUninstallKey(inikey);
        RegisterUninstall(SetupCfg, InstallDir, files, rootclasses);
        RegisterUninstallDetails(SetupCfg, InstallDir, bytes);
    }
    CallSetupHook(SETUPHOOK_COPIED, InstallDir);
    CallNewSetupHook(HOOK_COPY_END, 0, wizard, job->progress, nullptr, 0);
    // Copied and registered: from here on a run cut off keeps the installation.
    journal.Commit();
    if (stopped && ServiceControl("/START", &code))
        Logit("SETUP::ActualCopy Application Service was restarted\n");

    int nocomplete = CfgInt(SetupCfg, "NoCopyComplete");
    // The pause lets a person see the full bar; nobody watches an unattended run.
    if (!job->wizard->Unattended)
        Sleep(500);
    HWND next = WizardItem(job, IDC_WIZ_NEXT);
    EnableWindow(next, TRUE);
    if (nocomplete == 0) {
        SetStatus(job, 2911);
        SendMessageA(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        SendMessageA(wizard, DM_SETDEFID, IDC_WIZ_NEXT, 0);
        SendMessageA(wizard, WMX_WIZARD_FOCUS, IDC_WIZ_NEXT, 0);
    }
    EnableWindow(WizardItem(job, IDC_WIZ_CANCEL), TRUE);
    if (nocomplete != 0 || CfgInt(SetupCfg, "InstallSkipCopyComplete") != 0 || job->wizard->Unattended)
        PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDC_WIZ_NEXT, BN_CLICKED), reinterpret_cast<LPARAM>(next));
    return 0;
}

int CopyStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    HWND w = wizard->Hwnd();
    HWND bar = wizard->StartWorkerPage(page);

    COPYJOB job = {wizard, bar, page, -1};
    OSHANDLE thread = OSYS::CreateThread(ActualCopy, &job);
    if (!thread) {
        // No thread, no copy: the user can only go back or cancel.
        EnableWindow(GetDlgItem(w, IDC_WIZ_BACK), TRUE);
        EnableWindow(GetDlgItem(w, IDC_WIZ_CANCEL), TRUE);
    }
    int answer = wizard->RunPage();
    if (thread)
        OSYS::WaitThread(thread, -1);
    SetFocus(w);
    return answer;
}

// ---- start menu --------------------------------------------------------------------------------------------

namespace {

STRING LastComponent(const STRING& path)
{
    const char* text = path.Text() ? path.Text() : "";
    const char* last = text;
    for (const char* p = text; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    return STRING(last);
}

std::vector<wchar_t> Wide(const char* text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::vector<wchar_t> wide((size_t)(n > 0 ? n : 1), 0);
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    return wide;
}

void AppendName(STRING& list, const STRING& name) { list = list.HasText() ? list || "|" || name : name; }

bool SaveInternetShortcut(const STRING& address, const STRING& file)
{
    IUniformResourceLocatorA* url = nullptr;
    HRESULT hres = CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorA,
                                    reinterpret_cast<void**>(&url));
    if (FAILED(hres) || !url)
        return false;
    url->SetURL(address, IURL_SETURL_FL_GUESS_PROTOCOL);
    IPersistFile* persist = nullptr;
    hres = url->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hres) && persist) {
        std::vector<wchar_t> wide = Wide(file);
        hres = persist->Save(wide.data(), TRUE);
        persist->SaveCompleted(wide.data());
        persist->Release();
    }
    url->Release();
    return SUCCEEDED(hres);
}

} // namespace

void MakeShortcuts(int group, bool desktop)
{
    bool makegroup = group != 2;
    STRING base = OSYS::GetSystemPath(0).IfNull(STRING(""));
    if (group == 1) {
        STRING all = OSYS::GetSystemPath(10).IfNull(STRING(""));
        STRING check = all;
        check.Strip('R', "\\");
        if (check.HasText() && FILENAME(check).IsDirectory() && _access(check, 4) == 0)
            base = all;
        AllUsersData = "1";
    } else
        AllUsersData = "0";
    base.Strip('R', "\\");
    STRING startmenuname = CfgText("StartmenuName");
    ProgramGroupDir = FILENAME(base, startmenuname);

    STRING earlier = ReadProductValue("UninstallStartmenu");
    if (earlier.HasText() && earlier != ProgramGroupDir && FILENAME(earlier).IsDirectory()) {
        // An earlier version without a group name recorded the Programs folder itself: renaming that would take
        // the user's whole start menu along.
        if (ProgramGroupPlace(earlier) != GROUP_OF_ITS_OWN) {
            Logit("SETUP::MakeShortcuts earlier group %s refused\n", earlier.Text());
        } else {
            FILENAME moved(FILENAME(earlier).GetDir(), LastComponent(ProgramGroupDir));
            bool ok = FILENAME(earlier).Rename(moved, false);
            Logit("SETUP::MakeShortcuts earlier group %s renamed to %s ok=%d\n", earlier.Text(), moved.Text(),
                  ok ? 1 : 0);
        }
    }
    CallNewSetupHook(HOOK_STARTMENU, 0, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(&ProgramGroupDir));

    STRING inikey = CfgText("IniKey");
    std::vector<STRING> entries;
    if (makegroup) {
        FILENAME(ProgramGroupDir).MakeDir();
        entries = ListFields(CfgText("StartmenuOpts"), true);
        if (CfgInt(SetupCfg, "StartmenuUninstall") != 0) {
            STRING name = SubstituteProgram(Text(2998), CfgText("AppName"));
            entries.push_back(name || ";setup.exe;-remove " || inikey || ";setup.exe:1");
        }
    }
    if (desktop) {
        // Without a desktop entry in StartmenuOpts there is no desktop shortcut to make.
        STRING chosen;
        for (const STRING& field : ListFields(CfgText("StartmenuOpts"), true))
            if (Part(field, 1).Left(1) == "*")
                chosen = field;
        if (chosen.HasText())
            entries.push_back(Part(chosen, 0) || ";#" || Part(chosen, 1).Mid(1) || ";" || Part(chosen, 2));
    }

    STRING groupnames(""), desktopnames("");
    CoInitialize(nullptr);
    for (const STRING& field : entries) {
        STRING name = Part(field, 0), target = Part(field, 1);
        STRING folder = ProgramGroupDir;
        if (!IsPlainRelativeName(name)) {
            Logit("SETUP::MakeShortcuts name %s refused\n", name.Text());
            continue;
        }
        if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://")) {
            if (!makegroup)
                continue;
            STRING file = folder || "\\" || name || ".URL";
            // Only a shortcut that exists is recorded for the removal.
            bool saved = SaveInternetShortcut(target, file);
            Logit("SETUP::MakeShortcuts %s saved=%d\n", file.Text(), saved ? 1 : 0);
            if (saved)
                AppendName(groupnames, name);
            continue;
        }
        bool desktopentry = target.Left(1) == "#";
        if (desktopentry) {
            folder = OSYS::GetSystemPath(8).IfNull(STRING(""));
            folder.Strip('R', "\\");
        } else if (StartsWithNoCase(target, "%PATH%\\")) {
            STRING found = SearchProgramPath(target.Mid(7));
            if (found.HasText())
                target = found;
        }
        target.Strip('L', "*#");
        if (!desktopentry && !makegroup)
            continue;

        IShellLinkA* link = nullptr;
        HRESULT hres = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                        reinterpret_cast<void**>(&link));
        if (FAILED(hres) || !link) {
            ASSERT_TEXT(false, "SUCCEEDED(hres)", nullptr);
            continue;
        }
        link->SetDescription(LastComponent(name));
        link->SetPath(FILENAME(InstallDir, target));
        link->SetArguments(Part(field, 2));
        link->SetWorkingDirectory(InstallDir);
        STRING icon = Part(field, 3);
        if (icon.HasText()) {
            STRING iconname = icon.Token(0, ":").IfNull(STRING(""));
            STRING iconfile = FILENAME(InstallDir, iconname);
            if (!FILENAME(iconfile).Exists()) {
                STRING found = SearchProgramPath(iconname);
                if (found.HasText())
                    iconfile = found;
            }
            link->SetIconLocation(iconfile, icon.Token(1, ":").IfNull(STRING("0")).ToInt());
        }
        IPersistFile* persist = nullptr;
        hres = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
        if (FAILED(hres) || !persist) {
            ASSERT_TEXT(false, "SUCCEEDED(hres)", "Programgroup entry or desktop icon");
            link->Release();
            continue;
        }
        STRING file = folder || "\\" || name || ".LNK";
        FILENAME parent = FILENAME(file).GetDir();
        if (!parent.IsDirectory())
            OSYS::MakePath(parent);
        std::vector<wchar_t> wide = Wide(file);
        hres = persist->Save(wide.data(), TRUE);
        Logit("SETUP::MakeShortcuts %s saved=%d\n", file.Text(), SUCCEEDED(hres) ? 1 : 0);
        persist->Release();
        link->Release();
        AppendName(desktopentry ? desktopnames : groupnames, name);
    }
    CoUninitialize();

    if (inikey.HasText())
        RegisterStartmenu(SetupCfg, ProgramGroupDir, groupnames, desktopnames);
    else
        CallNewSetupHook(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, 0);
}

void AddFirewallExceptions()
{
    if (!CfgHas(SetupCfg, "AddToFirewall"))
        return;
    FIREWALL firewall;
    if (!firewall.boolUpAndRunning)
        return;
    std::vector<STRING> opts = ListFields(CfgText("StartmenuOpts"), true);
    for (const STRING& program : ListFields(CfgText("AddToFirewall"), true)) {
        STRING display = CfgText("AppName");
        for (const STRING& field : opts) {
            STRING target = Part(field, 1);
            target.Strip('L', "*");
            if (target == program) {
                display = Part(field, 0);
                break;
            }
        }
        firewall.AddApplication(InstallDir || "\\" || program, display);
    }
}

bool IsPlainRelativeName(const STRING& name)
{
    const char* text = name.Text();
    if (!text || !*text)
        return false;
    if (text[0] == '\\' || text[0] == '/' || strchr(text, ':'))
        return false;
    // ".." as a whole part, between separators or at either end.
    STRING parts = name;
    parts.Replace("/", "\\");
    for (int i = 0;; i++) {
        STRING part = parts.Token(i, "\\");
        if (part.IsNull())
            break;
        if (part == "..")
            return false;
    }
    return true;
}

bool IsAbsoluteFolder(const STRING& path)
{
    const char* t = path.Text();
    if (!t)
        return false;
    bool drive = ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z')) && t[1] == ':' && t[2] == '\\';
    bool unc = t[0] == '\\' && t[1] == '\\' && t[2] && t[2] != '\\' && strchr(t + 2, '\\') != nullptr;
    return drive || unc;
}

bool PayloadExtracted = false;

HWND ShowSilentProgress(const char* caption)
{
    RECT work = {0, 0, 800, 600};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int width = 360, height = 64;
    // A bar with a caption is the whole window: the run asks nothing and shows only how far it is.
    SilentProgress = CreateWindowExA(WS_EX_TOOLWINDOW, "msctls_progress32", caption ? caption : "",
                                     WS_POPUP | WS_CAPTION | WS_VISIBLE, (work.left + work.right - width) / 2,
                                     (work.top + work.bottom - height) / 2, width, height, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    if (SilentProgress)
        SendMessageA(SilentProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    return SilentProgress;
}

void CloseSilentProgress()
{
    if (SilentProgress)
        DestroyWindow(SilentProgress);
    SilentProgress = nullptr;
}

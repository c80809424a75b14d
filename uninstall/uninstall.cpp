// UninstallMain: the first pass from the installed copy (confirmation, a private temporary copy, its start)
// and the final pass (the removal wizard); the feedback page of the removal wizard.
#define _CRT_RAND_S
#include "core/win.h"

#include <tlhelp32.h>

#include "uninstall/uninstall.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/email.h"
#include "core/confined.h"
#include "core/folders.h"
#include "core/osys_process.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "core/secdesc.h"
#include "core/stringarray.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "frame/runmode.h"
#include "setup/install.h"
#include "setup/journal.h"
#include "setup/res/setupres.h"
#include "setup/setupcfg.h"
#include "setup/uninstreg.h"
#include "uninstall/tempcopy.h"
#include "windows/datadialogitems.h"

STRING UninstallKey("");
STRING UninstallDir("");
STRING UninstallAppName("");
STRING RemoveAllData("0");

namespace {

STRING FeedbackText;
// The final pass started the sweep, which takes the copy's folder away after it.
bool SweepStarted = false;

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

// A value of the product's key, read-only; null when the key or the value is missing or empty.
STRING ReadUninstallValue(const char* value)
{
    REGISTRY key(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), UNINSTALL_ROOT, UninstallKey, REGISTRY_READ);
    return key.ReadText(value);
}

// The product's entry is still in the list of programs (its removal has not gone through).
bool ProductEntryExists()
{
    return REGISTRY(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), UNINSTALL_ROOT, UninstallKey, REGISTRY_READ)
        .IsOpen();
}

// A name nobody can guess or have made beforehand.
STRING RandomName()
{
    STRING name("OrvexRemove-");
    for (int i = 0; i < 4; i++) {
        unsigned int r = 0;
        if (rand_s(&r) != 0)
            r = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (unsigned)i * 2654435761u;
        name.AppendFormat("%08x", r);
    }
    return name;
}

// The installed files that the first pass holds while it waits for its copy (its program and language
// libraries), as far as the installation recorded them: the copy leaves them, the sweep deletes them.
STRING HeldNames(STRINGARRAY& files)
{
    std::vector<STRING> recorded = ListFields(ReadUninstallValue("UninstallFiles").IfNull(STRING("")), false);
    STRING held("");
    for (int i = 0; i < files.ItemCount; i++) {
        STRING name = FILENAME(*files.GetItem(i)).GetName();
        for (const STRING& r : recorded)
            if (_stricmp(r, name) == 0) {
                held = held.HasText() ? held || "|" || name : name;
                break;
            }
    }
    return held;
}

// Held while a removal's copy below TEMP is made, filled and run (by the first pass until it ends, by the copy
// for its whole life), so that another removal does not take it for an abandoned one: folder handles do not
// keep others out everywhere.
STRING CopyMutexName(const STRING& foldername) { return "OrvexRemoveCopy_" || foldername; }

bool CopyInUse(const STRING& foldername)
{
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\" || CopyMutexName(foldername));
    if (!m)
        return false;
    CloseHandle(m);
    return true;
}

// A program of some running process was started from folder (a removal's copy working there). Asked of the
// processes themselves: a file that is running cannot be told by a failed deletion everywhere (Wine lets it go).
bool ProgramRunsFrom(const STRING& folder)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return true;  // cannot tell: the folder counts as in use
    bool found = false;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        char image[MAX_PATH + 1];
        DWORD size = sizeof(image);
        if (QueryFullProcessImageNameA(process, 0, image, &size))
            found = FolderWithin(FILENAME(image).GetDir(), folder);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// Private folders below TEMP of earlier removals that were ended from outside before their folder could go
// (both passes ended, or the first pass while it filled the folder). One in use stays whole: held open without
// shared deletion (a first pass filling it) or its program running; one not made by an administrator is not
// ours. The rest goes by confined deletion, which follows no link out of the folder.
void RemoveAbandonedCopies(const STRING& temp)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(temp || "\\OrvexRemove-*", &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<STRING> names;
    do {
        DWORD a = found.dwFileAttributes;
        if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
            names.push_back(STRING(found.cFileName));
    } while (FindNextFileA(find, &found));
    FindClose(find);
    for (const STRING& name : names) {
        FILENAME folder(temp, name);
        HANDLE h = CreateFileA(folder, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info;
        bool plain = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                     !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                     FolderIsAt((OSHANDLE)h, temp, name);
        // Only what a run with administrator rights made: a look-alike that somebody else made in TEMP is
        // theirs, and nothing in it is deleted with these rights.
        bool ours = plain && HasAdministratorOwner((OSHANDLE)h);
        CloseHandle(h);
        if (!ours)
            continue;
        // The program first: while it runs, nothing of its folder goes.
        FILENAME program(folder, "setup.exe");
        if (CopyInUse(name) || ProgramRunsFrom(folder) || (program.Exists() && !DeleteConfined(folder, program)))
            continue;
        DeleteTreeConfined(folder, "*.*", true);
        Logit("SETUP::UninstallMain abandoned copy %s removed\n", folder.Text());
    }
}

// The first pass: copies the program and its language libraries into a new private folder below TEMP and
// starts that copy. False when the copy could not be made or started; the caller then removes locally. With
// copy, the copy's process is handed back and *held names the files the first pass keeps open meanwhile.
bool RelaunchFromTemp(const STRING& program, PROCESSINFO* copy, STRING* started, STRING* held)
{
    STRING temp = TempFolder();
    if (!IsAbsoluteFolder(temp) || !FILENAME(temp).IsDirectory()) {
        Logit("SETUP::UninstallMain TEMP is not an absolute folder\n");
        return false;
    }
    RemoveAbandonedCopies(temp);
    STRINGARRAY libraries;
    OSYS::ListFiles(UninstallDir, "setup*.dll", &libraries, false);
    if (libraries.ItemCount < 2) {
        Logit("SETUP::UninstallMain %d language libraries in %s\n", libraries.ItemCount, UninstallDir.Text());
        return false;
    }
    STRING name = RandomName();
    FILENAME folder(temp, name);
    // Before the folder exists, and until this process ends.
    HANDLE inuse = (HANDLE)CreateAdminMutex(CopyMutexName(name), nullptr);
    // Held open until the copy runs: the folder cannot be renamed and replaced meanwhile.
    HANDLE guard = (HANDLE)MakePrivateFolder(temp, name);
    if (!guard) {
        Logit("SETUP::UninstallMain cannot create %s\n", folder.Text());
        if (inuse)
            CloseHandle(inuse);
        return false;
    }
    STRINGARRAY files;
    files.Add(program);
    for (int i = 0; i < libraries.ItemCount; i++)
        files.Add(*libraries.GetItem(i));
    bool failed = false;
    for (int i = 0; i < files.ItemCount; i++) {
        STRING source = *files.GetItem(i);
        FILENAME target(folder, FILENAME(source).GetName());
        if (!CopyFileA(source, target, TRUE)) {
            Logit("SETUP::UninstallMain copy of %s failed\n", source.Text());
            failed = true;
        }
        if (i == 0)
            *started = target;
    }
    if (!failed) {
        STRING arguments = "-remove \"" || UninstallKey || "\" -final";
        // The options of a run nobody watches go along to the copy that does the work.
        if (RunMode == RUN_VERYSILENT)
            arguments = arguments || " /VERYSILENT";
        else if (RunMode == RUN_SILENT)
            arguments = arguments || " /SILENT";
        if (Unattended() && TestArg("REMOVEALL"))
            arguments = arguments || " /REMOVEALL";
        // The copy speaks the language the user chose for this removal.
        STRING language = GetArgValue("LANG", 0);
        if (language.HasText() && language.Pos("\"") < 0)
            arguments = arguments || " /LANG:" || language;
        *held = copy ? HeldNames(files) : STRING("");
        if (held->HasText())
            arguments = arguments || " -held \"" || *held || "\"";
        if (OSYS::StartProgram(*started, arguments, folder, "", 0, copy)) {
            CloseHandle(guard);
            return true;
        }
        Logit("SETUP::UninstallMain start of %s failed\n", started->Text());
    }
    // Nothing runs from the folder: it goes again.
    for (int i = 0; i < files.ItemCount; i++)
        DeleteFileA(FILENAME(folder, FILENAME(*files.GetItem(i)).GetName()));
    CloseHandle(guard);
    RemoveDirectoryA(folder);
    if (inuse)
        CloseHandle(inuse);
    return false;
}

void ScheduleTemporaryCopyDeletion(const STRING& program);
STRING TemporaryCopyFolder(const STRING& program);

// Held by a running sweep of the product, so that a second one is not started beside it.
STRING SweepMutexName()
{
    STRING name = "Orvex_Sweep_" || UninstallKey;
    name.Replace("\\", "_");
    return name;
}

bool SweepRuns()
{
    bool untrusted = false;
    HANDLE mutex = (HANDLE)CreateAdminMutex(SweepMutexName(), &untrusted);
    if (!mutex)
        return false;
    DWORD wait = WaitForSingleObject(mutex, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
        ReleaseMutex(mutex);
    CloseHandle(mutex);
    return wait == WAIT_TIMEOUT;
}

// Starts the sweep of the held files (names separated by "|") from the copy at program; afterwards it removes
// the installation's folders that are empty by then.
bool StartSweep(const STRING& program, const STRING& held, const std::vector<STRING>& folders)
{
    // No backslash before the closing quote: it would escape it.
    STRING folder = UninstallDir;
    folder.Strip('R', "\\");
    STRING arguments =
        "-remove \"" || UninstallKey || "\" -sweep \"" || folder || "\" -held \"" || held || "\" /VERYSILENT";
    // Within the length of a command line; folders left out stay, as a folder holding anything does.
    std::vector<STRING> passed;
    int length = 0;
    for (const STRING& f : folders) {
        if (f.Right(1) == "\\" || f.Pos("\"") >= 0 || length + f.Length() + 1 > 16000)
            continue;
        passed.push_back(f);
        length += f.Length() + 1;
    }
    STRING names = JoinFields(passed);
    if (names.HasText())
        arguments = arguments || " -folders \"" || names || "\"";
    if (OSYS::StartProgram(program, arguments, FILENAME(program).GetDir(), "", 0))
        return true;
    Logit("SETUP::UninstallMain no sweep: %s stays\n", held.Text());
    return false;
}

// The first pass of a run nobody watches: whoever started it reads only this process's exit code, so it
// waits for the copy and ends with the copy's code. Once the removal went through, the files this pass holds
// are left to the sweep the copy started, which deletes them when this pass has ended.
int WaitForCopy(PROCESSINFO& copy, const STRING& started, const STRING& held, const std::vector<STRING>& folders)
{
    HANDLE process = static_cast<HANDLE>(copy.hProcess);
    WaitForSingleObject(process, INFINITE);
    DWORD code = EXIT_CANCELLED;
    if (!GetExitCodeProcess(process, &code))
        Logit("SETUP::UninstallMain exit code of the copy unreadable: %s\n", OSYS::GetLastErrorString().Text());
    CloseHandle(process);
    CloseHandle(static_cast<HANDLE>(copy.hThread));
    Logit("SETUP::UninstallMain the copy ended with %lu\n", (unsigned long)code);
    if (ProductEntryExists()) {
        // The copy ended before the entry went (cancelled, refused, or ended from outside): no sweep follows
        // it, so its folder goes once this pass has ended.
        STRING folder = TemporaryCopyFolder(started);
        if (folder.HasText() && !ArrangeFolderDeletionAtExit(folder))
            Logit("SETUP::UninstallMain %s is left to the copy\n", folder.Text());
    } else if (held.HasText() && !SweepRuns()) {
        // The copy was ended from outside between the entry's deletion and the start of its sweep.
        StartSweep(started, held, folders);
    }
    return (int)code;
}

// The sweep: deletes the files the waiting first pass held once it has ended, then the installation's folders
// that are empty by then, deepest first, and the installation folder when nothing else is left in it. What is
// still held after a minute goes at the next restart.
int SweepAfterFirstPass()
{
    STRING folder = GetArgValue("SWEEP", 0).IfNull(STRING(""));
    // Only after a removal: while the product's entry exists, its program is its removal command.
    bool registered = IsUsableProductKey(UninstallKey.Text()) && ProductEntryExists();
    // The folder comes from the command line: the same rule as for a recorded installation folder.
    if (registered || RecordedFolderRefusal(folder) != FOLDER_USABLE) {
        Logit("SETUP::UninstallMain sweep of %s refused\n", folder.Text());
        ScheduleTemporaryCopyDeletion(OSYS::GetModulePath());
        return EXIT_NOTHING_TO_REMOVE;
    }
    // Held until this process ends: the first pass starts no second sweep meanwhile.
    HANDLE running = (HANDLE)CreateAdminMutex(SweepMutexName(), nullptr);
    if (running)
        WaitForSingleObject(running, 0);
    std::vector<STRING> names = HeldByFirstPass();
    DWORD start = GetTickCount();
    for (;;) {
        bool left = false;
        for (const STRING& name : names) {
            FILENAME file(folder, name);
            if (file.Exists() && !DeleteConfined(folder, file))
                left = true;
        }
        if (!left || GetTickCount() - start > 60000)
            break;
        Sleep(100);
    }
    for (const STRING& name : names) {
        FILENAME file(folder, name);
        if (file.Exists()) {
            Logit("SETUP::UninstallMain %s still held, deleted at the next restart\n", file.Text());
            MoveFileExA(file, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }
    std::vector<STRING> folders;
    for (const STRING& name : ListFields(GetArgValue("FOLDERS", 0).IfNull(STRING("")), false))
        if (IsPlainRelativeName(name))
            folders.push_back(name);
    RemoveEmptyFolders(folder, folders);
    // The sweep is the last program that runs from the temporary copy.
    ScheduleTemporaryCopyDeletion(OSYS::GetModulePath());
    return EXIT_DONE;
}

// The private folder below TEMP that program runs from; empty when it runs from anywhere else. Only such a
// folder is ever deleted: never the installation folder of a local removal.
STRING TemporaryCopyFolder(const STRING& program)
{
    FILENAME folder = FILENAME(program).GetDir();
    STRING name = FILENAME(folder).GetName();
    STRING tempdir = TempFolder();
    if (name.Left(12) != "OrvexRemove-" || !tempdir.HasText() || FILENAME(folder).GetDir() != tempdir)
        return STRING("");
    return folder;
}

// The final pass from a private temporary folder: the folder goes when this process has ended; at the next
// restart only when that cannot be arranged.
void ScheduleTemporaryCopyDeletion(const STRING& program)
{
    STRING folder = TemporaryCopyFolder(program);
    if (!folder.HasText())
        return;
    if (ArrangeFolderDeletionAtExit(folder))
        return;
    // Only what cannot go now (the running program, the mapped language library) waits for the restart.
    STRINGARRAY files;
    OSYS::ListFiles(folder, "*", &files, false);
    int left = 0;
    for (int i = 0; i < files.ItemCount; i++) {
        if (DeleteFileA(*files.GetItem(i)))
            continue;
        MoveFileExA(*files.GetItem(i), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        left++;
    }
    MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    Logit("SETUP::UninstallMain %d files and %s deleted at the next restart\n", left, folder.Text());
}

int SendFeedbackMail(void*, int value, HWND page, STRING*)
{
    char buffer[2048] = "";
    GetDlgItemTextA(page, value, buffer, sizeof(buffer));
    STRING text(buffer);
    STRING version = ReadUninstallValue("Version").IfNull(STRING("0.00"));
    STRING target = ReadUninstallValue("UninstallEmail").IfNull(STRING(ORVEX_FEEDBACK_RECEIVER ";" ORVEX_MAIL_HOST));
    STRING receiver = target.Token(0, ";").IfNull(STRING(""));
    STRING host = target.Token(1, ";").IfNull(STRING(""));
    if (!(receiver.HasText() && receiver.Pos("@") >= 0 && host.HasText() && host.Pos(".") >= 0)) {
        Logit("SETUP::SendFeedbackMail no usable target %s\n", target.Text());
        return 0;
    }
    STRING sender = "anonymous@" || receiver.Token(1, "@").IfNull(STRING(""));
    STRING subject = UninstallAppName || " V" || version || " uninstall";
    EMAIL mail(sender, receiver, subject, text, host);
    mail.ShowSendDialog(IDD_MAIL, Text(2995).Token(0, "|").IfNull(STRING("")));
    return 0;
}

} // namespace

bool StartSweepAfterFirstPass(const std::vector<STRING>& folders)
{
    std::vector<STRING> names = HeldByFirstPass();
    STRING program = OSYS::GetModulePath();
    if (SweepStarted || names.empty() || ProductEntryExists() || !TemporaryCopyFolder(program).HasText())
        return SweepStarted;
    SweepStarted = StartSweep(program, JoinFields(names), folders);
    return SweepStarted;
}

std::vector<STRING> HeldByFirstPass()
{
    std::vector<STRING> names;
    for (const STRING& name : ListFields(GetArgValue("HELD", 0).IfNull(STRING("")), false))
        if (IsPlainRelativeName(name) && name.Pos("\\") < 0 && name.Pos("/") < 0)
            names.push_back(name);
    return names;
}

STRING TempFolder()
{
    char temp[MAX_PATH + 1] = "";
    DWORD n = GetEnvironmentVariableA("TEMP", temp, sizeof(temp));
    STRING folder(n > 0 && n < sizeof(temp) ? temp : "");
    folder.Strip('R', "\\");
    return folder;
}

void BuildRemovalTable(STEP* table)
{
    memset(table, 0, sizeof(STEP) * REMOVALTABLESIZE);
    table[0] = {STEPUNINSTALL, 2932, 2933, 2013, nullptr, UninstallWelcomeStep, 0};
    table[1] = {STEPREMOVEOPTIONS, 2934, 2935, 2014, nullptr, RemoveOptionsStep, 0};
    table[2] = {STEPFINISH, 2936, 2937, 2015, nullptr, RemovalStep, 0};
    table[REMOVALTABLESIZE - 1].idstep = STEPEND;
}

int UninstallWelcomeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    if (wizard->Unattended)
        return STEP_NEXT;
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_UNINSTALL));
    if (icon)
        SendDlgItemMessageA(wizard->Hwnd(), IDC_WIZ_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    FeedbackText = "";
    page->AddItem(new DATAENTRY(IDC_PAGE_TEXT2, &FeedbackText, 1024));
    page->AddItem(new DATAPUSH(IDC_PAGE_SEND, nullptr, SendFeedbackMail, nullptr, IDC_PAGE_TEXT2));
    page->AddDisableItem(nullptr, IDC_PAGE_SEND, nullptr, IDC_PAGE_TEXT2, COND_UNSET, "");
    EnableWindow(GetDlgItem(page->Hwnd(), IDC_PAGE_SEND), FALSE);
    SetFocus(GetDlgItem(page->Hwnd(), IDC_PAGE_TEXT2));
    int answer = wizard->RunPage();
    FeedbackText = "";
    return answer;
}

int UninstallMain(const char*)
{
    // The program's own path: argument 0 is whatever the starter wrote there.
    STRING program = OSYS::GetModulePath();
    UninstallKey = GetArgValue("REMOVE", 0).IfNull(STRING(""));
    if (TestArg("SWEEP"))
        return SweepAfterFirstPass();
    if (!IsUsableProductKey(UninstallKey.Text())) {
        // No product to guard: refused keys would otherwise share one mutex name and silence each other.
        Logit("SETUP::UninstallMain key name refused\n");
        ErrorMsgBox(nullptr, "Orvex Uninstall", "Files missing or this software has already been uninstalled!");
        return EXIT_NOTHING_TO_REMOVE;
    }
    UninstallAppName = ReadUninstallValue("AppName").IfNull(UninstallKey);
    STRING title = Text(2901);
    title.Replace("Orvex", UninstallAppName);
    // An installation cut off from outside is undone before the entry is read: a fresh one leaves nothing
    // to remove, an update leaves the earlier installation as it was.
    if (!TestArg("FINAL") && !RepairBeforeRun(UninstallKey, UninstallAppName, title, true))
        return EXIT_BUSY;
    UninstallDir = ReadUninstallValue("UninstallPath").IfNull(STRING(""));
    UninstallAppName = ReadUninstallValue("AppName").IfNull(UninstallKey);

    // One uninstaller per product. The final pass waits for the first pass, which ends right after starting it.
    STRING mutexname = "Orvex_Uninstall_" || UninstallAppName;
    mutexname.Replace("\\", "_");
    bool final = TestArg("FINAL");
    if (final)
        CreateAdminMutex(CopyMutexName(FILENAME(FILENAME(program).GetDir()).GetName()), nullptr);
    // A final pass that no sweep follows has its folder deleted when it ends, however it ends: one ended from
    // outside halfway, or one that finds another uninstaller running, leaves nothing below TEMP either.
    bool copydeletion = false;
    if (final && HeldByFirstPass().empty()) {
        STRING copyfolder = TemporaryCopyFolder(program);
        copydeletion = copyfolder.HasText() && ArrangeFolderDeletionAtExit(copyfolder);
    }
    // Global and for administrators only: a user without those rights can neither make nor hold it to
    // block every removal; one that somebody else made first is no removal of ours and is passed over.
    bool untrusted = false;
    HANDLE mutex = (HANDLE)CreateAdminMutex(mutexname, &untrusted);
    if (untrusted)
        Logit("SETUP::UninstallMain %s was made by someone else, not used\n", mutexname.Text());
    DWORD wait = mutex ? WaitForSingleObject(mutex, final ? 30000 : 0) : (untrusted ? WAIT_OBJECT_0 : WAIT_FAILED);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        Logit("SETUP::UninstallMain another uninstaller of %s is running\n", UninstallAppName.Text());
        if (mutex)
            CloseHandle(mutex);
        return EXIT_CANCELLED;
    }

    if (!UninstallKey.HasText() || !UninstallDir.HasText()) {
        ErrorMsgBox(nullptr, "Orvex Uninstall", "Files missing or this software has already been uninstalled!");
        return EXIT_NOTHING_TO_REMOVE;
    }
    if (!final) {
        // A run nobody watches was asked for by whoever started it: that is the confirmation.
        STRING question = SubstituteProgram(Text(2989), UninstallAppName);
        if (!Unattended() && !YesNoMsgBox(nullptr, title, question))
            return EXIT_CANCELLED;
        PROCESSINFO copy;
        STRING started, held;
        // Read before the copy may delete the entry: a sweep this pass starts needs them.
        std::vector<STRING> folders = RecordedFolders(ReadUninstallValue("UninstallFiles").IfNull(STRING("")));
        if (RelaunchFromTemp(program, Unattended() ? &copy : nullptr, &started, &held)) {
            if (!Unattended())
                return EXIT_DONE;
            // The copy waits for this mutex before it starts its work.
            ReleaseMutex(mutex);
            return WaitForCopy(copy, started, held, folders);
        }
        InfoMsgBox(nullptr, "Uninst", "Cannot copy to temp directory. Local uninstall.");
    }

    ChooseUninstallProductHook(UninstallKey);
    STEP steps[REMOVALTABLESIZE];
    BuildRemovalTable(steps);
    {
        SETUPDIALOGBOX wizard(title, Text(2997), 0, -1);
        CallNewSetupHook(HOOK_UNINSTALL_START, 0, wizard.Hwnd(), nullptr, nullptr,
                         reinterpret_cast<intptr_t>(UninstallKey.Text()));
        wizard.Hook = NewSetupHook;
        wizard.Unattended = Unattended();
        if (wizard.RunSteps(steps, STEPFINISH) == 0)
            SetRunFailure(EXIT_CANCELLED);
        CallNewSetupHook(HOOK_UNINSTALL_END, 0, nullptr, nullptr, nullptr, 0);
        // Unless the sweep or the command processor started at the beginning takes the copy away.
        if (final && !SweepStarted && !copydeletion)
            ScheduleTemporaryCopyDeletion(program);
    }
    return RunFailure();
}

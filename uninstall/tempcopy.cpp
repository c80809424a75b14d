#include "core/win.h"

#include "uninstall/tempcopy.h"

#include "core/confined.h"
#include "core/osysfile.h"
#include "core/secdesc.h"
#include "frame/libsearch.h"
#include "frame/orvex.h"

namespace {

// The object's path as the system resolved it, links included, without a trailing separator.
STRING FinalPath(HANDLE h)
{
    STRING path = FinalPathOfHandle(h);
    path.Strip('R', "\\");
    return path;
}

STRING FinalPathOf(const STRING& folder)
{
    HANDLE h = CreateFileA(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return STRING("");
    STRING path = FinalPath(h);
    CloseHandle(h);
    return path;
}

} // namespace

bool FolderIsAt(OSHANDLE folder, const STRING& parent, const STRING& name)
{
    STRING at = FinalPath((HANDLE)folder);
    STRING base = FinalPathOf(parent);
    return at.HasText() && base.HasText() && StrICmp(at, base || "\\" || name) == 0;
}

OSHANDLE MakePrivateFolder(const STRING& temp, const STRING& name)
{
    STRING path = temp || "\\" || name;
    // A folder that exists already may hold someone else's files: only a new one will do.
    if (!CreateFolderWithSecurity(path, SEC_ADMINS_ONLY)) {
        Logit("MakePrivateFolder cannot create %s (%lu)\n", path.Text(), (unsigned long)GetLastError());
        return nullptr;
    }
    OSHANDLE h = OpenPlainFolder(path);
    if (h && FolderIsAt(h, temp, name))
        return h;
    Logit("MakePrivateFolder %s is no plain folder at its place\n", path.Text());
    if (h)
        CloseHandle((HANDLE)h);
    else
        RemoveDirectoryA(path);
    return nullptr;
}

bool ArrangeFolderDeletionAtExit(const STRING& folder)
{
    STRING cmd = SystemLibraryPath("cmd.exe");
    if (!cmd.HasText() || folder.Pos("\"") >= 0 || folder.Pos("%") >= 0)
        return false;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readend = nullptr, writeend = nullptr;
    if (!CreatePipe(&readend, &writeend, &inherit, 0))
        return false;
    // Only the reading end goes to the command processor; the writing end stays ours until we end.
    SetHandleInformation(writeend, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    // "set /p" returns when the pipe ends, that is when this process has ended; the program file may stay
    // locked for a moment after that, hence the retries a second apart (ping is the command processor's only
    // wait). No "@" in the loop's body: Wine's command processor runs no body that has one.
    STRING line = "\"" || cmd || "\" /d /q /c \"set /p x= & for /l %i in (1,1,20) do (rd /s /q \"" || folder ||
                  "\" 2>nul & if exist \"" || folder || "\\\" ping -n 2 127.0.0.1 >nul)\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = readend;
    si.hStdOutput = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
    si.hStdError = si.hStdOutput;
    PROCESS_INFORMATION pi = {};
    char* text = _strdup(line.Text());
    STRING windows = FILENAME(cmd).GetDir();
    BOOL ok = text && CreateProcessA(cmd, text, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, windows, &si, &pi);
    free(text);
    CloseHandle(readend);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    if (!ok) {
        CloseHandle(writeend);
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Logit("ArrangeFolderDeletionAtExit %s by process %lu\n", folder.Text(), (unsigned long)pi.dwProcessId);
    // writeend is left open on purpose: the process's end closes it.
    return true;
}

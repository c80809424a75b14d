// Runs before the frame starts: the language libraries are inside the bundle, so nothing of the frame (texts,
// log, argument list) is there yet. The few texts are the program's own, in English or German.
#define _CRT_RAND_S
#include "core/win.h"

#include "setup/bundlerun.h"

#include <sddl.h>

#include "archive/bundle.h"
#include "archive/zipfs.h"
#include "archive/zipreader.h"
#include "frame/runmode.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The arguments after the program's name, as Windows splits off the first one.
const char* ArgumentsOf(const char* commandline)
{
    const char* p = commandline;
    if (*p == '"') {
        const char* end = strchr(p + 1, '"');
        p = end ? end + 1 : p + strlen(p);
    } else {
        while (*p && *p != ' ' && *p != '\t')
            p++;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

bool IsUnattended(const char* arguments)
{
    std::string args(arguments);
    size_t pos = 0;
    while (pos < args.size()) {
        size_t end = args.find_first_of(" \t", pos);
        std::string word = args.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (word.size() > 1 && (word[0] == '/' || word[0] == '-') &&
            (_stricmp(word.c_str() + 1, "SILENT") == 0 || _stricmp(word.c_str() + 1, "VERYSILENT") == 0))
            return true;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return false;
}

enum PROBLEM { DAMAGED, NO_TEMP, NOT_STARTED };

void Tell(bool unattended, PROBLEM problem, const std::string& detail)
{
    if (unattended)
        return;
    bool german = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN;
    const char* text = "";
    switch (problem) {
    case DAMAGED:
        text = german ? "Diese Installationsdatei ist beschaedigt oder unvollstaendig. Bitte laden Sie sie erneut herunter."
                      : "This setup file is damaged or incomplete. Please download it again.";
        break;
    case NO_TEMP:
        text = german ? "Im Ordner fuer temporaere Dateien (TEMP) kann kein Ordner angelegt werden."
                      : "No folder can be created in the folder for temporary files (TEMP).";
        break;
    case NOT_STARTED:
        text = german ? "Das Installationsprogramm konnte nicht gestartet werden."
                      : "The setup program could not be started.";
        break;
    }
    std::string message = std::string(text) + "\n\n" + detail;
    MessageBoxA(nullptr, message.c_str(), "Setup", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string TempFolderOfRun()
{
    char temp[MAX_PATH + 1] = "";
    DWORD n = GetEnvironmentVariableA("TEMP", temp, sizeof(temp));
    std::string folder(n > 0 && n < sizeof(temp) ? temp : "");
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

std::string RandomFolderName()
{
    char name[64];
    unsigned int r[4];
    for (int i = 0; i < 4; i++)
        if (rand_s(&r[i]) != 0)
            r[i] = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (unsigned)i * 2654435761u;
    snprintf(name, sizeof(name), "OrvexBundle-%08x%08x%08x%08x", r[0], r[1], r[2], r[3]);
    return name;
}

// Deletes a folder this run made, with everything in it; a link inside is removed, never followed. With
// atRestart, what cannot go now (a file in use, a folder that a started program has as its current folder)
// goes at the next restart instead.
void DeleteTree(const std::string& folder, bool atRestart)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0)
                continue;
            std::string path = folder + "\\" + data.cFileName;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesA(path.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                DeleteTree(path, atRestart);
            else if (!((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str())
                                                                           : DeleteFileA(path.c_str())) &&
                     atRestart)
                MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    if (!RemoveDirectoryA(folder.c_str()) && atRestart)
        MoveFileExA(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// A folder below TEMP that this run created, deleted again when the run is over.
class RUNFOLDER {
public:
    ~RUNFOLDER()
    {
        if (hold_ != INVALID_HANDLE_VALUE)
            CloseHandle(hold_);
        if (!made_)
            return;
        // A program that the installation started may hold a file or the folder for a moment longer.
        for (int i = 0; i < 20 && GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES; i++) {
            if (i > 0)
                Sleep(100);
            DeleteTree(path_, false);
        }
        if (GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES)
            DeleteTree(path_, true);
    }
    bool Make()
    {
        std::string temp = TempFolderOfRun();
        bool absolute = temp.size() >= 3 && ((isalpha(static_cast<unsigned char>(temp[0])) && temp[1] == ':' && temp[2] == '\\') ||
                                             (temp[0] == '\\' && temp[1] == '\\'));
        if (!absolute)
            return false;
        // This run is elevated and starts code from the folder, while TEMP is the user's, writable without
        // administrator rights: only administrators and the system may change the folder and what it holds
        // (no rights inherited from TEMP).
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, FALSE};
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                                  &sa.lpSecurityDescriptor, nullptr))
            return false;
        // The folder must be this run's own: one that exists already may hold someone else's files.
        path_ = temp + "\\" + RandomFolderName();
        made_ = CreateDirectoryA(path_.c_str(), &sa) != 0;
        LocalFree(sa.lpSecurityDescriptor);
        // Held open without delete sharing, so that the folder cannot be renamed away and replaced while it is
        // in use (TEMP's owner may delete and rename inside TEMP whatever the folder's own rights say).
        if (made_)
            hold_ = CreateFileA(path_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        return made_ && hold_ != INVALID_HANDLE_VALUE;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
    HANDLE hold_ = INVALID_HANDLE_VALUE;
};

int RunExtracted(const std::string& folder, const char* arguments, bool unattended)
{
    std::string program = folder + "\\setup.exe";
    std::string commandline = "\"" + program + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // Started in its own folder: a setup folder's relative names (setup.cfg, the archives) mean that folder.
    if (!CreateProcessA(program.c_str(), &commandline[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        Tell(unattended, NOT_STARTED, program);
        return EXIT_PREREQUISITE;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = EXIT_PREREQUISITE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

} // namespace

bool RunBundle(const char* commandline, int* exitcode)
{
    char self[MAX_PATH + 1] = "";
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    zipfs::FILE_* file = zipfs::OpenRead(self);
    if (!file)
        return false;
    const char* arguments = ArgumentsOf(commandline ? commandline : "");
    bool unattended = IsUnattended(arguments);
    BUNDLEINFO info;
    std::string error;
    BUNDLEFIND found = FindBundle(file, &info, &error);
    if (found == BUNDLE_NONE) {
        zipfs::Close(file);
        return false;
    }
    // Checked before anything is written.
    if (found == BUNDLE_DAMAGED || !CheckBundle(file, info, &error)) {
        zipfs::Close(file);
        Tell(unattended, DAMAGED, error);
        *exitcode = EXIT_PAYLOAD;
        return true;
    }
    RUNFOLDER run;
    if (!run.Make()) {
        zipfs::Close(file);
        Tell(unattended, NO_TEMP, TempFolderOfRun());
        *exitcode = EXIT_PREREQUISITE;
        return true;
    }
    // Extracted through the handle that was checked: it was opened without write or delete sharing, so the
    // bytes cannot change, nor the file be replaced, between the check and the extraction.
    std::string folder = run.Path() + "\\setup";
    {
        ZIPREADER reader;
        bool ok = reader.OpenPart(file, self, info.zipOffset, info.zipLength) && reader.Find("setup.exe") >= 0;
        if (ok && !CreateDirectoryA(folder.c_str(), nullptr)) {
            Tell(unattended, NO_TEMP, folder);
            *exitcode = EXIT_PREREQUISITE;
            return true;
        }
        for (size_t i = 0; ok && i < reader.Count(); i++)
            ok = reader.Extract(i, folder.c_str());
        if (!ok) {
            std::string reason = reader.Error().empty() ? std::string("setup.exe is missing") : reader.Error();
            Tell(unattended, DAMAGED, reason);
            *exitcode = EXIT_PAYLOAD;
            return true;
        }
    }
    *exitcode = RunExtracted(folder, arguments, unattended);
    return true;
}

// Folder names compared as whole names, and the system's own folders.
#include "core/folders.h"

#include "core/win.h"

#include <cstring>
#include <shlobj.h>
#include <vector>

#include "core/osysfile.h"

namespace {

// Folds only the letters A to Z, so the result does not depend on the locale.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

} // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Does not look for terminators, so at least one of the texts must have n characters; the
// difference at the other's end then stops the loop. FolderWithin meets this by comparing lengths
// first.
bool SameTextAt(const char* text, const char* pattern, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (Fold(text[i]) != Fold(pattern[i]))
            return false;
    return true;
}

// Gives a full path with backslashes that can be compared as text, or an empty string for anything
// that is not a complete drive or network path. The functions below build on this form, and treat
// an empty result as no match.
STRING NormaliseFolder(const char* path)
{
    if (!path || !*path)
        return STRING();
    FILENAME expanded(path);
    STRING s(expanded);
    ToBackslashes(s);
    if (!s.HasText())
        return STRING();
    bool drive = s.StrLen >= 2 && s[1] == ':' &&
                 ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    bool unc = s.StrLen >= 3 && s[0] == '\\' && s[1] == '\\';
    // "C:" alone would mean the current folder of that drive; the added backslash makes it the
    // root and lets it pass the next test, while "C:dir" fails there.
    if (drive && s.StrLen == 2)
        s.Append("\\");
    if (!(drive && s[2] == '\\') && !unc)
        return STRING();  // relative, or relative to a drive's current folder
    // Device paths ("\\\\?\\", "\\\\.\\") are no folder names a person chooses.
    if (unc && (s[2] == '?' || s[2] == '.') && (s.StrLen == 3 || s[3] == '\\'))
        return STRING();
    // Repeated separators are one; the leading pair of a network path stays.
    STRING single("");
    for (STRING_SIZE_T i = 0; i < s.StrLen; i++)
        if (!(i > 1 && s[i] == '\\' && s[i - 1] == '\\'))
            single.Append(s.Text() + i, 1);
    s = single;
    char full[MAX_PATH * 2];
    // Resolves "." and ".." by text alone, so C:\a\..\b becomes C:\b whether or not the folders
    // exist. When the buffer is too small n is the size needed, which the next test catches.
    DWORD n = GetFullPathNameA(s, sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full))
        return STRING();
    STRING result(full);
    while (result.StrLen > 3 && IsSeparator(result[result.StrLen - 1]))
        result.Truncate(result.StrLen - 1);
    return result;
}

bool SameFolder(const char* a, const char* b)
{
    STRING na = NormaliseFolder(a), nb = NormaliseFolder(b);
    // Two names that both fail to normalise are not the same folder, although both results are
    // empty.
    return na.HasText() && nb.HasText() && _stricmp(na, nb) == 0;
}

// True for the same folder too; callers that need a real sub-folder must rule out equality first.
bool FolderWithin(const char* inner, const char* outer)
{
    STRING i = NormaliseFolder(inner), o = NormaliseFolder(outer);
    if (!i.HasText() || !o.HasText())
        return false;
    if (_stricmp(i, o) == 0)
        return true;
    size_t olen = (size_t)o.StrLen;
    if ((size_t)i.StrLen <= olen || !SameTextAt(i, o, olen))
        return false;
    return IsSeparator(o[o.StrLen - 1]) || IsSeparator(i[(STRING_SIZE_T)olen]);
}

bool IsDriveRoot(const char* path)
{
    STRING n = NormaliseFolder(path);
    if (!n.HasText())
        return false;
    if (n.StrLen <= 3 && n[1] == ':')
        return true;
    if (n[0] == '\\' && n[1] == '\\') {
        // \\server\share: two names after the leading pair.
        int separators = 0;
        for (int i = 2; i < n.StrLen; i++)
            if (n[i] == '\\')
                separators++;
        // \\srv\share has one separator after the leading pair and is a root; \\srv\share\a has
        // two and is not. A server name alone also counts as a root.
        return separators <= 1;
    }
    return false;
}

// Reads the attributes of the link itself, not of its target. A path that does not exist gives
// false.
bool IsLinkFolder(const char* path)
{
    if (!path)
        return false;
    FILENAME f(path);
    DWORD attr = GetFileAttributesA(f);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {

// Collected afresh on each call from the shell and the environment. The two sources overlap;
// duplicates do no harm because the list is only searched.
std::vector<STRING> SystemFolders()
{
    static const int kFolders[] = {
        CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
        CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_PROFILE, CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS, CSIDL_DESKTOPDIRECTORY,
        CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTMENU,
        CSIDL_COMMON_STARTMENU, CSIDL_STARTUP, CSIDL_COMMON_STARTUP, CSIDL_MYPICTURES, CSIDL_MYMUSIC,
        CSIDL_MYVIDEO, CSIDL_FAVORITES, CSIDL_SENDTO, CSIDL_TEMPLATES, CSIDL_FONTS, CSIDL_INTERNET_CACHE,
        CSIDL_COOKIES, CSIDL_HISTORY, CSIDL_ADMINTOOLS, CSIDL_COMMON_TEMPLATES, CSIDL_COMMON_FAVORITES,
    };
    std::vector<STRING> list;
    char buffer[MAX_PATH + 1];
    for (int csidl : kFolders) {
        buffer[0] = 0;
        // A folder this system does not have is passed over.
        if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, buffer)) && buffer[0])
            list.push_back(STRING(buffer));
    }
    static const char* kVariables[] = {"SystemRoot", "windir", "USERPROFILE", "ALLUSERSPROFILE", "PUBLIC",
                                       "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                                       "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432",
                                       "APPDATA", "LOCALAPPDATA", "TEMP", "TMP"};
    for (const char* name : kVariables) {
        DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
        // Zero means unset or empty, and a value that does not fit returns the size needed; both
        // are left out.
        if (n > 0 && n < sizeof(buffer))
            list.push_back(STRING(buffer));
    }
    // A 32-bit program on 64-bit Windows reaches the 64-bit system folder by this name only; the shell
    // folders above name the 32-bit one.
    UINT n = GetSystemWindowsDirectoryA(buffer, sizeof(buffer));
    if (n > 0 && n < sizeof(buffer))
        list.push_back(STRING(buffer) || "\\Sysnative");
    return list;
}

} // namespace

bool IsSystemFolderOrParent(const char* path)
{
    STRING n = NormaliseFolder(path);
    if (!n.HasText())
        return false;
    for (const STRING& folder : SystemFolders())
        if (FolderWithin(folder, n))
            return true;
    return false;
}

namespace {

// The folder itself or a folder above it (below its root) is a junction or symbolic link: what lies behind
// it may be anywhere.
bool LinkOnTheWay(const STRING& normalised)
{
    STRING folder = normalised;
    while (folder.HasText() && !IsDriveRoot(folder)) {
        if (IsLinkFolder(folder))
            return true;
        int cut = folder.StrLen - 1;
        while (cut > 0 && folder[cut] != '\\')
            cut--;
        if (cut <= 0)
            break;
        folder = folder.Left(cut);
    }
    return false;
}

} // namespace

FOLDERREFUSAL InstallFolderRefusal(const char* path, STRING* normalised)
{
    // The caller receives the normalised name even when the folder is refused. With MAX_PATH at
    // 260, the longest name accepted below has 247 characters.
    STRING n = NormaliseFolder(path);
    if (normalised)
        *normalised = n.HasText() ? n : STRING("");
    // Room is left for the names of the files below it.
    if (!n.HasText() || n.StrLen >= MAX_PATH - 12)
        return FOLDER_NOT_FULL;
    // Tested ahead of the system folders, because the root of the Windows drive is also a parent
    // of those and would otherwise get the less exact reason.
    if (IsDriveRoot(n))
        return FOLDER_ROOT;
    if (LinkOnTheWay(n))
        return FOLDER_LINK;
    if (IsSystemFolderOrParent(n))
        return FOLDER_SYSTEM;
    return FOLDER_USABLE;
}

STRING ShellFolder(int csidl)
{
    char buffer[MAX_PATH + 1] = "";
    // A failure gives an empty string, which SameFolder and FolderWithin match with nothing.
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        buffer[0] = 0;
    return STRING(buffer);
}

PROGRAMGROUPPLACE ProgramGroupPlace(const char* group)
{
    // The raw text is searched for "\.." because normalising would resolve such steps and hide
    // them.
    if (!group || strstr(group, "\\..") || IsLinkFolder(group))
        return GROUP_ELSEWHERE;
    // The user's own programs folder is tried before the one shared by all users.
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
        STRING programs = ShellFolder(csidl);
        // Must come before FolderWithin, which is also true for the programs folder itself and
        // would take it for a group of its own.
        if (SameFolder(group, programs))
            return GROUP_PROGRAMS_FOLDER;
        if (FolderWithin(group, programs))
            return GROUP_OF_ITS_OWN;
    }
    return GROUP_ELSEWHERE;
}

/*
 * Deletes files and folders, and vets paths before an overwrite, with checks made on the opened
 * object and not just on its name. DeleteConfined and IsConfined follow the same path: normalise
 * both names, compare them, open the target without following a final link, and let Check gather
 * the facts that ConfinedRefusal judges. A refusal travels as a text, null meaning that the object
 * may go. DeleteTreeConfined lists everything first and then sends each name through
 * DeleteConfined, files before folders and the root last.
 */
#include "core/win.h"

#include "core/confined.h"

#include <vector>

#include "core/folders.h"
#include "core/osysfile.h"
#include "core/stringarray.h"
#include "frame/orvex.h"

namespace {


// Opened without following a link in its last component; INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenNoFollow(const char* path, DWORD access)
{
    // Backup semantics are needed to open a folder at all, and the reparse flag opens a link
    // itself instead of its target. FILE_READ_ATTRIBUTES is added so that Attributes works on the
    // handle whatever access was asked for.
    return CreateFileA(path, access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Read through the handle, so they belong to the opened object even if its name has since come to
// mean another one.
DWORD Attributes(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// A reparse point in a component strictly between folder and path.
bool LinkBetween(const STRING& folder, const STRING& path)
{
    // With folder C:\a and path C:\a\b\c.txt the rest is \b\c.txt, and only C:\a\b is examined.
    // The last part is left out because Check reads its attributes from the open handle.
    STRING rest = path.Mid(folder.StrLen);
    STRINGARRAY parts(rest, "\\");
    STRING at = folder;
    for (int i = 0; i + 1 < parts.Count(); i++) {
        const char* part = *parts.GetItem(i);
        if (!part || !*part)
            continue;
        at = at || "\\" || part;
        DWORD a = GetFileAttributesA(at);
        // A component whose attributes cannot be read counts as a link, so doubt ends in a
        // refusal.
        if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT))
            return true;
    }
    return false;
}

// The refusal for path inside folder, with the object open (h); null when it may go.
const char* Check(const STRING& folder, const STRING& path, HANDLE h)
{
    // The folder is opened anew for each object, so the comparison uses its final path as it is
    // now. The texts returned are literals and stay valid after the handles are closed.
    HANDLE root = OpenNoFollow(folder, 0);
    if (root == INVALID_HANDLE_VALUE)
        return "the folder cannot be opened";
    DWORD rootattributes = Attributes(root);
    STRING rootfinal = FinalPathOfHandle(root);
    CloseHandle(root);
    if (rootattributes == INVALID_FILE_ATTRIBUTES || (rootattributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "the folder is a link";
    return ConfinedRefusal(rootfinal, FinalPathOfHandle(h), Attributes(h), LinkBetween(folder, path));
}

bool DeleteByHandle(HANDLE h)
{
    // This only marks the object, which needs DELETE access on the handle; it disappears once the
    // last handle to it is closed. A folder that is not empty cannot be marked.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
}

// A sub-folder is added after its own contents, so working through the list in order meets a\b
// before a.
void ListBelow(const STRING& folder, const char* pattern, bool recurse, std::vector<STRING>* files,
               std::vector<STRING>* folders)
{
    WIN32_FIND_DATAA f;
    HANDLE find = FindFirstFileA(folder || "\\*", &f);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        STRING name(f.cFileName);
        if (name == "." || name == "..")
            continue;
        STRING path = folder || "\\" || f.cFileName;
        // Tested before the directory bit, because a junction carries both and would otherwise be
        // entered.
        if (f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            Logit("DeleteTreeConfined %s is a link: not entered, not deleted\n", path.Text());
            continue;
        }
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (recurse) {
                ListBelow(path, pattern, recurse, files, folders);
                folders->push_back(path);
            }
        } else if (PathMatchSpecA(f.cFileName, pattern && *pattern ? pattern : "*")) {
            files->push_back(path);
        }
    } while (FindNextFileA(find, &f));
    // Closed before the caller deletes anything, since an open search handle keeps its folder in
    // use.
    FindClose(find);
}

} // namespace

const char* ConfinedRefusal(const char* folderfinal, const char* objectfinal, unsigned long attributes, bool linkbelow)
{
    if (!folderfinal || !*folderfinal || !objectfinal || !*objectfinal)
        return "no final path";
    // Must come before the link test: INVALID_FILE_ATTRIBUTES has all bits set and would be
    // reported as a link.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "no attributes";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "a link";
    if (linkbelow)
        return "a link on the way";
    if (!FolderWithin(objectfinal, folderfinal))
        return "outside the folder";
    return nullptr;
}

bool DeleteConfined(const char* folder, const char* path)
{
    STRING root = NormaliseFolder(folder), target = NormaliseFolder(path);
    // FolderWithin also holds for equal names, which lets the folder itself be deleted.
    if (!root.HasText() || !target.HasText() || !FolderWithin(target, root)) {
        Logit("DeleteConfined %s refused: not inside %s\n", path ? path : "<NULL>", folder ? folder : "<NULL>");
        return false;
    }
    HANDLE h = OpenNoFollow(target, DELETE);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const char* refusal = Check(root, target, h);
    bool ok = !refusal && DeleteByHandle(h);
    CloseHandle(h);
    if (refusal)
        Logit("DeleteConfined %s refused: %s\n", target.Text(), refusal);
    return ok;
}

bool IsConfined(const char* folder, const char* path)
{
    STRING root = NormaliseFolder(folder), target = NormaliseFolder(path);
    if (!root.HasText() || !target.HasText() || !FolderWithin(target, root))
        return false;
    HANDLE h = OpenNoFollow(target, 0);
    // A file that does not exist yet is accepted when no link lies on the way. A missing parent
    // folder gives a different error and is refused. GetLastError comes first because the calls in
    // LinkBetween may change its value.
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND && !LinkBetween(root, target);
    const char* refusal = Check(root, target, h);
    CloseHandle(h);
    if (refusal)
        Logit("IsConfined %s: %s\n", target.Text(), refusal);
    return refusal == nullptr;
}

int DeleteTreeConfined(const char* folder, const char* pattern, bool recurse)
{
    STRING root = NormaliseFolder(folder);
    Logit("DeleteTreeConfined %s/%s\n", root.HasText() ? root.Text() : "<NULL>", pattern ? pattern : "<NULL>");
    // A drive or share root is turned away before anything is listed.
    if (!root.HasText() || IsDriveRoot(root))
        return 0;
    HANDLE self = OpenNoFollow(root, 0);
    if (self == INVALID_HANDLE_VALUE)
        return 0;
    DWORD a = Attributes(self);
    CloseHandle(self);
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        Logit("DeleteTreeConfined %s refused: no plain folder\n", root.Text());
        return 0;
    }
    std::vector<STRING> files, folders;
    ListBelow(root, pattern, recurse, &files, &folders);
    for (const STRING& f : files)
        DeleteConfined(root, f);
    // The root goes last, when its contents are gone. Results for files are not counted, but a
    // file left behind keeps its folder from being removed, and that folder is counted.
    folders.push_back(root);
    int left = 0;
    for (const STRING& d : folders)
        if (!DeleteConfined(root, d))
            left++;
    return left;
}

STRING FinalPathOfHandle(void* h)
{
    char buf[MAX_PATH * 2] = "";
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, hence the test for n >= sizeof(buf).
    DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof(buf), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof(buf))
        return STRING("");
    STRING path(buf);
    // The longer prefix is tested first because it also begins with the shorter one. \\?\UNC\srv\s
    // becomes \\srv\s, and \\?\C:\a becomes C:\a. NormaliseFolder rejects names that still carry
    // the prefix, so FolderWithin would fail on them.
    if (path.Left(8) == "\\\\?\\UNC\\")
        path = "\\\\" || path.Mid(8);
    else if (path.Left(4) == "\\\\?\\")
        path = path.Mid(4);
    return path;
}

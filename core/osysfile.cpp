// FILENAME, the single-file operations and the shell-string table.
#include "core/win.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <mutex>
#include <new>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "core/stringarray.h"
#include "frame/orvex.h"

namespace {

const int kShellStrings = 32;
SHELLSTRING gShellStrings[kShellStrings];
// The lock is recursive, so the thread that fills the table passes it again in every nested
// ShellStringSet call. While slot 0 is still empty, this flag alone keeps ShellStringsInit from
// starting over inside itself.
bool gShellInitRunning;
// Lets later calls skip the lock. It is stored with release order after the last default entry, so
// a thread that reads true with acquire order also sees those entries.
std::atomic<bool> gShellFilled{false};

// Filling and changing the table. Whichever thread expands the first path fills the table; another
// thread that expands meanwhile waits for it instead of expanding with half a table. Recursive:
// filling the table calls ShellStringSet.
std::recursive_mutex& ShellLock()
{
    static std::recursive_mutex lock;   // made on first use: FILENAMEs may be built during static start-up
    return lock;
}
// Keeps names apart when several are made within one clock tick, also across threads. Only the low
// 16 bits go into the name.
std::atomic<unsigned> gTempCounter{0};

inline const char* Txt(const char* p) { return p ? p : "<NULL>"; }
// For log lines only: a 64-bit pointer is cut to its low 32 bits.
inline unsigned Hx(const void* p) { return (unsigned)(uintptr_t)p; }

// Folds ASCII letters only, whatever the locale; accented letters must match exactly.
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// An empty prefix counts as no match, otherwise it would fit every path. A text that ends before
// the prefix does not match either: "%APP" fails against "%APPDATA%".
bool PrefixNoCase(const char* s, const char* prefix)
{
    if (!s || !prefix || !*prefix)
        return false;
    for (; *prefix; ++s, ++prefix)
        if (!*s || FoldUpper(*s) != FoldUpper(*prefix))
            return false;
    return true;
}

// Index of the character that ends the folder part, or -1.
int FolderEnd(const char* p, int n)
{
    // Searches from the right. A colon counts only at index 1, as a drive letter's: "D:notes.txt"
    // gives 1, and "C:\\a\\b.txt" gives 4, the last backslash.
    for (int i = n - 1; i >= 0; --i) {
        char c = p[i];
        if (c == '\\' || c == '/' || (i == 1 && c == ':'))
            return i;
    }
    return -1;
}

// A root loses its backslash too: "D:\\" becomes "D:". IsRootOrNothing and SetCurrentDir therefore
// treat a two-character drive path as a case of its own.
void StripTrailingBackslashes(STRING& s)
{
    if (s.HasText())
        s.Strip('R', "\\");
}

// A fresh name in the TEMP folder that no file has yet; the file itself is not created.
STRING UniqueTempName()
{
    STRING folder;
    const char* env = getenv("TEMP");
    if (env && *env) {
        folder = env;
    } else {
        char buf[MAX_PATH + 1];
        // When the buffer is too small the call returns the size it needs and not a length, so n
        // is checked at both ends before buf is used.
        DWORD n = GetTempPathA(sizeof(buf), buf);
        if (n > 0 && n < sizeof(buf))
            folder = buf;
    }
    ToBackslashes(folder);
    StripTrailingBackslashes(folder);
    STRING fname;
    if (folder.HasText()) {
        // The name joins process id, the low 20 bits of the tick count and the counter, all in
        // hex: process 0x1a2c, ticks 0x5f3e1 and counter 7 give "1a2c_5f3e1_7.tmp". The counter
        // moves on with each attempt, so a retry tries another name. After 1000 taken names the
        // result has no text.
        for (int attempt = 0; attempt < 1000; attempt++) {
            STRING candidate;
            candidate.Format("%s\\%lx_%lx_%x.tmp", folder.Text(), (unsigned long)GetCurrentProcessId(),
                             (unsigned long)(GetTickCount() & 0xFFFFF), gTempCounter.fetch_add(1) & 0xFFFF);
            if (GetFileAttributesA(candidate) == INVALID_FILE_ATTRIBUTES) {
                fname = candidate;
                break;
            }
        }
    }
    Assert(fname.HasText(), "fname", __FILE__, __LINE__, nullptr, 0);
    return fname;
}

// Replaces every occurrence of placeholder (ignoring case) with a fresh temporary name.
void ResolveTemp(STRING& path, const char* placeholder)
{
    int len = (int)strlen(placeholder);
    int at = path.iPos(placeholder);
    while (at >= 0) {
        STRING fname = UniqueTempName();
        if (!fname.HasText())
            return;   // left as it is: no usable name, and no file operation will match it
        path = path.Left(at) || fname || path.Mid(at + len);
        // Goes on behind the inserted name, so inserted text is never searched again and the loop
        // ends. With the placeholder at 0 and a name of 30 characters, the next search starts at
        // 30. Each occurrence gets its own name.
        at = path.iPos(placeholder, at + fname.Length());
    }
}

// Compares the resolved texts without opening anything, so it also works for a target that does
// not exist yet. Relative parts and ".." are resolved first; a path that cannot be resolved or is
// too long counts as different. Two different names of one file are not noticed here, which is
// what SameFileHandles is for.
bool SameFullPath(const char* a, const char* b)
{
    char fa[MAX_PATH * 2], fb[MAX_PATH * 2];
    DWORD na = GetFullPathNameA(a, sizeof(fa), fa, nullptr);
    DWORD nb = GetFullPathNameA(b, sizeof(fb), fb, nullptr);
    if (na == 0 || na >= sizeof(fa) || nb == 0 || nb >= sizeof(fb))
        return false;
    return StrICmp(fa, fb) == 0;
}

// Volume serial number and file index together identify a file on Windows, whatever name it was
// opened by. Both handles must stay open during the comparison.
bool SameFileHandles(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION x, y;
    if (!GetFileInformationByHandle(a, &x) || !GetFileInformationByHandle(b, &y))
        return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// True when both names lead to one existing file, however they are spelt.
bool SameFile(const char* a, const char* b)
{
    // Equal paths are answered here without a look at the disk, so this returns true even if there
    // is no such file.
    if (SameFullPath(a, b))
        return true;
    // Sharing everything and asking for attributes only keeps these opens from clashing with
    // programs that have the file in use. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder,
    // which Rename may be given.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE ha = CreateFileA(a, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (ha == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hb = CreateFileA(b, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool same = hb != INVALID_HANDLE_VALUE && SameFileHandles(ha, hb);
    if (hb != INVALID_HANDLE_VALUE)
        CloseHandle(hb);
    CloseHandle(ha);
    return same;
}

} // namespace

// ---- construction ------------------------------------------------------------------------------------------

FILENAME::FILENAME() : STRING() { ClearStatus(); }

// Building from text goes through SetPath and so expands placeholders and shell strings. Assigning
// text to an existing FILENAME does not; it only puts the backslashes in order.
FILENAME::FILENAME(const char* text) : STRING()
{
    ClearStatus();
    SetPath(text);
}

FILENAME::FILENAME(const STRING& text) : STRING()
{
    ClearStatus();
    SetPath(text.Text());
}

// Takes over the cached Status as well, so the copy can answer GetModifyTime without asking the
// disk again.
FILENAME::FILENAME(const FILENAME& other) : STRING(other), Status(other.Status)
{
    Normalise();
    Logit("FILENAME::FILENAME returns %s\n", Txt(Buffer));
}

FILENAME::FILENAME(const char* folder, const char* name) : STRING()
{
    ClearStatus();
    Join(folder, name);
    Logit("FILENAME::FILENAME returns %s\n", Txt(Buffer));
}

// Empty folder parts become "." and are then taken out again: "C:\\a", "" and "x.txt" give first
// "C:\\a\\.", then "C:\\a\\.\\x.txt", and finally "C:\\a\\x.txt". An absolute name overrides both
// folders, as in Join.
FILENAME::FILENAME(const char* folder, const char* subfolder, const char* name) : STRING()
{
    ClearStatus();
    FILENAME inner(folder && *folder ? folder : ".", subfolder && *subfolder ? subfolder : ".");
    Join(inner.Text(), name);
    Replace("\\.\\", "\\", true);
    StripTrailingBackslashes(*this);
    Logit("FILENAME::FILENAME returns %s\n", Txt(Buffer));
}

FILENAME& FILENAME::operator=(const FILENAME& other)
{
    if (this != &other) {
        STRING::operator=(other);
        Status = other.Status;
    }
    Normalise();
    return *this;
}

// The cached Status belongs to the old path and is dropped. The text is stored without expansion,
// and JoinLiteral depends on that for names found on disk.
FILENAME& FILENAME::operator=(const STRING& other)
{
    ClearStatus();
    STRING::operator=(other);
    Normalise();
    return *this;
}

FILENAME& FILENAME::operator=(const char* text)
{
    ClearStatus();
    STRING::operator=(text);
    Normalise();
    return *this;
}

// A zero mtime is also the mark for "not read yet" that GetModifyTime tests, so clearing makes its
// next call ask the disk.
void FILENAME::ClearStatus() { memset(&Status, 0, sizeof(Status)); }

void FILENAME::Normalise()
{
    // The slashes must be turned before the end is stripped, or a trailing "/" would stay: "C:/a/"
    // becomes "C:\\a\\" and then "C:\\a".
    ToBackslashes(*this);
    StripTrailingBackslashes(*this);
}

// A null text leaves path and Status as they were. Otherwise the placeholders in angle brackets
// are replaced first and the shell strings after them, because ExpandShellString looks mainly at
// the start of the finished path.
void FILENAME::SetPath(const char* text)
{
    if (!text) {
        Normalise();
        return;
    }
    ClearStatus();
    STRING path(text);   // text may live in our own buffer
    if (path.iPos("<self>") >= 0)
        path.Replace("<self>", OSYS::GetModulePath(), false);
    ResolveTemp(path, "<tmp>");
    ResolveTemp(path, "<temp>");
    STRING::operator=(path);
    ExpandShellString(*this);
    Normalise();
}

void FILENAME::Join(const char* folder, const char* name)
{
    // The name is expanded before it is tested, so "%APPDATA%\\x.ini" has normally become an
    // absolute path by now, and the folder is ignored.
    FILENAME n(name);
    if (n.IsAbsolute()) {
        STRING::operator=(n);
        return;
    }
    STRING result(folder && *folder ? folder : ".");
    ToBackslashes(result);
    StripTrailingBackslashes(result);
    result.Append("\\");
    // With an empty name the result is the folder plus a backslash, which Normalise takes off
    // again, leaving the folder itself.
    if (n.HasText())
        result.Append(n);
    ExpandShellString(result);
    STRING::operator=(result);
    Normalise();
}

// ---- path parts --------------------------------------------------------------------------------------------

FILENAME FILENAME::GetDir() const
{
    // The part up to and including the separator is taken, and the assignment then strips a
    // trailing backslash: "C:\\a\\b.txt" gives "C:\\a", and "C:\\x.txt" gives "C:". Join puts the
    // backslash back when a name is added. A path without a folder gives ".".
    FILENAME dir;
    int at = Buffer ? FolderEnd(Buffer, StrLen) : -1;
    if (at < 0)
        dir = ".";
    else
        dir = Left(at + 1);
    return dir;
}

FILENAME FILENAME::GetName() const
{
    FILENAME name;
    int at = Buffer ? FolderEnd(Buffer, StrLen) : -1;
    if (at < 0) {
        // The cast selects the assignment from STRING, which clears Status; without it the
        // FILENAME assignment would copy Status along.
        name = static_cast<const STRING&>(*this);
    } else {
        STRING rest = Mid(at + 1);
        rest.Strip('L', "\\");
        name = rest;
    }
    return name;
}

// Decides whether Join drops the folder. Any second character ":" is enough, so "D:x" counts too.
// Names such as "%APPDATA%" do not count, which is why Join expands the name before asking.
bool FILENAME::IsAbsolute() const
{
    if (!Buffer || StrLen == 0)
        return false;
    char c = Buffer[0];
    // Only "~\\" is the home folder; "~notes.txt" is a plain name.
    bool home = c == '~' && StrLen >= 2 && (Buffer[1] == '\\' || Buffer[1] == '/');
    return c == '\\' || c == '/' || home || (StrLen >= 2 && Buffer[1] == ':');
}

// ---- single-file operations --------------------------------------------------------------------------------

bool FILENAME::Exists() const
{
    if (Buffer && _access(Buffer, 0) == 0)
        return true;
    // errno is saved before logging, since the calls made for the log line may change it. A null
    // path never reached _access, so ENOENT stands in for it.
    int error = Buffer ? errno : ENOENT;
    Logit("FILENAME::Exists '%s' returns %s\n", Txt(Buffer), strerror(error));
    return false;
}

// -1 means no path or no answer from Windows; callers must test for it before looking at single
// bits, because -1 has all of them set.
long FILENAME::GetAttributes() const
{
    if (!Buffer)
        return -1;
    DWORD a = GetFileAttributesA(Buffer);
    return a == INVALID_FILE_ATTRIBUTES ? -1 : (long)a;
}

bool FILENAME::SetAttributes(long attributes) const
{
    return Buffer && SetFileAttributesA(Buffer, (DWORD)attributes);
}

bool FILENAME::IsDirectory() const
{
    long a = GetAttributes();
    return a != -1 && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// SetAttributes replaces the whole set, so the current attributes are read first and only the
// read-only bit is changed.
bool FILENAME::SetReadOnly(bool flag) const
{
    long a = GetAttributes();
    if (a == -1)
        return false;
    a = flag ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~(long)FILE_ATTRIBUTE_READONLY);
    return SetAttributes(a);
}

bool FILENAME::RemoveFile() const { return Buffer && DeleteFileA(Buffer); }

// Makes the last level only and fails if the folder exists or its parent is missing;
// OSYS::MakePath builds a whole chain.
bool FILENAME::MakeDir() const { return Buffer && CreateDirectoryA(Buffer, nullptr); }

// Windows removes only an empty folder this way. DeleteTree relies on that to keep folders that
// still hold something.
bool FILENAME::RemoveDir() const { return Buffer && RemoveDirectoryA(Buffer); }

// Asks the disk on each call and leaves the cached Status alone; -1 means no path or a failed
// query, so 0 is a real, empty file.
int64_t FILENAME::GetSize() const
{
    struct _stat64 st;
    if (!Buffer || _stat64(Buffer, &st) != 0)
        return -1;
    return (int64_t)st.st_size;
}

// Answers from Status once a time has been read; a change on disk shows only with refresh set. A
// failed query clears Status and returns 0, so the next call tries again.
int64_t FILENAME::GetModifyTime(bool refresh)
{
    if (Status.mtime == 0 || refresh) {
        struct _stat64 st;
        if (Buffer && _stat64(Buffer, &st) == 0) {
            Status.dev = (uint32_t)st.st_dev;
            Status.ino = (uint32_t)st.st_ino;
            Status.mode = (uint32_t)st.st_mode;
            Status.nlink = (uint32_t)st.st_nlink;
            Status.uid = (uint32_t)st.st_uid;
            Status.gid = (uint32_t)st.st_gid;
            Status.rdev = (uint32_t)st.st_rdev;
            Status.size = (int32_t)st.st_size;
            Status.atime = (int64_t)st.st_atime;
            Status.mtime = (int64_t)st.st_mtime;
            Status.ctime = (int64_t)st.st_ctime;
        } else {
            ClearStatus();
        }
    }
    return Status.mtime;
}

// Nothing in the target is changed until both files are open and known to be different. The target
// text goes through the FILENAME constructor, so placeholders in it are expanded.
bool FILENAME::CopyTo(const char* target, bool overwrite) const
{
    if (!Buffer || !target)
        return false;
    FILENAME to(target);
    // An early way out only. Without overwrite the target is later opened with CREATE_NEW, which
    // fails if the file has appeared in the meantime.
    if (!overwrite && to.Exists())
        return false;
    // Copying a file onto itself would empty it before the first byte is read.
    if (SameFullPath(Buffer, to)) {
        Logit("FILENAME::CopyTo %s -> %s refused, same file\n", Buffer, to.Text());
        return false;
    }
    // A read-only target is not overwritten (Windows refuses the open; Wine running as root would not).
    DWORD toattr = GetFileAttributesA(to);
    if (toattr != INVALID_FILE_ATTRIBUTES && (toattr & FILE_ATTRIBUTE_READONLY)) {
        Logit("FILENAME::CopyTo %s -> %s returns 0\n", Buffer, to.Text());
        return false;
    }
    // Sharing write access also lets the later open of the target succeed when it is this same
    // file under another name. That way SameFileHandles makes the decision, not a sharing error.
    HANDLE src = CreateFileA(Buffer, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (src == INVALID_HANDLE_VALUE) {
        Logit("FILENAME::CopyTo %s -> %s returns 0\n", Buffer, to.Text());
        return false;
    }
    // Opened without truncation: the target may still turn out to be the source under another name.
    HANDLE dst = CreateFileA(to, GENERIC_WRITE, FILE_SHARE_READ, nullptr, overwrite ? OPEN_ALWAYS : CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (dst == INVALID_HANDLE_VALUE) {
        CloseHandle(src);
        Logit("FILENAME::CopyTo %s -> %s returns 0\n", Buffer, to.Text());
        return false;
    }
    if (SameFileHandles(src, dst)) {
        CloseHandle(dst);
        CloseHandle(src);
        Logit("FILENAME::CopyTo %s -> %s refused, same file\n", Buffer, to.Text());
        return false;
    }
    // The old content is cut off only here, after the last refusal. SetFilePointer returns the new
    // position, so 0 is success.
    bool ok = SetFilePointer(dst, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(dst);
    static const DWORD kBlock = 4096;
    char buf[kBlock];
    while (ok) {
        DWORD got = 0, put = 0;
        if (!ReadFile(src, buf, kBlock, &got, nullptr)) {
            ok = false;
            break;
        }
        // Fewer bytes written than read, as on a full disk, is a failure even if WriteFile itself
        // reports success.
        if (got > 0 && (!WriteFile(dst, buf, got, &put, nullptr) || put != got)) {
            ok = false;
            break;
        }
        // A short block is the end of the file. A file of 8192 bytes gives blocks of 4096, 4096
        // and 0; the last one writes nothing and ends the loop.
        if (got < kBlock)
            break;
    }
    // Closing can still report a failed write, so its result counts for the target. The source was
    // only read.
    if (!CloseHandle(dst))
        ok = false;
    CloseHandle(src);
    Logit("FILENAME::CopyTo %s -> %s returns %d\n", Buffer, to.Text(), ok ? 1 : 0);
    return ok;
}

bool FILENAME::Rename(const char* newname, bool replace) const
{
    if (!Buffer || !newname)
        return false;
    // Only the name part of newname is used and the file stays in its folder: "C:\\a\\x.txt"
    // renamed to "D:\\b\\y.txt" becomes "C:\\a\\y.txt".
    FILENAME target(GetDir(), FILENAME(newname).GetName());
    BOOL ok;
    if (SameFile(Buffer, target)) {
        // Another spelling of this very file (perhaps only its case): a plain move, never a
        // replacement, which would delete the file itself.
        ok = strcmp(Buffer, target) == 0 ? TRUE : MoveFileA(Buffer, target);
    } else if (replace) {
        // One step: if the move fails, the old target is still there. A read-only target stays,
        // as Windows keeps it (Wine would replace it).
        DWORD attr = GetFileAttributesA(target);
        if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY)) {
            // Gives the refusal made here the same error code as one made by Windows.
            SetLastError(ERROR_ACCESS_DENIED);
            ok = FALSE;
        } else {
            ok = MoveFileExA(Buffer, target, MOVEFILE_REPLACE_EXISTING);
        }
    } else {
        // MoveFileA fails when the target exists, which is how a call without replace keeps the
        // other file.
        ok = MoveFileA(Buffer, target);
    }
    Logit("FILENAME::Rename %s -> %s returns %d\n", Buffer, target.Text(), ok ? 1 : 0);
    return ok != 0;
}

FILE* fsopen(const char* path, const char* mode, int share)
{
    Logit("FILENAME::fsopen(%s, %s, %d)\n", Txt(path), Txt(mode), share);
    FILE* f = nullptr;
    if (path && mode) {
        // -1 picks the sharing from the mode: "rb" lets others read but not write, while "r+b",
        // "w" and "a" keep others out altogether. Any other value is passed on unchanged.
        if (share == -1) {
            bool writes = strchr(mode, 'w') || strchr(mode, 'a');
            bool reads = strchr(mode, 'r') != nullptr;
            if (writes || (reads && strchr(mode, '+')))
                share = _SH_DENYRW;
            else if (reads)
                share = _SH_DENYWR;
            else
                share = _SH_DENYNO;
        }
        f = _fsopen(path, mode, share);
        // Until the first write, the position of a file opened for appending need not be its end;
        // the seek lets ftell report the end at once.
        if (f && strchr(mode, 'a'))
            fseek(f, 0, SEEK_END);
    }
    Logit("FILENAME::fsopen(%s, %s, %d) returns f= %08x, fd= %d\n", Txt(path), Txt(mode), share, Hx(f),
          f ? _fileno(f) : -1);
    return f;
}

// ---- shell strings -----------------------------------------------------------------------------------------

int ShellStringsInit()
{
    if (gShellFilled.load(std::memory_order_acquire))
        return 0;
    std::lock_guard<std::recursive_mutex> guard(ShellLock());
    // Asked again under the lock, since another thread may have filled the table while this one
    // waited. Slot 0 has a name as soon as there is any entry, because the sort never moves an
    // unused slot ahead of a used one.
    if (gShellStrings[0].Name[0] || gShellInitRunning)
        return 0;
    gShellInitRunning = true;
    Logit("FILENAME::ShellStringsInit\n");
    // A folder that cannot be told arrives as a null text. ShellStringSet stores it as an empty
    // value, and ExpandShellString then leaves that name unexpanded.
    ShellStringSet("%USERPICTURES%", OSYS::GetSystemPath(7));
    ShellStringSet("%USERHOME%", OSYS::GetSystemPath(6));
    ShellStringSet("%USERPROFILE%", OSYS::GetSystemPath(6));
    ShellStringSet("%USERDOCUMENTS%", OSYS::GetSystemPath(6));
    ShellStringSet("%USERDESKTOP%", OSYS::GetSystemPath(8));
    ShellStringSet("%APPDATA%", OSYS::GetSystemPath(5));
    ShellStringSet("%ALLUSERAPPDATA%", OSYS::GetSystemPath(13));
    // Folder 12 already picks "Common AppData" on the 9x family and "Common Documents" elsewhere.
    ShellStringSet("%ALLUSERPROFILE%", OSYS::GetSystemPath(12));
    Logit("FILENAME::ShellStringsInit done\n");
    gShellInitRunning = false;
    // Must come last: from here on other threads use the table without waiting for the lock.
    gShellFilled.store(true, std::memory_order_release);
    return 1;
}

// Adds an entry or replaces the one with exactly this name, including case. The result is 1 on
// every path, so it does not tell whether the entry was stored.
int ShellStringSet(const char* name, const char* value)
{
    // The defaults must be in place first; filled in later, they would overwrite the value set
    // here. During the fill itself this call returns at once.
    ShellStringsInit();
    Logit("FILENAME::ShellStringSet %s %s\n", Txt(name), Txt(value));
    if (!name || !*name)
        return 1;
    if (!value)
        value = "";

    // Derives the second spelling of the name: "%APPDATA%" is stripped to "APPDATA" and becomes
    // "$(APPDATA)".
    STRING bare(name);
    bare.Strip('B', "%");
    STRING alt = STRING("$(") || bare || ")";
    // A cut-off name or folder would expand to the wrong place; such an entry is not stored.
    if (strlen(name) >= sizeof(gShellStrings[0].Name) || (size_t)alt.Length() >= sizeof(gShellStrings[0].AltName) ||
        strlen(value) >= sizeof(gShellStrings[0].Value))
        return 1;

    std::lock_guard<std::recursive_mutex> guard(ShellLock());

    SHELLSTRING* slot = nullptr;
    for (SHELLSTRING& e : gShellStrings)
        if (strcmp(e.Name, name) == 0) {
            slot = &e;
            break;
        }
    if (!slot)
        for (SHELLSTRING& e : gShellStrings)
            if (!e.Name[0]) {
                slot = &e;
                break;
            }
    if (!slot)
        return 1;   // all taken
    snprintf(slot->Name, sizeof(slot->Name), "%s", name);
    snprintf(slot->AltName, sizeof(slot->AltName), "%s", alt.Text());
    snprintf(slot->Value, sizeof(slot->Value), "%s", value);

    // Longest value first, so that the most specific folder wins.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Swaps only when the left value is strictly shorter. Entries of equal length keep their
        // order, without which the loop would never end, and unused slots with their empty values
        // sink to the back.
        for (int i = 0; i + 1 < kShellStrings; i++)
            if (strlen(gShellStrings[i].Value) < strlen(gShellStrings[i + 1].Value)) {
                SHELLSTRING t = gShellStrings[i];
                gShellStrings[i] = gShellStrings[i + 1];
                gShellStrings[i + 1] = t;
                swapped = true;
            }
    }
    return 1;
}

void ExpandShellString(STRING& path)
{
    if (path.HasText()) {
        char c = path[0];
        // Apart from %USERNAME%, which may stand anywhere, names are expanded only at the start of
        // the path. Plain paths leave here without filling the table.
        if (c == '%' || c == '~' || c == '$' || path.iPos("%USERNAME%") >= 0) {
            ShellStringsInit();
            STRING old(path);
            // Done before the test for the home folder so that "~/docs" is recognised as well. It
            // becomes "%USERHOME%\\docs", and the table loop below replaces the name.
            ToBackslashes(path);
            if (path.Length() >= 2 && path[0] == '~' && path[1] == '\\')
                path = STRING("%USERHOME%") || path.Mid(1);
            if (path.iPos("%USERNAME%") >= 0) {
                STRING user = OSYS::GetUserName();
                // If the user name cannot be told, the placeholder stays in the path.
                if (!user.IsNull())
                    path.Replace("%USERNAME%", user, false);
            }
            for (const SHELLSTRING& e : gShellStrings) {
                if (!e.Name[0] || !e.Value[0])
                    continue;
                STRING value(e.Value);
                // The rest of the path brings its own separator: the value "C:\\U\\App\\" and
                // "%APPDATA%\\x.ini" give "C:\\U\\App\\x.ini", without a doubled backslash.
                value.Strip('R', "\\/");
                if (PrefixNoCase(path, e.Name))
                    path = value || path.Mid((STRING_SIZE_T)strlen(e.Name));
                if (PrefixNoCase(path, e.AltName))
                    path = value || path.Mid((STRING_SIZE_T)strlen(e.AltName));
            }
            Logit("FILENAME::ExpandShellString %s -> %s\n", old.Text(), path.Text());
        }
    }
    // Runs for every path, expanded or not, so callers get backslashes and no trailing one in
    // either case.
    ToBackslashes(path);
    StripTrailingBackslashes(path);
}

void ToBackslashes(STRING& path)
{
    if (!path.Buffer)
        return;
    for (STRING_SIZE_T i = 0; i < path.StrLen; i++)
        if (path.Buffer[i] == '/')
            path.Buffer[i] = '\\';
}

// ---- folder trees ------------------------------------------------------------------------------------------

namespace {

// folder + "\\" + name as written: a found name is never a place to expand (a file may well be called
// "~notes.txt" or "$(APPDATA).bak"), nor may it leave the folder it was found in.
void JoinLiteral(FILENAME& out, const STRING& folder, const char* name)
{
    STRING path(folder.HasText() ? folder.Text() : ".");
    path.Append("\\");
    path.Append(name ? name : "");
    // Has to be this assignment and not a FILENAME built from the text, because the constructor
    // would expand the name.
    out = path;
}

// A drive or share as a whole, or no folder at all: never a tree to delete.
bool IsRootOrNothing(const FILENAME& folder)
{
    if (!folder.HasText())
        return true;
    if (folder.Length() == 2 && folder[1] == ':')
        return true;   // "D:" lists as "D:\\*"
    // Resolving first also catches roots in disguise: "C:\\a\\.." becomes "C:\\". A path that
    // cannot be resolved is refused as well.
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(folder, sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full))
        return true;
    return PathIsRootA(full) != FALSE;
}

// Adds each folder after everything found inside it. DeleteTree walks the list forwards to empty
// folders before removing them, and CopyListTo walks it backwards to make folders before filling
// them. The count covers files and folders; with a null list the entries are only counted.
int ListTree(const FILENAME& folder, const char* pattern, STRINGARRAY* list, bool recurse)
{
    Logit("OSYS::ListFiles %s/%s\n", Txt(folder.Text()), Txt(pattern));
    int howmany = 0;
    if (pattern && *pattern) {
        FILENAME wanted;
        JoinLiteral(wanted, folder, pattern);
        FILENAME entry;
        // The pattern selects folders as well as files: with "*.txt" a subfolder "sub" is not
        // entered, even with recurse set.
        for (FILESCAN scan(wanted); scan.Found; scan.Next()) {
            const char* name = scan.Name.Text();
            if (!scan.IsDirectory()) {
                howmany++;
                if (list) {
                    Logit("OSYS::ListFiles %s/%s found '%s'\n", Txt(folder.Text()), pattern, name);
                    JoinLiteral(entry, folder, name);
                    list->Add(entry);
                }
            } else if (recurse && name[0] != '.') {
                // The test for a leading dot keeps out "." and "..", with which the recursion
                // would not end. Other folders whose names begin with a dot are left out too.
                JoinLiteral(entry, folder, name);
                // A link is listed (removing it removes the link only) but what it leads to is not ours.
                if (!scan.IsLink())
                    howmany += ListTree(entry, pattern, list, recurse);
                if (list)
                    list->Add(entry);
                howmany++;
            }
        }
    }
    Logit("OSYS::ListFiles %s/%s done, howmany= %d\n", Txt(folder.Text()), Txt(pattern), howmany);
    return howmany;
}

bool CopyListTo(const FILENAME& from, const FILENAME& to, STRINGARRAY& list, bool keep)
{
    bool result = true;
    STRING_SIZE_T fromlen = from.Length();
    list.Lock();
    FILENAME source, target;
    // Backwards, because ListTree puts a folder behind its contents; the folder must exist before
    // files are copied into it.
    for (int32_t i = list.Count() - 1; i >= 0; i--) {
        const STRING* item = list.GetItem(i);
        if (!item)
            continue;
        source = *item;
        bool below = source.Left(fromlen) == from;
        if (!below) {
            STRING info = source || "::" || from;
            Assert(0, "source.Left((STRING_SIZE_T)fromlen)==from", __FILE__, __LINE__, info, 0);
        }
        // 'D:\\ab\\x' begins with 'D:\\a' too, but is not inside it: it would land beside the target.
        if (!below || (source.Length() > fromlen && fromlen > 0 && source[fromlen] != '\\')) {
            Logit("OSYS::CopyList %s is not below %s, skipped\n", Txt(source.Text()), Txt(from.Text()));
            result = false;
            continue;
        }
        // With from "D:\\a" (length 4) and to "E:\\b", the source "D:\\a\\x\\y.txt" leaves
        // "\\x\\y.txt" and gives "E:\\b\\x\\y.txt". The entry for from itself leaves nothing and
        // so makes the target folder.
        target = to || source.Mid(fromlen);
        if (source.IsDirectory()) {
            if (!OSYS::MakePath(target))
                result = false;
        } else if (!source.CopyTo(target, !keep)) {
            // One failure does not stop the others. With keep set, a file already present in the
            // target also ends up here, since CopyTo returns false for it.
            result = false;
        }
    }
    list.Unlock();
    Logit("OSYS::CopyList %s -> %s returns %d\n", Txt(from.Text()), Txt(to.Text()), result ? 1 : 0);
    return result;
}

} // namespace

// Already takes the first match, so a loop tests Found before its first Next. If the search cannot
// start, Found is 0 and the name is empty.
FILESCAN::FILESCAN(const char* pattern, STRING* nameout) : pResult(nullptr), Found(0), pNameOut(nameout), hFind(nullptr)
{
    Pattern = pattern;   // as written: the caller has expanded what is to be expanded
    if (Pattern.IsDirectory())
        Folder = Pattern;
    else
        Folder = Pattern.GetDir();
    pResult = new (std::nothrow) WIN32_FIND_DATAA;
    Assert(pResult != nullptr, "this->pResult", __FILE__, __LINE__, Pattern, 0);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (pResult && Pattern.HasText())
        h = FindFirstFileA(Pattern, (WIN32_FIND_DATAA*)pResult);
    // Null stands for "no search" from here on, in place of INVALID_HANDLE_VALUE; Next and the
    // destructor test for it.
    hFind = h == INVALID_HANDLE_VALUE ? nullptr : (void*)h;
    Take(hFind != nullptr);
}

FILESCAN::~FILESCAN()
{
    if (hFind)
        FindClose((HANDLE)hFind);
    // pResult is a void*, so the cast is needed to delete it as the type it was made with.
    delete (WIN32_FIND_DATAA*)pResult;
}

bool FILESCAN::Next()
{
    Take(hFind && pResult && FindNextFileA((HANDLE)hFind, (WIN32_FIND_DATAA*)pResult));
    return Found != 0;
}

// The one place that moves the scan's visible state, so Found, Name and FullPath always belong
// together. Folder must be set before the first call. The caller's nameout is written on each
// step, and emptied at the end, so it must outlive the scan.
void FILESCAN::Take(bool ok)
{
    Found = ok ? 1 : 0;
    if (ok) {
        const char* name = ((WIN32_FIND_DATAA*)pResult)->cFileName;
        Name = name;
        JoinLiteral(FullPath, Folder, name);
    } else {
        Name = "";
        FullPath = "";
    }
    if (pNameOut)
        *pNameOut = Name;
}

// Returns 0 when there is no current entry, so IsDirectory and IsLink are false after the last
// match.
unsigned long FILESCAN::Attributes() const
{
    return Found && pResult ? ((WIN32_FIND_DATAA*)pResult)->dwFileAttributes : 0;
}

bool FILESCAN::IsDirectory() const { return (Attributes() & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool FILESCAN::IsLink() const { return (Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Expands the folder but takes the pattern as written. Entries are added to whatever the list
// already holds.
int OSYS::ListFiles(const char* folder, const char* pattern, STRINGARRAY* list, bool recurse)
{
    FILENAME top(folder);
    return ListTree(top, pattern, list, recurse);
}

bool OSYS::MakePath(const char* path)
{
    FILENAME whole(path);
    if (!whole.HasText())
        return false;
    STRINGARRAY parts(whole, "\\");
    // "\\\\server\\share" is there or not; it cannot be made.
    int32_t given = whole.Left(2) == "\\\\" ? 4 : 0;
    FILENAME folder;
    STRING acc("");
    for (int32_t i = 0; i < parts.Count(); i++) {
        // Builds the path up level by level: "C:\\a\\b" is tried as "C:", "C:\\a" and "C:\\a\\b".
        // For "\\\\server\\share\\x" the first four parts are two empty ones, the server and the
        // share, so making starts at "x".
        acc.Append(*parts.GetItem(i));
        if (i >= given && acc.HasText()) {
            folder = acc;
            // Existing levels are passed over. A file that bears the name of a level makes MakeDir
            // fail, and the levels made before it stay.
            if (!folder.IsDirectory() && !folder.MakeDir()) {
                Logit("OSYS::MakePath %s failed at %s\n", whole.Text(), acc.Text());
                return false;
            }
        }
        acc.Append("\\");
    }
    return whole.IsDirectory();
}

bool OSYS::CopyList(const char* from, const char* to, STRINGARRAY& list, bool keep)
{
    FILENAME f(from), t(to);
    return CopyListTo(f, t, list, keep);
}

bool OSYS::CopyTree(const char* from, const char* to, const char* pattern, bool recurse, bool keep)
{
    FILENAME f(from), t(to);
    Logit("OSYS::CopyTree %s -> %s (%s)\n", Txt(f.Text()), Txt(t.Text()), Txt(pattern));
    STRINGARRAY list;
    ListTree(f, pattern, &list, recurse);
    // Added last and therefore copied first, so the target folder is made even when nothing
    // matches the pattern.
    list.Add(f);
    return CopyListTo(f, t, list, keep);
}

// Returns how many entries were left for the folder pass, the root included, and not how many
// folders were really removed; 0 means refused.
int OSYS::DeleteTree(const char* folder, const char* pattern, bool recurse)
{
    FILENAME root(folder);
    Logit("OSYS::DeleteTree %s/%s\n", Txt(root.Text()), Txt(pattern));
    if (IsRootOrNothing(root)) {
        Logit("OSYS::DeleteTree %s refused: a whole drive or no folder\n", Txt(root.Text()));
        return 0;
    }
    STRINGARRAY list;
    ListTree(root, pattern, &list, recurse);
    list.Add(root);
    FILENAME entry;
    // The index moves on only past entries that stay, because deleting an item brings the next one
    // to the same place. From "x.txt", "sub" and the root, the first goes while i remains 0, and
    // two are left.
    for (int32_t i = 0; i < list.Count();) {
        entry = *list.GetItem(i);
        if (entry.Exists() && !entry.IsDirectory()) {
            entry.RemoveFile();
            list.DeleteItem(i);
        } else {
            i++;
        }
    }
    int32_t left = list.Count();
    // Inner folders come before outer ones in the list. A folder that still holds something, such
    // as files the pattern did not match, is not empty and stays.
    for (int32_t i = 0; i < left; i++) {
        entry = *list.GetItem(i);
        entry.RemoveDir();
    }
    Logit("OSYS::DeleteTree %s/%s done, folders= %d\n", Txt(root.Text()), Txt(pattern), (int)left);
    return (int)left;
}

bool OSYS::SetCurrentDir(const char* path)
{
    // The constructor strips a trailing backslash, so even "D:\\" arrives as "D:" and needs the
    // step below.
    FILENAME dir(path);
    // "D:" alone would mean D's own current folder, not its root.
    if (dir.Length() == 2 && dir[1] == ':')
        dir.Append("\\");
    bool ok = dir.HasText() && SetCurrentDirectoryA(dir);
    Logit("OSYS::SetCurrentDir %s returns %d\n", Txt(dir.Text()), ok ? 1 : 0);
    return ok;
}

STRING OSYS::GetCurrentDir()
{
    char buf[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof(buf), buf);
    // A value of at least the buffer size is the room needed, not a length; a null STRING is
    // returned then, never a cut-off path.
    if (n == 0 || n >= sizeof(buf))
        return STRING();
    return STRING(buf);
}

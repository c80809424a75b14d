// Win32 form of the archive reader's file-system operations.
#include "archive/zipfs.h"

#include "core/win.h"

#include <cstdio>
#include <cstring>

namespace zipfs {

const char kSep = '\\';

struct FILE_ {
    HANDLE h;
};

static thread_local char gErr[200];

static void Remember(const char* what) {
    DWORD code = GetLastError();
    char text[160] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
    snprintf(gErr, sizeof gErr, "%s: error %lu %s", what, static_cast<unsigned long>(code), text);
}

FILE_* OpenRead(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Remember("CreateFileA");
        return nullptr;
    }
    return new FILE_{h};
}

bool Size(FILE_* f, uint64_t* size) {
    if (GetFileType(f->h) != FILE_TYPE_DISK) {
        SetLastError(ERROR_INVALID_PARAMETER);
        Remember("not a plain file");
        return false;
    }
    LARGE_INTEGER li;
    if (!GetFileSizeEx(f->h, &li)) {
        Remember("GetFileSizeEx");
        return false;
    }
    *size = static_cast<uint64_t>(li.QuadPart);
    return true;
}

bool ReadAt(FILE_* f, uint64_t offset, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD got = 0;
        if (!ReadFile(f->h, p, want, &got, &ov)) {
            Remember("ReadFile");
            return false;
        }
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            Remember("ReadFile");
            return false;
        }
        p += got;
        n -= got;
        offset += got;
    }
    return true;
}

FILE_* CreateNew(const char* path) {
    // DELETE access lets Commit rename the file through this handle.
    HANDLE h = CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Remember("CreateFileA");
        return nullptr;
    }
    return new FILE_{h};
}

bool Write(FILE_* f, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!WriteFile(f->h, p, want, &put, nullptr) || put == 0) {
            Remember("WriteFile");
            return false;
        }
        p += put;
        n -= put;
    }
    return true;
}

bool SetDosTime(FILE_* f, uint16_t dosDate, uint16_t dosTime) {
    // Most entries of an archive share their time, so the conversion (which looks at the time zone each
    // time) is done once per distinct time.
    static thread_local uint32_t lastKey = 0;
    static thread_local FILETIME lastUtc = {};
    uint32_t key = (static_cast<uint32_t>(dosDate) << 16) | dosTime;
    FILETIME local, utc;
    if (key != 0 && key == lastKey) {
        utc = lastUtc;
    } else {
        if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
        if (!LocalFileTimeToFileTime(&local, &utc)) return false;
        lastKey = key;
        lastUtc = utc;
    }
    if (!SetFileTime(f->h, nullptr, nullptr, &utc)) {
        Remember("SetFileTime");
        return false;
    }
    return true;
}

bool Close(FILE_* f) {
    if (!f) return true;
    BOOL ok = CloseHandle(f->h);
    if (!ok) Remember("CloseHandle");
    delete f;
    return ok != FALSE;
}

// MoveFileExA never replaces a folder, so no look at the target is needed first. A read-only file is
// replaced like any other (as the installation's own file copies do): its attribute is cleared only when
// the first attempt failed, and put back when the second one fails too.
static bool MoveOver(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    Remember("MoveFileExA");
    DWORD attrs = GetFileAttributesA(to);
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) || !(attrs & FILE_ATTRIBUTE_READONLY))
        return false;
    if (!SetFileAttributesA(to, attrs & ~FILE_ATTRIBUTE_READONLY)) return false;
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    Remember("MoveFileExA");
    SetFileAttributesA(to, attrs);
    return false;
}

// Renaming the open file through its handle costs one call where MoveFileExA opens the file by name again,
// which matters with thousands of small entries. Systems without SetFileInformationByHandle (before Vista),
// and any case it does not handle, take the MoveFileExA way.
static bool RenameByHandle(HANDLE h, const char* to) {
    typedef BOOL(WINAPI * PFNSETINFO)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    static PFNSETINFO setInfo = reinterpret_cast<PFNSETINFO>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
    if (!setInfo) return false;
    wchar_t wide[MAX_PATH];
    int len = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, to, -1, wide, MAX_PATH);
    if (len <= 1) return false;
    len--;  // without the terminator
    // Room for the structure and the name; the structure already holds one character.
    alignas(FILE_RENAME_INFO) char buf[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(wchar_t)];
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buf);
    memset(buf, 0, sizeof buf);
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(len * sizeof(wchar_t));
    memcpy(info->FileName, wide, len * sizeof(wchar_t));
    return setInfo(h, FileRenameInfo, info, static_cast<DWORD>(sizeof buf)) != FALSE;
}

// A rename never replaces a folder by a file, through the handle or by name.
bool Commit(FILE_* f, const char* tmpPath, const char* finalPath) {
    bool renamed = RenameByHandle(f->h, finalPath);
    if (!Close(f)) return false;
    return renamed || MoveOver(tmpPath, finalPath);
}

bool Remove(const char* path) {
    if (DeleteFileA(path)) return true;
    Remember("DeleteFileA");
    return false;
}

bool MakeDir(const char* path) {
    if (CreateDirectoryA(path, nullptr)) return true;
    Remember("CreateDirectoryA");
    return false;
}

bool RemoveDir(const char* path) {
    if (RemoveDirectoryA(path)) return true;
    Remember("RemoveDirectoryA");
    return false;
}

Kind GetKind(const char* path) {
    DWORD attrs = GetFileAttributesA(path);
    if (attrs == INVALID_FILE_ATTRIBUTES) return KIND_NONE;
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? KIND_DIR : KIND_FILE;
}

const char* LastErrorText() {
    return gErr;
}

}  // namespace zipfs

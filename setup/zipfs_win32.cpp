// Win32 form of the archive reader's file-system operations.
#include "setup/zipfs.h"

#include "core/win.h"

#include <cstdio>

namespace zipfs {

const char kSep = '\\';

struct FILE_ {
    HANDLE h;
};

// One buffer per thread, so threads do not overwrite each other's message. Success does not clear
// it; it has meaning only after a failed call.
static thread_local char gErr[200];

// Must be the first call after a failure, because any other system call may replace the code
// GetLastError returns.
static void Remember(const char* what) {
    DWORD code = GetLastError();
    char text[160] = "";
    // When the system has no text for the code, n is 0 and the message ends after the number.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
    snprintf(gErr, sizeof gErr, "%s: error %lu %s", what, static_cast<unsigned long>(code), text);
}

// Others may read the file meanwhile but not write it. The caller owns the result and ends it with
// Close.
FILE_* OpenRead(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Remember("CreateFileA");
        return nullptr;
    }
    return new FILE_{h};
}

bool Size(FILE_* f, uint64_t* size) {
    // Device names and pipes can be opened too but have no meaningful size.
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

// Delivers all n bytes or fails; the buffer may then be partly filled. The handle is synchronous,
// so OVERLAPPED only carries the position: offset 0x123456789 splits into high 1 and low
// 0x23456789.
bool ReadAt(FILE_* f, uint64_t offset, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a 32-bit count, so larger requests go in pieces of 1 GiB.
        DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD got = 0;
        if (!ReadFile(f->h, p, want, &got, &ov)) {
            Remember("ReadFile");
            return false;
        }
        // Reading nothing means the end of the file; without this test the loop would never
        // finish.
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

// CREATE_NEW fails when the path exists, so no existing file is overwritten here.
FILE_* CreateNew(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
        // A write that stores nothing counts as a failure, or the loop would not advance.
        if (!WriteFile(f->h, p, want, &put, nullptr) || put == 0) {
            Remember("WriteFile");
            return false;
        }
        p += put;
        n -= put;
    }
    return true;
}

// DOS stamps are local time, so they are converted to UTC first. Only the last-write time changes.
// The file must come from CreateNew, as OpenRead's handle has no right to set it.
bool SetDosTime(FILE_* f, uint16_t dosDate, uint16_t dosTime) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
    if (!LocalFileTimeToFileTime(&local, &utc)) return false;
    if (!SetFileTime(f->h, nullptr, nullptr, &utc)) {
        Remember("SetFileTime");
        return false;
    }
    return true;
}

// f is deleted even when CloseHandle fails, so it must not be used again.
bool Close(FILE_* f) {
    if (!f) return true;
    BOOL ok = CloseHandle(f->h);
    if (!ok) Remember("CloseHandle");
    delete f;
    return ok != FALSE;
}

// Replaces an existing file but refuses a folder. Copying is not allowed, so both paths must be on
// one volume.
bool RenameOver(const char* from, const char* to) {
    DWORD attrs = GetFileAttributesA(to);
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        Remember("MoveFileExA");
        return false;
    }
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    Remember("MoveFileExA");
    return false;
}

bool Remove(const char* path) {
    if (DeleteFileA(path)) return true;
    Remember("DeleteFileA");
    return false;
}

// Makes one level only and fails when the folder already exists.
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

// KIND_NONE covers every failed query, including a refused one.
Kind GetKind(const char* path) {
    DWORD attrs = GetFileAttributesA(path);
    if (attrs == INVALID_FILE_ATTRIBUTES) return KIND_NONE;
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? KIND_DIR : KIND_FILE;
}

// The next failure on this thread overwrites the text.
const char* LastErrorText() {
    return gErr;
}

}  // namespace zipfs

/*
 * Opens a file for writing first and judges it afterwards by its handle. OpenPlainFileForWriting
 * opens or creates the path without following a link, then hands the handle to IsPlainFileHandle.
 * If that check fails, the handle is closed and the last error becomes ERROR_ACCESS_DENIED.
 */
#include "core/win.h"

#include "core/safefile.h"

bool IsPlainFileHandle(OSHANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle || handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle((HANDLE)handle, &info))
        return false;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return false;
    return info.nNumberOfLinks == 1 && GetFileType((HANDLE)handle) == FILE_TYPE_DISK;
}

OSHANDLE OpenPlainFileForWriting(const char* path, SAFEOPEN how, unsigned flags, bool* existed)
{
    if (existed)
        *existed = false;
    if (!path || !*path)
        return INVALID_HANDLE_VALUE;
    DWORD disposition = how == SAFEOPEN_NEW ? CREATE_NEW : OPEN_ALWAYS;
    // Never CREATE_ALWAYS or TRUNCATE_EXISTING: the object is checked only once it is open.
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    // OPEN_ALWAYS also succeeds for an existing file and tells so only through the last error,
    // which must be read before IsPlainFileHandle makes further system calls.
    bool was = how != SAFEOPEN_NEW && GetLastError() == ERROR_ALREADY_EXISTS;
    if (!IsPlainFileHandle(h)) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (how == SAFEOPEN_APPEND)
        SetFilePointer(h, 0, nullptr, FILE_END);
    if (existed)
        *existed = was;
    return (OSHANDLE)h;
}

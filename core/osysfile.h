// FILENAME, the path type, and the shell strings (%APPDATA% and friends) it expands.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/strings.h"

class FILENAME : public STRING {
public:
    // The file status cache: filled only by GetModifyTime.
    struct STATUS {
        uint32_t dev, ino, mode, nlink, uid, gid, rdev;
        int32_t size;
        int64_t atime, mtime, ctime;
    } Status;

    FILENAME();
    FILENAME(const char* text);
    FILENAME(const STRING& text);
    FILENAME(const FILENAME& other);
    FILENAME(const char* folder, const char* name);
    FILENAME(const char* folder, const char* subfolder, const char* name);
    FILENAME& operator=(const FILENAME& other);
    FILENAME& operator=(const STRING& other);
    FILENAME& operator=(const char* text);

    void SetPath(const char* text);

    FILENAME GetDir() const;
    FILENAME GetName() const;
    bool IsAbsolute() const;

    bool Exists() const;
    long GetAttributes() const;
    bool SetAttributes(long attributes) const;
    bool IsDirectory() const;
    bool SetReadOnly(bool flag) const;
    bool RemoveFile() const;
    bool MakeDir() const;
    bool RemoveDir() const;
    int64_t GetSize() const;
    int64_t GetModifyTime(bool refresh = false);
    bool CopyTo(const char* target, bool overwrite) const;
    bool Rename(const char* newname, bool replace) const;

private:
    void Normalise();
    void ClearStatus();
    // FILENAME(folder, name): the name resolved on its own, then joined unless it is absolute.
    void Join(const char* folder, const char* name);
};

// share -1: derived from the mode.
FILE* fsopen(const char* path, const char* mode, int share = -1);

struct SHELLSTRING {
    char Name[64];
    char AltName[64];
    char Value[260];
};

int ShellStringsInit();
int ShellStringSet(const char* name, const char* value);
void ExpandShellString(STRING& path);
void ToBackslashes(STRING& path);

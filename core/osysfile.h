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

// ---- folder trees ------------------------------------------------------------------------------------------

class STRINGARRAY;

// One scan of a folder for names matching a pattern (wildcards in the last part only).
class FILESCAN {
public:
    void* pResult;        // the platform's find record
    FILENAME Name;        // the current match, without folder
    FILENAME FullPath;    // Folder joined with Name
    FILENAME Pattern;
    FILENAME Folder;      // the pattern itself when it names a folder, else its folder part
    int Found;            // 1 while there is a current match
    STRING* pNameOut;     // receives each match's name, when given
    void* hFind;

    // The pattern is scanned as it is written: shell strings in it are not expanded here.
    FILESCAN(const char* pattern, STRING* nameout = nullptr);
    ~FILESCAN();
    FILESCAN(const FILESCAN&) = delete;
    FILESCAN& operator=(const FILESCAN&) = delete;

    // Takes the next match; false when there is none.
    bool Next();
    unsigned long Attributes() const;
    bool IsDirectory() const;
    // A junction or symbolic link: a folder that may lead anywhere, so never descended into.
    bool IsLink() const;

private:
    void Take(bool ok);
};

namespace OSYS {

// Counts (and appends to list, when given) the files matching pattern in folder and, with recurse, in
// the subfolders whose names match it too; each folder comes after its contents. Names beginning with
// "." are not descended into, nor are links.
int ListFiles(const char* folder, const char* pattern, STRINGARRAY* list, bool recurse);
// Creates every missing folder along path; true when path is a folder at the end.
bool MakePath(const char* path);
// Copies the listed entries (each below from) to the same places below to, folders first; with keep,
// existing files stay. False when an entry could not be copied.
bool CopyList(const char* from, const char* to, STRINGARRAY& list, bool keep);
bool CopyTree(const char* from, const char* to, const char* pattern, bool recurse, bool keep);
// Deletes the matching files below folder, then every folder of the tree that is empty by then, folder
// itself last. Returns the number of folders that were left for that second pass.
int DeleteTree(const char* folder, const char* pattern, bool recurse);
bool SetCurrentDir(const char* path);
// Null when the current folder cannot be read (or is longer than 260 characters).
STRING GetCurrentDir();

} // namespace OSYS

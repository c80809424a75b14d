// UNZIPPER: lists a payload archive and extracts its entries one by one under the installation's overwrite
// rules (AskOverwrite asks before an existing file is replaced, ProtectedFiles never replaces one).
// The archive is read by ZIPREADER (archive/zipreader.h); its directory is read once, when it is opened.
#pragma once

#include "core/strings.h"

#include <functional>
#include <string>

class ZIPREADER;

class UNZIPPER {
public:
    // Opens the archive and lists its entries; a missing or refused archive raises "error==FALSE" and
    // lists nothing. An absent list reads as empty; '\\' in the lists counts as '/'.
    // With report false the refusal is only logged: the caller asks the user instead.
    UNZIPPER(STRING archive, STRING asklist, STRING protectlist, bool report = true);
    // The same over a reader that has the archive open already, which it takes over (null: opened as above).
    UNZIPPER(ZIPREADER* opened, STRING archive, STRING asklist, STRING protectlist, bool report = true);
    ~UNZIPPER();
    UNZIPPER(const UNZIPPER&) = delete;
    UNZIPPER& operator=(const UNZIPPER&) = delete;

    // Copy the name of the first / next entry into name (at least 260 bytes) and return its size;
    // after the last entry the name is empty and the size 0.
    bool IsOpen() const;
    int Count() const;
    int FirstEntry(char* name);
    // The name of entry index (as listed, '/' separators); empty past the last.
    std::string NameAt(int index) const;
    int NextEntry(char* name);
    // Extracts the entry below destination. 1 when it was extracted or the overwrite rules kept the existing
    // file, 0 when it could not be extracted (then nothing at the destination has changed). *out, when
    // given, receives 1 when extraction was attempted and 0 when the file was kept.
    int Extract(const char* name, const char* destination, int* out = nullptr);

    // Case-insensitive wildcard match: '*' any run of characters ('/' included), '?' one character,
    // "[...]" one of a set (ranges with '-'), negated by a leading '!' or '^'.
    static bool WildMatch(const char* pattern, const char* name);

    // Called with the entry's full path once the overwrite rules chose to write it, before anything is
    // written; false leaves the destination as it is and fails the entry.
    std::function<bool(const char*)> BeforeWrite;

    char Archive[260];    // the archive's path as given (cut to 259 bytes)
    STRING AskList;       // AskOverwrite, '\\' turned into '/'
    STRING ProtectList;   // ProtectedFiles, '\\' turned into '/'
    int Cursor;           // next entry handed out
    int total;            // uncompressed size of all entries

private:
    int EntryAt(int index, char* name);

    ZIPREADER* Reader;
    std::string KnownDest;  // destination found at the last successful Extract; saves a look-up per entry
};

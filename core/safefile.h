// Files that a run with administrator rights opens in folders others may write (the start folder, the
// desktop, the program's folder): opened without following a link, and never a file of somebody else's.
#pragma once

#include "core/osys_win32.h"

enum SAFEOPEN {
    SAFEOPEN_NEW,      // only a file that does not exist yet
    SAFEOPEN_APPEND,   // a new file, or an existing plain one, positioned at its end
};

// Opens path for reading and writing. The last component is not followed when it is a link or reparse point; an existing
// object must be a plain file with a single name (a second hard link would make the write land in another
// file). Returns the handle (close with CloseHandle) or INVALID_HANDLE_VALUE; existed says whether the file
// was there before. flags: further FILE_FLAG_... values (write-through).
OSHANDLE OpenPlainFileForWriting(const char* path, SAFEOPEN how, unsigned flags = 0, bool* existed = nullptr);
// True when the handle is a plain file: no directory, no reparse point, one name.
bool IsPlainFileHandle(OSHANDLE handle);

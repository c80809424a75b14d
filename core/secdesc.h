// Permissions of what a run with administrator rights makes for later elevated runs: the removal's private
// folder below TEMP, an installation folder outside program files, the removal's named mutex.
#pragma once

#include "core/osys_win32.h"

enum SECLEVEL {
    SEC_ADMINS_ONLY,      // administrators and the system: everything; nobody else anything
    SEC_USERS_READ_RUN,   // as program files: administrators and the system change, users read and run
};

// The descriptor's text form (the system's security descriptor language): a protected DACL, so that nothing
// is inherited from the parent, with the entries inherited by everything inside a folder.
const char* SecurityText(SECLEVEL level, bool folder);

// A folder made by this run with these permissions; false when it existed or could not be made.
bool CreateFolderWithSecurity(const char* path, SECLEVEL level);
// Replaces the permissions of an existing folder (and, through inheritance, of what is inside).
bool SetFolderSecurity(const char* path, SECLEVEL level);
// Opens a folder by handle, not following a link; null when it is not a plain folder (a link, a junction
// or any other reparse point, a file). Close with CloseHandle.
OSHANDLE OpenPlainFolder(const char* path);

// The object's owner is the administrators, the system or this process's own default owner: nobody without
// administrator rights made it.
bool HasAdministratorOwner(OSHANDLE object);

// A mutex in the global namespace that only administrators and the system may open; a name someone else made
// first (not owned by the administrators, the system or this process's own owner) is not used: null then, and
// untrusted is set.
OSHANDLE CreateAdminMutex(const char* name, bool* untrusted);

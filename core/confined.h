// Deleting and overwriting with administrator rights inside a folder that was checked. Listing first and
// deleting by name later is what a junction or link swapped in between exploits: here every object is opened
// by handle without following a link, a reparse point anywhere below the checked folder is refused, the
// handle's final path must still lie inside the folder, and the deletion goes through that handle.
#pragma once

#include "core/strings.h"

// Why an object may not be deleted or overwritten: null when it may. folderfinal and objectfinal are final
// paths (as the system resolved them, "\\?\" removed); attributes are the object's own; linkbelow says whether
// a component between the folder and the object is a reparse point.
const char* ConfinedRefusal(const char* folderfinal, const char* objectfinal, unsigned long attributes, bool linkbelow);

// A file or an empty folder inside folder (or folder itself), deleted by handle. False when refused or when
// the system refused (in use, not empty, read-only); the reason is logged.
bool DeleteConfined(const char* folder, const char* path);
// Everything below folder that matches pattern (recurse: in sub-folders too; a folder is removed once empty),
// and folder itself when it ends up empty, each by DeleteConfined; reparse points are neither entered nor
// deleted. Returns the number of folders that could not be removed, as OSYS::DeleteTree does.
int DeleteTreeConfined(const char* folder, const char* pattern, bool recurse);
// True when path lies inside folder with no reparse point from folder down to it (path itself included) and
// its final path is inside the folder's: the check before a file is overwritten or replaced.
bool IsConfined(const char* folder, const char* path);

// The path of an open file or folder as the system resolved it (links included), without the "\\?\" in
// front; null when the system cannot tell.
STRING FinalPathOfHandle(void* handle);

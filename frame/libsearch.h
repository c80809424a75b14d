// Where libraries come from. This program runs with administrator rights from folders that others can write
// (Downloads, TEMP): a library found there by name would run with those rights.
#pragma once

#include "core/osys_win32.h"
#include "core/strings.h"

// The first thing the process does: libraries loaded by name afterwards, by us or by system libraries, come
// from the system folder only, never from the program's folder, the current folder or PATH.
void RestrictLibrarySearch();
// <system folder>\name; empty when the system folder is unknown.
STRING SystemLibraryPath(const char* name);
// A system library by its full path in the system folder; null when it is not there.
OSHANDLE LoadSystemLibrary(const char* name);
// A library that holds only resources (texts, dialogs, icons): mapped so that none of its code runs, no
// DllMain, no imports resolved. Null when it cannot be mapped. Free with FreeLibrary.
OSHANDLE LoadResourceLibrary(const char* path);

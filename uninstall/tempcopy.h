// The removal's private folder below TEMP: made by this run for administrators and the system only, checked
// by handle before anything goes into it, and gone again after the final pass.
#pragma once

#include "core/osys_win32.h"
#include "core/strings.h"

// Makes <temp>\<name> with permissions of its own (nothing inherited from TEMP, which its user may change) and
// opens it: a plain folder, no link, at the place asked for. The handle is held without sharing deletion, so
// that the folder cannot be renamed and replaced while it is filled; null when any of it fails (a folder made
// is then removed again).
OSHANDLE MakePrivateFolder(const STRING& temp, const STRING& name);
// True when the final path of the open folder is parent's final path plus name: no link on the way.
bool FolderIsAt(OSHANDLE folder, const STRING& parent, const STRING& name);

// The final pass, before it ends: a command processor of the system folder waits for this process to end (the
// end of a pipe that only this process holds) and then deletes the folder. False when it could not be started;
// the caller then names the folder's files for deletion at the next restart.
bool ArrangeFolderDeletionAtExit(const STRING& folder);

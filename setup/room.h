// Room for the installation: what the payload needs against what the target drive has, told before the
// first byte is written.
#pragma once

#include <cstdint>
#include <memory>

#include "core/strings.h"

class SETUPDIALOGBOX;
class ZIPREADER;

// Bytes the installation writes: every file of setup.fil, custom.fil (when present) and the
// CopyToDest files of the setup folder (the current folder). A file that replaces one in folder counts in
// full: the replaced content is kept beside it until the copy is complete.
uint64_t PayloadNeed();

// The reader through which the last PayloadNeed read the archive's directory, still open, for the copy to extract
// through: a large payload's directory is read and checked once, and what was measured is what gets written
// (the open archive cannot be changed meanwhile). Handed out once; null when there is none for the name.
std::unique_ptr<ZIPREADER> TakeCheckedArchive(const char* name);

// Free bytes for the caller on the drive of folder, or of its nearest existing parent; false when there is
// none to ask.
bool FreeSpace(const STRING& folder, uint64_t* bytes);

// The figures as people read them ("1.50 MB").
STRING SizeText(uint64_t bytes);

// Leaving the directory page: true when the payload fits (or the drive cannot be asked). Otherwise a box says
// so with both figures, or, nobody watching, the run fails with the directory's exit code; false.
bool EnoughRoom(SETUPDIALOGBOX* wizard, const STRING& folder);

// Folders as whole names: normalising, comparing and containment, and the folders of the system and the
// profiles that an installer running with administrator rights must never empty, copy from or remove.
#pragma once

#include "core/strings.h"

#include <cstddef>

// '\\' or '/'.
bool IsSeparator(char c);
// The first n characters of text and pattern are the same, ASCII case ignored.
bool SameTextAt(const char* text, const char* pattern, size_t n);

// Shell strings expanded, "." and ".." resolved, separators as backslashes, no trailing separator (a drive
// root keeps its one: "C:\\"). Null for a null, empty or relative path.
STRING NormaliseFolder(const char* path);
// Both name the same folder once normalised (case ignored); false when either is not absolute.
bool SameFolder(const char* a, const char* b);
// inner is outer or lies below it, as whole folder names.
bool FolderWithin(const char* inner, const char* outer);
// "C:\\", "C:" or a share root "\\\\server\\share".
bool IsDriveRoot(const char* path);
// A junction or symbolic link.
bool IsLinkFolder(const char* path);
// The folder is a folder of the system or of a profile (Windows, Program Files, a profile, its documents,
// desktop, start menu, application data, TEMP ...) or a parent of one.
bool IsSystemFolderOrParent(const char* path);

// Why a folder may not be an installation folder. The installation refuses such a folder and the removal
// leaves it untouched, so both ask this one rule.
enum FOLDERREFUSAL {
    FOLDER_USABLE = 0,
    FOLDER_NOT_FULL,    // empty, relative, relative to a drive's current folder, or too long
    FOLDER_ROOT,        // a drive root or a share root
    FOLDER_LINK,        // the folder or one of its parents is a junction or symbolic link
    FOLDER_SYSTEM,      // a folder of the system or of a profile, or a parent of one
    // Only a removal meets this one: the folder is recorded in another form than its normalised one, which
    // is the form every installation stores, so somebody else wrote it.
    FOLDER_NOT_NORMALISED,
};
// The installation folder's rule: a full path (drive or UNC), taken in its normalised form ("/" as "\\",
// "." and ".." resolved, repeated and trailing separators dropped), that is not a root, not a link and not a
// system or profile folder nor a parent of one. normalised (may be null) receives the normalised form, empty
// when there is none.
FOLDERREFUSAL InstallFolderRefusal(const char* path, STRING* normalised);

// A folder by its CSIDL as the system itself answers (not the user's Shell Folders key); empty when it has none.
STRING ShellFolder(int csidl);

// Where a recorded program group lies. Only a group of its own (strictly below the user's or the common Programs
// folder) is renamed for an update or removed with the product. A Programs folder itself is the group of a
// product whose StartmenuName was empty: its shortcuts are the product's, the folder and the rest of it are not.
// Anything else, a link or a path with ".." included, is left alone.
enum PROGRAMGROUPPLACE { GROUP_ELSEWHERE, GROUP_PROGRAMS_FOLDER, GROUP_OF_ITS_OWN };
PROGRAMGROUPPLACE ProgramGroupPlace(const char* group);

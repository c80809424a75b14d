// The file and folder work shared by the product hooks. The hooks run with administrator rights over the
// user's own configuration, so every rewrite is all-or-nothing and every deletion is checked against the
// folders that must never go.
#pragma once

#include "core/strings.h"
#include "core/folders.h"

// ---- texts -------------------------------------------------------------------------------------------------

// Replaces every occurrence (case ignored) of key followed by oldfolder by replacement, where oldfolder is a
// whole folder name: the next character is '\\', '/' or '"', and the trailing separators of oldfolder do not
// count. So 'Path="D:\Old' followed by '\' or '"' is replaced, 'Path="D:\Older' is not. The character after
// the folder stays. Returns the number of replacements.
int ReplaceFolderReferences(STRING& text, const char* key, const char* oldfolder, const char* replacement);

// The bytes of a text file as the platform writes text ("\n" becomes "\r\n").
BINARY TextFileBytes(const char* text);

// A language text used as a format with one text argument: its first "%s" becomes arg, "%%" becomes "%",
// and nothing else is interpreted, so a stray '%' in the text cannot read arguments that are not there.
STRING FormatWithText(const char* format, const char* arg);
// Every "$PROGRAM" and "$DIR" (case-sensitive) replaced.
STRING SubstituteProgramDir(const char* text, const char* program, const char* dir);

// ---- files -------------------------------------------------------------------------------------------------

// Writes content to a new file beside path and puts it in place of path in one step, only when every byte was
// written. False, and path as it was (no temporary file left), otherwise; a read-only path is not replaced.
bool RewriteFile(const char* path, const BINARY& content);

// Reads path as bytes, replaces the folder references (above) and rewrites it when anything changed.
// The number of replacements; -1 when the file could not be read or the rewrite failed (the file unchanged).
int RewriteFolderReferences(const char* path, const char* key, const char* oldfolder, const char* replacement);

// Copies path beside itself under backupname, or under the first free numbered name ("admin.ini.bak" gives
// "admin.ini.2.bak", "admin.ini.3.bak" ...) when that is taken, and checks the copy byte for byte. An
// existing backup is never overwritten. The backup's path; null when no verified backup exists.
STRING BackupFile(const char* path, const char* backupname);

// ---- folders -----------------------------------------------------------------------------------------------

// A folder that a migration may copy from: absolute, not a drive root, not a system folder nor a parent of one.
bool IsSafeMigrationSource(const char* folder);
// The data folder may be offered for deletion: absolute, an existing folder, not a drive root, not a link,
// not a system or profile folder nor a parent of one, and its own name contains product (case ignored).
bool MayOfferDataRemoval(const char* folder, const char* product);
// An earlier program group may be emptied and removed: an existing folder, not a drive root, not a link, not
// the new program group nor one of its parents, and not a system folder (Programs, desktop ...) nor a parent.
bool MayRemoveProgramGroup(const char* folder, const char* newgroup);

// ---- registry and programs ---------------------------------------------------------------------------------

// Sets the 32-bit value "GlobalSCBs" to 0 below HKEY_CURRENT_USER\key, creating the key.
void ResetRexxGlobalScbs(const char* key);
// The shell's "open" of folder\program in folder, normal window; the result is not examined.
void LaunchProgram(const char* folder, const char* program);

// The few file-system operations the archive reader needs, behind one small interface:
// zipfs_win32.cpp for the product, zipfs_posix.cpp for native builds (fuzzing, sanitizers).
// Kept free of <windows.h>. Paths are 8-bit texts in the platform's own form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipfs {

// The separator the reader puts between the parts of a path it builds.
extern const char kSep;

struct FILE_;  // opaque handle of an open file

enum Kind { KIND_NONE = 0, KIND_FILE = 1, KIND_DIR = 2 };

// Opens an existing file for reading; null on failure.
FILE_* OpenRead(const char* path);
// Size in bytes of a file opened for reading; false on failure.
bool Size(FILE_* f, uint64_t* size);
// Reads exactly n bytes at offset; false on any failure or short read.
bool ReadAt(FILE_* f, uint64_t offset, void* buf, size_t n);

// Creates a new file for writing; fails when the name exists already (never opens an existing file).
FILE_* CreateNew(const char* path);
// Writes all n bytes; false on failure.
bool Write(FILE_* f, const void* buf, size_t n);
// Sets the last-write time from an MS-DOS date and time in local time; false when it cannot.
bool SetDosTime(FILE_* f, uint16_t dosDate, uint16_t dosTime);
// Closes a file of either kind; false when the close reported a write failure.
bool Close(FILE_* f);

// Gives the finished file f, created by CreateNew as tmpPath, its final name, replacing an existing file
// (never a folder), and closes it. False when it could not be done; f is closed then too, and tmpPath may
// still exist.
bool Commit(FILE_* f, const char* tmpPath, const char* finalPath);
// Deletes a file.
bool Remove(const char* path);
// Creates one folder; true when it was created (false when it existed or failed).
bool MakeDir(const char* path);
// Removes an empty folder.
bool RemoveDir(const char* path);
// What a path names, without following anything special.
Kind GetKind(const char* path);
// Text of the last failure of this thread, for log lines.
const char* LastErrorText();

}  // namespace zipfs

// The gzip file writer used for crash dumps.
#pragma once

// 1 when the source was read (at least one byte) and written completely into the gzip file
// destination; 0 otherwise. The caller deletes the source only on 1.
int GzipFile(const char* source, const char* destination);
// The same into an open C file descriptor, which it closes in every case: for a destination that the caller
// opened itself (a new file, not through a link).
int GzipFileToDescriptor(const char* source, int fd);

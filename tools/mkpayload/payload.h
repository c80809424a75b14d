// The payload builder behind mkpayload: turns a product folder into a payload archive (setup.fil) that
// the installer's archive reader accepts, the same bytes for the same folder every time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every entry gets this MS-DOS date and time (1980-01-01 00:00:00), so that the archive does not depend
// on when the files were copied or built.
enum : uint16_t { PAYLOAD_DOS_DATE = (0 << 9) | (1 << 5) | 1, PAYLOAD_DOS_TIME = 0 };

struct PAYLOADITEM {
    std::string rel;      // path below the product folder as found there, '/' separators (no trailing '/')
    std::string raw;      // name bytes written to the archive (a folder's ends in '/')
    std::string name;     // the name the installer sees (code page 1252, '/' separators, a folder's ends in '/')
    bool utf8 = false;    // raw is UTF-8 (flag bit 11)
    bool isDir = false;   // an empty folder, kept as a folder entry
    uint64_t size = 0;
};

struct PAYLOADSTATS {
    size_t files = 0, folders = 0;
    uint64_t bytes = 0;    // uncompressed
    uint64_t archive = 0;  // size of the archive
};

// The archive name of rel (a path below the product folder, '/' separators, as the file system holds it,
// UTF-8 expected for anything beyond ASCII). Fills raw, name and utf8 of *item; "" when the installer's
// reader accepts the name, else the reason.
const char* PayloadName(const std::string& rel, bool isDir, PAYLOADITEM* item);

// Lists the product folder: files and empty folders, sorted by name, each name checked as the reader
// checks it (also against the others: equal ignoring case, a file that is also a folder). False with
// *error set on the first problem.
bool ListPayload(const std::string& folder, std::vector<PAYLOADITEM>* items, std::string* error);

// Writes the archive of items (as ListPayload made them) to output: stored or raw deflate, whichever is
// smaller, fixed time and attributes, ZIP64 end record only when there are more than 65,535 entries.
bool WritePayload(const std::string& folder, const std::vector<PAYLOADITEM>& items, const std::string& output,
                  PAYLOADSTATS* stats, std::string* error);

// Opens archive with the installer's reader, checks that it lists exactly items, extracts every entry
// into a fresh folder below scratchParent and compares the bytes with the product folder's files.
bool VerifyPayload(const std::string& archive, const std::string& folder, const std::vector<PAYLOADITEM>& items,
                   const std::string& scratchParent, std::string* error);

// All three: the archive is written to a temporary name next to output and renamed to output only
// when it has been verified; on failure output is left as it was.
bool BuildPayload(const std::string& folder, const std::string& output, PAYLOADSTATS* stats, std::string* error);

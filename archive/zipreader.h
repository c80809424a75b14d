// ZIPREADER: the payload archive reader behind UNZIPPER.
//
// Pure C++17 on zlib's raw inflate, free of <windows.h>, so that it also builds natively for sanitizers
// and fuzzing. The archive is untrusted input written to disk with administrator rights, so Open checks
// the whole structure once and refuses anything it does not fully understand; Extract checks every
// entry's data while writing it to a temporary file, and only a complete, correct file is renamed to
// its final name. The rules are in archive/ZIPFORMAT.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zipfs {
struct FILE_;
}

struct ZIPENTRY {
    std::string name;       // code page 1252, '/' as separator; a folder entry ends in '/'
    uint32_t size = 0;      // uncompressed size
    uint32_t csize = 0;     // compressed size
    uint32_t crc = 0;
    uint16_t method = 0;    // 0 stored, 8 deflated
    uint16_t flags = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint64_t localOffset = 0;  // local header
    uint64_t dataOffset = 0;   // first byte of the entry's data
    bool isDir = false;
};

// Limits; an archive beyond them is refused at open.
enum : uint32_t {
    ZIP_MAX_NAME = 259,                 // bytes of an entry name (the caller's buffers hold 260)
    ZIP_MAX_ENTRIES = 1000000,          // entries in one archive
    ZIP_MAX_DIRECTORY = 64u << 20,      // bytes of the central directory
    ZIP_MAX_SIZE = 0x7fffffffu,         // uncompressed size of one entry, and of all entries together
};

// The name rules of an archive's entries, shared by the reader and by the tool that builds the payload.
// A raw directory name (UTF-8 with flag bit 11, else code page 1252) becomes a code page 1252 name with
// '/' separators; "" when it can be, else the reason.
const char* ZipNameFromRaw(const std::string& raw, bool utf8, std::string* name);

// The names of one archive: no two equal ignoring case as Windows compares them, and no file name that
// is also the folder of another entry.
class ZIPNAMES {
public:
    void Clear();
    void Reserve(size_t n);
    // Adds the (converted, checked) name of entry index; false when it equals an earlier entry's name
    // ignoring case, whose index goes to *other.
    bool Add(const std::string& name, size_t index, size_t* other);
    // After all names are added: false when a file name is also the folder of another entry; *file and
    // *inside receive the two indexes.
    bool CheckFolders(size_t* file, size_t* inside);
    // Index of the entry whose folded name (without a trailing '/') is key, or -1.
    long Find(const std::string& key) const;

private:
    struct ITEM {
        std::string key;  // folded, '/' replaced by '\x01' so that "name/..." sorts right after "name"
        size_t index;
        bool isDir;
    };
    std::unordered_map<std::string, size_t> byName_;
    std::vector<ITEM> items_;
};

class ZIPREADER {
public:
    ZIPREADER();
    ~ZIPREADER();
    ZIPREADER(const ZIPREADER&) = delete;
    ZIPREADER& operator=(const ZIPREADER&) = delete;

    // Reads and checks the whole archive structure. False (with a log line and Error() set) when the
    // archive is missing or refused; then it has no entries.
    bool Open(const char* path);
    // The same for an archive that lies in bytes [offset, offset + length) of an open file (one carried inside
    // another file). The reader takes the file over and closes it; name is for the log and messages.
    bool OpenPart(zipfs::FILE_* file, const char* name, uint64_t offset, uint64_t length);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    size_t Count() const { return entries_.size(); }
    const ZIPENTRY& Entry(size_t i) const { return entries_[i]; }
    uint64_t TotalSize() const { return total_; }
    // Index of the entry of that name ('\\' counts as '/', case ignored as Windows does), or -1.
    // A folder entry is found only by a name ending in '/', a file entry only by one that does not.
    long Find(const char* name) const;

    // Extracts entry i below destDir, creating destDir (one level) and the entry's folders as needed.
    // A new file is written under its final name (created exclusively); a file that replaces an existing
    // one is written to a temporary name in its folder and renamed over the old one only when its size and
    // CRC-32 are right. On failure nothing is left behind: the new or temporary file and any folder created
    // by this call are removed again, and an existing file keeps its content.
    bool Extract(size_t i, const char* destDir);

    // Reason of the last refusal or failure ("" when none).
    const std::string& Error() const { return error_; }

    // Folds a name for comparisons the way Windows file names compare (code page 1252 letters).
    static std::string FoldName(const std::string& name);
    // Checks one entry name (already in code page 1252 with '/' separators); "" when it is a plain,
    // relative Windows path, else the reason.
    static const char* CheckName(const std::string& name);

private:
    bool Fail(const char* entry, const char* fmt, ...);
    // Reads the archive in bytes [offset, offset + *length) of file, or from offset to its end without length;
    // the reader owns file from here on.
    bool OpenFrom(zipfs::FILE_* file, uint64_t offset, const uint64_t* length);
    bool Opened(bool ok);
    bool ReadDirectory(uint64_t fileSize);
    bool CheckLocalHeaders(uint64_t cdOffset);
    bool ReadCached(uint64_t offset, void* buf, size_t n);
    bool EnsureFolders(const std::string& destDir, const std::string& rel, std::vector<std::string>* made);
    void UndoFolders(std::vector<std::string>* made);
    bool WriteEntry(const ZIPENTRY& e, zipfs::FILE_* out);

    zipfs::FILE_* file_ = nullptr;
    std::string path_;
    uint64_t fileSize_ = 0;  // of the archive
    uint64_t base_ = 0;      // where the archive begins in the file
    std::vector<ZIPENTRY> entries_;
    ZIPNAMES names_;
    uint64_t total_ = 0;
    std::string error_;

    // Read window for headers and small entries, so that many small entries cost few reads.
    std::vector<unsigned char> window_;
    uint64_t windowStart_ = 0;
    size_t windowLen_ = 0;
    std::vector<unsigned char> inBuf_, outBuf_;
    // Folders known to exist below which files were written; saves a look-up per entry.
    std::unordered_set<std::string> knownDirs_;
    unsigned tmpCounter_ = 0;
};

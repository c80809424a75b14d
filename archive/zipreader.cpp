// ZIPREADER: structure checks at open, checked extraction through a temporary file.
#include "archive/zipreader.h"

#include "archive/crc32.h"
#include "frame/orvex.h"
#include "archive/zipfs.h"

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Reads a ZIP archive's directory, refuses the archive when its records do not agree, and extracts
// single entries with size and CRC checks. Open and OpenPart lead through OpenFrom to
// ReadDirectory, which fills the entry list and name index, and on to CheckLocalHeaders, which
// adds the data offsets WriteEntry needs. After a successful open, Extract makes the folders, has
// WriteEntry fill a new file and undoes its work on failure. Archive offsets count from base_,
// where the archive begins in its file; the methods share one read window, one error text and a
// cache of known folders.
const uint32_t SIG_LOCAL = 0x04034b50;
const uint32_t SIG_CENTRAL = 0x02014b50;
const uint32_t SIG_END = 0x06054b50;
const uint32_t SIG_END64 = 0x06064b50;
const uint32_t SIG_LOCATOR64 = 0x07064b50;
const uint32_t SIG_DESCRIPTOR = 0x08074b50;

// ReadCached serves requests of up to half of WINDOW_SIZE from its window. CHUNK_SIZE is larger
// than that half, so full chunks of entry data bypass the window while small entries lying
// together share one disk read.
const size_t WINDOW_SIZE = 64 * 1024;
const size_t CHUNK_SIZE = 256 * 1024;

// Bits of an entry's flag word. ReadDirectory refuses the encrypted, patched, strong and masked
// ones; the descriptor bit means that a record with CRC and sizes follows the data, and the UTF-8
// bit selects the name conversion.
const uint16_t FLAG_ENCRYPTED = 0x0001;
const uint16_t FLAG_DESCRIPTOR = 0x0008;
const uint16_t FLAG_PATCHED = 0x0020;
const uint16_t FLAG_STRONG = 0x0040;
const uint16_t FLAG_UTF8 = 0x0800;
const uint16_t FLAG_MASKED = 0x2000;

// Assembles the value byte by byte, low byte first, so p needs no alignment and the machine's byte
// order does not matter: 34 12 gives 0x1234. The caller must have checked that the bytes are
// there.
inline uint16_t Get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const unsigned char* p) {
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// Characters 0x80..0x9F of code page 1252 as Unicode; 0 where the code page has none.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns the code page 1252 byte for a code point, or -1 when there is none. 0x2022 stands at
// index 21 of the table and gives 0x80 + 21 = 0x95. Code points 0x80 to 0x9F match neither range
// nor table and give -1.
int UnicodeToCp1252(uint32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<int>(cp);
    for (int i = 0; i < 32; i++)
        if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return 0x80 + i;
    return -1;
}

// Strict UTF-8 (no overlong forms, no surrogates) into code page 1252; false when it cannot be done.
bool Utf8ToCp1252(const std::string& in, std::string* out) {
    out->clear();
    size_t i = 0, n = in.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp;
        size_t len;
        // The lead byte fixes the length and the first bits. Starting the two-byte range at 0xC2
        // already rules out overlong two-byte forms; a stray continuation byte ends in the last
        // branch and is refused.
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (i + len > n) return false;
        // Each continuation byte adds six bits. E2 82 AC starts with 0x02, becomes 0x82 and then
        // 0x20AC, which UnicodeToCp1252 turns into 0x80.
        for (size_t k = 1; k < len; k++) {
            unsigned char cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Longer forms can still be overlong or out of range after decoding, so the finished value
        // is checked against the smallest one its length may carry.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        int b = UnicodeToCp1252(cp);
        if (b < 0) return false;
        out->push_back(static_cast<char>(b));
        i += len;
    }
    return true;
}

// True when a single path component names a Windows device. "nul .txt" is cut at the dot to "nul
// ", loses the blank and matches NUL in upper case; "COM10" has five characters and does not
// match.
bool IsDeviceName(const std::string& comp) {
    // Windows treats these as devices with any extension and with blanks before the extension.
    size_t dot = comp.find('.');
    // Without a dot the position is npos and substr takes the whole component.
    std::string base = comp.substr(0, dot);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::string up;
    for (char ch : base) up.push_back((ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch);
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kNames)
        if (up == d) return true;
    if (up.size() == 4 && (up.compare(0, 3, "COM") == 0 || up.compare(0, 3, "LPT") == 0)) {
        unsigned char last = static_cast<unsigned char>(up[3]);
        // digits and the superscripts one, two and three of code page 1252
        if ((last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3) return true;
    }
    return false;
}

// A name as it may appear in a log line: control bytes shown as '?', long names cut.
std::string Printable(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < 300; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    }
    if (s.size() > 300) out += "...";
    return out;
}

// Walks an extra-field block. False when its records do not fill it exactly or one id repeats
// for the ZIP64 record; *zip64 / *zip64Len point at the ZIP64 record's data when there is one.
bool ParseExtra(const unsigned char* p, size_t len, const unsigned char** zip64, size_t* zip64Len) {
    *zip64 = nullptr;
    *zip64Len = 0;
    size_t pos = 0;
    while (pos < len) {
        // pos never exceeds len, so these subtractions cannot wrap. One to three left-over bytes
        // cannot hold a record header and refuse the block.
        if (len - pos < 4) return false;
        uint16_t id = Get16(p + pos);
        uint16_t sz = Get16(p + pos + 2);
        if (len - pos - 4 < sz) return false;
        // The result points into the caller's buffer, so it is usable as long as that buffer is
        // unchanged. Records with other ids are stepped over.
        if (id == 0x0001) {
            if (*zip64) return false;
            *zip64 = p + pos + 4;
            *zip64Len = sz;
        }
        pos += 4 + static_cast<size_t>(sz);
    }
    return true;
}

// Puts a separator between the parts unless a already ends in one. An empty b gives a unchanged,
// and an empty a gives b without a leading separator, so a relative path stays relative.
std::string JoinPath(const std::string& a, const std::string& b) {
    if (b.empty()) return a;
    std::string r = a;
    if (!r.empty() && r.back() != zipfs::kSep && r.back() != '/') r += zipfs::kSep;
    return r + b;
}

}  // namespace

// Returns an empty text on success and the reason otherwise, as CheckName does; after a failed
// conversion *name may hold part of the name and must not be used.
const char* ZipNameFromRaw(const std::string& raw, bool utf8, std::string* name) {
    name->clear();
    // Names are handed on as C strings later, which would end at a NUL, so such a name is refused
    // before anything else looks at it.
    if (raw.find('\0') != std::string::npos) return "NUL byte in the name";
    if (utf8) {
        if (!Utf8ToCp1252(raw, name)) return "UTF-8 name not representable in code page 1252";
    } else {
        *name = raw;
    }
    // From here on '/' is the one separator, which CheckName, the name index and the folder test
    // rely on.
    std::replace(name->begin(), name->end(), '\\', '/');
    return "";
}

void ZIPNAMES::Clear() {
    byName_.clear();
    items_.clear();
}

void ZIPNAMES::Reserve(size_t n) {
    byName_.reserve(n);
    items_.reserve(n);
}

// Registers a name under its folded form without a trailing '/', so "Data/" and "data" collide
// although one is a folder. On a collision it returns false, sets *other to the index of the
// earlier entry and adds nothing.
bool ZIPNAMES::Add(const std::string& name, size_t index, size_t* other) {
    bool isDir = !name.empty() && name.back() == '/';
    std::string key = ZIPREADER::FoldName(isDir ? name.substr(0, name.size() - 1) : name);
    // emplace copies the key, so the map keeps the form with '/' that Find looks up, while the
    // copy in items_ is changed for sorting below.
    auto ins = byName_.emplace(key, index);
    if (!ins.second) {
        *other = ins.first->second;
        return false;
    }
    // CheckName has refused control characters before ReadDirectory calls this, so '\x01' cannot
    // stem from the name itself.
    std::replace(key.begin(), key.end(), '/', '\x01');
    items_.push_back(ITEM{std::move(key), index, isDir});
    return true;
}

// Finds a file entry whose name another entry uses as a folder, such as "a" next to "a/b", which
// could not both exist on disk. It sorts items_ in place; the stored indexes still lead back to
// the entries.
bool ZIPNAMES::CheckFolders(size_t* file, size_t* inside) {
    // With '/' as the lowest character every "name/..." follows "name" directly once sorted.
    std::sort(items_.begin(), items_.end(), [](const ITEM& a, const ITEM& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    // Comparing neighbours is enough because Add keeps keys unique. With '/' left in place "a b"
    // would sort between "a" and "a/b", as a blank is lower than '/', and the pair would be
    // missed.
    for (size_t i = 0; i + 1 < items_.size(); i++) {
        const std::string& a = items_[i].key;
        const std::string& b = items_[i + 1].key;
        if (!items_[i].isDir && b.size() > a.size() && b[a.size()] == '\x01' && b.compare(0, a.size(), a) == 0) {
            *file = items_[i].index;
            *inside = items_[i + 1].index;
            return false;
        }
    }
    return true;
}

// Expects a key already folded and without a trailing '/', as Add stores it; -1 when there is
// none.
long ZIPNAMES::Find(const std::string& key) const {
    auto it = byName_.find(key);
    return it == byName_.end() ? -1 : static_cast<long>(it->second);
}

ZIPREADER::ZIPREADER() {}

ZIPREADER::~ZIPREADER() {
    Close();
}

// Brings the reader back to its state before an open and may be called at any time, also with
// nothing open. error_ and path_ are kept, so the reason for a refusal can still be read after
// Opened has closed the archive.
void ZIPREADER::Close() {
    if (file_) zipfs::Close(file_);
    file_ = nullptr;
    entries_.clear();
    names_.Clear();
    knownDirs_.clear();
    total_ = 0;
    fileSize_ = 0;
    base_ = 0;
    // A window length of 0 marks the window as empty, so bytes of the previous archive are not
    // served for the next one; its memory stays allocated.
    windowLen_ = 0;
    windowStart_ = 0;
}

// Stores the reason, with the entry's name in front when one is given, and returns false so that
// callers can return its result directly. Reasons of 512 bytes or more are cut.
bool ZIPREADER::Fail(const char* entry, const char* fmt, ...) {
    char reason[512];
    va_list ap;
    va_start(ap, fmt);
    // Formatting has to come before error_ is cleared: callers wrap an earlier failure by passing
    // error_.c_str() as an argument, and clearing first would lose that text.
    vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    error_.clear();
    if (entry) {
        error_ = "entry '";
        error_ += Printable(entry);
        error_ += "': ";
    }
    error_ += reason;
    return false;
}

// Upper-cases by code page 1252 without asking the locale, so names compare the same on any
// system. The length stays the same.
std::string ZIPREADER::FoldName(const std::string& name) {
    std::string out(name);
    for (char& ch : out) {
        unsigned char c = static_cast<unsigned char>(ch);
        // The letters beyond ASCII follow three distances: 0x9A to 0x8A, 0xFF to 0x9F, and 0xE9 to
        // 0xC9. 0xF7 is the division sign and 0xDF has no single upper-case byte, so both stay as
        // they are.
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 32);
        else if (c == 0x9A || c == 0x9C || c == 0x9E)
            c = static_cast<unsigned char>(c - 0x10);
        else if (c == 0xFF)
            c = 0x9F;
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            c = static_cast<unsigned char>(c - 0x20);
        ch = static_cast<char>(c);
    }
    return out;
}

// Returns an empty text for a usable name, else the reason. It expects '/' separators, since it
// does not look for a backslash itself. A single trailing '/' is accepted as the mark of a folder.
const char* ZIPREADER::CheckName(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name.size() > ZIP_MAX_NAME) return "name longer than 259 bytes";
    if (name[0] == '/') return "absolute path (leading separator, UNC or \\\\?\\ form)";
    if (name.size() >= 2 && name[1] == ':') return "drive letter";
    if (name.find(':') != std::string::npos) return "':' in the name (alternate data stream)";
    size_t start = 0;
    // Takes the name apart at each '/'. For "data/" the only component is "data" and start then
    // equals the size, which ends the loop; "a//b" yields an empty component and is refused.
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string comp = name.substr(start, end - start);
        if (comp.empty()) return "empty path component";
        if (comp == "..") return "'..' component (leaves the destination)";
        if (comp == ".") return "'.' component";
        if (comp.size() > 255) return "path component longer than 255 bytes";
        for (char ch : comp) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7F) return "control character in the name";
            if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
                return "byte without a character in code page 1252";
            if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
                return "character not allowed in Windows file names (< > \" | ? *)";
        }
        // Windows drops trailing dots and spaces, so such a name would land on a different file
        // than the one the duplicate check compared. "." and ".." were reported above with their
        // own reasons.
        if (comp.back() == '.' || comp.back() == ' ') return "trailing dot or space in a path component";
        if (IsDeviceName(comp)) return "reserved device name";
        start = end + 1;
    }
    return "";
}

// Reads n bytes at an offset within the archive, through the window when the request is small.
// fileSize_ and base_ must be set before the first call, because the range check and the real file
// position depend on them.
bool ZIPREADER::ReadCached(uint64_t offset, void* buf, size_t n) {
    // Written with a subtraction so that a huge offset taken from the archive cannot wrap the sum;
    // the additions further down rely on this test.
    if (offset > fileSize_ || n > fileSize_ - offset)
        return Fail(nullptr, "truncated: %lu bytes at offset %llu lie beyond the end of the archive (%llu bytes)", static_cast<unsigned long>(n),
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(fileSize_));
    if (n > WINDOW_SIZE / 2) {
        if (!zipfs::ReadAt(file_, base_ + offset, buf, n)) return Fail(nullptr, "read error: %s", zipfs::LastErrorText());
        return true;
    }
    // The window is loaded from the requested offset onwards. After a 30-byte read at 1000 in a
    // large archive it covers 1000 to 66535, and a following read at 1100 needs no disk access.
    if (windowLen_ == 0 || offset < windowStart_ || offset + n > windowStart_ + windowLen_) {
        if (window_.size() < WINDOW_SIZE) window_.resize(WINDOW_SIZE);
        size_t len = static_cast<size_t>(std::min<uint64_t>(WINDOW_SIZE, fileSize_ - offset));
        // Emptied before the read, so a failed or partial read cannot leave a window that looks
        // filled.
        windowLen_ = 0;
        if (!zipfs::ReadAt(file_, base_ + offset, window_.data(), len))
            return Fail(nullptr, "read error: %s", zipfs::LastErrorText());
        windowStart_ = offset;
        windowLen_ = len;
    }
    memcpy(buf, window_.data() + (offset - windowStart_), n);
    return true;
}

// Closes what was open before, so one reader can be used for several archives in turn. A null path
// is treated as an empty one.
bool ZIPREADER::Open(const char* path) {
    Close();
    error_.clear();
    path_ = path ? path : "";
    zipfs::FILE_* file = zipfs::OpenRead(path_.c_str());
    if (!file) {
        Fail(nullptr, "cannot open the archive: %s", zipfs::LastErrorText());
        return Opened(false);
    }
    return OpenFrom(file, 0, nullptr);
}

// Opens an archive that is a part of a larger file, length bytes from offset. The reader takes the
// file over and closes it, also when the archive is refused.
bool ZIPREADER::OpenPart(zipfs::FILE_* file, const char* name, uint64_t offset, uint64_t length) {
    Close();
    error_.clear();
    path_ = name ? name : "";
    if (!file) {
        Fail(nullptr, "cannot open the archive");
        return Opened(false);
    }
    return OpenFrom(file, offset, &length);
}

bool ZIPREADER::OpenFrom(zipfs::FILE_* file, uint64_t offset, const uint64_t* length) {
    // Stored before the first check, so that a refusal closes the file through Opened and Close.
    file_ = file;
    uint64_t size = 0;
    bool ok = false;
    if (!zipfs::Size(file_, &size)) {
        Fail(nullptr, "cannot read the archive's size: %s", zipfs::LastErrorText());
    } else if (offset > size || (length && *length > size - offset)) {
        Fail(nullptr, "truncated: the archive's %llu bytes at offset %llu lie beyond the end of the file",
             static_cast<unsigned long long>(length ? *length : 0), static_cast<unsigned long long>(offset));
    } else {
        // With offset 4096 in a file of 10000 bytes and no length, base_ is 4096 and fileSize_
        // 5904; offset 0 in the archive is then byte 4096 of the file. Both must be set before
        // ReadDirectory reads.
        base_ = offset;
        fileSize_ = length ? *length : size - offset;
        ok = ReadDirectory(fileSize_);
    }
    return Opened(ok);
}

bool ZIPREADER::Opened(bool ok) {
    if (!ok) {
        // Logged before Close; entries read up to the failure are dropped there, so a refused
        // archive lists nothing.
        Logit("ZIPREADER::Open %s refused: %s\n", path_.c_str(), error_.c_str());
        Close();
        return false;
    }
    Logit("ZIPREADER::Open %s entries=%lu total=%llu\n", path_.c_str(), static_cast<unsigned long>(entries_.size()),
          static_cast<unsigned long long>(total_));
    return true;
}

// Finds the end record, checks the directory it points to and fills entries_ and names_ in
// directory order. Counts and sizes are tested against limits before memory is taken for them. On
// failure the lists may be partly filled, and Opened clears them.
bool ZIPREADER::ReadDirectory(uint64_t fileSize) {
    if (fileSize < 22) return Fail(nullptr, "truncated: too short for an end record");

    // The end record: exactly one, and its comment must reach the end of the file.
    size_t tailLen = static_cast<size_t>(std::min<uint64_t>(fileSize, 22 + 0xFFFF));
    uint64_t tailStart = fileSize - tailLen;
    std::vector<unsigned char> tail(tailLen);
    if (!zipfs::ReadAt(file_, base_ + tailStart, tail.data(), tailLen))
        return Fail(nullptr, "read error: %s", zipfs::LastErrorText());
    long found = -1;
    int candidates = 0, signatures = 0;
    // The comment length is a 16-bit field, so the record starts within the last 22 + 65535 bytes.
    // Without a comment it is found at tailLen - 22; a signature whose comment length misses the
    // end is counted for the message but is no candidate.
    for (size_t p = 0; p + 22 <= tailLen; p++) {
        if (Get32(&tail[p]) != SIG_END) continue;
        signatures++;
        if (p + 22 + Get16(&tail[p + 20]) == tailLen) {
            candidates++;
            found = static_cast<long>(p);
        }
    }
    if (candidates == 0)
        return Fail(nullptr, signatures ? "end record not at the end of the archive (trailing bytes or wrong comment length)"
                                        : "no end record (not an archive, or truncated)");
    if (candidates > 1) return Fail(nullptr, "more than one end record");
    const unsigned char* eocd = &tail[static_cast<size_t>(found)];
    // The search starts behind the record's own signature. A second signature there could make
    // another program pick a different end record, so the archive is refused.
    for (size_t q = static_cast<size_t>(found) + 4; q + 4 <= tailLen; q++) {
        uint32_t s = Get32(&tail[q]);
        if (s == SIG_END || s == SIG_END64 || s == SIG_LOCATOR64)
            return Fail(nullptr, "the archive comment holds an end record signature");
    }
    uint64_t eocdPos = tailStart + static_cast<uint64_t>(found);
    uint16_t disk = Get16(eocd + 4), cdDisk = Get16(eocd + 6);
    uint64_t countDisk = Get16(eocd + 8), count = Get16(eocd + 10);
    uint64_t cdSize = Get32(eocd + 12), cdOffset = Get32(eocd + 16);
    uint64_t cdEnd = eocdPos;

    // ZIP64 end record, announced by its locator right before the end record.
    if (eocdPos >= 20) {
        unsigned char loc[20];
        if (!ReadCached(eocdPos - 20, loc, 20)) return false;
        if (Get32(loc) == SIG_LOCATOR64) {
            uint32_t locDisk = Get32(loc + 4), disks = Get32(loc + 16);
            uint64_t off64 = Get64(loc + 8);
            if (locDisk != 0 || disks > 1) return Fail(nullptr, "archive spans more than one disk");
            // The first comparison keeps the subtraction in the second from wrapping. 56 is the
            // fixed part of the ZIP64 end record, which must fit before the 20-byte locator.
            if (off64 >= eocdPos - 20 || eocdPos - 20 - off64 < 56)
                return Fail(nullptr, "ZIP64 end record offset is inconsistent");
            unsigned char r[56];
            if (!ReadCached(off64, r, 56)) return false;
            if (Get32(r) != SIG_END64) return Fail(nullptr, "ZIP64 end record signature missing");
            uint64_t recSize = Get64(r + 4);
            // The size field leaves out the first 12 bytes of the record, hence the minimum 56 -
            // 12 = 44. The upper bound is tested before the sum, which therefore cannot overflow,
            // and the record must end exactly at the locator.
            if (recSize < 44 || recSize > eocdPos - 20 - off64 - 12 || off64 + 12 + recSize != eocdPos - 20)
                return Fail(nullptr, "ZIP64 end record size is inconsistent");
            if (Get32(r + 16) != 0 || Get32(r + 20) != 0) return Fail(nullptr, "archive spans more than one disk");
            uint64_t c64d = Get64(r + 24), c64 = Get64(r + 32), s64 = Get64(r + 40), o64 = Get64(r + 48);
            if ((disk != 0xFFFF && disk != 0) || (cdDisk != 0xFFFF && cdDisk != 0))
                return Fail(nullptr, "archive spans more than one disk");
            // A field of all ones refers to the ZIP64 record; a field with an ordinary value must
            // agree with it, so that both records describe the same directory.
            if ((countDisk != 0xFFFF && countDisk != c64d) || (count != 0xFFFF && count != c64) ||
                (cdSize != 0xFFFFFFFF && cdSize != s64) || (cdOffset != 0xFFFFFFFF && cdOffset != o64))
                return Fail(nullptr, "end record and ZIP64 end record disagree");
            countDisk = c64d;
            count = c64;
            cdSize = s64;
            cdOffset = o64;
            // The directory now has to end where the ZIP64 record begins instead of at the end
            // record.
            cdEnd = off64;
            disk = 0;
            cdDisk = 0;
        }
    }
    if (disk != 0 || cdDisk != 0) return Fail(nullptr, "archive spans more than one disk");
    if (countDisk != count) return Fail(nullptr, "entry counts of the end record disagree");
    // The directory must end exactly at cdEnd: with offset 5000 and end 5460 its size has to be
    // 460. The first test keeps the subtraction from wrapping.
    if (cdOffset > cdEnd || cdSize != cdEnd - cdOffset)
        return Fail(nullptr, "directory offset %llu and size %llu disagree with the end record at %llu",
                    static_cast<unsigned long long>(cdOffset), static_cast<unsigned long long>(cdSize),
                    static_cast<unsigned long long>(cdEnd));
    if (count > ZIP_MAX_ENTRIES) return Fail(nullptr, "more than %u entries", ZIP_MAX_ENTRIES);
    if (cdSize > ZIP_MAX_DIRECTORY) return Fail(nullptr, "directory larger than %u bytes", ZIP_MAX_DIRECTORY);
    // An entry takes at least 46 bytes, so ten entries need 460. count is limited by now, which
    // keeps the product from overflowing and the reservations below within bounds.
    if (count * 46 > cdSize) return Fail(nullptr, "directory too small for %llu entries", static_cast<unsigned long long>(count));

    std::vector<unsigned char> cd(static_cast<size_t>(cdSize));
    if (cdSize && !zipfs::ReadAt(file_, base_ + cdOffset, cd.data(), cd.size()))
        return Fail(nullptr, "read error: %s", zipfs::LastErrorText());

    entries_.reserve(static_cast<size_t>(count));
    names_.Reserve(static_cast<size_t>(count));
    size_t pos = 0;
    for (uint64_t k = 0; k < count; k++) {
        // pos is at most cd.size() here. The fixed 46 bytes are checked before their length fields
        // are read, and the three variable parts before they are used.
        if (cd.size() - pos < 46) return Fail(nullptr, "directory ends before entry %llu of %llu", static_cast<unsigned long long>(k + 1), static_cast<unsigned long long>(count));
        const unsigned char* h = &cd[pos];
        if (Get32(h) != SIG_CENTRAL) return Fail(nullptr, "bad directory entry signature at entry %llu", static_cast<unsigned long long>(k + 1));
        size_t nameLen = Get16(h + 28), extraLen = Get16(h + 30), commentLen = Get16(h + 32);
        if (cd.size() - pos - 46 < nameLen + extraLen + commentLen)
            return Fail(nullptr, "directory ends inside entry %llu", static_cast<unsigned long long>(k + 1));
        std::string raw(reinterpret_cast<const char*>(h + 46), nameLen);
        ZIPENTRY e;
        e.flags = Get16(h + 8);
        e.method = Get16(h + 10);
        e.dosTime = Get16(h + 12);
        e.dosDate = Get16(h + 14);
        e.crc = Get32(h + 16);
        uint64_t csize = Get32(h + 20), usize = Get32(h + 24), local = Get32(h + 42);
        uint32_t diskStart = Get16(h + 34);
        // Messages use the raw name because e.name is not filled until the conversion succeeds;
        // the pointer lives as long as raw, that is for this round of the loop.
        const char* who = raw.c_str();

        const char* unusable = ZipNameFromRaw(raw, (e.flags & FLAG_UTF8) != 0, &e.name);
        if (*unusable) return Fail(who, "%s", unusable);

        const unsigned char* z64 = nullptr;
        size_t z64Len = 0;
        if (!ParseExtra(h + 46 + nameLen, extraLen, &z64, &z64Len))
            return Fail(who, "malformed extra field in the directory");
        if (usize == 0xFFFFFFFF || csize == 0xFFFFFFFF || local == 0xFFFFFFFF || diskStart == 0xFFFF) {
            size_t at = 0;
            // The ZIP64 record holds values just for the fields that are all ones, in this order.
            // When the local offset alone is 0xFFFFFFFF, its value is in the first 8 bytes; the
            // disk number, if needed, follows with 4 bytes.
            uint64_t* fields[3] = {&usize, &csize, &local};
            for (uint64_t* f : fields) {
                if (*f != 0xFFFFFFFF) continue;
                if (!z64 || z64Len < at + 8) return Fail(who, "ZIP64 extra field missing or too short");
                *f = Get64(z64 + at);
                at += 8;
            }
            if (diskStart == 0xFFFF) {
                if (!z64 || z64Len < at + 4) return Fail(who, "ZIP64 extra field missing or too short");
                diskStart = Get32(z64 + at);
            }
        }
        if (diskStart != 0) return Fail(who, "entry on another disk");
        if (e.flags & (FLAG_ENCRYPTED | FLAG_STRONG | FLAG_MASKED)) return Fail(who, "encrypted entry");
        if (e.flags & FLAG_PATCHED) return Fail(who, "patched data entry");
        if (e.method != 0 && e.method != 8)
            return Fail(who, "compression method %u (only stored and deflate are supported)", e.method);
        // Tested after the ZIP64 values were taken in, so the later casts to 32 bits lose nothing.
        if (usize > ZIP_MAX_SIZE) return Fail(who, "entry larger than %u bytes", ZIP_MAX_SIZE);
        if (csize > 0xFFFFFFFEu) return Fail(who, "compressed size too large");
        if (e.method == 0 && csize != usize) return Fail(who, "stored entry with different sizes");
        // Must precede the test for a folder, since back() needs a name that is not empty, and
        // names_.Add, which relies on names without control characters.
        const char* bad = CheckName(e.name);
        if (*bad) return Fail(who, "%s", bad);
        e.isDir = e.name.back() == '/';
        if (e.isDir && (usize != 0 || e.crc != 0)) return Fail(who, "folder entry with data");
        e.size = static_cast<uint32_t>(usize);
        e.csize = static_cast<uint32_t>(csize);
        e.localOffset = local;
        // Checked after each addition, so the sum cannot grow far enough to wrap.
        total_ += usize;
        if (total_ > ZIP_MAX_SIZE) return Fail(nullptr, "entries larger than %u bytes together", ZIP_MAX_SIZE);

        size_t other = 0;
        // The index handed over is the place the entry takes in entries_ two statements later; the
        // two must stay in step, or Find would return the wrong entry.
        if (!names_.Add(e.name, entries_.size(), &other))
            return Fail(who, "name equals entry '%s' ignoring case", Printable(entries_[other].name).c_str());
        entries_.push_back(e);
        pos += 46 + nameLen + extraLen + commentLen;
    }
    if (pos != cd.size()) return Fail(nullptr, "directory holds more than the %llu entries the end record counts", static_cast<unsigned long long>(count));
    size_t file = 0, inside = 0;
    // Done after the loop because a file and the entries that use it as a folder may come in any
    // order in the directory.
    if (!names_.CheckFolders(&file, &inside))
        return Fail(entries_[file].name.c_str(), "a file name that is also the folder of entry '%s'",
                    Printable(entries_[inside].name).c_str());
    // cdOffset is passed on as the limit that headers and data must not cross.
    return CheckLocalHeaders(cdOffset);
}

// Entries must lie back to back from offset 0 up to the directory, each local header agreeing with
// its directory entry; this also rules out data shared by two entries or reaching into the directory.
bool ZIPREADER::CheckLocalHeaders(uint64_t cdOffset) {
    // The entries are visited by their place in the archive through a list of indexes; entries_
    // itself keeps the directory's order, which the name index refers to.
    std::vector<size_t> order(entries_.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return entries_[a].localOffset < entries_[b].localOffset; });
    // The offset where the next local header has to start. It moves from 0 to the end of each
    // entry, and anything below it is an overlap and anything above it a gap.
    uint64_t expected = 0;
    // Pointers into entries_ are usable here because the vector does not change its size during
    // the loop.
    const ZIPENTRY* prev = nullptr;
    std::vector<unsigned char> buf;
    for (size_t n = 0; n < order.size(); n++) {
        ZIPENTRY& e = entries_[order[n]];
        const char* who = e.name.c_str();
        if (e.localOffset < expected) {
            if (prev) return Fail(who, "local header overlaps the data of entry '%s'", Printable(prev->name).c_str());
            return Fail(who, "local header overlaps another entry");
        }
        if (e.localOffset > expected) {
            if (prev) return Fail(who, "unknown bytes between this entry and entry '%s'", Printable(prev->name).c_str());
            return Fail(who, "unknown bytes at the start of the archive");
        }
        // localOffset equals expected at this point and so lies within the archive, which keeps
        // this sum from overflowing.
        if (e.localOffset + 30 > cdOffset) return Fail(who, "local header overlaps the directory");
        unsigned char h[30];
        if (!ReadCached(e.localOffset, h, 30)) return Fail(who, "local header truncated");
        if (Get32(h) != SIG_LOCAL) return Fail(who, "bad local header signature");
        size_t nameLen = Get16(h + 26), extraLen = Get16(h + 28);
        // The local name and extra field have their own lengths, and the local extra field may
        // differ from the directory's. The data offset is therefore worked out from the local
        // header.
        uint64_t dataOffset = e.localOffset + 30 + nameLen + extraLen;
        if (dataOffset > cdOffset) return Fail(who, "local header overlaps the directory");
        buf.resize(nameLen + extraLen);
        if (!buf.empty() && !ReadCached(e.localOffset + 30, buf.data(), buf.size())) return Fail(who, "local header truncated");
        uint16_t flags = Get16(h + 6);
        if (flags != e.flags) return Fail(who, "local header flags disagree with the directory");
        if (Get16(h + 8) != e.method) return Fail(who, "local header method disagrees with the directory");
        if (Get16(h + 10) != e.dosTime || Get16(h + 12) != e.dosDate)
            return Fail(who, "local header time disagrees with the directory");
        // The directory holds the converted name; compare the raw bytes of both headers instead.
        std::string localName(reinterpret_cast<const char*>(buf.data()), nameLen);
        // The local name passes through the same steps as the directory's name in ZipNameFromRaw,
        // so the two can be compared in code page 1252 with '/' separators.
        std::string dirName;
        if (e.flags & FLAG_UTF8) {
            if (!Utf8ToCp1252(localName, &dirName)) return Fail(who, "local header name disagrees with the directory");
        } else {
            dirName = localName;
        }
        std::replace(dirName.begin(), dirName.end(), '\\', '/');
        if (dirName != e.name) return Fail(who, "local header name disagrees with the directory");
        const unsigned char* z64 = nullptr;
        size_t z64Len = 0;
        if (!ParseExtra(buf.data() + nameLen, extraLen, &z64, &z64Len))
            return Fail(who, "malformed extra field in the local header");
        uint64_t crc = Get32(h + 14), csize = Get32(h + 18), usize = Get32(h + 22);
        // Either field being all ones replaces both values, uncompressed size first. In the
        // directory, by contrast, just the marked fields are replaced.
        if (usize == 0xFFFFFFFF || csize == 0xFFFFFFFF) {
            // A local ZIP64 record carries both sizes.
            if (!z64 || z64Len < 16) return Fail(who, "ZIP64 extra field missing in the local header");
            usize = Get64(z64);
            csize = Get64(z64 + 8);
        }
        bool descriptor = (flags & FLAG_DESCRIPTOR) != 0;
        if (descriptor) {
            // With a descriptor the writer may not have known the values when it wrote the header,
            // so 0 is accepted in place of each; a value that is given must still agree.
            if ((crc != 0 && crc != e.crc) || (csize != 0 && csize != e.csize) || (usize != 0 && usize != e.size))
                return Fail(who, "local header sizes or CRC disagree with the directory");
        } else if (crc != e.crc || csize != e.csize || usize != e.size) {
            return Fail(who, "local header sizes or CRC disagree with the directory");
        }
        e.dataOffset = dataOffset;
        uint64_t dataEnd = dataOffset + e.csize;
        uint64_t next = n + 1 < order.size() ? entries_[order[n + 1]].localOffset : cdOffset;
        // This test comes first for the last entry: next is cdOffset there, so the test after it
        // cannot be true and entries_[order[n + 1]] is not used past the end of the list.
        if (dataEnd > cdOffset) return Fail(who, "data overlaps the directory");
        if (dataEnd > next) return Fail(who, "data overlaps entry '%s'", Printable(entries_[order[n + 1]].name).c_str());
        expected = dataEnd;
        if (descriptor) {
            // Descriptor after the data: optional signature, CRC, then two 4- or 8-byte sizes.
            uint64_t gap = next - dataEnd;
            unsigned char d[24];
            // 12 is the CRC with two 4-byte sizes and 20 the CRC with two 8-byte sizes; the
            // signature makes them 16 and 24. With data ending at 5000 and the next header at
            // 5016, the gap is 16 and a signature is required.
            if (gap != 12 && gap != 16 && gap != 20 && gap != 24)
                return Fail(who, "data descriptor missing or followed by unknown bytes");
            if (!ReadCached(dataEnd, d, static_cast<size_t>(gap))) return Fail(who, "data descriptor truncated");
            bool sig = (gap == 16 || gap == 24) && Get32(d) == SIG_DESCRIPTOR;
            if ((gap == 16 || gap == 24) && !sig) return Fail(who, "data descriptor disagrees with the directory");
            const unsigned char* f = sig ? d + 4 : d;
            bool wide = (gap == 20 || gap == 24);
            uint64_t dcrc = Get32(f);
            uint64_t dcsize = wide ? Get64(f + 4) : Get32(f + 4);
            uint64_t dusize = wide ? Get64(f + 12) : Get32(f + 8);
            if (dcrc != e.crc || dcsize != e.csize || dusize != e.size)
                return Fail(who, "data descriptor disagrees with the directory");
            // The descriptor fills the gap completely, so the next header is expected right behind
            // it.
            expected = next;
        }
        prev = &e;
    }
    // For an archive without entries expected is still 0, so its directory must start at offset 0.
    if (expected != cdOffset) {
        if (prev) return Fail(prev->name.c_str(), "unknown bytes between this entry and the directory");
        return Fail(nullptr, "unknown bytes before the directory");
    }
    return true;
}

// Looks a name up without regard to case or the kind of slash. A trailing slash asks for a folder:
// "Data\\" finds the folder entry "data/" but not a file "data". Returns -1 for null, an unknown
// name or the wrong kind.
long ZIPREADER::Find(const char* name) const {
    if (!name) return -1;
    std::string key(name);
    std::replace(key.begin(), key.end(), '\\', '/');
    bool folder = !key.empty() && key.back() == '/';
    if (folder) key.pop_back();
    long i = names_.Find(FoldName(key));
    if (i < 0 || entries_[static_cast<size_t>(i)].isDir != folder) return -1;
    return i;
}

// Makes sure that destDir and the folders of rel below it exist. rel uses kSep. Folders created
// here are appended to *made, also when a later step fails, so that the caller can take them back
// with UndoFolders.
bool ZIPREADER::EnsureFolders(const std::string& destDir, const std::string& rel, std::vector<std::string>* made) {
    if (knownDirs_.count(JoinPath(destDir, rel))) return true;
    if (knownDirs_.size() > 100000) knownDirs_.clear();  // only a saving; keep its memory small
    // For rel "a/b/c" the steps are the destination, then a, a/b and a/b/c below it, parents first
    // because MakeDir creates a single folder. The folder that holds the destination must exist
    // already.
    std::vector<std::string> steps(1, destDir);
    for (size_t j = rel.find(zipfs::kSep); j != std::string::npos; j = rel.find(zipfs::kSep, j + 1))
        steps.push_back(JoinPath(destDir, rel.substr(0, j)));
    if (!rel.empty()) steps.push_back(JoinPath(destDir, rel));
    for (const std::string& path : steps) {
        if (knownDirs_.count(path)) continue;
        zipfs::Kind kind = zipfs::GetKind(path.c_str());
        if (kind == zipfs::KIND_FILE) return Fail(nullptr, "a file '%s' is in the way of a folder", Printable(path).c_str());
        if (kind == zipfs::KIND_NONE) {
            if (!zipfs::MakeDir(path.c_str()))
                return Fail(nullptr, "cannot create folder '%s': %s", Printable(path).c_str(), zipfs::LastErrorText());
            made->push_back(path);
        }
        knownDirs_.insert(path);
    }
    return true;
}

void ZIPREADER::UndoFolders(std::vector<std::string>* made) {
    // Goes backwards so that inner folders are removed before those around them. RemoveDir takes
    // empty folders only, so one that has received other files meanwhile stays.
    for (auto it = made->rbegin(); it != made->rend(); ++it) zipfs::RemoveDir(it->c_str());
    // The cache may name folders that are gone now, so it is emptied as a whole and refilled by
    // later look-ups.
    if (!made->empty()) knownDirs_.clear();
    made->clear();
}

// Copies or inflates the entry's data into out and checks its length and CRC. It does not close
// out, and on failure part of the data may have been written already; Extract closes and removes
// the file then.
bool ZIPREADER::WriteEntry(const ZIPENTRY& e, zipfs::FILE_* out) {
    const char* who = e.name.c_str();
    if (inBuf_.size() < CHUNK_SIZE) inBuf_.resize(CHUNK_SIZE);
    if (outBuf_.size() < CHUNK_SIZE) outBuf_.resize(CHUNK_SIZE);
    uint64_t offset = e.dataOffset, remaining = e.csize, produced = 0;
    uint32_t crc = 0;

    if (e.method == 0) {
        while (remaining > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, CHUNK_SIZE));
            // Fail puts the entry's name in front of the reason ReadCached stored.
            if (!ReadCached(offset, inBuf_.data(), n)) return Fail(who, "%s", error_.c_str());
            crc = Crc32(crc, inBuf_.data(), n);
            if (!zipfs::Write(out, inBuf_.data(), n)) return Fail(who, "cannot write: %s", zipfs::LastErrorText());
            offset += n;
            remaining -= n;
            produced += n;
        }
    } else {
        z_stream zs;
        memset(&zs, 0, sizeof zs);
        // The negative window size tells zlib to expect a raw deflate stream without the zlib
        // header and checksum, which is how ZIP stores it.
        if (inflateInit2(&zs, -15) != Z_OK) return Fail(who, "cannot start inflating");
        bool ended = false;
        while (!ended) {
            // New input is read once the old is used up. When the archive's data is exhausted,
            // inflate is still called with no input, because it may hold output that did not fit
            // the buffer before.
            if (zs.avail_in == 0 && remaining > 0) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, CHUNK_SIZE));
                if (!ReadCached(offset, inBuf_.data(), n)) {
                    inflateEnd(&zs);
                    return Fail(who, "%s", error_.c_str());
                }
                offset += n;
                remaining -= n;
                zs.next_in = inBuf_.data();
                zs.avail_in = static_cast<uInt>(n);
            }
            zs.next_out = outBuf_.data();
            zs.avail_out = static_cast<uInt>(outBuf_.size());
            int rc = inflate(&zs, Z_NO_FLUSH);
            size_t got = outBuf_.size() - zs.avail_out;
            if (rc == Z_STREAM_END) {
                ended = true;
            } else if (rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0) {
                inflateEnd(&zs);
                return Fail(who, "compressed data ends inside the deflate stream");
            } else if (rc != Z_OK) {
                const char* msg = zs.msg ? zs.msg : "error";
                // The message belongs to the stream, so it is copied before inflateEnd releases
                // that.
                std::string copy(msg);
                inflateEnd(&zs);
                return Fail(who, "deflate data corrupt (%s)", copy.c_str());
            }
            // Tested before the write, so the file never grows beyond the declared size, however
            // far the data would expand. produced stays at most e.size, which keeps the
            // subtraction from wrapping.
            if (got > e.size - produced) {
                inflateEnd(&zs);
                return Fail(who, "inflated data longer than the declared %u bytes", e.size);
            }
            if (got) {
                crc = Crc32(crc, outBuf_.data(), got);
                if (!zipfs::Write(out, outBuf_.data(), got)) {
                    inflateEnd(&zs);
                    return Fail(who, "cannot write: %s", zipfs::LastErrorText());
                }
                produced += got;
            }
        }
        // Taken before the stream is released. If 500 compressed bytes are declared and the stream
        // ends after 480, 20 are left over and the entry fails.
        uInt left = zs.avail_in;
        inflateEnd(&zs);
        if (left != 0 || remaining != 0) return Fail(who, "compressed size larger than the deflate stream");
    }
    if (produced != e.size) return Fail(who, "data shorter than the declared %u bytes", e.size);
    // The CRC is known once the last byte has been written, so a mismatch shows up when the file
    // is already complete; Extract then removes it.
    if (crc != e.crc)
        return Fail(who, "CRC mismatch (directory %08x, data %08x)", e.crc, static_cast<unsigned>(crc));
    return true;
}

// Extracts entry i below destDir, with "." for null or empty, creating folders as needed. It
// replaces an existing file without asking, so overwrite rules have to be applied before the call.
// On failure the reason is logged and stays in error_.
bool ZIPREADER::Extract(size_t i, const char* destDir) {
    error_.clear();
    if (!file_) {
        Fail(nullptr, "no archive open");
        Logit("ZIPREADER::Extract failed: %s\n", error_.c_str());
        return false;
    }
    if (i >= entries_.size()) {
        Fail(nullptr, "no entry %lu", static_cast<unsigned long>(i));
        Logit("ZIPREADER::Extract %s failed: %s\n", path_.c_str(), error_.c_str());
        return false;
    }
    const ZIPENTRY& e = entries_[i];
    std::string dest = destDir ? destDir : "";
    if (dest.empty()) dest = ".";
    std::string rel = e.isDir ? e.name.substr(0, e.name.size() - 1) : e.name;
    std::replace(rel.begin(), rel.end(), '/', zipfs::kSep);
    size_t slash = rel.rfind(zipfs::kSep);
    // The folder to prepare: for the file "a/b.txt" it is "a", for a file at the top it is empty,
    // and for a folder entry it is the folder itself, which completes that entry.
    std::string parentRel = e.isDir ? rel : (slash == std::string::npos ? std::string() : rel.substr(0, slash));
    std::string folder = JoinPath(dest, parentRel);
    std::string target = JoinPath(dest, rel);

    std::vector<std::string> made;
    bool ok = EnsureFolders(dest, parentRel, &made);
    // The arguments are formatted before error_ is replaced, so the folder's failure survives
    // behind the entry's name.
    if (!ok) Fail(e.name.c_str(), "%s", error_.c_str());
    if (ok && !e.isDir) {
        ok = false;
        // A new file is written under its final name: one name to look up and no rename, which is most of
        // an entry's cost under Wine. It is created exclusively, so an existing file (or one that appears
        // meanwhile) is never opened; that one takes a temporary name and is renamed over the old one below.
        zipfs::FILE_* out = zipfs::CreateNew(target.c_str());
        // Remembers which way was taken: a direct file just needs closing, a temporary one has to
        // be renamed by Commit.
        bool direct = out != nullptr;
        std::string tmp;
        for (int attempt = 0; attempt < 64 && !out; attempt++) {
            char leaf[32];
            // The counter gives each attempt a different name, and the reader's address keeps two
            // readers in one process apart. A name that is taken already leads to the next
            // attempt.
            snprintf(leaf, sizeof leaf, "~zx%08x.tmp", (tmpCounter_++ * 2654435761u) ^ static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) >> 4));
            tmp = JoinPath(folder, leaf);
            out = zipfs::CreateNew(tmp.c_str());
            if (!out && zipfs::GetKind(tmp.c_str()) == zipfs::KIND_NONE) {
                // Not a name clash: the folder may have gone since we saw it; look once more.
                if (zipfs::GetKind(folder.c_str()) != zipfs::KIND_DIR && attempt == 0) {
                    // Without this EnsureFolders would trust its cache and not create the missing
                    // folder again. The retry goes on with a temporary name, even when nothing
                    // exists under the final one.
                    knownDirs_.clear();
                    if (!EnsureFolders(dest, parentRel, &made)) {
                        Fail(e.name.c_str(), "%s", error_.c_str());
                        break;
                    }
                    continue;
                }
                Fail(e.name.c_str(), "cannot create a file in '%s': %s", Printable(folder).c_str(), zipfs::LastErrorText());
                break;
            }
        }
        if (out) {
            if (WriteEntry(e, out)) {
                // Set after the last write, which would otherwise change the time again. The
                // result is ignored: a file without its time stamp still counts as extracted.
                zipfs::SetDosTime(out, e.dosDate, e.dosTime);
                // Closing can report a write failure, so its result decides about success. Both
                // ways close the file, which must not be touched afterwards.
                ok = direct ? zipfs::Close(out) : zipfs::Commit(out, tmp.c_str(), target.c_str());
                if (!ok && direct)
                    Fail(e.name.c_str(), "cannot write '%s': %s", Printable(target).c_str(), zipfs::LastErrorText());
                else if (!ok)
                    Fail(e.name.c_str(), "cannot replace '%s': %s", Printable(target).c_str(), zipfs::LastErrorText());
            } else {
                // The file must be closed before it is removed, since the Win32 form opens it
                // without sharing and could not delete it while open.
                zipfs::Close(out);
            }
            // A new file that failed goes again, as a temporary one would.
            if (!ok) zipfs::Remove(direct ? target.c_str() : tmp.c_str());
        } else if (error_.empty()) {
            // Reached when all 64 names were taken, as the other ways out of the loop have stored
            // a reason.
            Fail(e.name.c_str(), "cannot create a temporary file in '%s'", Printable(folder).c_str());
        }
    }
    if (!ok) {
        // Comes after the file was removed, because a folder that still holds it could not be
        // deleted.
        UndoFolders(&made);
        Logit("ZIPREADER::Extract %s failed, %s\n", path_.c_str(), error_.c_str());
        return false;
    }
    return true;
}

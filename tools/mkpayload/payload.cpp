// The payload builder: folder walk, name checks shared with the installer's reader, archive writer
// and the check of the result through that same reader.
#include "tools/mkpayload/payload.h"

#include "archive/zipreader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const size_t CHUNK = 256 * 1024;
// Versions a reader needs, times ten as the ZIP format writes them: 20 is 2.0 for deflate, 45 is
// 4.5 for ZIP64.
const uint16_t VERSION_STORED = 10, VERSION_DEFLATE = 20, VERSION_ZIP64 = 45;
const uint16_t MADE_BY = 20;  // MS-DOS host, so the external attributes are DOS attributes
const uint32_t ATTR_FOLDER = 0x10, ATTR_ARCHIVE = 0x20;

// Takes the reason from errno, so it has to be called before another call can overwrite it.
std::string Errno(const char* what, const std::string& path) {
    return std::string(what) + " '" + path + "': " + strerror(errno);
}

// An empty side yields the other alone, so names directly below the root get no leading slash.
std::string Join(const std::string& a, const std::string& b) {
    if (b.empty()) return a;
    if (a.empty()) return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

// A name as shown in a message: control bytes as '?'.
std::string Shown(const std::string& s) {
    std::string out;
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
    for (unsigned char c : s) out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    return out;
}

// Little-endian, as all ZIP fields are; higher bits are dropped. The wider writers put the low
// half first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" signature.
void Put16(std::string* b, uint32_t v) {
    b->push_back(static_cast<char>(v & 0xFF));
    b->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Put64(std::string* b, uint64_t v) {
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
}

// The archive being written. pos_ counts the bytes appended and is the source of every offset in
// the archive; WriteAt patches earlier bytes without moving it, and CutTo sets it back. The
// destructor closes the file on early returns but reports nothing, so a successful run has to end
// with Close.
class OUTFILE {
public:
    ~OUTFILE() {
        if (fd_ >= 0) close(fd_);
    }
    bool Create(const std::string& path, std::string* error) {
        path_ = path;
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) *error = Errno("cannot create", path);
        return fd_ >= 0;
    }
    uint64_t Pos() const { return pos_; }
    bool Write(const void* data, size_t n, std::string* error) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            // write() may take fewer bytes than asked, so the loop goes on with the rest. A result
            // of 0 counts as failure, otherwise the loop could spin forever.
            ssize_t w = write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = Errno("cannot write", path_);
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
            pos_ += static_cast<uint64_t>(w);
        }
        return true;
    }
    bool Write(const std::string& s, std::string* error) { return Write(s.data(), s.size(), error); }
    bool WriteAt(uint64_t offset, const std::string& s, std::string* error) {
        // pwrite leaves the file position alone, so the next Write still appends at the end. A
        // short write counts as a failure here.
        if (pwrite(fd_, s.data(), s.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(s.size())) {
            *error = Errno("cannot write", path_);
            return false;
        }
        return true;
    }
    // Drops everything from offset on, so that a deflated entry can be written again stored.
    bool CutTo(uint64_t offset, std::string* error) {
        // ftruncate does not move the file position; without the seek the next write would leave a
        // gap of zero bytes.
        if (ftruncate(fd_, static_cast<off_t>(offset)) != 0 || lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            *error = Errno("cannot truncate", path_);
            return false;
        }
        pos_ = offset;
        return true;
    }
    bool Close(std::string* error) {
        int fd = fd_;
        // Forgotten before closing, so the destructor does not close the same descriptor again,
        // even when close fails.
        fd_ = -1;
        if (close(fd) != 0) {
            *error = Errno("cannot close", path_);
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t pos_ = 0;
    std::string path_;
};

// An input file kept open by descriptor. WriteData may read it twice, and Rewind lets both passes
// use the same open file even if the path has been replaced meanwhile.
class INFILE {
public:
    ~INFILE() {
        if (fd_ >= 0) close(fd_);
    }
    bool Open(const std::string& path, std::string* error) {
        path_ = path;
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) *error = Errno("cannot open", path);
        return fd_ >= 0;
    }
    // Reads up to n bytes; *got 0 at the end.
    bool Read(void* buf, size_t n, size_t* got, std::string* error) {
        for (;;) {
            ssize_t r = read(fd_, buf, n);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                *error = Errno("cannot read", path_);
                return false;
            }
            *got = static_cast<size_t>(r);
            return true;
        }
    }
    bool Rewind(std::string* error) {
        if (lseek(fd_, 0, SEEK_SET) != 0) {
            *error = Errno("cannot read", path_);
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// Walks dir (rel below the product folder) into items; an empty folder becomes an item of its own.
bool Walk(const std::string& root, const std::string& rel, std::vector<PAYLOADITEM>* items, std::string* error) {
    std::string dir = Join(root, rel);
    DIR* d = opendir(dir.c_str());
    if (!d) {
        *error = Errno("cannot read the folder", dir);
        return false;
    }
    std::vector<std::string> names;
    // readdir returns null at the end and on an error alike; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (dirent* de = readdir(d)) {
        if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0) names.push_back(de->d_name);
        errno = 0;
    }
    // Saved because closedir may change errno, and put back below for the message. The folder is
    // closed before the recursion, so a deep tree does not hold one open descriptor per level.
    int readErr = errno;
    closedir(d);
    if (readErr) {
        errno = readErr;
        *error = Errno("cannot read the folder", dir);
        return false;
    }
    // An empty product folder itself adds no item, because its relative name is empty. Folders
    // with content add none either: the paths of their entries imply them.
    if (names.empty() && !rel.empty()) {
        PAYLOADITEM it;
        it.rel = rel;
        it.isDir = true;
        items->push_back(it);
        return true;
    }
    for (const std::string& n : names) {
        std::string childRel = Join(rel, n);
        std::string path = Join(root, childRel);
        struct stat st;
        // lstat looks at the link itself; stat would follow it and the refusal of links below
        // would never apply.
        if (lstat(path.c_str(), &st) != 0) {
            *error = Errno("cannot look at", path);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!Walk(root, childRel, items, error)) return false;
        } else if (S_ISREG(st.st_mode)) {
            PAYLOADITEM it;
            it.rel = childRel;
            // WriteData later compares this size with the bytes it reads, to notice a file that
            // changes in between.
            it.size = static_cast<uint64_t>(st.st_size);
            items->push_back(it);
        } else {
            // A link would put a file of somewhere else (or a loop) into the payload unnoticed.
            *error = "'" + Shown(childRel) + "': " +
                     (S_ISLNK(st.st_mode) ? "a symbolic link; copy the file itself into the product folder"
                                          : "not a plain file or folder");
            return false;
        }
    }
    return true;
}

// The fixed 30 bytes of an entry's header; the raw name has to follow directly. Its length does
// not depend on the values, so WritePayload can write it with zeros first and overwrite it in
// place later.
std::string LocalHeader(const PAYLOADITEM& it, uint16_t method, uint32_t crc, uint32_t csize, uint32_t usize) {
    std::string h;
    Put32(&h, 0x04034b50);
    Put16(&h, method == 8 ? VERSION_DEFLATE : VERSION_STORED);
    // Flag 0x0800 marks the name as UTF-8; it is set only for names with bytes outside ASCII.
    Put16(&h, it.utf8 ? 0x0800 : 0);
    Put16(&h, method);
    Put16(&h, PAYLOAD_DOS_TIME);
    Put16(&h, PAYLOAD_DOS_DATE);
    Put32(&h, crc);
    Put32(&h, csize);
    Put32(&h, usize);
    Put16(&h, static_cast<uint32_t>(it.raw.size()));
    Put16(&h, 0);
    return h;
}

// The outcome of writing one entry, kept for the central directory. A folder has only its offset
// set: method 0, CRC 0 and sizes 0 are its final values.
struct WRITTEN {
    uint16_t method = 0;
    uint32_t crc = 0, csize = 0, usize = 0;
    uint64_t offset = 0;
};

// Copies or deflates one file after its local header; stored when deflating does not make it smaller.
bool WriteData(const std::string& path, const PAYLOADITEM& it, OUTFILE* out, WRITTEN* w, std::string* error) {
    INFILE in;
    if (!in.Open(path, error)) return false;
    std::vector<unsigned char> ibuf(CHUNK), obuf(CHUNK);
    // Start of the entry's data, just behind the name; the stored fallback cuts the file back to
    // here.
    uint64_t dataStart = out->Pos();
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t usize = 0, csize = 0;
    bool deflated = false;
    if (it.size > 0) {
        z_stream zs;
        memset(&zs, 0, sizeof zs);
        // The negative window size asks for raw deflate data without zlib's header and checksum,
        // as ZIP requires; the CRC is kept separately.
        if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            *error = "cannot start deflating";
            return false;
        }
        bool ok = true, eof = false;
        while (ok) {
            // Input is refilled only once deflate has used it up; when the output buffer fills
            // first, the next round goes on with the rest.
            if (zs.avail_in == 0 && !eof) {
                size_t got = 0;
                if (!in.Read(ibuf.data(), ibuf.size(), &got, error)) {
                    ok = false;
                    break;
                }
                eof = got == 0;
                crc = crc32(crc, ibuf.data(), static_cast<uInt>(got));
                usize += got;
                zs.next_in = ibuf.data();
                zs.avail_in = static_cast<uInt>(got);
            }
            zs.next_out = obuf.data();
            zs.avail_out = static_cast<uInt>(obuf.size());
            // After the end of input Z_FINISH is repeated until Z_STREAM_END, since the remaining
            // output may need several buffers. Z_BUF_ERROR only means that no progress was
            // possible in this round, so Z_STREAM_ERROR alone stops the loop.
            int rc = deflate(&zs, eof ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) {
                *error = "deflate failed";
                ok = false;
                break;
            }
            size_t n = obuf.size() - zs.avail_out;
            csize += n;
            if (n && !out->Write(obuf.data(), n, error)) ok = false;
            if (rc == Z_STREAM_END) break;
        }
        deflateEnd(&zs);
        if (!ok) return false;
        if (usize != it.size) {
            *error = "'" + Shown(it.rel) + "' changed while it was read";
            return false;
        }
        // Equal size counts as no gain: 100 bytes that deflate to 100 are stored.
        deflated = csize < usize;
    }
    // Empty files come here as well, with nothing written yet. Otherwise the deflated bytes are
    // dropped and the file is read again from its start.
    if (!deflated) {
        if (!out->CutTo(dataStart, error) || !in.Rewind(error)) return false;
        uLong crc2 = crc32(0L, Z_NULL, 0);
        usize = 0;
        for (;;) {
            size_t got = 0;
            if (!in.Read(ibuf.data(), ibuf.size(), &got, error)) return false;
            if (got == 0) break;
            crc2 = crc32(crc2, ibuf.data(), static_cast<uInt>(got));
            usize += got;
            if (!out->Write(ibuf.data(), got, error)) return false;
        }
        // The second pass has to deliver the bytes of the first: a file edited in between can keep
        // its size but differ in its CRC. An empty file had no first pass to compare with.
        if (usize != it.size || (it.size > 0 && crc2 != crc)) {
            *error = "'" + Shown(it.rel) + "' changed while it was read";
            return false;
        }
        crc = crc2;
        csize = usize;
    }
    w->method = deflated ? 8 : 0;
    w->crc = static_cast<uint32_t>(crc);
    // The 32-bit fields rely on ListPayload's ZIP_MAX_SIZE check. The compressed size cannot
    // exceed the plain one, because data that does not shrink is stored.
    w->csize = static_cast<uint32_t>(csize);
    w->usize = static_cast<uint32_t>(usize);
    return true;
}

bool SameBytes(const std::string& a, const std::string& b, std::string* error) {
    INFILE fa, fb;
    if (!fa.Open(a, error) || !fb.Open(b, error)) return false;
    std::vector<char> ba(CHUNK), bb(CHUNK);
    for (;;) {
        size_t na = 0, nb = 0;
        if (!fa.Read(ba.data(), ba.size(), &na, error)) return false;
        // Fill the second buffer to the same length (reads may come short).
        while (nb < na) {
            size_t got = 0;
            if (!fb.Read(bb.data() + nb, na - nb, &got, error)) return false;
            if (got == 0) break;
            nb += got;
        }
        // The first file sets the pace; a second one that ends early leaves nb below na. The
        // lengths are tested first, so memcmp sees only bytes that were read.
        if (na != nb || memcmp(ba.data(), bb.data(), na) != 0) {
            *error = "extracted '" + Shown(b) + "' differs from '" + Shown(a) + "'";
            return false;
        }
        if (na == 0) return true;
    }
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path) == 0 ? 0 : -1;
}

void RemoveTree(const std::string& path) {
    // FTW_DEPTH visits contents before their folder, so each folder is empty when its turn comes;
    // FTW_PHYS does not follow links. The result is ignored, so a leftover scratch folder does not
    // fail the build.
    nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Canonical form of an existing folder, for the output-inside-the-folder test.
std::string RealDir(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

// Fills in the archive's forms of a name and returns the reason for a refusal, or "" when it is
// usable. rel may be item->rel itself, as in ListPayload; assigning a string to itself is
// harmless.
const char* PayloadName(const std::string& rel, bool isDir, PAYLOADITEM* item) {
    item->rel = rel;
    item->isDir = isDir;
    // The slash at the end is how a ZIP entry says it is a folder, so "data/empty" is written as
    // "data/empty/".
    item->raw = isDir ? rel + "/" : rel;
    item->utf8 = false;
    for (unsigned char c : item->raw)
        if (c >= 0x80) item->utf8 = true;
    // The installer's own conversion and checks, then one of ours: a '\\' would be read as a separator,
    // so the installed layout would not be the folder's.
    const char* bad = ZipNameFromRaw(item->raw, item->utf8, &item->name);
    if (!*bad) bad = ZIPREADER::CheckName(item->name);
    if (!*bad && rel.find('\\') != std::string::npos) bad = "'\\' in a name (the installer reads it as a folder separator)";
    return bad;
}

// Collects into a local list and hands it over only when each check has passed, so on a failure
// items stays empty and nothing has been written.
bool ListPayload(const std::string& folder, std::vector<PAYLOADITEM>* items, std::string* error) {
    items->clear();
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        *error = Errno("cannot find the product folder", folder);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "'" + folder + "' is not a folder";
        return false;
    }
    std::vector<PAYLOADITEM> found;
    if (!Walk(folder, "", &found, error)) return false;
    // readdir gives no fixed order, so sorting is what makes the archive repeatable. Comparison is
    // by bytes: "B.txt" comes before "a.txt".
    std::sort(found.begin(), found.end(), [](const PAYLOADITEM& a, const PAYLOADITEM& b) { return a.rel < b.rel; });
    if (found.size() > ZIP_MAX_ENTRIES) {
        *error = "more than " + std::to_string(ZIP_MAX_ENTRIES) + " entries";
        return false;
    }
    ZIPNAMES names;
    names.Reserve(found.size());
    uint64_t total = 0, directory = 0;
    for (size_t i = 0; i < found.size(); i++) {
        PAYLOADITEM& it = found[i];
        uint64_t size = it.size;
        const char* bad = PayloadName(it.rel, it.isDir, &it);
        it.size = size;
        if (*bad) {
            *error = "'" + Shown(it.rel) + "': " + bad + "; the installer would refuse the archive";
            return false;
        }
        size_t other = 0;
        // The name is added in the installer's form, and its index lets the message show both
        // names as the folder has them.
        if (!names.Add(it.name, i, &other)) {
            *error = "'" + Shown(it.rel) + "' and '" + Shown(found[other].rel) +
                     "' are the same name to Windows (case is ignored); the installer would refuse the archive";
            return false;
        }
        if (it.size > ZIP_MAX_SIZE) {
            *error = "'" + Shown(it.rel) + "' is larger than " + std::to_string(ZIP_MAX_SIZE) + " bytes";
            return false;
        }
        total += it.size;
        // A directory entry has 46 fixed bytes plus the raw name, so "a/b.txt" takes 53. This has
        // to match the fields WritePayload writes.
        directory += 46 + it.raw.size();
    }
    size_t file = 0, inside = 0;
    // Can be decided only once all names are in: a file "Data" beside a folder "data" with "x.txt"
    // is fine here but clashes on Windows.
    if (!names.CheckFolders(&file, &inside)) {
        *error = "'" + Shown(found[file].rel) + "' is a file and, to Windows, also the folder of '" +
                 Shown(found[inside].rel) + "'; the installer would refuse the archive";
        return false;
    }
    // Data that does not shrink is stored, so this sum also bounds the entries' data in the
    // archive; headers and names come on top.
    if (total > ZIP_MAX_SIZE) {
        *error = "the files are larger than " + std::to_string(ZIP_MAX_SIZE) + " bytes together";
        return false;
    }
    if (directory > ZIP_MAX_DIRECTORY) {
        *error = "the archive's directory would be larger than " + std::to_string(ZIP_MAX_DIRECTORY) + " bytes";
        return false;
    }
    *items = std::move(found);
    return true;
}

// Writes the entries in list order, then the central directory, then the end record. After a
// failure the incomplete file stays behind for the caller to delete, as BuildPayload does.
bool WritePayload(const std::string& folder, const std::vector<PAYLOADITEM>& items, const std::string& output,
                  PAYLOADSTATS* stats, std::string* error) {
    OUTFILE out;
    if (!out.Create(output, error)) return false;
    *stats = PAYLOADSTATS();
    std::vector<WRITTEN> written(items.size());
    for (size_t i = 0; i < items.size(); i++) {
        const PAYLOADITEM& it = items[i];
        WRITTEN& w = written[i];
        w.offset = out.Pos();
        // A placeholder with zeros: CRC, sizes and method are known only after the data. For a
        // folder it is already the final header.
        if (!out.Write(LocalHeader(it, 0, 0, 0, 0), error) || !out.Write(it.raw, error)) return false;
        if (it.isDir) {
            stats->folders++;
            continue;
        }
        if (!WriteData(Join(folder, it.rel), it, &out, &w, error)) return false;
        // The real header has the same length, so it replaces the placeholder exactly and leaves
        // the name behind it untouched.
        if (!out.WriteAt(w.offset, LocalHeader(it, w.method, w.crc, w.csize, w.usize), error)) return false;
        stats->files++;
        stats->bytes += w.usize;
    }
    uint64_t cdOffset = out.Pos();
    std::string cd;
    for (size_t i = 0; i < items.size(); i++) {
        const PAYLOADITEM& it = items[i];
        const WRITTEN& w = written[i];
        Put32(&cd, 0x02014b50);
        Put16(&cd, MADE_BY);
        Put16(&cd, w.method == 8 ? VERSION_DEFLATE : VERSION_STORED);
        Put16(&cd, it.utf8 ? 0x0800 : 0);
        Put16(&cd, w.method);
        Put16(&cd, PAYLOAD_DOS_TIME);
        Put16(&cd, PAYLOAD_DOS_DATE);
        Put32(&cd, w.crc);
        Put32(&cd, w.csize);
        Put32(&cd, w.usize);
        Put16(&cd, static_cast<uint32_t>(it.raw.size()));
        Put16(&cd, 0);  // extra
        Put16(&cd, 0);  // comment
        Put16(&cd, 0);  // disk
        Put16(&cd, 0);  // internal attributes
        Put32(&cd, it.isDir ? ATTR_FOLDER : ATTR_ARCHIVE);
        Put32(&cd, static_cast<uint32_t>(w.offset));
        cd += it.raw;
        // The directory is written in pieces to limit memory, so its size is later taken from file
        // positions and not from this string.
        if (cd.size() >= CHUNK) {
            if (!out.Write(cd, error)) return false;
            cd.clear();
        }
    }
    if (!out.Write(cd, error)) return false;
    uint64_t cdEnd = out.Pos();
    uint64_t cdSize = cdEnd - cdOffset;
    uint64_t count = items.size();
    std::string end;
    // 65535 entries still use the plain end record; 65536 add the two ZIP64 records.
    if (count > 0xFFFF) {
        // The 16-bit counts cannot hold it: ZIP64 end record and its locator.
        Put32(&end, 0x06064b50);
        // Length of the record after this field: two 16-bit, two 32-bit and four 64-bit values, 4
        // + 8 + 32 = 44.
        Put64(&end, 44);
        Put16(&end, VERSION_ZIP64);
        Put16(&end, VERSION_ZIP64);
        Put32(&end, 0);
        Put32(&end, 0);
        Put64(&end, count);
        Put64(&end, count);
        Put64(&end, cdSize);
        Put64(&end, cdOffset);
        Put32(&end, 0x07064b50);
        Put32(&end, 0);
        // Offset of the ZIP64 end record, which starts right where the directory ended.
        Put64(&end, cdEnd);
        Put32(&end, 1);
    }
    // 0xFFFF in the old fields sends a reader to the ZIP64 record for the true count.
    uint32_t count16 = count > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count);
    Put32(&end, 0x06054b50);
    Put16(&end, 0);
    Put16(&end, 0);
    Put16(&end, count16);
    Put16(&end, count16);
    Put32(&end, static_cast<uint32_t>(cdSize));
    Put32(&end, static_cast<uint32_t>(cdOffset));
    Put16(&end, 0);
    if (!out.Write(end, error)) return false;
    stats->archive = out.Pos();
    return out.Close(error);
}

// Proves the archive by using it: the entry list has to match items in order, and each entry is
// extracted to a scratch folder and compared with its source. The first mismatch ends the loop,
// but the cleanup below still runs.
bool VerifyPayload(const std::string& archive, const std::string& folder, const std::vector<PAYLOADITEM>& items,
                   const std::string& scratchParent, std::string* error) {
    ZIPREADER reader;
    if (!reader.Open(archive.c_str())) {
        *error = "the installer's reader refuses the archive: " + reader.Error();
        return false;
    }
    if (reader.Count() != items.size()) {
        *error = "the reader lists " + std::to_string(reader.Count()) + " entries instead of " + std::to_string(items.size());
        return false;
    }
    std::string scratch = Join(scratchParent.empty() ? "." : scratchParent, "mkpayload-check-XXXXXX");
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminator.
    std::vector<char> tmpl(scratch.begin(), scratch.end());
    tmpl.push_back('\0');
    if (!mkdtemp(tmpl.data())) {
        *error = Errno("cannot create a scratch folder", scratch);
        return false;
    }
    scratch = tmpl.data();
    bool ok = true;
    for (size_t i = 0; ok && i < items.size(); i++) {
        const PAYLOADITEM& it = items[i];
        const ZIPENTRY& e = reader.Entry(i);
        const std::string& want = it.name;
        // Compared by the name the reader produces, the same converted form that PayloadName
        // stored in the item.
        if (e.name != want || e.isDir != it.isDir || e.size != it.size) {
            *error = "entry " + std::to_string(i) + " reads as '" + Shown(e.name) + "' instead of '" + Shown(want) + "'";
            ok = false;
        } else if (!reader.Extract(i, scratch.c_str())) {
            *error = "the installer's reader cannot extract '" + Shown(it.rel) + "': " + reader.Error();
            ok = false;
        } else {
            // Extracted under the installer's name (code page 1252), not the folder's UTF-8 one.
            std::string got = Join(scratch, it.name);
            struct stat st;
            if (it.isDir) {
                if (stat(got.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                    *error = "folder '" + Shown(it.rel) + "' was not created";
                    ok = false;
                }
            } else {
                ok = SameBytes(Join(folder, it.rel), got, error);
            }
        }
    }
    reader.Close();
    RemoveTree(scratch);
    return ok;
}

// Lists, writes and verifies under a temporary name, and renames only at the end. An existing
// output therefore stays as it was until a checked archive replaces it.
bool BuildPayload(const std::string& folder, const std::string& output, PAYLOADSTATS* stats, std::string* error) {
    std::vector<PAYLOADITEM> items;
    if (!ListPayload(folder, &items, error)) return false;
    // The slash is kept so that "/setup.fil" gives "/" and not an empty path.
    std::string outDir = output.find('/') == std::string::npos ? "." : output.substr(0, output.rfind('/') + 1);
    std::string realFolder = RealDir(folder), realOut = RealDir(outDir);
    if (realOut.empty()) {
        *error = Errno("cannot find the output's folder", outDir);
        return false;
    }
    // With the slash at the end "/a/prod2" does not count as inside "/a/prod"; the root folder
    // already has one. Both paths are resolved first, so links and ".." cannot hide that the
    // output lies inside.
    std::string prefix = realFolder.back() == '/' ? realFolder : realFolder + "/";
    if (realOut == realFolder || realOut.compare(0, prefix.size(), prefix) == 0) {
        *error = "the output '" + output + "' lies inside the product folder";
        return false;
    }
    // In the same folder as the output, so the rename stays on one file system and replaces the
    // old file in one step.
    std::string tmp = output + ".partial";
    bool ok = WritePayload(folder, items, tmp, stats, error) && VerifyPayload(tmp, folder, items, realOut, error);
    if (ok && rename(tmp.c_str(), output.c_str()) != 0) {
        *error = Errno("cannot rename the archive to", output);
        ok = false;
    }
    if (!ok) unlink(tmp.c_str());
    return ok;
}

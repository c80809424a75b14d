// The floors of tools/bench_unzip.sh: the files of an archive written into an empty folder with plain
// CreateFileA / WriteFile under their final names, no checks (no CRC, no sizes, no overwrite rules).
//   bench_floor MANIFEST DATA DESTDIR
//       writes bytes extracted beforehand: MANIFEST lists "size name" per line in the archive's order, DATA
//       holds the files' bytes one after the other. What any extraction costs besides inflating.
//   bench_floor /inflate MANIFEST ARCHIVE DESTDIR
//       inflates the entries from the archive itself with zlib: MANIFEST lists "method offset csize size name"
//       per line (offset of the entry's data in ARCHIVE, method 0 stored or 8 deflated). The fair floor of an
//       extraction: the work that cannot be left out.
// Prints "entries seconds", timed like bench_unzipper (reading the list, creating the folders and files).
#include "core/win.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

const DWORD kChunk = 256 * 1024;

// Folders as the reader makes them: each one once.
struct FOLDERS {
    std::unordered_set<std::string> known;
    void Make(const std::string& dest, const std::string& path) {
        for (size_t i = dest.size() + 1; (i = path.find('\\', i)) != std::string::npos; i++) {
            std::string folder = path.substr(0, i);
            if (known.insert(folder).second) CreateDirectoryA(folder.c_str(), nullptr);
        }
    }
};

std::string Target(const std::string& dest, const char* name) {
    std::string rel(name);
    while (!rel.empty() && (rel.back() == '\n' || rel.back() == '\r')) rel.pop_back();
    for (char& c : rel)
        if (c == '/') c = '\\';
    return dest + "\\" + rel;
}

HANDLE CreateTarget(const std::string& path) {
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) fprintf(stderr, "bench_floor: cannot create %s\n", path.c_str());
    return out;
}

bool Put(HANDLE out, const unsigned char* data, DWORD n) {
    DWORD put = 0;
    return WriteFile(out, data, n, &put, nullptr) && put == n;
}

// The bytes written as they are.
int Copy(FILE* list, HANDLE data, const std::string& dest) {
    FOLDERS folders;
    std::vector<unsigned char> buf(kChunk);
    char line[600];
    int entries = 0;
    while (fgets(line, sizeof line, list)) {
        char* name = nullptr;
        unsigned long size = strtoul(line, &name, 10);
        std::string path = Target(dest, name + 1);
        folders.Make(dest, path);
        HANDLE out = CreateTarget(path);
        if (out == INVALID_HANDLE_VALUE) return -1;
        while (size > 0) {
            DWORD n = size < buf.size() ? static_cast<DWORD>(size) : static_cast<DWORD>(buf.size());
            DWORD got = 0;
            if (!ReadFile(data, buf.data(), n, &got, nullptr) || got != n || !Put(out, buf.data(), n)) {
                fprintf(stderr, "bench_floor: cannot copy %s\n", path.c_str());
                return -1;
            }
            size -= n;
        }
        CloseHandle(out);
        entries++;
    }
    return entries;
}

bool ReadAt(HANDLE f, unsigned long long offset, unsigned char* buf, DWORD n) {
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(f, buf, n, &got, &ov) && got == n;
}

// The entries inflated from the archive (stored ones copied) with the reader's chunk size.
int Inflate(FILE* list, HANDLE archive, const std::string& dest) {
    FOLDERS folders;
    std::vector<unsigned char> in(kChunk), out(kChunk);
    char line[700];
    int entries = 0;
    while (fgets(line, sizeof line, list)) {
        char* p = line;
        int method = static_cast<int>(strtol(p, &p, 10));
        unsigned long long offset = strtoull(p, &p, 10);
        unsigned long long csize = strtoull(p, &p, 10);
        strtoull(p, &p, 10);  // the size: not checked
        std::string path = Target(dest, p + 1);
        folders.Make(dest, path);
        HANDLE file = CreateTarget(path);
        if (file == INVALID_HANDLE_VALUE) return -1;
        z_stream zs;
        memset(&zs, 0, sizeof zs);
        if (method == 8 && inflateInit2(&zs, -15) != Z_OK) return -1;
        bool ok = true;
        while (ok && csize > 0) {
            DWORD n = csize < in.size() ? static_cast<DWORD>(csize) : static_cast<DWORD>(in.size());
            ok = ReadAt(archive, offset, in.data(), n);
            offset += n;
            csize -= n;
            if (ok && method == 0) {
                ok = Put(file, in.data(), n);
                continue;
            }
            zs.next_in = in.data();
            zs.avail_in = n;
            // Until this chunk is used up and no output is left inside zlib.
            do {
                zs.next_out = out.data();
                zs.avail_out = static_cast<uInt>(out.size());
                int rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_BUF_ERROR) break;
                ok = (rc == Z_OK || rc == Z_STREAM_END) &&
                     Put(file, out.data(), static_cast<DWORD>(out.size() - zs.avail_out));
                if (rc == Z_STREAM_END) break;
            } while (ok && (zs.avail_in > 0 || zs.avail_out == 0));
        }
        if (method == 8) inflateEnd(&zs);
        CloseHandle(file);
        if (!ok) {
            fprintf(stderr, "bench_floor: cannot inflate %s\n", path.c_str());
            return -1;
        }
        entries++;
    }
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    bool inflating = argc == 5 && strcmp(argv[1], "/inflate") == 0;
    if (argc != 4 && !inflating) {
        fprintf(stderr, "usage: bench_floor MANIFEST DATA DESTDIR | bench_floor /inflate MANIFEST ARCHIVE DESTDIR\n");
        return 2;
    }
    char** a = inflating ? argv + 1 : argv;
    LARGE_INTEGER freq, start, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    FILE* list = fopen(a[1], "rb");
    HANDLE data = CreateFileA(a[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              inflating ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (!list || data == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "bench_floor: cannot open the input\n");
        return 1;
    }
    std::string dest(a[3]);
    int entries = inflating ? Inflate(list, data, dest) : Copy(list, data, dest);
    fclose(list);
    CloseHandle(data);
    if (entries < 0) return 1;
    QueryPerformanceCounter(&end);
    printf("%d %.3f\n", entries, double(end.QuadPart - start.QuadPart) / double(freq.QuadPart));
    return 0;
}

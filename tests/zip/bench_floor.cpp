// bench_floor MANIFEST DATA DESTDIR: the floor of tools/bench_unzip.sh. Writes the files of an extracted
// archive into an empty folder with plain CreateFileA / WriteFile, no inflating and no checks: MANIFEST
// lists "size name" per line in the archive's order, DATA holds the files' bytes one after the other.
// Prints "entries seconds", timed like bench_unzipper (reading the list, creating the folders and files).
#include "core/win.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bench_floor MANIFEST DATA DESTDIR\n");
        return 2;
    }
    LARGE_INTEGER freq, start, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    FILE* list = fopen(argv[1], "rb");
    HANDLE data = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (!list || data == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "bench_floor: cannot open the input\n");
        return 1;
    }
    std::string dest(argv[3]);
    std::unordered_set<std::string> known;
    std::vector<char> buf(256 * 1024);
    char line[600];
    int entries = 0;
    while (fgets(line, sizeof line, list)) {
        char* name = nullptr;
        unsigned long size = strtoul(line, &name, 10);
        std::string rel(name + 1);
        while (!rel.empty() && (rel.back() == '\n' || rel.back() == '\r')) rel.pop_back();
        for (char& c : rel)
            if (c == '/') c = '\\';
        std::string path = dest + "\\" + rel;
        // Folders as the reader makes them: each one once.
        for (size_t i = dest.size() + 1; (i = path.find('\\', i)) != std::string::npos; i++) {
            std::string folder = path.substr(0, i);
            if (known.insert(folder).second) CreateDirectoryA(folder.c_str(), nullptr);
        }
        HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "bench_floor: cannot create %s\n", path.c_str());
            return 1;
        }
        while (size > 0) {
            DWORD n = size < buf.size() ? static_cast<DWORD>(size) : static_cast<DWORD>(buf.size());
            DWORD got = 0, put = 0;
            if (!ReadFile(data, buf.data(), n, &got, nullptr) || got != n || !WriteFile(out, buf.data(), n, &put, nullptr) ||
                put != n) {
                fprintf(stderr, "bench_floor: cannot copy %s\n", path.c_str());
                return 1;
            }
            size -= n;
        }
        CloseHandle(out);
        entries++;
    }
    fclose(list);
    CloseHandle(data);
    QueryPerformanceCounter(&end);
    printf("%d %.3f\n", entries, double(end.QuadPart - start.QuadPart) / double(freq.QuadPart));
    return 0;
}

// bench_unzipper ARCHIVE DESTDIR: extracts every entry through UNZIPPER as the copy engine does
// (FirstEntry, Extract, NextEntry) and prints "entries seconds" for tools/bench_unzip.sh.
// The time covers opening the archive and the whole loop, not the program's start.
#include "core/win.h"
#include "archive/unzipper.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_unzipper ARCHIVE DESTDIR\n");
        return 2;
    }
    LARGE_INTEGER freq, start, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    int entries = 0;
    {
        UNZIPPER u(argv[1], STRING(), STRING());
        char name[260];
        for (u.FirstEntry(name); name[0]; u.NextEntry(name)) {
            if (!u.Extract(name, argv[2])) {
                fprintf(stderr, "bench_unzipper: %s failed\n", name);
                return 1;
            }
            entries++;
        }
    }
    QueryPerformanceCounter(&end);
    printf("%d %.3f\n", entries, double(end.QuadPart - start.QuadPart) / double(freq.QuadPart));
    return 0;
}

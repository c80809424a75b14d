// Native command-line check of the archive reader: zipcheck ARCHIVE [DESTDIR]
// Lists the entries (or the reason of a refusal) and, with DESTDIR, extracts every entry there.
// Exit code: 0 all good, 1 refused at open, 2 an entry failed.
#include "archive/zipreader.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: zipcheck ARCHIVE [DESTDIR]\n");
        return 3;
    }
    ZIPREADER r;
    if (!r.Open(argv[1])) {
        printf("refused: %s\n", r.Error().c_str());
        return 1;
    }
    int rc = 0;
    for (size_t i = 0; i < r.Count(); i++) {
        const ZIPENTRY& e = r.Entry(i);
        printf("%10u %10u m%u %s\n", e.size, e.csize, e.method, e.name.c_str());
        if (argc > 2 && !r.Extract(i, argv[2])) {
            printf("  failed: %s\n", r.Error().c_str());
            rc = 2;
        }
    }
    printf("total %llu\n", static_cast<unsigned long long>(r.TotalSize()));
    return rc;
}

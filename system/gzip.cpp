#include "system/gzip.h"

#include <cstdio>

#include <zlib.h>

#include "frame/orvex.h"

int GzipFile(const char* source, const char* destination)
{
    FILE* in = fopen(source, "rb");
    if (!in)
        return 0;
    gzFile out = gzopen(destination, "wb");
    if (!out) {
        fclose(in);
        return 0;
    }
    int result = 0;
    bool ok = true;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), in)) > 0) {
        result = 1;
        // A short write means a full disk or the like: the dump must then not be deleted.
        if (gzwrite(out, block, (unsigned)n) != (int)n)
            ok = false;
    }
    if (ferror(in))
        ok = false;
    if (gzclose(out) != Z_OK)
        ok = false;
    fclose(in);
    if (!ok) {
        Logit("GzipFile %s -> %s failed\n", source, destination);
        return 0;
    }
    return result;
}

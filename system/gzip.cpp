/*
 * Compresses a file into a gzip stream, one 4096-byte block at a time. The two entry points open
 * the output by name or on a descriptor. Both then pass it to one shared routine, which closes it
 * on success and failure alike.
 */
#include "system/gzip.h"

#include <cstdio>

#include <io.h>

#include <zlib.h>

#include "frame/orvex.h"

namespace {

int Compress(const char* source, const char* destination, gzFile out)
{
    FILE* in = fopen(source, "rb");
    if (!in) {
        gzclose(out);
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
    // gzclose writes out what zlib still buffers, so a full disk may show up first here.
    if (gzclose(out) != Z_OK)
        ok = false;
    fclose(in);
    if (!ok) {
        Logit("GzipFile %s -> %s failed\n", source, destination);
        return 0;
    }
    return result;
}

} // namespace

int GzipFile(const char* source, const char* destination)
{
    // Probed first so that a missing source does not create or empty the destination.
    FILE* probe = fopen(source, "rb");
    if (!probe)
        return 0;
    fclose(probe);
    gzFile out = gzopen(destination, "wb");
    return out ? Compress(source, destination, out) : 0;
}

int GzipFileToDescriptor(const char* source, int fd)
{
    if (fd < 0)
        return 0;
    gzFile out = gzdopen(fd, "wb");
    if (!out) {
        _close(fd);
        return 0;
    }
    return Compress(source, "<descriptor>", out);
}

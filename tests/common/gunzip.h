// Reading a gzip file back for the tests of the gzip writer and the crash dumps.
#pragma once

#include <zlib.h>

#include <string>

namespace testgz {

// The whole content of a gzip file through zlib's reader; false when zlib reports an error, a truncated
// stream included.
inline bool Gunzip(const std::string& path, std::string* out)
{
    out->clear();
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return false;
    char block[65536];
    int n;
    while ((n = gzread(in, block, sizeof(block))) > 0)
        out->append(block, (size_t)n);
    int err = Z_OK;
    gzerror(in, &err);
    bool ok = n == 0 && (err == Z_OK || err == Z_STREAM_END);
    return gzclose(in) == Z_OK && ok;
}

} // namespace testgz

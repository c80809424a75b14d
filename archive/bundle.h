// BUNDLE: one file that carries a whole setup folder. The program's own bytes (the stub) are followed by a
// ZIP archive of the folder, a few zero bytes up to a multiple of 8, and a trailer that says where the archive
// is and holds the SHA-256 digest of everything before the trailer. A code signature may follow the trailer.
//
// The digest covers the stub and the archive with the two fields of the program header that signing changes
// (the header checksum and the certificate table's entry) read as zeros, so that a bundle signed after it was
// made still checks, and a changed byte anywhere else makes it refuse.
//
// Pure C++17 on the archive reader's platform layer, free of <windows.h>: mkbundle builds it natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zipfs {
struct FILE_;
}

class SHA256 {
public:
    // hardware: the processor's SHA instructions where it has them; false forces the portable code (tests).
    explicit SHA256(bool hardware = true);
    void Update(const void* data, size_t n);
    // The digest; the object is spent afterwards.
    void Final(uint8_t digest[32]);
    static std::string Hex(const uint8_t digest[32]);

private:
    void Blocks(const uint8_t* p, size_t count);
    void Block(const uint8_t* p);
    bool hardware_;
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

enum : uint32_t { BUNDLE_TRAILER_SIZE = 56 };

struct BUNDLEINFO {
    uint64_t zipOffset = 0;
    uint64_t zipLength = 0;
    uint64_t trailerOffset = 0;  // end of the digest's range
    uint8_t digest[32] = {};
    // Offsets of the header fields read as zeros (0 when the stub has none).
    uint64_t checksumField = 0;
    uint64_t certEntryField = 0;
};

enum BUNDLEFIND { BUNDLE_NONE, BUNDLE_FOUND, BUNDLE_DAMAGED };

// Looks for the trailer at the end of f (before a code signature, if the header names one). BUNDLE_NONE for a
// plain program; BUNDLE_DAMAGED (with *error) when a trailer is there but does not fit the file.
BUNDLEFIND FindBundle(zipfs::FILE_* f, BUNDLEINFO* info, std::string* error);

// Reads the digest's range and compares the digest. To extract what was checked, read the archive through the
// same handle, opened without write or delete sharing (ZIPREADER::OpenPart).
bool CheckBundle(zipfs::FILE_* f, const BUNDLEINFO& info, std::string* error);

// Makes a program usable as a stub: it must be a PE file that is not a bundle already; a code signature is
// dropped (it would no longer match) and the checksum and certificate table entry are set to zero.
bool PrepareStub(std::string* stub, std::string* error);

// What follows the archive: zero bytes up to a multiple of 8, then the trailer. digest covers the stub, the
// archive and those zero bytes (BundlePadding tells how many).
size_t BundlePadding(uint64_t zipEnd);
std::string BundleTrailer(uint64_t zipOffset, uint64_t zipLength, const uint8_t digest[32]);

// The whole bundle in memory: a prepared stub and an archive.
std::string MakeBundle(const std::string& preparedStub, const std::string& zip);

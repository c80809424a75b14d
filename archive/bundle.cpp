/*
 * Writes, finds and verifies bundles, on top of a SHA-256 that runs portably or on processor
 * instructions. For writing, PrepareStub zeroes the header fields that signing changes, then
 * MakeBundle hashes stub, archive and padding and appends the trailer. For reading, FindBundle
 * fills a BUNDLEINFO from header and trailer without hashing, and CheckBundle needs it to know how
 * far to hash and which fields to zero. ReadPeFields serves both sides through a read callback,
 * over a file handle or a string. Both sides share the trailer layout and padding rule, so they
 * must change together.
 */
#include "archive/bundle.h"

#include "archive/zipfs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ORVEX_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

// ---- SHA-256 (FIPS 180-4) -----------------------------------------------------------------------------------

namespace {

// ShaBlocks loads these four at a time from K + 4 * i, so they must stay contiguous and in round
// order.
const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#ifdef ORVEX_SHA_INSTRUCTIONS
// A bundle checks its whole self (a few MB) before the installer can start: with the processor's SHA
// instructions that takes a tenth of the portable code's time.
bool HasShaInstructions()
{
    unsigned a, b, c, d;
    // ShaBlocks also uses byte shuffles and alignr (SSSE3) and a word blend (SSE4.1), so the SHA
    // bit alone is not enough.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

// The rounds of count blocks on the state h (A..H). The instructions keep the state as two registers, ABEF and
// CDGH (first letter in the highest lane); each sha256rnds2 does two rounds and leaves the new ABEF, whose
// old value is the next pair's CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) void ShaBlocks(uint32_t h[8], const uint8_t* p, size_t count)
{
    // Reverses the bytes within each 32-bit lane, since SHA-256 reads its message words high byte
    // first.
    const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // A load puts h[0] in the lowest lane. Swapping neighbours here and reversing all four lanes
    // below gives CDAB and EFGH, from which alignr and blend pick the halves for ABEF and CDGH.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; count--, p += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i w[4];
        for (int i = 0; i < 16; i++) {
            __m128i& words = w[i % 4];  // W[4i..4i+3]; before the schedule, W[4i-16..4i-13]
            if (i < 4) {
                words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), bigEndian);
            } else {
                // Gives W[t-16] + s0(W[t-15]) for four words; the next register is needed because
                // the last lane's W[t-15] lies there.
                __m128i sum = _mm_sha256msg1_epu32(words, w[(i + 1) % 4]);
                sum = _mm_add_epi32(sum, _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));  // + W[t-7]
                // Adds s1(W[t-2]). The upper two words depend on the lower two of this same group,
                // which the instruction resolves itself, so W[t-7] must already be in the sum.
                words = _mm_sha256msg2_epu32(sum, w[(i + 3) % 4]);
            }
            __m128i k = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * i)));
            // Each call takes only the two low lanes of k, hence the shuffle that brings the upper
            // two down for the second. After the first call cdgh holds the new ABEF and abef
            // serves as its CDGH; the second call swaps the roles back, so the names are right
            // again after four rounds.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the lane order from the start, so that h again holds A..H in the order Block uses.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

} // namespace

SHA256::SHA256(bool hardware)
    : hardware_(hardware),
      h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

void SHA256::Block(const uint8_t* p)
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) | (uint32_t(p[4 * i + 2]) << 8) | p[4 * i + 3];
    // Each word builds on earlier ones: W[16] comes from W[0], W[1], W[9] and W[14]. Sums wrap
    // modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

// Tops up a partly filled buffer first, hashes whole blocks straight from the input, and keeps the
// rest. With 60 bytes buffered and 100 arriving, 4 complete the buffer, 64 go through directly and
// 32 are kept. Between calls used_ is below 64.
void SHA256::Update(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    total_ += n;
    if (used_) {
        size_t take = n < 64 - used_ ? n : 64 - used_;
        memcpy(buf_ + used_, p, take);
        used_ += take;
        p += take;
        n -= take;
        // The input is used up here; going on would reset used_ and lose the buffered bytes.
        if (used_ < 64)
            return;
        Blocks(buf_, 1);
        used_ = 0;
    }
    Blocks(p, n / 64);
    p += n / 64 * 64;
    n %= 64;
    memcpy(buf_, p, n);
    used_ = n;
}

void SHA256::Blocks(const uint8_t* p, size_t count)
{
#ifdef ORVEX_SHA_INSTRUCTIONS
    // The processor is asked once per process; hardware_ can only turn the instructions off, not
    // force them on.
    static const bool instructions = HasShaInstructions();
    if (hardware_ && instructions) {
        ShaBlocks(h_, p, count);
        return;
    }
#endif
    for (; count > 0; count--, p += 64)
        Block(p);
}

void SHA256::Final(uint8_t digest[32])
{
    // Taken before the padding goes through Update, which adds to total_ as well.
    uint64_t bits = total_ * 8;
    uint8_t pad[72] = {0x80};
    // Leaves room for the 8 length bytes at the end of a block. With 3 bytes buffered it is 53,
    // and 3 + 53 + 8 = 64; with 56 buffered the length no longer fits, so it is 64 and a second
    // block is filled. That is the largest case and needs all 72 bytes of pad.
    size_t padLen = (used_ < 56 ? 56 : 120) - used_;
    for (int i = 0; i < 8; i++)
        pad[padLen + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(pad, padLen + 8);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 4; j++)
            digest[4 * i + j] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
}

std::string SHA256::Hex(const uint8_t digest[32])
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; i++) {
        s.push_back(hex[digest[i] >> 4]);
        s.push_back(hex[digest[i] & 15]);
    }
    return s;
}

// ---- the program header's fields that signing changes ------------------------------------------------------

namespace {

// Has no terminating zero, so it is compared and appended with an explicit length of 8. Its last
// byte is not zero, which lets the searches strip zeros behind a trailer without eating into it.
const char MAGIC[8] = {'O', 'R', 'V', 'X', 'B', 'N', 'D', 'L'};

// The top byte is widened before the shift, because a value of 0x80 or more would not fit a signed
// int.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t Get64(const uint8_t* p) { return Get32(p) | (uint64_t(Get32(p + 4)) << 32); }
void Put32(std::string* s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s->push_back(static_cast<char>(v >> (8 * i)));
}
void Put64(std::string* s, uint64_t v)
{
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
}

struct PEFIELDS {
    uint64_t checksum = 0;   // offset of the header checksum
    uint64_t certEntry = 0;  // offset of the certificate table's entry (offset, size)
    uint32_t certOffset = 0, certSize = 0;
    uint64_t imageEnd = 0;   // end of the sections' data and of a symbol table: where an overlay begins
};

// read(offset, buffer, n) -> bool. False when the file is no PE program.
template <typename READ>
bool ReadPeFields(READ read, uint64_t size, PEFIELDS* pe)
{
    uint8_t b[8];
    if (size < 0x40 || !read(0, b, 2) || b[0] != 'M' || b[1] != 'Z' || !read(0x3C, b, 4))
        return false;
    uint64_t nt = Get32(b);
    uint8_t hdr[24 + 2];
    if (nt + sizeof(hdr) > size || !read(nt, hdr, sizeof(hdr)) || memcmp(hdr, "PE\0\0", 4) != 0)
        return false;
    uint64_t opt = nt + 24;
    uint16_t optSize = static_cast<uint16_t>(hdr[20] | (hdr[21] << 8));
    uint16_t magic = static_cast<uint16_t>(hdr[24] | (hdr[25] << 8));
    // The 32-bit and 64-bit optional headers differ in the width of some fields, so the directory
    // count and the directories sit 16 bytes further on in the second.
    uint64_t countAt, dirs;
    if (magic == 0x10b) {
        countAt = opt + 92;
        dirs = opt + 96;
    } else if (magic == 0x20b) {
        countAt = opt + 108;
        dirs = opt + 112;
    } else {
        return false;
    }
    // The certificate table is the fifth directory entry (index 4), so a header with fewer than
    // five has no place for a signature and is rejected.
    if (dirs + 5 * 8 > opt + optSize || dirs + 5 * 8 > size || !read(countAt, b, 4) || Get32(b) < 5)
        return false;
    pe->checksum = opt + 64;
    pe->certEntry = dirs + 4 * 8;
    if (!read(pe->certEntry, b, 8))
        return false;
    // Unlike the other directories, this one holds a file offset rather than a memory address, so
    // callers can compare it with the file size.
    pe->certOffset = Get32(b);
    pe->certSize = Get32(b + 4);
    uint8_t coff[20];
    if (!read(nt + 4, coff, sizeof(coff)))
        return false;
    unsigned sections = coff[2] | (coff[3] << 8);
    uint64_t table = opt + optSize;
    pe->imageEnd = table + 40ull * sections;
    for (unsigned i = 0; i < sections; i++) {
        uint8_t sec[40];
        if (!read(table + 40ull * i, sec, sizeof(sec)))
            return false;
        // A section with no raw pointer, such as uninitialised data, takes no room in the file and
        // must not move the end.
        uint64_t raw = Get32(sec + 20), rawSize = Get32(sec + 16);
        if (raw && raw + rawSize > pe->imageEnd)
            pe->imageEnd = raw + rawSize;
    }
    uint64_t symbols = Get32(coff + 8), count = Get32(coff + 12);
    if (symbols) {
        // Symbol records are 18 bytes each, and the string table follows them directly. Its first
        // 4 bytes give its size, themselves included.
        uint64_t strings = symbols + 18 * count;
        pe->imageEnd = std::max(pe->imageEnd, strings);
        if (strings + 4 <= size && read(strings, b, 4))
            pe->imageEnd = std::max(pe->imageEnd, strings + Get32(b));
    }
    return true;
}

} // namespace

// ---- reading a bundle ---------------------------------------------------------------------------------------

BUNDLEFIND FindBundle(zipfs::FILE_* f, BUNDLEINFO* info, std::string* error)
{
    uint64_t size = 0;
    if (!zipfs::Size(f, &size))
        return BUNDLE_NONE;
    auto read = [f](uint64_t off, void* buf, size_t n) { return zipfs::ReadAt(f, off, buf, n); };
    PEFIELDS pe;
    if (!ReadPeFields(read, size, &pe))
        return BUNDLE_NONE;
    uint64_t end = size;
    // A signature comes last; when the file ends before the signature's end, it was cut off, and what is
    // left before the signature's start (or all of it) is checked.
    if (pe.certOffset && pe.certOffset < size)
        end = pe.certOffset;
    uint8_t tail[BUNDLE_TRAILER_SIZE + 8];
    if (end < sizeof(tail) || !read(end - sizeof(tail), tail, sizeof(tail)))
        return BUNDLE_NONE;
    // Signing tools may pad to a multiple of 8 before the signature.
    size_t last = sizeof(tail);
    for (int i = 0; i < 8 && last > 0 && tail[last - 1] == 0; i++)
        last--;
    if (last < BUNDLE_TRAILER_SIZE || memcmp(tail + last - 8, MAGIC, 8) != 0) {
        // Data behind the program without a trailer: a bundle that lost its end.
        if (end >= pe.imageEnd + 8) {
            *error = "the bundle has no trailer (truncated)";
            return BUNDLE_DAMAGED;
        }
        return BUNDLE_NONE;
    }
    const uint8_t* t = tail + last - BUNDLE_TRAILER_SIZE;
    // The tail buffer starts at end - 64. Without padding last is 64, so in an unsigned file of
    // 1560 bytes the trailer is at 1496 + 8 = 1504.
    info->trailerOffset = end - sizeof(tail) + (last - BUNDLE_TRAILER_SIZE);
    info->zipOffset = Get64(t);
    info->zipLength = Get64(t + 8);
    memcpy(info->digest, t + 16, 32);
    info->checksumField = pe.checksum;
    info->certEntryField = pe.certEntry;
    uint64_t zipEnd = info->zipOffset + info->zipLength;
    // The archive must start behind the header fields that get zeroed, the sum must not wrap, and
    // the gap up to the trailer must be exactly the padding the writer would add.
    if (info->zipLength == 0 || info->zipOffset <= pe.certEntry + 8 || zipEnd < info->zipOffset ||
        zipEnd > info->trailerOffset || info->trailerOffset - zipEnd != BundlePadding(zipEnd)) {
        *error = "the bundle's trailer does not fit the file (damaged or truncated)";
        return BUNDLE_DAMAGED;
    }
    return BUNDLE_FOUND;
}

bool CheckBundle(zipfs::FILE_* f, const BUNDLEINFO& info, std::string* error)
{
    SHA256 sha;
    std::vector<uint8_t> buf(256 * 1024);
    bool ok = true;
    for (uint64_t pos = 0; ok && pos < info.trailerOffset;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), info.trailerOffset - pos));
        if (!zipfs::ReadAt(f, pos, buf.data(), n)) {
            *error = "cannot read the bundle";
            ok = false;
            break;
        }
        // Zeroed byte by byte because a field may straddle two chunks; each pass clears the part
        // inside the current one. Offset 0 means there is no such field.
        for (uint64_t field : {info.checksumField, info.certEntryField}) {
            uint64_t len = field == info.checksumField ? 4 : 8;
            for (uint64_t i = field; i < field + len; i++)
                if (field && i >= pos && i < pos + n)
                    buf[i - pos] = 0;
        }
        sha.Update(buf.data(), n);
        pos += n;
    }
    if (ok) {
        uint8_t digest[32];
        sha.Final(digest);
        if (memcmp(digest, info.digest, 32) != 0) {
            *error = "the bundle's digest does not match its content (damaged)";
            ok = false;
        }
    }
    return ok;
}

// ---- writing a bundle ---------------------------------------------------------------------------------------

bool PrepareStub(std::string* stub, std::string* error)
{
    auto read = [stub](uint64_t off, void* buf, size_t n) {
        // The offset is checked first, so the subtraction cannot wrap below zero.
        if (off > stub->size() || n > stub->size() - off)
            return false;
        memcpy(buf, stub->data() + off, n);
        return true;
    };
    PEFIELDS pe;
    if (!ReadPeFields(read, stub->size(), &pe)) {
        *error = "not a Windows program";
        return false;
    }
    if (pe.certOffset || pe.certSize) {
        if (uint64_t(pe.certOffset) + pe.certSize != stub->size()) {
            *error = "the program's certificate table is not at its end";
            return false;
        }
        stub->resize(pe.certOffset);
    }
    // MakeBundle hashes these bytes as they stand while CheckBundle reads them as zeros, so the
    // digests agree only if they are zero here.
    for (uint64_t i = 0; i < 4; i++)
        (*stub)[pe.checksum + i] = 0;
    for (uint64_t i = 0; i < 8; i++)
        (*stub)[pe.certEntry + i] = 0;
    // Same search as in FindBundle, done after the signature is cut off so that a signed bundle is
    // recognised too.
    uint8_t tail[BUNDLE_TRAILER_SIZE + 8];
    size_t last = sizeof(tail);
    if (stub->size() >= sizeof(tail)) {
        memcpy(tail, stub->data() + stub->size() - sizeof(tail), sizeof(tail));
        for (int i = 0; i < 8 && last > 0 && tail[last - 1] == 0; i++)
            last--;
        if (last >= 8 && memcmp(tail + last - 8, MAGIC, 8) == 0) {
            *error = "the program is a bundle already";
            return false;
        }
    }
    return true;
}

// The outer remainder turns 8 into 0: an end at 13 gives 3, an end at 16 gives 0.
size_t BundlePadding(uint64_t zipEnd) { return static_cast<size_t>((8 - zipEnd % 8) % 8); }

// 8 + 8 + 32 + 8 bytes make up BUNDLE_TRAILER_SIZE; FindBundle reads the parts at these same
// offsets.
std::string BundleTrailer(uint64_t zipOffset, uint64_t zipLength, const uint8_t digest[32])
{
    std::string t;
    Put64(&t, zipOffset);
    Put64(&t, zipLength);
    t.append(reinterpret_cast<const char*>(digest), 32);
    t.append(MAGIC, 8);
    return t;
}

std::string MakeBundle(const std::string& preparedStub, const std::string& zip)
{
    std::string out = preparedStub + zip;
    // Added before hashing, since the digest covers it. A stub of 1000 bytes and an archive of 501
    // end at 1501, so 3 zeros put the trailer at 1504.
    out.append(BundlePadding(out.size()), '\0');
    SHA256 sha;
    sha.Update(out.data(), out.size());
    uint8_t digest[32];
    sha.Final(digest);
    return out + BundleTrailer(preparedStub.size(), zip.size(), digest);
}

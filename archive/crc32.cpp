#include "archive/crc32.h"

#include <zlib.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ORVEX_CLMUL_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

#ifdef ORVEX_CLMUL_INSTRUCTIONS
bool HasClmulInstructions()
{
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2);
}

// x^n modulo the CRC's polynomial (0x04C11DB7 with its x^32 term left out), x^d at bit d.
constexpr uint32_t PowerOfX(int n)
{
    uint32_t r = 1;
    for (int i = 0; i < n; i++)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

constexpr uint32_t Reversed(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; i++)
        if ((v >> i) & 1)
            r |= 1u << (31 - i);
    return r;
}

// The CRC reads each byte from bit 0 up, so a register of 16 bytes holds x^(127-i) at bit i and a 64-bit half
// holds x^(63-i). The carry-less product of two such halves lands one place short of a 128-bit register's
// order: multiplying by x^(n-1) moves the half on by x^n.
constexpr uint64_t Factor(int n) { return uint64_t(Reversed(PowerOfX(n - 1))) << 32; }

__attribute__((target("sse2"))) inline __m128i Load(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Moves a 16-byte remainder on by `bits` (factors for its high half, then its low half) and adds next.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i value, __m128i factors, __m128i next)
{
    __m128i high = _mm_clmulepi64_si128(value, factors, 0x00);  // first 8 bytes: x^(64+bits) further
    __m128i low = _mm_clmulepi64_si128(value, factors, 0x11);   // last 8 bytes: x^bits further
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Four remainders over 64-byte steps, joined, then 16-byte steps; what is left (the last remainder and under 16
// bytes) goes through zlib. Needs size >= 64.
__attribute__((target("pclmul,sse2"))) uint32_t ClmulCrc(uint32_t crc, const unsigned char* p, size_t size)
{
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(Factor(512)), static_cast<long long>(Factor(576)));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(Factor(128)), static_cast<long long>(Factor(192)));
    // A register starting at r is the same as one starting at 0 over data whose first 4 bytes carry r.
    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = Fold(x0, by512, Load(p));
        x1 = Fold(x1, by512, Load(p + 16));
        x2 = Fold(x2, by512, Load(p + 32));
        x3 = Fold(x3, by512, Load(p + 48));
    }
    __m128i x = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
    for (; size >= 16; p += 16, size -= 16)
        x = Fold(x, by128, Load(p));
    unsigned char rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    // zlib's crc32 starting at ~0 runs the register from 0, as the remainder needs.
    uLong c = crc32_z(0xFFFFFFFFul, rest, sizeof rest);
    return static_cast<uint32_t>(crc32_z(c, p, size));
}
#endif

} // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size, bool hardware)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
#ifdef ORVEX_CLMUL_INSTRUCTIONS
    static const bool clmul = HasClmulInstructions();
    if (hardware && clmul && size >= 64)
        return ClmulCrc(crc, p, size);
#else
    (void)hardware;
#endif
    return static_cast<uint32_t>(crc32_z(crc, p, size));
}

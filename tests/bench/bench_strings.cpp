// Prints what STRING growth and the buffer pool cost: heap allocations for n appends and for n
// short-lived short strings. Counts, not times, are the figures that matter; times are shown too.
#include "core/stringarray.h"
#include "core/strings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The heap figure is the difference between two pool snapshots around the loop. The first is taken
// after s exists, so its initial buffer is not counted. The row label depends on piece[1]: a
// one-character piece prints as 1-byte, any longer one as 10-byte.
void Appends(const char* piece, long n)
{
    STRING s("");
    STRINGPOOLSTATS before = StringPoolStats();
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
        s.Append(piece);
    double ms = Millis(t0);
    STRINGPOOLSTATS after = StringPoolStats();
    std::printf("%-12s %9ld %11d %11d %10d %9lld %9.1f\n", piece[1] ? "10-byte" : "1-byte", n, int(s.StrLen),
                int(s.BufLen), int(s.BlockSize), after.HeapAllocs - before.HeapAllocs, ms);
}

// The strings of a round are destroyed when it ends, before the next round asks for buffers. The
// summed lengths are printed, so the string work feeds a visible result.
void ShortStrings(long n)
{
    STRINGPOOLSTATS before = StringPoolStats();
    auto t0 = std::chrono::steady_clock::now();
    long total = 0;
    for (long i = 0; i < n; ++i) {
        STRING path("C:\\Program Files\\Orvex\\NUV\\setup.cfg");
        STRING key("InstallPath", 8, 1252);
        STRING number(static_cast<int>(i));
        // The overloaded || concatenates from left to right, so each step yields an intermediate
        // string that counts in the figures too.
        STRING joined = path || "\\" || key || "=" || number;
        total += joined.StrLen + joined.Token(1, "=").StrLen;
    }
    double ms = Millis(t0);
    STRINGPOOLSTATS after = StringPoolStats();
    std::printf("%9ld %11lld %11lld %9.1f   (%ld bytes handled)\n", n, after.HeapAllocs - before.HeapAllocs,
                after.PoolHits - before.PoolHits, ms, total);
}

void ArrayAdds(long n)
{
    STRINGARRAY a(64);
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
        a.Add(STRING(int(i)));
    double ms = Millis(t0);
    // The reallocation count is calculated, not measured: blocks of 64 rounded up, less the first.
    // For n = 1000, 1063 / 64 gives 16, so 15 is printed.
    std::printf("%9ld %10d %13ld %9.1f\n", n, int(a.MaxItems), (n + 63) / 64 - 1, ms);
}

}  // namespace

int main(int argc, char** argv)
{
    // A limit below 1000, or text that is no number, prints the headings without rows.
    long maxn = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::printf("Appending to one STRING (heap allocations = reallocations of its buffer)\n");
    std::printf("%-12s %9s %11s %11s %10s %9s %9s\n", "piece", "n", "length", "BufLen", "BlockSize", "heap", "ms");
    for (long n = 1000; n <= maxn; n *= 10)
        Appends("0123456789", n);
    for (long n = 1000; n <= maxn; n *= 10)
        Appends("x", n);

    std::printf("\nShort-lived short strings (path, key, number, a concatenation and a token per round)\n");
    std::printf("%9s %11s %11s %9s\n", "rounds", "heap", "pool hits", "ms");
    for (long n = 1000; n <= maxn; n *= 10)
        ShortStrings(n);

    std::printf("\nSTRINGARRAY Add (slots grow by 64)\n");
    std::printf("%9s %10s %13s %9s\n", "items", "MaxItems", "slot reallocs", "ms");
    for (long n = 1000; n <= maxn && n <= 100000; n *= 10)
        ArrayAdds(n);
    // Comes last, when the strings of the helper functions are already destroyed.
    StringPoolShutdown();
    return 0;
}

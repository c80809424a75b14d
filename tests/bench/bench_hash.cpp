// Prints what reading a key=value file costs: the time of HASH::Load divided by the time of reading
// the same file with BINARY::Load, for files of 1,000 to 100,000 keys. The parse and the sort cost
// about n log n, so the ratio stays roughly flat as the files grow; a lookup costs about log n.
#include "core/stringarray.h"
#include "core/strings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The process's CPU time where the system keeps it finely (a busy machine does not blur the figures),
// else the wall clock.
#if defined(CLOCK_PROCESS_CPUTIME_ID) && !defined(_WIN32)
const char* const kClockName = "process CPU time";
struct CLOCK {
    typedef double time_point;
    static time_point now()
    {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
};
double Since(CLOCK::time_point t0) { return CLOCK::now() - t0; }
#else
const char* const kClockName = "wall clock";
typedef std::chrono::steady_clock CLOCK;
double Since(CLOCK::time_point t0) { return std::chrono::duration<double, std::milli>(CLOCK::now() - t0).count(); }
#endif

uint32_t gSeed = 12345;
uint32_t Next()
{
    gSeed = gSeed * 1103515245u + 12345u;
    return gSeed >> 8;
}

// n keys in shuffled (or sorted) order; values plain, escaped or base64, as in real files, and some
// comments between them.
std::string MakeFile(int n, bool sorted)
{
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    if (!sorted)
        for (int i = n - 1; i > 0; --i)
            std::swap(order[size_t(i)], order[Next() % uint32_t(i + 1)]);
    std::string text = "// generated\n#Handle=1\n";
    char line[160];
    for (int i = 0; i < n; ++i) {
        int k = order[size_t(i)];
        switch (k % 4) {
        case 0: std::snprintf(line, sizeof(line), "Setting%07d=value number %d of the table\n", k, k); break;
        case 1: std::snprintf(line, sizeof(line), "Path%07d=C:\\\\Program Files\\\\Orvex\\\\%d\n", k, k); break;
        case 2: std::snprintf(line, sizeof(line), "Blob%07d=={{VGhlIHF1aWNrIGJyb3duIGZveA==}}\n", k); break;
        default: std::snprintf(line, sizeof(line), "# comment %d\nFlag%07d=%d\n", k, k, k & 1); break;
        }
        text += line;
    }
    return text;
}

// The heap tidies up the blocks of a destroyed table at its next larger request; let that happen
// outside the timed calls.
void Settle() { std::free(std::malloc(65536)); }

struct FIGURES {
    double BinaryMs, HashMs, LookupNs;
    int Keys;
    long Bytes;
};

FIGURES Measure(int n, bool sorted, int reps)
{
    const char* path = "bench_hash.tmp";
    std::string content = MakeFile(n, sorted);
    STRING(content.c_str()).Save(path, "wb");
    FIGURES f = {1e30, 1e30, 0, 0, long(content.size())};
    for (int r = 0; r < reps; ++r) {
        {
            STRING text;
            CLOCK::time_point t0 = CLOCK::now();
            text.Load(path, "r");
            f.BinaryMs = std::min(f.BinaryMs, Since(t0));
        }
        Settle();
        {
            HASH h;
            CLOCK::time_point t0 = CLOCK::now();
            h.Load(path);
            f.HashMs = std::min(f.HashMs, Since(t0));
            f.Keys = h.Count();
        }
        Settle();
    }
    // Lookups of existing keys in a loaded table, in a scattered order.
    HASH h;
    h.Load(path);
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
        int k = int(Next() % uint32_t(n));
        const char* prefix[] = {"setting", "PATH", "Blob", "flag"};
        char key[40];
        std::snprintf(key, sizeof(key), "%s%07d", prefix[k % 4], k);
        keys.push_back(key);
    }
    CLOCK::time_point t0 = CLOCK::now();
    size_t total = 0;
    for (const std::string& k : keys)
        total += size_t(h.Get(k.c_str()).StrLen);
    f.LookupNs = Since(t0) * 1e6 / n;
    if (h.Count() != f.Keys)
        std::printf("lookups inserted keys (%d of %d bytes)\n", h.Count(), int(total));
    std::remove(path);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    int maxn = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::printf("HASH::Load against BINARY::Load of the same file (best of several runs, %s)\n", kClockName);
    std::printf("%-9s %8s %9s %10s %9s %7s %11s %8s %10s\n", "order", "keys", "bytes", "BINARY ms", "HASH ms",
                "ratio", "BINARY ns/B", "HASH us/key", "ns/lookup");
    for (int sorted = 0; sorted < 2; ++sorted) {
        for (int n = 1000; n <= maxn; n *= 10) {
            int reps = n <= 1000 ? 200 : n <= 10000 ? 30 : 7;
            FIGURES f = Measure(n, sorted != 0, reps);
            std::printf("%-9s %8d %9ld %10.3f %9.3f %7.1f %11.2f %11.3f %10.0f\n", sorted ? "sorted" : "shuffled",
                        f.Keys, f.Bytes, f.BinaryMs, f.HashMs, f.HashMs / f.BinaryMs, f.BinaryMs * 1e6 / f.Bytes,
                        f.HashMs * 1000.0 / f.Keys, f.LookupNs);
        }
    }
    StringPoolShutdown();
    return 0;
}

// GzipFile on real files: what it returns, what it leaves behind, and that zlib reads back the same bytes.
#include <gtest/gtest.h>


#include <cstdint>
#include <ostream>
#include <string>

#include "system/gzip.h"
#include "tests/common/gunzip.h"
#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

// Bytes that compress well (text-like, with a period that is not a power of two).
std::string Compressible(size_t size)
{
    // The phrase is 27 characters long, and each run of 997 bytes shifts its characters by 0, 1 or
    // 2. At i = 997 the index is 25, which picks '9', and the shift of 1 turns it into ':'.
    std::string s;
    s.reserve(size);
    for (size_t i = 0; i < size; i++)
        s.push_back((char)("crash dump line 0123456789\n"[i % 27] + (i / 997) % 3));
    return s;
}

// Bytes that do not compress: a 64-bit linear congruential sequence, high bytes.
std::string Incompressible(size_t size)
{
    std::string s;
    s.reserve(size);
    // A fixed seed gives the same bytes on each run. The unsigned product wraps modulo 2^64 by
    // definition, and the top byte is used because the low bits of such a sequence repeat after
    // short periods.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < size; i++) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        s.push_back((char)(x >> 56));
    }
    return s;
}


// The smallest size is a 10-byte header plus an 8-byte trailer, and testing it first keeps the
// indexing in range. The casts matter where char is signed: 0x8B would otherwise compare as a
// negative number.
bool IsGzipFile(const std::string& bytes)
{
    return bytes.size() >= 18 && (unsigned char)bytes[0] == 0x1F && (unsigned char)bytes[1] == 0x8B &&
           bytes[2] == 8;
}

struct GzipCase {
    const char* Name;
    size_t Size;
    bool Random;
};

// googletest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const GzipCase& c, std::ostream* os) { *os << c.Name; }

class GzipRoundTrip : public testing::TestWithParam<GzipCase> {};

TEST_P(GzipRoundTrip, DecompressesToTheSameBytes)
{
    const GzipCase& c = GetParam();
    ScratchDir dir("gzip");
    ASSERT_FALSE(dir.Path().empty());
    std::string data = c.Random ? Incompressible(c.Size) : Compressible(c.Size);
    ASSERT_TRUE(dir.Write("source.dmp", data));

    EXPECT_EQ(1, GzipFile(dir.Path("source.dmp").c_str(), dir.Path("source.dmp.gz").c_str()));
    std::string packed = dir.Read("source.dmp.gz");
    EXPECT_TRUE(IsGzipFile(packed));
    // At 4096 bytes the packed file must stay below 1024. The one-byte case is left out because a
    // quarter of its size is 0, and header and trailer alone exceed that.
    if (!c.Random && c.Size >= 4096) {
        EXPECT_LT(packed.size(), data.size() / 4);
    }
    std::string unpacked;
    ASSERT_TRUE(testgz::Gunzip(dir.Path("source.dmp.gz"), &unpacked));
    // The sizes are compared first so that a failure shows two numbers; the contents go through a
    // plain bool, which keeps megabytes out of the message.
    EXPECT_EQ(data.size(), unpacked.size());
    EXPECT_TRUE(data == unpacked);
    // The source stays; deleting it is the caller's decision.
    EXPECT_EQ(data.size(), dir.Read("source.dmp").size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GzipRoundTrip,
    testing::Values(GzipCase{"OneByte", 1, false}, GzipCase{"OneBlock", 4096, false},
                    GzipCase{"ThreeBlocks", 10000, false}, GzipCase{"LargeIncompressible", 5 * 1024 * 1024 + 7, true}),
    [](const testing::TestParamInfo<GzipCase>& i) { return std::string(i.param.Name); });

TEST(Gzip, ReplacesAnOlderDestination)
{
    ScratchDir dir("gzip");
    ASSERT_TRUE(dir.Write("source.dmp", "new content"));
    // The old file holds unrelated bytes, so getting the eleven characters back proves that they
    // were replaced.
    ASSERT_TRUE(dir.Write("source.dmp.gz", Incompressible(100000)));
    EXPECT_EQ(1, GzipFile(dir.Path("source.dmp").c_str(), dir.Path("source.dmp.gz").c_str()));
    std::string unpacked;
    ASSERT_TRUE(testgz::Gunzip(dir.Path("source.dmp.gz"), &unpacked));
    EXPECT_EQ("new content", unpacked);
}

TEST(Gzip, EmptySourceGivesZeroAndAnEmptyGzipFile)
{
    ScratchDir dir("gzip");
    ASSERT_TRUE(dir.Write("empty.dmp", ""));
    // An empty source returns the same 0 as a failure. What differs is the destination: it exists
    // here, while the GzipFails cases must leave none.
    EXPECT_EQ(0, GzipFile(dir.Path("empty.dmp").c_str(), dir.Path("empty.dmp.gz").c_str()));
    ASSERT_TRUE(dir.Exists("empty.dmp.gz"));
    EXPECT_TRUE(IsGzipFile(dir.Read("empty.dmp.gz")));
    // The non-empty start value exposes a Gunzip that succeeds without touching its output.
    std::string unpacked = "x";
    EXPECT_TRUE(testgz::Gunzip(dir.Path("empty.dmp.gz"), &unpacked));
    EXPECT_EQ("", unpacked);
}

// What cannot be read or created gives 0 and leaves no destination behind.
struct FailCase {
    const char* Name;
    const char* Source;       // below the scratch folder
    const char* Destination;  // below the scratch folder
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.Name; }

class GzipFails : public testing::TestWithParam<FailCase> {};

TEST_P(GzipFails, ReturnsZeroAndCreatesNothing)
{
    const FailCase& c = GetParam();
    ScratchDir dir("gzipfail");
    ASSERT_TRUE(dir.Write("source.dmp", Compressible(10000)));
    // The folder has to exist, or SourceIsAFolder would merely repeat the missing source case.
    ASSERT_TRUE(dir.MakeSubdir("folder"));
    EXPECT_EQ(0, GzipFile(dir.Path(c.Source).c_str(), dir.Path(c.Destination).c_str()));
    EXPECT_FALSE(dir.Exists(c.Destination));
    EXPECT_EQ(10000u, dir.Read("source.dmp").size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GzipFails,
    testing::Values(FailCase{"MissingSource", "missing.dmp", "missing.dmp.gz"},
                    FailCase{"SourceIsAFolder", "folder", "folder.gz"},
                    FailCase{"DestinationFolderMissing", "source.dmp", "nowhere\\source.dmp.gz"},
                    FailCase{"MissingSourceIntoMissingFolder", "missing.dmp", "nowhere\\missing.dmp.gz"}),
    [](const testing::TestParamInfo<FailCase>& i) { return std::string(i.param.Name); });

} // namespace

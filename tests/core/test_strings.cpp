// STRING and BINARY: buffers, search, editing, comparison, concatenation, encodings, files.
#include "core/strings.h"
#include "tests/core/core_test_util.h"
#include "tests/native/orvex_native.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using coretest::LOGCAPTURE;
using coretest::SCRATCHFILE;

namespace {

// Copies exactly StrLen bytes, so embedded zeros survive the comparison. A null string and an
// empty one both come out as "", so tests that must tell them apart look at Buffer as well.
std::string Bytes(const BINARY& s) { return s.Buffer ? std::string(s.Buffer, size_t(s.StrLen)) : std::string(); }

// The terminator behind the content is in place and the buffer is large enough for it.
void ExpectSound(const BINARY& s)
{
    // A null string owns no buffer, so both lengths have to be 0 and there is no terminator to
    // look at.
    if (!s.Buffer) {
        EXPECT_EQ(s.StrLen, 0);
        EXPECT_EQ(s.BufLen, 0);
        return;
    }
    // Wide content ends in two zero bytes, other content in one. The size check is an ASSERT so
    // that the loop below does not read behind a buffer that is too small; it leaves this helper
    // only, and the calling test goes on.
    int extra = (s.Flags & STRINGFLAG_WIDE) ? 2 : 1;
    ASSERT_GE(s.BufLen, s.StrLen + extra);
    for (int i = 0; i < extra; ++i)
        EXPECT_EQ(s.Buffer[s.StrLen + i], 0) << "terminator byte " << i;
}

// ORVEXFAILONNULL is remembered once read; every test that sets it puts 0 back.
class FailOnNull : public testing::Test {
protected:
    // The order matters: set 0, let NullGuard read it, then remove the variable. If the variable
    // were removed before a read, the value remembered from the test would stay in force for the
    // tests that follow.
    void TearDown() override
    {
        coretest::SetEnv("ORVEXFAILONNULL", "0");
        NullGuard(nullptr, "reset");
        coretest::SetEnv("ORVEXFAILONNULL", nullptr);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, null and empty

TEST(StringBuffer, NullAndEmptyAreDifferentStrings)
{
    STRING null;
    STRING empty("");
    EXPECT_EQ(null.Buffer, nullptr);
    EXPECT_EQ(null.BufLen, 0);
    EXPECT_EQ(null.BlockSize, 96);
    EXPECT_EQ(null.CodePage, 1252);
    ASSERT_NE(empty.Buffer, nullptr);
    // Even an empty string takes a whole block, because its terminator needs room.
    EXPECT_EQ(empty.BufLen, 96);
    EXPECT_EQ(empty.StrLen, 0);
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(null.HasText());
    EXPECT_FALSE(empty.HasText());
    // The null side compares as the text "<NULL>", which differs from "".
    EXPECT_FALSE(null == empty);
    EXPECT_TRUE(null != empty);
    EXPECT_TRUE(null == STRING());
    EXPECT_TRUE(null == static_cast<const char*>(nullptr));
    EXPECT_FALSE(empty == static_cast<const char*>(nullptr));
    EXPECT_EQ(static_cast<const char*>(null), nullptr);
    EXPECT_EQ(STRING(static_cast<const char*>(nullptr)).Buffer, nullptr);
}

TEST(StringBuffer, BufferSizesFollowTheBlockRule)
{
    // A buffer has at least one byte to spare behind the terminator: 94 bytes fit into 96, while
    // 95 plus the terminator would fill 96 exactly and so get 192. In the last two rows BlockSize
    // has risen, yet BufLen is still a multiple of 96 (1152 = 12 * 96, 5088 = 53 * 96), so the
    // larger block did not size this first buffer.
    struct {
        int length;
        int buflen;
        int blocksize;
    } cases[] = {
        {0, 96, 96},   {1, 96, 96},     {94, 96, 96},       {95, 192, 96},
        {190, 192, 96}, {191, 288, 96}, {1100, 1152, 1024}, {5000, 5088, 2048},
    };
    for (auto& c : cases) {
        STRING s(std::string(size_t(c.length), 'x').c_str());
        EXPECT_EQ(s.StrLen, c.length);
        EXPECT_EQ(s.BufLen, c.buflen) << "length " << c.length;
        EXPECT_EQ(s.BlockSize, c.blocksize) << "length " << c.length;
        ExpectSound(s);
    }
}

TEST(StringBuffer, ConstructorsSetBlockSizeAndCodePage)
{
    // The second argument is the block size: three letters and the terminator fit into one block
    // of 8.
    STRING key("Key", 8, 1252);
    EXPECT_EQ(key.BlockSize, 8);
    EXPECT_EQ(key.BufLen, 8);
    // A block size of 0 is replaced by 96, and so is the negative one further down. The code page
    // is still taken over.
    STRING zero("x", 0, 850);
    EXPECT_EQ(zero.BlockSize, 96);
    EXPECT_EQ(zero.CodePage, 850);

    // Strings made from numbers use blocks of 16 bytes instead of 96.
    STRING n(-42);
    EXPECT_EQ(Bytes(n), "-42");
    EXPECT_EQ(n.BlockSize, 16);
    // The value is above the signed 32-bit range, so it shows that unsigned numbers are not
    // printed as negative ones.
    STRING u(4000000000ul);
    EXPECT_EQ(Bytes(u), "4000000000");
    EXPECT_EQ(u.BlockSize, 16);
    EXPECT_EQ(Bytes(STRING(-9000000000ll)), "-9000000000");
    EXPECT_EQ(Bytes(STRING(18000000000000000000ull)), "18000000000000000000");
    // The type of sizeof is a different unsigned type from platform to platform; the call has to
    // compile and pick one constructor on each of them.
    EXPECT_EQ(Bytes(STRING(sizeof(int))), "4");

    STRING oem("abc", 850);
    // A copy of a STRING takes over its code page, whereas a STRING made from a BINARY starts with
    // 1252.
    STRING copy(oem);
    EXPECT_EQ(copy.CodePage, 850);
    BINARY raw("a\0b", 3);
    STRING fromBinary(raw);
    EXPECT_EQ(fromBinary.CodePage, 1252);
    EXPECT_EQ(Bytes(fromBinary), std::string("a\0b", 3));

    // Without data the length of 5 is ignored and the result is a null string. Data of length 0
    // gives an empty string with a buffer instead.
    BINARY nodata(nullptr, 5);
    EXPECT_EQ(nodata.Buffer, nullptr);
    BINARY emptydata("", 0, -3);
    EXPECT_NE(emptydata.Buffer, nullptr);
    EXPECT_EQ(emptydata.BlockSize, 96);
    // The braces are needed: with parentheses this line would declare a function.
    STRING copyOfNull{STRING()};
    EXPECT_EQ(copyOfNull.Buffer, nullptr);
}

TEST(StringBuffer, AssignmentCopiesContentAndAttributes)
{
    STRING a("hello", 850);
    a.BlockSize = 8;
    STRING b;
    b = a;
    EXPECT_EQ(Bytes(b), "hello");
    EXPECT_EQ(b.CodePage, 850);
    EXPECT_EQ(b.BlockSize, 8);

    b = b;   // self-assignment keeps everything
    EXPECT_EQ(Bytes(b), "hello");

    // Assigning a null string drops the buffer and also brings in the code page of the source, so
    // 850 becomes 1252.
    b = STRING();
    EXPECT_EQ(b.Buffer, nullptr);
    EXPECT_EQ(b.CodePage, 1252);

    // Assignment from text acts as assignment from a fresh STRING of it.
    STRING c("x", 32, 850);
    // Both the block size of 32 and the code page 850 are lost here, since the attributes of the
    // implied STRING replace them.
    c = "text";
    EXPECT_EQ(Bytes(c), "text");
    EXPECT_EQ(c.BlockSize, 96);
    EXPECT_EQ(c.CodePage, 1252);
    c = static_cast<const char*>(nullptr);
    EXPECT_EQ(c.Buffer, nullptr);

    // Text taken from the string's own buffer.
    STRING d("0123456789");
    // The source lies inside the buffer that the assignment replaces, so its six bytes must be
    // copied before that buffer is released or overwritten.
    d = d.Buffer + 4;
    EXPECT_EQ(Bytes(d), "456789");
    ExpectSound(d);
}

TEST(StringBuffer, ClearKeepsAttributes)
{
    STRING s("abc", 16, 850);
    s.Flags |= STRINGFLAG_DYNABLOCK;
    s.Clear();
    EXPECT_EQ(s.Buffer, nullptr);
    EXPECT_EQ(s.StrLen, 0);
    EXPECT_EQ(s.BufLen, 0);
    EXPECT_EQ(s.BlockSize, 16);
    EXPECT_EQ(s.CodePage, 850);
    EXPECT_TRUE(s.Flags & STRINGFLAG_DYNABLOCK);
    // EnsureBuffer turns a null string into an empty one: there is a buffer, but the length stays
    // 0.
    s.EnsureBuffer();
    EXPECT_NE(s.Buffer, nullptr);
    EXPECT_EQ(s.StrLen, 0);
}

TEST(StringBuffer, WideStringsKeepTwoZeroBytes)
{
    STRING w;
    w.Flags = STRINGFLAG_WIDE;
    // The length is given in bytes, not in wide characters: two characters make a StrLen of 4.
    w.AppendBytes("a\0b\0", 4);
    EXPECT_EQ(w.StrLen, 4);
    ExpectSound(w);
    std::string full(94, 'x');
    w.AppendBytes(full.data(), 94);   // 98 bytes + 2 do not fit 96
    EXPECT_EQ(w.BufLen, 192);
    ExpectSound(w);
    // Three bytes are not a whole number of wide characters. Both zero bytes must still follow
    // directly wherever the content ends now.
    w.DeleteRight(3);
    ExpectSound(w);
}

// ---------------------------------------------------------------------------------------------
// Growth and the buffer pool

TEST(StringGrowth, LargeTextsSwitchToAdaptiveBlocksOnce)
{
    LOGCAPTURE log;
    STRING s("");
    std::string chunk(1000, 'a');
    for (int i = 0; i < 40; ++i)
        s.Append(chunk.c_str());
    // The log is read after all 40 appends, so a message repeated on later growth would be counted
    // too.
    std::string text = log.Text();
    EXPECT_TRUE(s.Flags & STRINGFLAG_DYNABLOCK);
    // This is only a lower bound, as the block size may go on growing with the text after the
    // switch.
    EXPECT_GE(s.BlockSize, 32768);
    EXPECT_EQ(LOGCAPTURE::Occurrences(text, "STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK"), 1) << text;
    EXPECT_EQ(s.StrLen, 40000);
    ExpectSound(s);
}

TEST(StringGrowth, UpgradeSetsBlockSize32768)
{
    STRING s("");
    std::string chunk(100, 'a');
    // The loop stops right after the append that sets the flag, so the checks below see the sizes
    // at the moment of the switch, before further growth changes them.
    while (!(s.Flags & STRINGFLAG_DYNABLOCK))
        s.Append(chunk.c_str());
    EXPECT_GT(s.BufLen, 32768);
    EXPECT_EQ(s.BlockSize, 32768);
}

TEST(StringGrowth, AppendingCostsLogarithmicReallocations)
{
    // 4 MB in 10-byte pieces: adaptive blocks keep the number of buffers small.
    STRING s("");
    // The counters run for the whole process, so only the difference between two snapshots says
    // something about the code in between.
    STRINGPOOLSTATS before = StringPoolStats();
    for (int i = 0; i < 400000; ++i)
        s.Append("0123456789");
    STRINGPOOLSTATS after = StringPoolStats();
    EXPECT_EQ(s.StrLen, 4000000);
    EXPECT_EQ(s.Buffer[3999999], '9');
    ExpectSound(s);
    long long allocations = after.HeapAllocs - before.HeapAllocs;
    // With fixed blocks of 96 bytes, 4,000,000 bytes would need more than 41,000 buffers one after
    // the other. A limit of 60 holds only if the blocks grow along with the text.
    EXPECT_LT(allocations, 60) << "reallocations for 4 MB";
}

TEST(StringPool, ShortStringsRecycleWithoutTheHeap)
{
    {
        // The strings are all alive at once and are released together, which leaves their buffers
        // in the pool before the first snapshot is taken.
        std::vector<STRING> warm(16, STRING("warm"));   // enough free buffers for one round
    }
    STRINGPOOLSTATS before = StringPoolStats();
    for (int i = 0; i < 10000; ++i) {
        STRING path("C:\\Program Files\\Orvex\\NUV\\setup.cfg");
        STRING number(i);
        // Block sizes of 8 here and 16 for the number differ from the usual 96, yet these strings
        // must be served without the heap as well.
        STRING key("InstallPath", 8, 1252);
        // The result has 36 + 1 + 11 = 48 bytes and so stays within one block of 96. A longer path
        // could outgrow the block and make the heap count below rise.
        STRING joined = path || "\\" || key;
        EXPECT_EQ(joined.StrLen, path.StrLen + 1 + key.StrLen);
    }
    STRINGPOOLSTATS after = StringPoolStats();
    EXPECT_EQ(after.HeapAllocs, before.HeapAllocs);
    EXPECT_GT(after.PoolHits, before.PoolHits);
}

TEST(StringPool, HoldsAtMost127FreeBuffers)
{
    {
        // All 300 buffers exist at the same time, so their release offers the pool more than it
        // can keep, whatever earlier tests have left in it.
        std::vector<STRING> many(300, STRING("short"));
        EXPECT_EQ(many.back().StrLen, 5);
    }
    STRINGPOOLSTATS s = StringPoolStats();
    EXPECT_EQ(s.Held, 127);
}

TEST(StringPool, ThreadsShareThePool)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Each thread gets its own copy of t, because the loop variable changes while the threads run.
    // The counter is shared by reference and is therefore atomic.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 5000; ++i) {
                STRING a(t), b(i);
                // For t = 2 and i = 17 the text is "2:17", and its two tokens must give the same
                // numbers back. A buffer handed to two strings at once would show up as a foreign
                // number.
                STRING joined = a || ":" || b;
                if (joined.Token(0, ":").ToInt() != t || joined.Token(1, ":").ToInt() != i)
                    ++wrong;
            }
        });
    // All threads must be joined before the counter is read and before the vector is destroyed,
    // since destroying a running std::thread ends the program.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(StringPoolStats().Held, 127);
}

// ---------------------------------------------------------------------------------------------
// Search

TEST(StringSearch, PosAndIPos)
{
    // An empty search text is found at the start position, but not in an empty or null string. A
    // negative start counts as 0. The rows with \xE4 and \xC4 show that iPos folds ASCII letters
    // only: it passes over \xE4 at 0 and finds \xC4 at 1.
    struct {
        const char* text;
        const char* str;
        int start;
        int pos;
        int ipos;
    } cases[] = {
        {"", "", 0, -1, -1},           {nullptr, "", 0, -1, -1},      {"abc", "", 0, 0, 0},
        {"abc", "", 2, 2, 2},          {"abc", "B", 0, -1, 1},         {"abc", "b", 0, 1, 1},
        {"abc", "c", 3, -1, -1},       {"abcabc", "bc", 2, 4, 4},      {"abcABC", "ABC", 0, 3, 0},
        {"abc", "abcd", 0, -1, -1},    {"abc", "a", -5, 0, 0},         {"\xE4\xC4", "\xC4", 0, 1, 1},
        {"\xE4x", "\xC4", 0, -1, -1},
    };
    for (auto& c : cases) {
        STRING s(c.text);
        EXPECT_EQ(s.Pos(c.str, c.start), c.pos) << (c.text ? c.text : "null") << " / " << c.str;
        EXPECT_EQ(s.iPos(c.str, c.start), c.ipos) << (c.text ? c.text : "null") << " / " << c.str;
    }
}

TEST(StringSearch, FindReportsPosition)
{
    STRING s("key=value");
    // The start value is neither a valid position nor -1, so both a hit and a miss must visibly
    // write to it.
    int pos = -7;
    EXPECT_TRUE(s.Find("=", &pos));
    EXPECT_EQ(pos, 3);
    EXPECT_FALSE(s.Find("VALUE", &pos));
    // A miss overwrites the earlier position with -1 instead of leaving it alone.
    EXPECT_EQ(pos, -1);
    EXPECT_TRUE(s.iFind("VALUE", &pos));
    EXPECT_EQ(pos, 4);
    EXPECT_TRUE(s.Find("="));
    // The "=" stands at 3, so a search from 4 misses it. The position pointer may be null.
    EXPECT_FALSE(s.Find("=", nullptr, 4));
}

// ---------------------------------------------------------------------------------------------
// Comparison and concatenation

TEST(StringCompare, IgnoresCaseOfAsciiLettersOnly)
{
    EXPECT_TRUE(STRING("abc") == STRING("ABC"));
    EXPECT_TRUE(STRING("abc") == "aBc");
    EXPECT_TRUE("ABC" == STRING("abc"));
    EXPECT_FALSE(STRING("abc") != "ABC");
    EXPECT_TRUE(STRING("abc") != "abd");
    EXPECT_TRUE("abd" != STRING("abc"));
    EXPECT_FALSE(STRING("\xE4") == "\xC4");   // a-umlaut and A-umlaut stay different
    // By plain byte values 'B' (0x42) would sort before 'a' (0x61); the order holds only because
    // both sides are folded.
    EXPECT_TRUE(STRING("a") < "B");
    EXPECT_TRUE(STRING("B") > "a");
    EXPECT_TRUE("a" < STRING("B"));
    EXPECT_TRUE("b" > STRING("A"));
    // Texts that differ only in case are equal in order too: neither is less than the other.
    EXPECT_FALSE(STRING("abc") < STRING("ABC"));
    EXPECT_FALSE(STRING("abc") > STRING("ABC"));
    // Letters fold to lower case: '_' sorts before the letters.
    EXPECT_TRUE(STRING("_x") < STRING("Ax"));
    EXPECT_TRUE(STRING("Path1") < STRING("path2"));
    // A null string compares as "<NULL>".
    EXPECT_TRUE(STRING() < STRING("a"));
    EXPECT_TRUE(STRING("<null>") == STRING("<NULL>"));
    // The null string and the literal text "<NULL>" are equal in order, so code that sorts cannot
    // tell them apart.
    EXPECT_FALSE(STRING() < STRING("<NULL>"));
    EXPECT_FALSE(STRING() > STRING("<NULL>"));
}

TEST(StringConcat, OperandsAndNulls)
{
    STRING x("x");
    STRING null;
    // The sides are treated differently: a null STRING on the right adds "<NULL>", while one on
    // the left adds nothing. A null char pointer gives "<NULL>" on either side.
    EXPECT_EQ(Bytes(x || null), "x<NULL>");
    EXPECT_EQ(Bytes(null || x), "x");
    EXPECT_EQ(Bytes(null || "x"), "x");
    EXPECT_EQ(Bytes(x || static_cast<const char*>(nullptr)), "x<NULL>");
    EXPECT_EQ(Bytes(static_cast<const char*>(nullptr) || x), "<NULL>x");
    // Evaluation goes from left to right, and each step needs a STRING on one side: between two
    // plain char pointers || is the built-in logical operator.
    EXPECT_EQ(Bytes("a" || x || "b" || STRING("c")), "axbc");
    STRING oem("a", 850);
    STRING joined = oem || "b";
    // The result does not inherit the code page of its left operand; 850 is lost.
    EXPECT_EQ(joined.CodePage, 1252);
    ExpectSound(joined);
    STRING both = null || null;
    EXPECT_EQ(Bytes(both), "<NULL>");
    // Nothing joined with nothing still gives an empty string with a buffer, not a null string.
    STRING nothing = null || "";
    ASSERT_NE(nothing.Buffer, nullptr);
    EXPECT_EQ(nothing.StrLen, 0);
    // The left string's bytes count whole, embedded zeros included.
    STRING bin("a\0b", 3, 96, 1252);
    EXPECT_EQ(Bytes(bin || "c"), std::string("a\0bc", 4));
}

// ---------------------------------------------------------------------------------------------
// Content building

TEST(StringAppend, TextBytesAndStrings)
{
    STRING s;
    s.Append("ab");
    // The second argument limits the bytes taken, so only "cd" is added. AppendBytes below goes by
    // its count alone and takes the zero byte along.
    s.Append("cdef", 2);
    s.AppendBytes("\0x", 2);
    EXPECT_EQ(Bytes(s), std::string("abcd\0x", 6));
    ExpectSound(s);

    STRING t;
    t.Append(static_cast<const char*>(nullptr));
    EXPECT_EQ(Bytes(t), "<NULL>");
    STRING u;
    u.Append(static_cast<const char*>(nullptr), 2);   // the substitute goes in whole
    EXPECT_EQ(Bytes(u), "<NULL>");

    STRING v;
    // Appending a null STRING adds no text but creates the buffer. Only a null char pointer puts
    // in "<NULL>".
    v.Append(STRING());
    ASSERT_NE(v.Buffer, nullptr);
    EXPECT_EQ(v.StrLen, 0);
    v.Append(STRING("q"));
    EXPECT_EQ(Bytes(v), "q");
}

TEST(StringAppend, FromItsOwnBuffer)
{
    STRING s(std::string(90, 'a').c_str());
    s.Append(s);   // grows past the first block while reading from it
    EXPECT_EQ(Bytes(s), std::string(180, 'a'));
    // The source ends at the zero byte where the appended text begins, so its length must be known
    // before the copy can overwrite that byte. From offset 170 of 180 there are 10 bytes, which
    // makes 190.
    s.Append(s.Buffer + 170);
    EXPECT_EQ(Bytes(s), std::string(190, 'a'));
    s.AppendBytes(s.Buffer, s.StrLen);
    EXPECT_EQ(Bytes(s), std::string(380, 'a'));
    ExpectSound(s);
}

TEST(StringFormat, FormatsAssignsAndAppends)
{
    STRING s("old", 850);
    EXPECT_EQ(s.Format("%s=%d", "n", 5), 3);
    EXPECT_EQ(Bytes(s), "n=5");
    // Format replaces the string as a whole, and the code page 850 goes with the old content.
    EXPECT_EQ(s.CodePage, 1252);
    // The return value counts only the appended part: ", 00ff" has 6 characters, although the
    // string now has 9.
    EXPECT_EQ(s.AppendFormat(", %04x", 255), 6);
    EXPECT_EQ(Bytes(s), "n=5, 00ff");
    STRING t("abc");
    // The arguments point into the string that is being replaced, so the result must be complete
    // before the old content is given up.
    t.Format("%s%s", t.Text(), t.Text());
    EXPECT_EQ(Bytes(t), "abcabc");
}

TEST(StringFormat, LongResultsAreCutWithAnAssertion)
{
    std::string big(9000, 'z');
    {
        ASSERTWATCH watch;
        STRING s;
        // The return value is the full length of the formatted text, even though only 8191 bytes
        // are kept. Callers cannot use it as the length of the string.
        EXPECT_EQ(s.Format("%s", big.c_str()), 9000);
        EXPECT_TRUE(watch.Fired());
        EXPECT_EQ(watch.Condition(), "rc>=0 && rc<sizeof(buf)-1");
        EXPECT_EQ(s.StrLen, 8191);
        EXPECT_EQ(Bytes(s), big.substr(0, 8191));
    }
    {
        ASSERTWATCH watch;
        STRING s;
        // 8191 bytes fit without loss but already raise the assertion, because the condition asks
        // for less than sizeof(buf)-1. The longest result without an assertion is 8190 bytes, as
        // the next block shows.
        s.Format("%s", big.substr(0, 8191).c_str());
        EXPECT_TRUE(watch.Fired());
        EXPECT_EQ(s.StrLen, 8191);
    }
    {
        ASSERTWATCH watch;
        STRING s("pre");
        s.Format("%s", big.substr(0, 8190).c_str());
        EXPECT_FALSE(watch.Fired());
        EXPECT_EQ(s.StrLen, 8190);
    }
    {
        ASSERTWATCH watch;
        STRING s("pre");
        s.AppendFormat("%s", big.c_str());
        EXPECT_TRUE(watch.Fired());
        // The limit applies to the appended part alone; the three bytes in front are kept.
        EXPECT_EQ(s.StrLen, 3 + 8191);
    }
}

TEST(StringContent, IfNullAndConversions)
{
    STRING n;
    // Only a null string takes the default; an empty one counts as a value and stays empty.
    n.IfNull(STRING("dflt"));
    EXPECT_EQ(Bytes(n), "dflt");
    STRING e("");
    e.IfNull(STRING("dflt"));
    EXPECT_EQ(Bytes(e), "");
    STRING v("v");
    EXPECT_EQ(Bytes(v.IfNull(STRING("dflt"))), "v");
    STRING stillNull;
    stillNull.IfNull(STRING());
    EXPECT_EQ(stillNull.Buffer, nullptr);

    EXPECT_EQ(STRING("42").ToInt(), 42);
    // Leading blanks are skipped and reading stops at the first character that is no digit. Text
    // without a number, or a null string, gives 0.
    EXPECT_EQ(STRING(" -7x").ToInt(), -7);
    EXPECT_EQ(STRING("x").ToInt(), 0);
    EXPECT_EQ(STRING().ToInt(), 0);
    EXPECT_DOUBLE_EQ(STRING("2.5").ToFloat(), 2.5);
    EXPECT_DOUBLE_EQ(STRING().ToFloat(), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Element access

TEST(StringAccess, AtChecksTheContentRange)
{
    STRING s("abc");
    EXPECT_EQ(s.At(1), 'b');
    s.At(1) = 'B';
    EXPECT_EQ(Bytes(s), "aBc");
    ASSERTWATCH watch;
    // For At the terminator is already out of range. The call raises the assertion but still
    // returns a reference that can be read and written without touching the string.
    char& scratch = s.At(3);
    EXPECT_EQ(scratch, 0);
    EXPECT_EQ(watch.Condition(), "i>=0 && i<this->StrLen");
    EXPECT_EQ(watch.Info(), "i= 3, len= 3, buf= aBc");
    scratch = 'Z';   // goes nowhere
    EXPECT_EQ(Bytes(s), "aBc");
    ExpectSound(s);
    // This 0 shows that the 'Z' written above is not handed out by the next failing call.
    EXPECT_EQ(s.At(-1), 0);
    EXPECT_EQ(watch.Count(), 2);
}

TEST(StringAccess, IndexMayReachTheTerminator)
{
    STRING s("abc");
    ASSERTWATCH watch;
    // Unlike At, the index operator allows i == StrLen and gives the terminator there; the
    // assertion starts at 4.
    EXPECT_EQ(s[3], 0);
    EXPECT_FALSE(watch.Fired());
    s[0] = 'X';
    EXPECT_EQ(Bytes(s), "Xbc");
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(watch.Condition(), "i>=0 && i<=this->StrLen");
    STRING null;
    // The first watch has already fired for s[4], so a fresh one is needed to show that the null
    // string raises nothing.
    ASSERTWATCH quiet;
    EXPECT_EQ(null[0], 0);   // a null string reads as its terminator
    EXPECT_FALSE(quiet.Fired());
    const STRING& cs = s;
    EXPECT_EQ(cs[1], 'b');
}

// ---------------------------------------------------------------------------------------------
// Substrings

TEST(StringSubstrings, MidLeftRight)
{
    // For Mid, a is the start and b the count, with -1 meaning up to the end. A negative start is
    // moved to 0 without shortening the count, so (-2, 2) gives "ab". Counts beyond the end are
    // cut.
    struct {
        const char* text;
        const char* op;
        int a;
        int b;
        const char* result;
    } cases[] = {
        {"abc", "L", 10, 0, "abc"}, {"abc", "L", 2, 0, "ab"},  {"abc", "L", 0, 0, ""},
        {"abc", "M", 5, -1, ""},    {"abc", "M", 3, -1, ""},   {"abc", "M", 1, -1, "bc"},
        {"abc", "M", 1, 1, "b"},    {"abc", "M", 1, 9, "bc"},  {"abc", "M", -2, 2, "ab"},
        {"abc", "R", 2, 0, "bc"},   {"abc", "R", 10, 0, "abc"}, {"abc", "R", 0, 0, ""},
        {nullptr, "M", 0, -1, ""},  {nullptr, "L", 3, 0, ""},  {nullptr, "R", 3, 0, ""},
    };
    for (auto& c : cases) {
        STRING s(c.text, 850);
        STRING r = c.op[0] == 'L' ? s.Left(c.a) : c.op[0] == 'R' ? s.Right(c.a) : s.Mid(c.a, c.b);
        // A null source gives an empty result with a buffer, so callers need not check for null.
        ASSERT_NE(r.Buffer, nullptr) << c.op << c.a;
        EXPECT_EQ(Bytes(r), c.result) << (c.text ? c.text : "null") << " " << c.op << " " << c.a;
        // Substrings keep the code page of their source, in contrast to a concatenation.
        EXPECT_EQ(r.CodePage, 850);
        ExpectSound(r);
    }
}

TEST(StringSubstrings, Token)
{
    const int kRest = 1;
    const int kEmpty = TOKEN_EMPTYNOTNULL;
    // Each character of seps separates on its own, and two in a row enclose an empty token. An
    // index behind the last token gives null, or "" with kEmpty. An empty text has one empty
    // token, a null text has none. With kRest the token runs to the end of the text, so "k=v=w"
    // gives "v=w" for index 1.
    struct {
        const char* text;
        int index;
        const char* seps;
        int flags;
        const char* result;   // nullptr: a null string
    } cases[] = {
        {"a||c", 0, "|", 0, "a"},        {"a||c", 1, "|", 0, ""},         {"a||c", 2, "|", 0, "c"},
        {"a||c", 3, "|", 0, nullptr},    {"a||c", 3, "|", kEmpty, ""},    {"k=v=w", 1, "=", kRest, "v=w"},
        {"k=v=w", 1, "=", 0, "v"},       {"a,b;c", 2, ",;", 0, "c"},      {"abc", 0, "|", 0, "abc"},
        {"abc|", 1, "|", 0, ""},         {nullptr, 0, "|", 0, nullptr},   {nullptr, 0, "|", kEmpty, ""},
        {"", 0, "|", 0, ""},             {"", 1, "|", 0, nullptr},        {"a|b", 0, "|", kRest, "a|b"},
    };
    for (auto& c : cases) {
        STRING s(c.text);
        STRING t = s.Token(c.index, c.seps, c.flags);
        // Null and empty results must be told apart by Buffer, because Bytes returns "" for both.
        if (!c.result) {
            EXPECT_EQ(t.Buffer, nullptr) << (c.text ? c.text : "null") << " #" << c.index;
        } else {
            ASSERT_NE(t.Buffer, nullptr) << (c.text ? c.text : "null") << " #" << c.index;
            EXPECT_EQ(Bytes(t), c.result) << (c.text ? c.text : "null") << " #" << c.index;
        }
    }
    STRING lines("one\ntwo\n");
    EXPECT_EQ(Bytes(lines.Line(1)), "two");
    EXPECT_EQ(Bytes(lines.Line(2)), "");
    EXPECT_EQ(lines.Line(3).Buffer, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Editing in place

TEST(StringEdit, TruncateAndDeletes)
{
    // For "D", a is the count and b the position: (2, 1) removes "bc". Counts that are too large
    // are cut at the end of the text, while a position outside the text leaves everything as it
    // is.
    struct {
        const char* op;
        int a;
        int b;
        const char* result;
    } cases[] = {
        {"T", 2, 0, "ab"},  {"T", 9, 0, "abcde"},  {"T", 0, 0, ""},
        {"DL", 0, 0, "abcde"}, {"DL", 2, 0, "cde"}, {"DL", 5, 0, ""}, {"DL", 9, 0, ""},
        {"DR", 0, 0, "abcde"}, {"DR", 2, 0, "abc"}, {"DR", 9, 0, ""},
        {"D", 2, 1, "ade"},  {"D", 0, 1, "abcde"}, {"D", 2, 5, "abcde"}, {"D", 9, 3, "abc"},
        {"D", 1, 0, "bcde"}, {"D", 2, -1, "abcde"},
    };
    for (auto& c : cases) {
        STRING s("abcde");
        std::string op = c.op;
        if (op == "T") s.Truncate(c.a);
        else if (op == "DL") s.DeleteLeft(c.a);
        else if (op == "DR") s.DeleteRight(c.a);
        else s.Delete(c.a, c.b);
        EXPECT_EQ(Bytes(s), c.result) << op << " " << c.a << " " << c.b;
        ExpectSound(s);
        // The texts contain no zero bytes, so an equal length also proves that no stray zero was
        // left inside the content.
        EXPECT_EQ(std::strlen(s.Buffer), size_t(s.StrLen));
    }
}

TEST(StringEdit, NegativeCountsRaiseAssertions)
{
    struct {
        const char* op;
        const char* condition;
    } cases[] = {{"T", "newlength>=0"}, {"DL", "howmany>=0"}, {"DR", "howmany>=0"},
                 {"D", "howmany>=0"},  {"IC", "howmany>=0"}};
    for (auto& c : cases) {
        STRING s("abc");
        // Each case gets its own watch, so the condition read below belongs to this operation. The
        // content must be unchanged after the refusal.
        ASSERTWATCH watch;
        std::string op = c.op;
        if (op == "T") s.Truncate(-1);
        else if (op == "DL") s.DeleteLeft(-1);
        else if (op == "DR") s.DeleteRight(-1);
        else if (op == "D") s.Delete(-1, 0);
        else s.InsertChars(-1, 0, 'x');
        EXPECT_EQ(watch.Condition(), c.condition) << op;
        EXPECT_EQ(Bytes(s), "abc") << op;
    }
}

TEST(StringEdit, InsertCharsAndInsert)
{
    // The two differ at the end of the text: InsertChars at position 3 does nothing, while Insert
    // at 3 appends. Positions further out or negative are ignored by both.
    struct {
        const char* op;
        int howmany;
        int pos;
        const char* text;
        const char* result;
    } cases[] = {
        {"IC", 2, 1, nullptr, "a--bc"}, {"IC", 0, 1, nullptr, "abc"}, {"IC", 2, 3, nullptr, "abc"},
        {"IC", 1, 0, nullptr, "-abc"},  {"IC", 1, -1, nullptr, "abc"},
        {"I", 0, 1, "XY", "aXYbc"},     {"I", 0, 0, "XY", "XYabc"},   {"I", 0, 3, "XY", "abcXY"},
        {"I", 0, 4, "XY", "abc"},       {"I", 0, -1, "XY", "abc"},    {"I", 0, 1, "", "abc"},
    };
    for (auto& c : cases) {
        STRING s("abc");
        if (std::string(c.op) == "IC")
            s.InsertChars(c.howmany, c.pos, '-');
        else
            s.Insert(c.text, c.pos);
        EXPECT_EQ(Bytes(s), c.result) << c.op << " " << c.howmany << " " << c.pos;
        ExpectSound(s);
    }
    STRING big(std::string(90, 'b').c_str());
    // 90 + 10 bytes no longer fit into 96, so the gap has to be opened while the content moves to
    // a buffer of 192.
    big.InsertChars(10, 5, 'x');   // across the block boundary
    EXPECT_EQ(big.BufLen, 192);
    EXPECT_EQ(Bytes(big), std::string(5, 'b') + std::string(10, 'x') + std::string(85, 'b'));
    ExpectSound(big);
}

TEST(StringEdit, InsertOfItsOwnText)
{
    STRING s("abc");
    ASSERTWATCH watch;
    // The string's own buffer as a whole is refused with an assertion; a pointer further inside it
    // is accepted, as the second half shows.
    s.Insert(s.Buffer, 1);
    EXPECT_EQ(watch.Condition(), "text!=this->Buffer");
    EXPECT_EQ(Bytes(s), "abc");

    STRING t(std::string(94, 'a').c_str());
    // The 'z' marks the last byte, so a tail taken from the wrong place or after the shift would
    // be noticed.
    t.Buffer[93] = 'z';
    // 94 bytes just fit into 96, and four more force a new buffer while the text still points into
    // the old one. The result is "aaaz" followed by the 94 old bytes.
    t.Insert(t.Buffer + 90, 0);   // a tail of itself, while the buffer grows
    EXPECT_EQ(Bytes(t), "aaaz" + std::string(93, 'a') + "z");
    ExpectSound(t);
}

TEST(StringEdit, Replace)
{
    // Replaced text is not searched again, otherwise "a" to "aa" would never end. Matches ignore
    // word limits, so "$PROGRAM" becomes "NUVRAM". An empty search text changes nothing, and a
    // null replacement goes in as "<NULL>".
    struct {
        const char* text;
        const char* from;
        const char* to;
        bool cs;
        const char* result;
    } cases[] = {
        {"aaa", "a", "aa", true, "aaaaaa"},
        {"Hello hello", "hello", "bye", false, "bye bye"},
        {"Hello hello", "hello", "bye", true, "Hello bye"},
        {"a--b--c", "--", "-", true, "a-b-c"},
        {"abc", "", "x", true, "abc"},
        {"abc", "b", "b", true, "abc"},
        {"abc", "x", "y", true, "abc"},
        {"$PROGRAM and $PROG", "$PROG", "NUV", true, "NUVRAM and NUV"},
        {"$prog", "$PROG", "NUV", true, "$prog"},
        {"xyx", "x", "", true, "y"},
        {"abc", "b", nullptr, true, "a<NULL>c"},
    };
    for (auto& c : cases) {
        STRING s(c.text);
        s.Replace(c.from, c.to, c.cs);
        EXPECT_EQ(Bytes(s), c.result) << c.text << " " << c.from;
        ExpectSound(s);
    }
    STRING grow(std::string(90, 'x').c_str());
    grow.Replace("x", "yy");
    EXPECT_EQ(Bytes(grow), std::string(180, 'y'));
    ExpectSound(grow);
    STRING null;
    null.Replace("a", "b");
    EXPECT_EQ(null.Buffer, nullptr);
}

TEST(StringEdit, Strip)
{
    // The letter for the side may be upper or lower case. Only the ends are stripped, and an empty
    // or null set leaves "abc" as it is.
    struct {
        char how;
        const char* text;
        const char* chars;
        const char* result;
    } cases[] = {
        {'B', "  x  ", " \t", "x"},          {'b', "\t x \t", " \t", "x"},
        {'L', "  x  ", " ", "x  "},          {'R', "  x  ", " ", "  x"},
        {'R', "C:\\dir\\\\\\", "\\", "C:\\dir"}, {'B', "    ", " ", ""},
        {'L', "abc", "", "abc"},             {'r', "abc", nullptr, "abc"},
    };
    for (auto& c : cases) {
        STRING s(c.text);
        s.Strip(c.how, c.chars);
        EXPECT_EQ(Bytes(s), c.result) << c.how << " [" << c.text << "]";
        ExpectSound(s);
    }
    // A zero byte at the end goes when stripping from the right, whatever the set.
    STRING z("ab\0\0", 4, 96, 1252);
    z.Strip('R', "x");
    EXPECT_EQ(Bytes(z), "ab");

    STRING s("abc");
    ASSERTWATCH watch;
    // An unknown side raises the assertion and strips nothing.
    s.Strip('X', " ");
    EXPECT_EQ(watch.Condition(), "how=='L' || how=='R' || how=='B'");
    EXPECT_EQ(Bytes(s), "abc");
    STRING null;
    null.Strip('B', " ");
    EXPECT_EQ(null.Buffer, nullptr);
}

TEST(StringEdit, CaseConversionFoldsAsciiOnly)
{
    // \xC4 and \xE4 are an upper and lower case pair in code page 1252, yet both conversions leave
    // them alone, in line with the comparisons.
    STRING s("Ab\xC4\xE4z");
    s.ToLower();
    EXPECT_EQ(Bytes(s), "ab\xC4\xE4z");
    s.ToUpper();
    EXPECT_EQ(Bytes(s), "AB\xC4\xE4Z");
    STRING z("ab\0cd", 5, 96, 1252);
    z.ToUpper();   // up to the first zero byte
    EXPECT_EQ(Bytes(z), std::string("AB\0cd", 5));
    STRING null;
    null.ToLower();
    EXPECT_EQ(null.Buffer, nullptr);
}

// ---------------------------------------------------------------------------------------------
// NullGuard and ORVEXFAILONNULL

TEST_F(FailOnNull, DefaultReadsNullAsText)
{
    coretest::SetEnv("ORVEXFAILONNULL", "0");
    const char* text = "t";
    // A pointer that is not null comes back unchanged, not as a copy.
    EXPECT_EQ(NullGuard(text, "x"), text);
    EXPECT_STREQ(NullGuard(nullptr, "x"), "<NULL>");
}

TEST_F(FailOnNull, Bit0GivesNullWithoutCrashing)
{
    coretest::SetEnv("ORVEXFAILONNULL", "1");
    ASSERTWATCH watch;
    // With bit 0 alone the guard hands the null on, so its callers have to cope with it: below,
    // Append and || add nothing and Pos reports no match.
    EXPECT_EQ(NullGuard(nullptr, "x"), nullptr);
    STRING s("a");
    s.Append(static_cast<const char*>(nullptr));
    EXPECT_EQ(Bytes(s), "a");
    EXPECT_EQ(STRING().ToInt(), 0);
    EXPECT_EQ(Bytes(s || static_cast<const char*>(nullptr)), "a");
    EXPECT_EQ(s.Pos(nullptr), -1);
    EXPECT_FALSE(watch.Fired());
}

TEST_F(FailOnNull, Bits0And1RaiseTheAssertionWithTheLabel)
{
    // 3 sets bit 0 and bit 1: the null is still passed on, and the assertion is raised in
    // addition.
    coretest::SetEnv("ORVEXFAILONNULL", "3");
    ASSERTWATCH watch;
    STRING s("a");
    s.Append(static_cast<const char*>(nullptr));
    EXPECT_EQ(watch.Condition(), "p!=NULL");
    EXPECT_EQ(watch.Info(), "STRING::Append op1");
    NullGuard(nullptr);
    EXPECT_EQ(watch.Info(), "<none>");
    // One count is from Append, the other from the direct call without a label.
    EXPECT_EQ(watch.Count(), 2);
    // A null string is left as it is, but the guard still names the operation.
    STRING null;
    null.ToUpper();
    EXPECT_EQ(watch.Info(), "ToUpper");
    null.ToLower();
    EXPECT_EQ(watch.Info(), "ToLower");
    EXPECT_EQ(null.Buffer, nullptr);
}

TEST_F(FailOnNull, SettingIsRememberedOnceRead)
{
    coretest::SetEnv("ORVEXFAILONNULL", "1");
    EXPECT_EQ(NullGuard(nullptr), nullptr);
    // Removing the variable has no effect any more, because the call above has already read it.
    // This is why TearDown has to put a 0 through NullGuard.
    coretest::SetEnv("ORVEXFAILONNULL", nullptr);
    EXPECT_EQ(NullGuard(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Hex, base64, escapes, digest

TEST(BinaryCodec, Hex)
{
    // The length must be given, since the data starts with a zero byte and would otherwise count
    // as empty.
    BINARY b("\x00\xAB", 2);
    EXPECT_EQ(Bytes(b.ToHex()), "00ab");
    EXPECT_EQ(Bytes(STRING("00AB").FromHex()), std::string("\x00\xAB", 2));
    // A single digit left at the end is dropped. A digit followed by a character that is not hex,
    // as in "7z", still gives a byte of its own, 0x07.
    EXPECT_EQ(Bytes(STRING("abc").FromHex()), "\xAB");
    EXPECT_EQ(Bytes(STRING("7z").FromHex()), "\x07");
    STRING hex = STRING().ToHex();
    ASSERT_NE(hex.Buffer, nullptr);
    EXPECT_EQ(hex.StrLen, 0);
}

TEST(BinaryCodec, Base64)
{
    struct {
        const char* plain;
        const char* encoded;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"Hi", "SGk="}};
    for (auto& c : cases) {
        EXPECT_EQ(Bytes(STRING(c.plain).ToBase64()), c.encoded);
        EXPECT_EQ(Bytes(STRING(c.encoded).FromBase64()), c.plain);
    }
    std::string b57(57, 'x');
    STRING line = STRING(b57.c_str()).ToBase64(false);
    // 57 bytes are 19 groups of three and give 19 * 4 = 76 characters, exactly one full line. With
    // line breaks on, even this single line ends in CR LF, hence 78 below.
    EXPECT_EQ(line.StrLen, 76);
    STRING broken = STRING(b57.c_str()).ToBase64(true);
    EXPECT_EQ(broken.StrLen, 78);
    EXPECT_EQ(Bytes(broken).substr(76), "\r\n");
    std::string b58(58, 'x');
    STRING two = STRING(b58.c_str()).ToBase64(true);
    // The 58th byte starts a second line of four characters. Both lines end in CR LF, and decoding
    // must skip these breaks.
    EXPECT_EQ(Bytes(two).substr(76, 2), "\r\n");
    EXPECT_EQ(Bytes(two).substr(two.StrLen - 2), "\r\n");
    EXPECT_EQ(Bytes(two.FromBase64()), b58);

    EXPECT_EQ(Bytes(STRING("YW Jj").FromBase64()), "abc");
    // Decoding ends at the first padding, so the second group is ignored, while the blank in the
    // line above is skipped.
    EXPECT_EQ(Bytes(STRING("YQ==Zg==").FromBase64()), "a");
    EXPECT_EQ(Bytes(STRING("YWI").FromBase64()), "ab");   // unpadded tail kept
    EXPECT_EQ(STRING("YQ==").FromBase64().CodePage, 1252);
    // All 256 byte values go through, so a sign error with bytes above 127 or a stop at a zero
    // byte would show.
    BINARY allbytes;
    for (int i = 0; i < 256; ++i) {
        char c = char(i);
        allbytes.AppendBytes(&c, 1);
    }
    EXPECT_EQ(Bytes(allbytes.ToBase64(true).FromBase64()), Bytes(allbytes));
}

TEST(BinaryCodec, Unescape)
{
    // An unknown escape loses its backslash and raises the assertion, while a lone backslash at
    // the end is kept. A bad or absent hex digit counts as 0 in its place: "\xg1" gives 0x01 and
    // "\x4" gives 0x40.
    struct {
        const char* text;
        std::string result;
        const char* condition;   // nullptr: no assertion
    } cases[] = {
        {"a\\tb", "a\tb", nullptr},
        {"\\x41", "A", nullptr},
        {"\\0\\\\\\n\\r\\z", std::string("\0\\\n\r\x1a", 5), nullptr},
        {"D:\\\\Dir", "D:\\Dir", nullptr},
        {"D:\\Dir", "D:Dir", "FALSE"},
        {"\\xg1", "\x01", "isxdigit(xdigit[0])"},
        {"\\x4", "\x40", "isxdigit(xdigit[1])"},
        {"end\\", "end\\", "FALSE"},
    };
    for (auto& c : cases) {
        ASSERTWATCH watch;
        BINARY out = STRING(c.text).Unescape(false);
        EXPECT_EQ(Bytes(out), c.result) << c.text;
        if (c.condition) {
            EXPECT_EQ(watch.Condition(), c.condition) << c.text;
            EXPECT_EQ(watch.Info(), c.text);
        } else {
            EXPECT_FALSE(watch.Fired()) << c.text;
        }
    }
    ASSERTWATCH watch;
    // With true, an unknown escape keeps its backslash and raises nothing, so a path with single
    // backslashes passes through unchanged.
    EXPECT_EQ(Bytes(STRING("D:\\Dir").Unescape(true)), "D:\\Dir");
    EXPECT_FALSE(watch.Fired());
    EXPECT_EQ(STRING("abcdefgh").Unescape().BlockSize, 8);
}

TEST(BinaryCodec, MD5)
{
    // The last text has 80 bytes and so spans more than one of the 64-byte blocks that MD5 works
    // on.
    struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases) {
        BINARY d = BINARY::MD5Digest(c.text.c_str());
        // The digest is 16 raw bytes that may include zeros, so it is compared as 32 hex digits.
        EXPECT_EQ(d.StrLen, 16);
        EXPECT_EQ(Bytes(d.ToHex()), c.digest) << c.text;
    }
    // With a length given, only the first three bytes count, and the digest is that of "abc".
    EXPECT_EQ(Bytes(BINARY::MD5Digest("abcdef", 3).ToHex()), "900150983cd24fb0d6963f7d28e17f72");
}

// ---------------------------------------------------------------------------------------------
// Whole files

TEST(BinaryFile, SaveAndLoadRoundTrip)
{
    SCRATCHFILE file("bin");
    std::string bytes;
    // Steps of 7 pass through all 256 byte values, including zero, CR and LF, so a text conversion
    // on the way would be noticed.
    for (int i = 0; i < 100000; ++i)
        bytes.push_back(char(i * 7));
    BINARY out(bytes.data(), STRING_SIZE_T(bytes.size()));
    ASSERT_TRUE(out.Save(file.c_str(), "wb"));
    EXPECT_EQ(file.Read(), bytes);

    STRING in("old");
    // The snapshot comes after the string is made, so the buffer for "old" is not counted.
    STRINGPOOLSTATS before = StringPoolStats();
    ASSERT_TRUE(in.Load(file.c_str(), "rb"));
    STRINGPOOLSTATS after = StringPoolStats();
    EXPECT_EQ(Bytes(in), bytes);
    EXPECT_EQ(in.BlockSize % 65536, 0);
    // The content must go into one buffer of sufficient size; growing step by step while reading
    // would cost more allocations.
    EXPECT_EQ(after.HeapAllocs - before.HeapAllocs, 1) << "one allocation for the file";
    ExpectSound(in);
}

TEST(BinaryFile, MissingAndEmptyFiles)
{
    SCRATCHFILE missing("missing");
    STRING keep("kept");
    EXPECT_FALSE(keep.Load(missing.c_str(), "r"));
    // A failed Load must not touch the content the string had before.
    EXPECT_EQ(Bytes(keep), "kept");

    SCRATCHFILE empty("empty");
    ASSERT_TRUE(empty.Write(""));
    STRING s;
    EXPECT_TRUE(s.Load(empty.c_str(), "r"));
    // An existing file without content gives an empty string rather than a null one.
    ASSERT_NE(s.Buffer, nullptr);
    EXPECT_EQ(s.StrLen, 0);

    SCRATCHFILE saved("nullsave");
    // Saving a null string succeeds and creates an empty file, so null comes back as empty when it
    // is loaded again.
    EXPECT_TRUE(STRING().Save(saved.c_str(), "wb"));
    EXPECT_TRUE(saved.Exists());
    EXPECT_EQ(saved.Read(), "");
}

TEST(BinaryFile, SaveToAnUnwritablePlaceFails)
{
    STRING s("x");
    // The folder does not exist and Save does not create it, so the failure is reported by the
    // result.
    EXPECT_FALSE(s.Save("no_such_folder_for_coretest/inner/file.txt", "wb"));
}

#ifdef _WIN32
TEST(BinaryFile, TextModeTurnsCrLfIntoLf)
{
    SCRATCHFILE file("text");
    ASSERT_TRUE(file.Write("a\r\nb\r\n"));
    STRING s;
    ASSERT_TRUE(s.Load(file.c_str(), "r"));
    // The file has six bytes but only four arrive in text mode. The length must follow what was
    // read, not the size of the file.
    EXPECT_EQ(Bytes(s), "a\nb\n");
}
#endif

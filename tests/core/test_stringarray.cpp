// STRINGARRAY: splitting texts, reading text files line by line, comparison.
#include "core/stringarray.h"
#include "tests/core/core_test_util.h"
#include "tests/native/orvex_native.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using coretest::LOGCAPTURE;
using coretest::SCRATCHFILE;

namespace {

std::vector<std::string> Items(STRINGARRAY& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.Count(); ++i) {
        STRING* s = a.GetItem(i);
        out.push_back(s && s->Buffer ? std::string(s->Buffer, size_t(s->StrLen)) : "<none>");
    }
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(StringArraySplit, EverySeparatorEndsAnItem)
{
    // n separators give n + 1 items: "a,b," has two commas and yields "a", "b" and an empty one.
    // Each character of seps separates by itself, and with no separators the whole text is one
    // item.
    struct {
        const char* source;
        const char* seps;
        V items;
    } cases[] = {
        {"a,b,", ",", {"a", "b", ""}},
        {"", ",", {""}},
        {"ka=x\nkb=y", "\n", {"ka=x", "kb=y"}},
        {"ka=x\nkb=y\n", "\n", {"ka=x", "kb=y", ""}},
        {"a;b|c", ";|", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
        {",,", ",", {"", "", ""}},
    };
    for (auto& c : cases) {
        STRINGARRAY a(STRING(c.source), c.seps, 64);
        EXPECT_EQ(Items(a), c.items) << c.source;
        EXPECT_EQ(std::string(a.TypeName), "STRINGARRAY");
        EXPECT_EQ(a.GrowBy, 64);
    }
    // A default STRING gives no items at all, unlike the empty text above, which gives one empty
    // item.
    STRINGARRAY none(STRING(), ",", 64);
    EXPECT_EQ(none.Count(), 0);
    // The items take over the code page of the source.
    STRINGARRAY oem(STRING("a|b", 850), "|");
    EXPECT_EQ(oem.GetItem(1)->CodePage, 850);
}

TEST(StringArraySplit, LogsSourceAndSeparators)
{
    // The capture has to exist before the array, since the constructor writes the line.
    LOGCAPTURE log;
    STRINGARRAY a(STRING("x|y"), "|");
    std::string text = log.Text();
    EXPECT_NE(text.find("STRINGARRAY::STRINGARRAY source= x|y, token= |"), std::string::npos) << text;
}

TEST(StringArraySplit, ManyItemsGrowInSteps)
{
    std::string source;
    for (int i = 0; i < 200; ++i)
        source += std::to_string(i) + ",";
    STRINGARRAY a(STRING(source.c_str()), ",");
    // 200 commas give the numbers 0 to 199 plus an empty last item. Capacity runs ahead of the
    // count: 256 slots for 201 items.
    EXPECT_EQ(a.Count(), 201);
    EXPECT_EQ(a.MaxItems, 256);
    EXPECT_EQ(a.GetItem(199)->ToInt(), 199);
}

TEST(StringArrayLoad, LinesInFileOrder)
{
    // Unlike in splitting, a final newline only ends the last line: "one\ntwo\n" gives two items
    // here, where a split would give three. A lone newline is one empty line, an empty file none.
    struct {
        std::string content;
        V items;
    } cases[] = {
        {"one\ntwo\nthree", {"one", "two", "three"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\n\nthree\n", {"one", "", "three"}},
        {"\n", {""}},
        {"", {}},
        {"only", {"only"}},
    };
    for (auto& c : cases) {
        SCRATCHFILE file("lines");
        ASSERT_TRUE(file.Write(c.content));
        STRINGARRAY a(64);
        EXPECT_EQ(a.Load(file.c_str(), false), int(c.items.size()));
        EXPECT_EQ(Items(a), c.items);
    }
}

TEST(StringArrayLoad, LinesGoAheadOfExistingItems)
{
    SCRATCHFILE file("ahead");
    ASSERT_TRUE(file.Write("f1\nf2\n"));
    STRINGARRAY a(64);
    a.Add(STRING("kept"));
    // The result counts only the lines read, 2, not the 3 items then in the array.
    EXPECT_EQ(a.Load(file.c_str()), 2);
    EXPECT_EQ(Items(a), (V{"f1", "f2", "kept"}));
}

TEST(StringArrayLoad, LongLinesAndZeroBytes)
{
    std::string longline(100000, 'q');
    // The explicit length 3 is needed; without it the std::string would stop at the zero byte.
    std::string content = "a\n" + longline + "\n" + std::string("x\0y", 3) + "\nlast";
    SCRATCHFILE file("long");
    ASSERT_TRUE(file.Write(content));
    STRINGARRAY a(64);
    EXPECT_EQ(a.Load(file.c_str()), 4);
    EXPECT_EQ(Items(a), (V{"a", longline, std::string("x\0y", 3), "last"}));
}

TEST(StringArrayLoad, UnescapeDecodesEachLine)
{
    SCRATCHFILE file("esc");
    // After C++ has handled the literal, the file holds a backslash and a t, a doubled backslash,
    // and \x41, which decodes to "A".
    ASSERT_TRUE(file.Write("a\\tb\nD:\\\\Dir\n\\x41\n"));
    STRINGARRAY a(64);
    ASSERTWATCH watch;
    EXPECT_EQ(a.Load(file.c_str(), true), 3);
    EXPECT_EQ(Items(a), (V{"a\tb", "D:\\Dir", "A"}));
    // Has to be checked before the next load, which does assert under the same watch.
    EXPECT_FALSE(watch.Fired());

    SCRATCHFILE bad("badesc");
    ASSERT_TRUE(bad.Write("C:\\Dir\n"));
    STRINGARRAY b(64);
    // \D is not a known escape: the load asserts, drops the backslash and keeps the D. The line
    // still counts.
    EXPECT_EQ(b.Load(bad.c_str(), true), 1);
    EXPECT_EQ(watch.Condition(), "FALSE");
    EXPECT_EQ(Items(b), (V{"C:Dir"}));

    // The same file without unescaping keeps its backslash, so the loss above comes from decoding,
    // not from reading.
    STRINGARRAY raw(64);
    EXPECT_EQ(raw.Load(bad.c_str(), false), 1);
    EXPECT_EQ(Items(raw), (V{"C:\\Dir"}));
}

TEST(StringArrayLoad, MissingFileGivesNoLinesAndLogs)
{
    // Nothing is written to this path, so there is no file to open. The log then shows -1 as the
    // size, and existing items stay.
    SCRATCHFILE missing("missing");
    STRINGARRAY a(64);
    a.Add(STRING("kept"));
    LOGCAPTURE log;
    EXPECT_EQ(a.Load(missing.c_str()), 0);
    std::string text = log.Text();
    EXPECT_EQ(Items(a), (V{"kept"}));
    EXPECT_NE(text.find(std::string("STRINGARRAY::Load ") + missing.c_str() + " (-1 bytes)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("STRINGARRAY::Load returns 0, "), std::string::npos) << text;
}

TEST(StringArrayLoad, LogsSizeAndCount)
{
    SCRATCHFILE file("data");
    ASSERT_TRUE(file.Write("a\nb\n"));
    LOGCAPTURE log;
    STRINGARRAY a(64);
    a.Load(file.c_str());
    std::string text = log.Text();
    EXPECT_NE(text.find(std::string("STRINGARRAY::Load ") + file.c_str() + " (4 bytes)"), std::string::npos) << text;
    EXPECT_NE(text.find("STRINGARRAY::Load returns 2, "), std::string::npos) << text;
}

#ifdef _WIN32
TEST(StringArrayLoad, CrLfLineEndsArriveAsLf)
{
    SCRATCHFILE file("crlf");
    ASSERT_TRUE(file.Write("ka=x\r\nkb=y\r\n"));
    STRINGARRAY a(64);
    EXPECT_EQ(a.Load(file.c_str()), 2);
    // A carriage return left in place would show up here as "ka=x\r".
    EXPECT_EQ(Items(a), (V{"ka=x", "kb=y"}));
}
#endif

TEST(StringArrayCompare, NumericCaseInsensitiveAndExact)
{
    // Stays empty: Compare works on the two strings passed to it, not on stored items.
    STRINGARRAY a(64);
    // As numbers 10 is above 9, but as text "1" sorts before "9". Numeric comparison ignores what
    // follows the digits, so "7" equals "7x". A null text sorts after an empty one.
    struct {
        const char* x;
        const char* y;
        int flags;
        int sign;
    } cases[] = {
        {"10", "9", STRINGARRAY_CMP_NUMERIC, 1},   {"10", "9", 0, -1},
        {"abc", "ABC", STRINGARRAY_CMP_NOCASE, 0},  {"abc", "ABC", 0, 1},
        {"a", "B", STRINGARRAY_CMP_NOCASE, -1},     {"a", "B", 0, 1},
        {"7", "7x", STRINGARRAY_CMP_NUMERIC, 0},   {nullptr, "", 0, 1},
    };
    for (auto& c : cases) {
        STRING x(c.x), y(c.y);
        int r = a.Compare(&x, &y, c.flags);
        // Only the sign is compared, so Compare may return any magnitude.
        int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.sign) << (c.x ? c.x : "null") << " vs " << c.y << " flags " << c.flags;
    }
}

// HASH: the key=value text format, lookups that insert, removal, order, files and hostile input.
#include "core/stringarray.h"
#include "tests/core/core_test_util.h"
#include "tests/native/orvex_native.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using coretest::LOGCAPTURE;
using coretest::SCRATCHFILE;

namespace {

// A sequence of pairs and not a map, so that a comparison also covers the stored order and entries
// with equal keys.
typedef std::vector<std::pair<std::string, std::string>> ENTRIES;

std::string Bytes(const STRING* s)
{
    // Three states stay apart in the result: no item at all, an item whose text is null, and an
    // item with an empty text, which gives "".
    if (!s)
        return "<no item>";
    // The length comes from StrLen and not from a search for the terminator, so zero bytes inside
    // a value reach the comparison.
    return s->Buffer ? std::string(s->Buffer, size_t(s->StrLen)) : "<null>";
}

// The table as it is stored, in order; a null value shows as <null>.
ENTRIES Entries(HASH& h)
{
    ENTRIES out;
    EXPECT_EQ(h.Keys.Count(), h.Values.Count()) << "keys and values out of step";
    // The loop ends with the shorter array. If the counts differ, the check above has reported it
    // already, and reading past an end would only add assertions about missing items.
    for (int32_t i = 0; i < h.Keys.Count() && i < h.Values.Count(); ++i)
        out.emplace_back(Bytes(h.Keys.GetItem(i)), Bytes(h.Values.GetItem(i)));
    return out;
}

// Every key is not smaller than the one before it (ASCII letters folded).
bool Ordered(HASH& h)
{
    // Compares neighbours only, which is enough for the whole order. Equal keys pass, and so does
    // a table with no entry or one.
    for (int32_t i = 1; i < h.Keys.Count(); ++i)
        if (StrICmp(h.Keys.GetItem(i)->Buffer, h.Keys.GetItem(i - 1)->Buffer) < 0)
            return false;
    return true;
}

// The log's lines, with the line ends the platform wrote turned into LF.
std::string Lines(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

HASH Parse(const std::string& text)
{
    // Pointer and size are passed together so that zero bytes in the text get as far as the
    // parser; a plain C string would end at the first one.
    return HASH(STRING(text.data(), STRING_SIZE_T(text.size()), STRING_DEFAULT_BLOCKSIZE, 1252));
}

// A reproducible byte stream for garbage files.
std::string Garbage(size_t n, uint32_t seed)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps in a defined way, so a seed gives the same bytes on every
        // platform. Seed 1 becomes 0x41C67EA6, and the shift below makes 0xC6 the first byte. The
        // lowest bits of such a generator repeat quickly, which is why higher ones are taken.
        seed = seed * 1103515245u + 12345u;
        out.push_back(char(seed >> 16));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The text format

TEST(HashFormat, LinesKeysAndValues)
{
    // The first "=" ends the key. A value is decoded as base64 only if what follows that "="
    // starts with "={{" and ends with "}}": "k=={{SGk=}}" gives "Hi", but a space after the braces
    // or a missing second "=" leaves the text as written. An unknown escape such as "\D" loses its
    // backslash and raises an assertion.
    struct {
        std::string text;
        ENTRIES entries;
        const char* condition;   // the one assertion expected, or nullptr
        std::string info;
    } cases[] = {
        // keys and values are taken exactly as written
        {"Name = value", {{"Name ", " value"}}, nullptr, ""},
        {"k=a=b", {{"k", "a=b"}}, nullptr, ""},
        {"=v", {{"", "v"}}, nullptr, ""},
        {"k=", {{"k", ""}}, nullptr, ""},
        {"=", {{"", ""}}, nullptr, ""},
        {" #x=1", {{" #x", "1"}}, nullptr, ""},
        {"/x=1", {{"/x", "1"}}, nullptr, ""},
        // skipped lines
        {"\n\n// a=1\n# b=2\n#Handle = 12\n#Keys=3\nk=v\n", {{"k", "v"}}, nullptr, ""},
        {"noequals\nk=v", {{"k", "v"}}, "item.Find(\"=\")", "noequals"},
        // escapes
        {"Path=D:\\\\Dir", {{"Path", "D:\\Dir"}}, nullptr, ""},
        {"Path=D:\\Dir", {{"Path", "D:Dir"}}, "FALSE", "D:\\Dir"},
        {"k=\\x41\\t\\0z", {{"k", std::string("A\t\0z", 4)}}, nullptr, ""},
        {"k=a\\n\\r\\z", {{"k", "a\n\r\x1a"}}, nullptr, ""},
        // base64 values
        {"Text=={{SGk=}}", {{"Text", "Hi"}}, nullptr, ""},
        {"Text=={{ S G\tk = }}", {{"Text", "Hi"}}, nullptr, ""},
        {"k=={{}}", {{"k", ""}}, nullptr, ""},
        {"k=={{\\}}", {{"k", ""}}, nullptr, ""},
        {"k=={{", {{"k", "={{"}}, nullptr, ""},
        {"k=={{}", {{"k", "={{}"}}, nullptr, ""},
        {"k=={{SGk=}} ", {{"k", "={{SGk=}} "}}, nullptr, ""},
        {"k={{SGk=}}", {{"k", "{{SGk=}}"}}, nullptr, ""},
        // sorted, equal keys in file order
        {"b=2\na=1\nc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, nullptr, ""},
        {"x=1\nb=0\nX=2\nx=3", {{"b", "0"}, {"x", "1"}, {"X", "2"}, {"x", "3"}}, nullptr, ""},
        {"_=u\nA=a\nZ=z", {{"_", "u"}, {"A", "a"}, {"Z", "z"}}, nullptr, ""},
        // the terminator of the last line is optional; CR is data without text-mode reading
        {"k=v\n", {{"k", "v"}}, nullptr, ""},
        {"k=v\r\nj=w", {{"j", "w"}, {"k", "v\r"}}, nullptr, ""},
    };
    for (auto& c : cases) {
        // The watch has to exist before the parse, because the assertions come from the HASH
        // constructor. A new one for each case keeps the counts apart.
        ASSERTWATCH watch;
        HASH h = Parse(c.text);
        EXPECT_EQ(Entries(h), c.entries) << c.text;
        if (c.condition) {
            EXPECT_EQ(watch.Count(), 1) << c.text;
            EXPECT_EQ(watch.Condition(), c.condition) << c.text;
            EXPECT_EQ(watch.Info(), c.info) << c.text;
        } else {
            EXPECT_FALSE(watch.Fired()) << c.text << ": " << watch.Condition();
        }
        // The table also holds near misses such as "#Handle = 12" and "#Keys=3". They are skipped
        // as comments and must set neither field.
        EXPECT_EQ(h.Handle, 0) << c.text;
        EXPECT_TRUE(h.Key.IsNull()) << c.text;
    }
}

TEST(HashFormat, HandleAndKeyLines)
{
    // The name must match up to the "=", without regard to case, so "#Handle = 12" with its space
    // sets nothing. The value is decoded before it becomes a number: "MTI=" is base64 for "12".
    // Digits are read up to the first other character, numbers out of range stop at the limits of
    // int32_t, and the last of several lines wins.
    struct {
        std::string text;
        int32_t handle;
        // An empty text is a different expectation from nullptr: "#key=" sets the key to empty,
        // which is no longer null.
        const char* key;   // nullptr: stays null
    } cases[] = {
        {"#Handle=12", 12, nullptr},
        {"#handle=12", 12, nullptr},
        {"#HANDLE=-7", -7, nullptr},
        {"#Handle = 12", 0, nullptr},
        {"#Handle=abc", 0, nullptr},
        {"#Handle=12x", 12, nullptr},
        {"#Handle=99999999999", INT32_MAX, nullptr},
        {"#Handle=-99999999999", INT32_MIN, nullptr},
        {"#Handle=={{MTI=}}", 12, nullptr},
        {"#Handle=1\n#Handle=2", 2, nullptr},
        {"#Key=secret", 0, "secret"},
        {"#KEY=a\\\\b", 0, "a\\b"},
        {"#key=", 0, ""},
        {"#Keyx=1", 0, nullptr},
    };
    for (auto& c : cases) {
        HASH h = Parse(c.text);
        EXPECT_EQ(h.Handle, c.handle) << c.text;
        if (c.key)
            EXPECT_EQ(Bytes(&h.Key), c.key) << c.text;
        else
            EXPECT_TRUE(h.Key.IsNull()) << c.text;
        EXPECT_EQ(h.Count(), 0) << c.text << ": neither becomes an entry";
    }
}

TEST(HashFormat, DataModel)
{
    HASH h;
    EXPECT_EQ(std::string(h.Keys.TypeName), "HASH-KEYS");
    EXPECT_EQ(std::string(h.Values.TypeName), "HASH-VALUES");
    EXPECT_EQ(h.Handle, 0);
    EXPECT_EQ(h.LockTable, 0);
    EXPECT_TRUE(h.Key.IsNull());
    EXPECT_EQ(h.Count(), 0);

    HASH parsed = Parse("b=1\na=2");
    EXPECT_EQ(std::string(parsed.Keys.TypeName), "HASH-KEYS");
    EXPECT_EQ(std::string(parsed.Values.TypeName), "HASH-VALUES");
    EXPECT_EQ(parsed.Keys.GetItem(0)->BlockSize, 8) << "keys are made with block size 8";
    EXPECT_EQ(parsed.Values.GetItem(0)->CodePage, 1252);

    // An assertion about a missing item names the array.
    ASSERTWATCH watch;
    // Index 5 is beyond the two entries, so the call returns null and raises the assertion whose
    // text is checked next.
    EXPECT_EQ(parsed.Values.GetItem(5), nullptr);
    EXPECT_NE(watch.Info().find("type= HASH-VALUES"), std::string::npos) << watch.Info();
}

// ---------------------------------------------------------------------------------------------
// Lookups

TEST(HashGet, FindsTheFirstEqualKeyIgnoringCase)
{
    // The sorted table is a, A, b, "Name ". Both "a" and "A" therefore give "1", the first of the
    // two equal keys, and the last key is found only with its trailing space.
    HASH h = Parse("a=1\nA=2\nName =x\nb=3");
    struct {
        const char* key;
        std::string value;
    } cases[] = {{"a", "1"}, {"A", "1"}, {"B", "3"}, {"name ", "x"}};
    ASSERTWATCH watch;
    for (auto& c : cases)
        EXPECT_EQ(Bytes(&h.Get(c.key)), c.value) << c.key;
    EXPECT_EQ(h.Count(), 4) << "found keys are not inserted";
    EXPECT_FALSE(watch.Fired());
}

TEST(HashGet, MissingKeysAreInsertedInOrderWithANullValue)
{
    HASH h = Parse("B=1\nD=2");
    // A lookup with Get is also an insertion, so a caller that only wants to know whether a key
    // exists must use HasKey or IndexOf. A null value marks an entry that was made this way and
    // not assigned yet.
    STRING& v = h.Get("Missing");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(Entries(h), (ENTRIES{{"B", "1"}, {"D", "2"}, {"Missing", "<null>"}}));
    EXPECT_TRUE(h.HasKey("missing"));
    EXPECT_EQ(h.Keys.GetItem(2)->BlockSize, 8);

    // These three keys belong at the front, in the middle and before all others, so the insertion
    // has to find the sorted place and not just append.
    h.Get("a");
    h.Get("c");
    h.Get("");
    EXPECT_EQ(Entries(h), (ENTRIES{{"", "<null>"},
                                   {"a", "<null>"},
                                   {"B", "1"},
                                   {"c", "<null>"},
                                   {"D", "2"},
                                   {"Missing", "<null>"}}));
    // "Name" does not find "Name ".
    HASH spaced = Parse("Name = value");
    EXPECT_TRUE(spaced.Get("Name").IsNull());
    EXPECT_EQ(spaced.Count(), 2);
}

TEST(HashGet, TheReferenceChangesTheStoredValueAndStaysValid)
{
    HASH h = Parse("k=old");
    h.Get("K") = "new";
    EXPECT_EQ(Bytes(&h.Get("k")), "new");

    // The reference is held over 1000 insertions. The keys "key0" to "key999" all sort before "m",
    // so its position moves each time and the arrays grow, yet the later assignment must still
    // reach the value of "m".
    STRING& m = h.Get("m");
    for (int i = 0; i < 1000; ++i)
        h.Get(("key" + std::to_string(i)).c_str());
    m = "later";
    EXPECT_EQ(Bytes(&h.Get("M")), "later");
    EXPECT_TRUE(Ordered(h));
}

TEST(HashGet, LockedTableReportsInsertionAndInsertsAnyway)
{
    HASH h = Parse("a=1");
    // The lock does not prevent an insertion. Finding an existing key stays silent; a missing one
    // raises an assertion with the key as its information and is then inserted as usual.
    h.LockTable = 1;
    ASSERTWATCH watch;
    EXPECT_EQ(Bytes(&h.Get("a")), "1");
    EXPECT_FALSE(watch.Fired());
    EXPECT_TRUE(h.Get("new").IsNull());
    EXPECT_EQ(watch.Condition(), "!this->LockTable");
    EXPECT_EQ(watch.Info(), "new");
    EXPECT_TRUE(h.HasKey("new"));
}

TEST(HashGet, IndexOfAndHasKeyDoNotInsert)
{
    // The sorted order is a, A, b, c, which gives the indexes 0, 2 and 3 below. The missing keys
    // would lie before the first entry, between two entries and behind the last one.
    HASH h = Parse("c=3\na=1\nA=2\nb=4");
    struct {
        const char* key;
        int index;
    } cases[] = {{"a", 0}, {"A", 0}, {"b", 2}, {"C", 3}, {"0", -1}, {"bb", -1}, {"z", -1}, {"", -1}};
    for (auto& c : cases) {
        EXPECT_EQ(h.IndexOf(c.key), c.index) << c.key;
        EXPECT_EQ(h.HasKey(c.key), c.index >= 0) << c.key;
    }
    EXPECT_EQ(h.Count(), 4);
    EXPECT_EQ(HASH().IndexOf("a"), -1);
}

TEST(HashGet, NullKeyReadsAsText)
{
    HASH h;
    // A null key is stored under the text "<NULL>". IndexOf and Remove treat null in the same way,
    // so they find the entry that Get made.
    h.Get(nullptr) = "v";
    EXPECT_EQ(h.IndexOf(nullptr), 0);
    EXPECT_EQ(Bytes(h.Keys.GetItem(0)), "<NULL>");
    EXPECT_TRUE(h.Remove(nullptr));
    EXPECT_EQ(h.Count(), 0);
}

TEST(HashRemove, RemovesTheFirstEqualEntryFromBothArrays)
{
    HASH h = Parse("x=1\nb=0\nX=2");
    // The sorted table is b=0, x=1, X=2. The key given is "X", but the first equal entry goes,
    // which is x=1; the spelling does not pick the entry.
    EXPECT_TRUE(h.Remove("X"));
    EXPECT_EQ(Entries(h), (ENTRIES{{"b", "0"}, {"X", "2"}}));
    EXPECT_FALSE(h.Remove("missing"));
    EXPECT_FALSE(h.Remove("x "));
    EXPECT_TRUE(h.Remove("x"));
    EXPECT_TRUE(h.Remove("B"));
    EXPECT_FALSE(h.Remove("b"));
    EXPECT_EQ(h.Count(), 0);
    // The values are counted as well, since a removal that shortened only the keys would pair
    // every later key with a wrong value.
    EXPECT_EQ(h.Values.Count(), 0);
}

TEST(HashSort, RestoresOrderKeepingEqualKeysInPlace)
{
    HASH h = Parse("a=1\nA=2\nb=3\nc=4");
    // Reverse the entries in both arrays: b and c out of order, 'A' now ahead of 'a'.
    for (int i = 0, j = h.Count() - 1; i < j; ++i, --j) {
        // A key and its value belong together only by their index, so each swap has to be made in
        // both arrays.
        h.Keys.Swap(i, j);
        h.Values.Swap(i, j);
    }
    EXPECT_EQ(Entries(h), (ENTRIES{{"c", "4"}, {"b", "3"}, {"A", "2"}, {"a", "1"}}));
    // The sort must be stable: "A" stands before "a" after the reversal and has to stay there,
    // with its own value. The second call shows that sorting a sorted table changes nothing.
    h.Sort();
    EXPECT_EQ(Entries(h), (ENTRIES{{"A", "2"}, {"a", "1"}, {"b", "3"}, {"c", "4"}}));
    h.Sort();
    EXPECT_EQ(Entries(h), (ENTRIES{{"A", "2"}, {"a", "1"}, {"b", "3"}, {"c", "4"}}));
    HASH empty;
    empty.Sort();
    EXPECT_EQ(empty.Count(), 0);
}

TEST(HashSort, ManyKeysInReverseWithDuplicates)
{
    // Each key twice, the whole file in descending order: the parse sorts, and the first
    // written of two equal keys stays first.
    const int n = 20000;
    std::string text;
    for (int i = n - 1; i >= 0; --i) {
        char line[64];
        // The five digits with leading zeros make the order of the texts the order of the numbers.
        // The longest pair of lines has 41 characters and fits the buffer.
        std::snprintf(line, sizeof(line), "Key%05d=first%d\nKEY%05d=second%d\n", i, i, i, i);
        text += line;
    }
    HASH h = Parse(text);
    ASSERT_EQ(h.Count(), 2 * n);
    EXPECT_TRUE(Ordered(h));
    for (int i = 0; i < n; i += 997) {
        char key[32];
        std::snprintf(key, sizeof(key), "key%05d", i);
        EXPECT_EQ(Bytes(&h.Get(key)), "first" + std::to_string(i)) << key;
        // Each number fills two places, so number i stands at 2 * i with the value written first
        // and at 2 * i + 1 with the second. For 997 these are 1994 and 1995.
        EXPECT_EQ(h.IndexOf(key), 2 * i);
        EXPECT_EQ(Bytes(h.Values.GetItem(2 * i + 1)), "second" + std::to_string(i));
    }
    EXPECT_EQ(h.Count(), 2 * n);
}

TEST(HashKeys, GetKeysIsACopy)
{
    HASH h = Parse("b=1\na=2");
    STRINGARRAY keys = h.GetKeys();
    ASSERT_EQ(keys.Count(), 2);
    EXPECT_EQ(Bytes(keys.GetItem(0)), "a");
    EXPECT_EQ(Bytes(keys.GetItem(1)), "b");
    // Both a deletion and a change of a text are tried on the copy, so neither the list nor its
    // items may be shared with the table.
    keys.DeleteItem(0);
    *keys.GetItem(0) = "changed";
    EXPECT_EQ(Entries(h), (ENTRIES{{"a", "2"}, {"b", "1"}}));
    EXPECT_EQ(HASH().GetKeys().Count(), 0);
}

TEST(HashCopy, CopiesEverythingIndependently)
{
    HASH a = Parse("#Handle=5\n#Key=k\nx=1\ny=2");
    a.LockTable = 3;
    HASH b(a);
    HASH c;
    // The target of the assignment has an entry of its own, which must be gone afterwards:
    // assignment replaces the table and does not merge.
    c.Get("gone");
    c = a;
    for (HASH* h : {&b, &c}) {
        EXPECT_EQ(h->Handle, 5);
        EXPECT_EQ(h->LockTable, 3);
        EXPECT_EQ(Bytes(&h->Key), "k");
        EXPECT_EQ(Entries(*h), (ENTRIES{{"x", "1"}, {"y", "2"}}));
        EXPECT_EQ(std::string(h->Keys.TypeName), "HASH-KEYS");
        EXPECT_EQ(std::string(h->Values.TypeName), "HASH-VALUES");
    }
    b.Get("x") = "changed";
    EXPECT_TRUE(b.Remove("y"));
    EXPECT_EQ(Entries(a), (ENTRIES{{"x", "1"}, {"y", "2"}}));
    HASH& same = c;
    // Source and target are the same object here. An assignment that emptied the target before
    // reading the source would lose both entries.
    c = same;
    EXPECT_EQ(Entries(c), (ENTRIES{{"x", "1"}, {"y", "2"}}));
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(HashLoad, ReadsTheFileAndReplacesTheTable)
{
    SCRATCHFILE file("cfg");
    ASSERT_TRUE(file.Write("// setup\n#Handle=7\nInstallPath=C:\\\\Orvex\nAppName=NUV\nLicense=={{SGk=}}\n"));
    HASH h = Parse("Old=1\n#Key=kept\n");
    // The table is locked before the load. Load must fill it without the assertion that Get raises
    // for a locked table, and it leaves the lock at 0.
    h.LockTable = 1;
    ASSERTWATCH watch;
    EXPECT_TRUE(h.Load(file.c_str()));
    EXPECT_FALSE(watch.Fired()) << watch.Condition();
    EXPECT_EQ(Entries(h), (ENTRIES{{"AppName", "NUV"}, {"InstallPath", "C:\\Orvex"}, {"License", "Hi"}}));
    EXPECT_EQ(h.Handle, 7);
    EXPECT_EQ(h.LockTable, 0);
    EXPECT_EQ(Bytes(&h.Key), "kept") << "a file without #Key keeps the table's key";

    SCRATCHFILE keyed("keyed");
    ASSERT_TRUE(keyed.Write("#Key=fromfile\na=1\n"));
    EXPECT_TRUE(h.Load(keyed.c_str()));
    EXPECT_EQ(Bytes(&h.Key), "fromfile");
    // The handle falls back to 0 when the file has no #Handle line, while the key of the table
    // outlives a file without #Key. The two fields follow different rules on a load.
    EXPECT_EQ(h.Handle, 0);
    EXPECT_EQ(Entries(h), (ENTRIES{{"a", "1"}}));
}

TEST(HashLoad, CommentsOnlyGiveAnEmptyTable)
{
    struct {
        const char* name;
        std::string content;
    } cases[] = {{"comments", "// one\n\n# two\n\n"}, {"empty", ""}, {"lines", "\n\n\n"}};
    for (auto& c : cases) {
        SCRATCHFILE file(c.name);
        ASSERT_TRUE(file.Write(c.content));
        HASH h = Parse("a=1");
        // A file without entries still counts as loaded, and the old entry is gone. The return
        // value tells whether the file was read, not whether it held anything.
        EXPECT_TRUE(h.Load(file.c_str())) << c.name;
        EXPECT_EQ(h.Count(), 0) << c.name;
    }
}

TEST(HashLoad, MissingFileKeepsTheTableAndLogsWhy)
{
    // Only a path is made here; without a call of Write there is no file to open. The failed load
    // must leave both the entries and the handle as they were.
    SCRATCHFILE missing("missing");
    HASH h = Parse("#Handle=3\na=1");
    LOGCAPTURE log;
    EXPECT_FALSE(h.Load(missing.c_str()));
    std::string text = Lines(log.Text());
    EXPECT_EQ(Entries(h), (ENTRIES{{"a", "1"}}));
    EXPECT_EQ(h.Handle, 3);
    EXPECT_NE(text.find(std::string("HASH::Load ") + missing.c_str() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HASH::Load returns 0, No such file or directory"), std::string::npos) << text;
    EXPECT_FALSE(h.Load(nullptr));
    EXPECT_EQ(h.Count(), 1);
}

TEST(HashLoad, LogsTheResult)
{
    SCRATCHFILE file("log");
    ASSERT_TRUE(file.Write("a=1\n"));
    HASH h;
    LOGCAPTURE log;
    EXPECT_TRUE(h.Load(file.c_str()));
    std::string text = Lines(log.Text());
    EXPECT_NE(text.find(std::string("HASH::Load ") + file.c_str() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HASH::Load returns 1, "), std::string::npos) << text;
}

#ifdef _WIN32
TEST(HashLoad, CrLfLineEndsArriveAsLf)
{
    // Load turns CR LF into LF on Windows. A text given straight to the constructor keeps the CR
    // as part of the value, as "k=v\r\n" shows in the format table.
    SCRATCHFILE file("crlf");
    ASSERT_TRUE(file.Write("k=v\r\nPath=C:\\\\x\r\n"));
    HASH h;
    EXPECT_TRUE(h.Load(file.c_str()));
    EXPECT_EQ(Entries(h), (ENTRIES{{"k", "v"}, {"Path", "C:\\x"}}));
}
#endif

// ---------------------------------------------------------------------------------------------
// Hostile input

TEST(HashHostile, BinaryGarbageKeepsTheGoodLinesAndTheInvariants)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::string garbage = Garbage(200000, seed);
        SCRATCHFILE file(("garbage" + std::to_string(seed)).c_str());
        // The two good lines come first and end with their own line feed, so the garbage can't run
        // into them. Get returns the first equal key, so a later match in the garbage would not
        // hide them either.
        ASSERT_TRUE(file.Write("good=1\nalso=2\n" + garbage));
        HASH h;
        ASSERTWATCH watch;
        EXPECT_TRUE(h.Load(file.c_str()));
        EXPECT_EQ(h.Keys.Count(), h.Values.Count());
        EXPECT_TRUE(Ordered(h));
        EXPECT_EQ(Bytes(&h.Get("good")), "1");
        EXPECT_EQ(Bytes(&h.Get("also")), "2");
        // Lines without "=" are reported, but not one assertion per line of garbage.
        EXPECT_LE(watch.Count(), 16 + 1000) << "seed " << seed;
        for (int32_t i = 0; i < h.Count(); ++i) {
            ASSERT_NE(h.Keys.GetItem(i), nullptr);
            ASSERT_NE(h.Keys.GetItem(i)->Buffer, nullptr);
        }
    }
}

TEST(HashHostile, ManyBadLinesRaiseABoundedNumberOfAssertions)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line without separator " + std::to_string(i) + "\n";
    // The good line stands behind all the bad ones, so it is found only if parsing goes on after
    // the assertions have stopped.
    text += "k=v\n";
    ASSERTWATCH watch;
    LOGCAPTURE log;
    HASH h = Parse(text);
    std::string logged = log.Text();
    EXPECT_EQ(Entries(h), (ENTRIES{{"k", "v"}}));
    EXPECT_EQ(watch.Count(), 16);
    EXPECT_EQ(watch.Condition(), "item.Find(\"=\")");
    EXPECT_EQ(watch.Info(), "line without separator 15");
    EXPECT_NE(logged.find("HASH::Parse 5000 lines without \"=\" were skipped"), std::string::npos) << logged;
}

TEST(HashHostile, VeryLongLines)
{
    std::string key(1 << 20, 'k');
    std::string value(3 << 20, 'v');
    std::string noeq(2 << 20, 'n');
    std::string escapes;
    // Each "\q" is an unknown escape that keeps only its "q", so 1 MiB of text becomes a value of
    // 512 Ki characters. All these bad escapes together may raise one assertion.
    for (int i = 0; i < (1 << 19); ++i)
        escapes += "\\q";
    SCRATCHFILE file("long");
    ASSERT_TRUE(file.Write(key + "=" + value + "\n" + noeq + "\nesc=" + escapes + "\nshort=1"));
    HASH h;
    ASSERTWATCH watch;
    ASSERT_TRUE(h.Load(file.c_str()));
    ASSERT_EQ(h.Count(), 3);
    EXPECT_EQ(Bytes(&h.Get(key.c_str())), value);
    EXPECT_EQ(Bytes(&h.Get("esc")), std::string(1 << 19, 'q'));
    EXPECT_EQ(Bytes(&h.Get("short")), "1");
    // One report for the line without "=", one for the text of bad escapes; both quote a cut text.
    EXPECT_EQ(watch.Count(), 2);
    // The watch gives the latest assertion. The bad escapes stand behind the line without "=", so
    // their condition is the one seen here.
    EXPECT_EQ(watch.Condition(), "FALSE");
    EXPECT_LE(watch.Info().size(), 1024u);
    EXPECT_EQ(watch.Info().substr(0, 4), "\\q\\q");
    EXPECT_EQ(watch.Info().substr(watch.Info().size() - 3), "...");
}

TEST(HashHostile, ZeroBytesInLines)
{
    // The lengths are given because a literal would otherwise end at its zero byte. In the third
    // case the zero byte behind "}}" means that the value no longer ends with the braces, so it
    // stays undecoded. A line with nothing but a zero byte is not an empty line and is reported.
    struct {
        std::string text;
        ENTRIES entries;
        int asserts;
    } cases[] = {
        // the line is text up to the zero byte, so its "=" is not seen
        {std::string("a\0b=c\nk=v", 9), {{"k", "v"}}, 1},
        // the value keeps every byte behind the "="
        {std::string("k=v\0w", 5), {{"k", std::string("v\0w", 3)}}, 0},
        {std::string("k=={{SGk=}}\0", 12), {{"k", std::string("={{SGk=}}\0", 10)}}, 0},
        {std::string("\0", 1), {}, 1},
    };
    for (auto& c : cases) {
        ASSERTWATCH watch;
        HASH h = Parse(c.text);
        EXPECT_EQ(Entries(h), c.entries);
        EXPECT_EQ(watch.Count(), c.asserts);
    }
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST(HashThreads, ConcurrentInsertionsAndLookups)
{
    HASH h = Parse("shared=0");
    const int perThread = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&h, t] {
            for (int i = 0; i < perThread; ++i) {
                std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
                // Each writer has its own key prefix, so no two threads assign to the same value.
                // The assignment happens after Get has returned, through a reference that must
                // stay valid while other threads insert.
                h.Get(key.c_str()) = STRING(i);
            }
        });
    std::thread reader([&] {
        while (!stop.load()) {
            // The key was there before the threads started and is never removed, so a single miss
            // means that a lookup saw the table in the middle of an insertion.
            if (h.IndexOf("shared") < 0 || !h.HasKey("SHARED"))
                misses++;
        }
    });
    for (auto& w : writers)
        w.join();
    // Set only after all writers have ended, so the reader keeps looking up for as long as entries
    // are being added. It must be joined before its count of misses is read.
    stop = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0);
    // Three writers with 2000 keys each and the entry "shared" make 6001; a lower count would mean
    // lost insertions.
    EXPECT_EQ(h.Count(), 3 * perThread + 1);
    EXPECT_TRUE(Ordered(h));
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(Bytes(&h.Get(("t" + std::to_string(t) + "_1999").c_str())), "1999");
}

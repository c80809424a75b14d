// UNICODE and WIDESTRING: every byte of every page against the platform's own conversion, the cases the
// tables define on their own, the shared instance and the wide texts made from it.
#include <gtest/gtest.h>

#include "core/win.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "system/unicode.h"
#include "tests/core/core_test_util.h"

using coretest::LOGCAPTURE;

namespace {

// googletest takes ownership of the environment, so nothing here may delete it. Registering it
// from a static initializer puts it in place before the first test runs.
testing::Environment* const gNoBoxes = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// Keeps copies of the two texts as strings, because the pointers handed to the observer need not
// outlive the call.
struct REPORT {
    std::string Condition;
    std::string Info;
};
std::vector<REPORT> gReports;

// Collects each report instead of stopping on it. A null pointer becomes an empty string, since
// building a std::string from null is undefined.
void Observe(const char* condition, const char*, int, const char* info)
{
    gReports.push_back({condition ? condition : "", info ? info : ""});
}

// Fixture for the tests that count reports. The observer is a plain function without a context
// argument, so it writes to the file-level list, which SetUp empties for each test.
class UnicodeReports : public testing::Test {
protected:
    void SetUp() override
    {
        gReports.clear();
        SetAssertObserver(Observe);
    }
    // Without this the observer would stay installed and go on filling the list during tests that
    // do not use the fixture.
    void TearDown() override { SetAssertObserver(nullptr); }
};

// One row of the platform comparison. The two numbers differ for the Mac table, which is asked for
// as 999 but compared with the platform's 10000.
struct PAGE {
    int CodePage;          // as the tables are asked
    int PlatformCodePage;  // as the platform knows it
    // Positions the tables read differently from the platform, with their value.
    std::vector<std::pair<int, uint16_t>> Own;
};

// Pairs each byte with 0x007F, the value the tables give for a position their page leaves
// undefined. Undefined({0x98}) yields the single pair (0x98, 0x007F).
std::vector<std::pair<int, uint16_t>> Undefined(std::initializer_list<int> bytes)
{
    std::vector<std::pair<int, uint16_t>> out;
    for (int b : bytes)
        out.push_back({b, 0x007F});
    return out;
}

std::vector<PAGE> Pages()
{
    return {
        {1252, 1252, Undefined({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
        {437, 437, {}},
        {1250, 1250, Undefined({0x81, 0x83, 0x88, 0x90, 0x98})},
        {1251, 1251, Undefined({0x98})},
        {1253, 1253,
         Undefined({0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA, 0xD2,
                    0xFF})},
        {737, 737, {}},
        {866, 866, {}},
        {852, 852, {}},
        // Apple's current reading where the platform keeps the older one.
        {999, 10000, {{0xBD, 0x03A9}, {0xDB, 0x20AC}, {0xF0, 0xF8FF}}},
    };
}

// Comparisons pass both sides through this so that a failure prints 0x20AC rather than 8364. It
// also lets uint16_t and WCHAR values be compared as equal text.
std::string Hex(int v)
{
    char b[16];
    std::snprintf(b, sizeof(b), "0x%04X", v);
    return b;
}

} // namespace

TEST(UNICODE, EveryByteOfEveryPageMatchesThePlatformApartFromItsOwnPositions)
{
    UNICODE* u = SharedUnicode();
    for (const PAGE& p : Pages()) {
        for (int b = 0; b < 256; b++) {
            uint16_t mine = u->ToUnicode(uint8_t(b), p.CodePage);
            bool own = false;
            for (const auto& o : p.Own) {
                if (o.first == b) {
                    own = true;
                    EXPECT_EQ(mine, o.second) << "page " << p.CodePage << " byte " << Hex(b);
                }
            }
            // A position with its own value has been checked against the list by now, and the
            // platform would disagree: 0xDB on page 999 has to give 0x20AC here. So it skips the
            // platform comparison and the way back.
            if (own)
                continue;
            char in = char(b);
            WCHAR w = 0;
            ASSERT_EQ(1, MultiByteToWideChar(p.PlatformCodePage, 0, &in, 1, &w, 1))
                << "page " << p.PlatformCodePage << " byte " << Hex(b);
            EXPECT_EQ(Hex(mine), Hex(w)) << "page " << p.CodePage << " byte " << Hex(b);
            // And back: the unit is this byte's and no other's.
            char out[4] = {0};
            // Stays FALSE on the Mac page, where no pointer to it is passed. There the byte
            // comparison at the end of the loop is what catches a wrong way back.
            BOOL lossy = FALSE;
            WCHAR unit = WCHAR(mine);
            // WC_NO_BEST_FIT_CHARS keeps the platform from choosing a similar-looking character.
            // Without it a wrong unit could still come back as a plausible byte.
            int n = WideCharToMultiByte(p.PlatformCodePage, WC_NO_BEST_FIT_CHARS, &unit, 1, out, sizeof(out), nullptr,
                                        p.PlatformCodePage >= 10000 ? nullptr : &lossy);
            EXPECT_EQ(n, 1) << "page " << p.CodePage << " byte " << Hex(b);
            EXPECT_FALSE(lossy) << "page " << p.CodePage << " byte " << Hex(b);
            EXPECT_EQ(Hex((unsigned char)out[0]), Hex(b)) << "page " << p.CodePage << " unit " << Hex(mine);
        }
    }
}

// 850 and 1000 are served by the 1252 table, not by the platform's 850.
TEST(UNICODE, CodePages850And1000ReadAs1252)
{
    UNICODE* u = SharedUnicode();
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(u->ToUnicode(uint8_t(b), 850), u->ToUnicode(uint8_t(b), 1252)) << Hex(b);
        EXPECT_EQ(u->ToUnicode(uint8_t(b), 1000), u->ToUnicode(uint8_t(b), 1252)) << Hex(b);
    }
}

TEST_F(UnicodeReports, ToUnicodeCases)
{
    struct {
        int Byte;
        int CodePage;
        uint16_t Unicode;
        const char* Report;  // the information text of the expected report, or null
    } cases[] = {
        {0x80, 1252, 0x20AC, nullptr}, {0x80, 850, 0x20AC, nullptr},  {0x80, 437, 0x00C7, nullptr},
        {0x80, 866, 0x0410, nullptr},  {0xE4, 1000, 0x00E4, nullptr}, {0x81, 1252, 0x007F, nullptr},
        {0xFF, 1253, 0x007F, nullptr}, {0x98, 1251, 0x007F, nullptr}, {0xDB, 999, 0x20AC, nullptr},
        {0xBD, 999, 0x03A9, nullptr},  {0x7F, 437, 0x007F, nullptr},  {0x01, 437, 0x0001, nullptr},
        {0x41, 10000, 0x0040, "codepage :10000"},
        {0x0A, 10000, 0x000A, nullptr},
        {0xFF, 0, 0x0040, "codepage :0"},
        {0x1F, 866, 0x001F, nullptr},
    };
    // The two page numbers without a table, 10000 and 0, give 0x0040 and one report for bytes 0x41
    // and 0xFF. The control byte 0x0A on page 10000 passes through unchanged and unreported, so
    // control bytes must be handled before the page is looked up.
    UNICODE* u = SharedUnicode();
    for (const auto& c : cases) {
        gReports.clear();
        std::string what = "byte " + Hex(c.Byte) + " page " + std::to_string(c.CodePage);
        EXPECT_EQ(Hex(u->ToUnicode(uint8_t(c.Byte), c.CodePage)), Hex(c.Unicode)) << what;
        if (c.Report) {
            ASSERT_EQ(gReports.size(), 1u) << what;
            EXPECT_EQ(gReports[0].Condition, "idx!=-1");
            EXPECT_EQ(gReports[0].Info, c.Report);
        } else {
            EXPECT_TRUE(gReports.empty()) << what;
        }
    }
}

TEST(UNICODE, TablesAndDescriptors)
{
    // A local object rather than the shared one, because the last step spoils a table entry that
    // other tests would then read.
    UNICODE u;
    struct {
        int CodePage;
        const char* Name;
        const char* Iso;
        uint32_t CharSet;
    } slots[] = {
        {1252, "Latin I", "8859-1", 0},      {437, "DOS/OEM", "0", 255},
        {1250, "Latin Central Europe", "8859-2", 238},
        {1251, "Latin Cyrillic", "8859-5", 204}, {1253, "Latin Greek", "8859-7", 161},
        {737, "DOS Greek", "0", 255},        {866, "DOS Russian", "0", 255},
        {852, "DOS Central European (Slavic)", "0", 255},
        {999, "MAC Roman", "0", 0},
    };
    ASSERT_EQ(u.CodePageCount, 9);
    for (int slot = 0; slot < 9; slot++) {
        EXPECT_EQ(u.CodePages[slot].CodePage, slots[slot].CodePage);
        EXPECT_STREQ(u.CodePages[slot].Name, slots[slot].Name);
        EXPECT_STREQ(u.CodePages[slot].IsoName, slots[slot].Iso);
        EXPECT_EQ(u.CodePages[slot].CharSet, slots[slot].CharSet);
        // The slot order is part of what is pinned: FindCodePage returns the index, and the same
        // index selects the row of Table. That is why 850 has to give 0, the slot of 1252.
        EXPECT_EQ(u.FindCodePage(slots[slot].CodePage), slot);
        for (int b = 0; b < 256; b++) {
            EXPECT_EQ(u.Table[slot][b].Byte, b);
            EXPECT_EQ(u.Table[slot][b].CodePage, slots[slot].CodePage);
        }
    }
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(u.Table[9][b].CodePage, 0) << "the tenth slot stays empty";
    EXPECT_EQ(u.FindCodePage(850), 0);
    EXPECT_EQ(u.FindCodePage(10000), -1);
    EXPECT_EQ(u.FindCodePage(0), -1);
    // An entry that was never filled reads as 127.
    u.Table[2][0xC0].CodePage = 0;
    // The page itself is known, so this value comes from the entry's own CodePage no longer
    // matching, not from a failed page lookup.
    EXPECT_EQ(u.ToUnicode(0xC0, 1250), 0x007F);
}

TEST(UNICODE, SharedInstanceIsMadeOnceAndBuiltAgainAfterItsRelease)
{
    // Drops an instance an earlier test may have left. It has to happen before the log capture
    // starts, or that object's destructor lines would be counted below.
    ReleaseUnicode();
    LOGCAPTURE log;
    UNICODE* u = SharedUnicode();
    EXPECT_EQ(SharedUnicode(), u);
    ReleaseUnicode();
    ReleaseUnicode();  // nothing left to release
    UNICODE* again = SharedUnicode();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ToUnicode(0x80, 1252), 0x20AC);
    std::string text = log.Text();
    // The line end in the search text matters: without it "UNICODE::UNICODE" would also match the
    // "init tables", "init done" and "done" lines. Two constructions stand against one
    // destruction, because the second instance is still alive here.
    EXPECT_EQ(LOGCAPTURE::Occurrences(text, "UNICODE::UNICODE\r\n"), 2);
    EXPECT_EQ(LOGCAPTURE::Occurrences(text, "UNICODE::UNICODE init tables\r\n"), 2);
    EXPECT_EQ(LOGCAPTURE::Occurrences(text, "UNICODE::UNICODE init done\r\n"), 2);
    EXPECT_EQ(LOGCAPTURE::Occurrences(text, "UNICODE::UNICODE done\r\n"), 2);
    EXPECT_EQ(LOGCAPTURE::Occurrences(text, "UNICODE::~UNICODE\r\n"), 1);
    EXPECT_EQ(LOGCAPTURE::Occurrences(text, "UNICODE::~UNICODE done\r\n"), 1);
}

// Each round releases the instance and lets four threads ask for it together. Repeating this
// twenty times gives a race in the first use more chances to show.
TEST(UNICODE, FirstUseOnSeveralThreadsAtOnceMakesOneObject)
{
    for (int round = 0; round < 20; round++) {
        ReleaseUnicode();
        LOGCAPTURE log;
        const int n = 4;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        UNICODE* seen[n] = {};
        uint16_t euro[n] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; i++) {
            threads.emplace_back([&, i] {
                ready++;
                // Threads spin here until the main thread has counted them as ready, so that their
                // first use falls as close together as possible and is not spread out by thread
                // start-up.
                while (!go.load())
                    std::this_thread::yield();
                // The first use goes through a WIDESTRING, so a half-built table would show as a
                // wrong unit for byte 0x80 and not merely as a second object.
                WIDESTRING w("\x80", -1, 1252);
                euro[i] = w.Units()[0];
                seen[i] = SharedUnicode();
            });
        }
        while (ready.load() < n)
            std::this_thread::yield();
        go = true;
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(seen[i], seen[0]);
            EXPECT_EQ(euro[i], 0x20AC);
        }
        ASSERT_EQ(LOGCAPTURE::Occurrences(log.Text(), "UNICODE::UNICODE init done"), 1) << "round " << round;
    }
}

namespace {
// Passes the length explicitly, so a zero unit inside the text is kept: the three units of "a\0b"
// come back as three.
std::u16string Units(const WIDESTRING& w)
{
    return std::u16string(reinterpret_cast<const char16_t*>(w.Units()), size_t(w.Length()));
}
// Returns void because the ASSERT macros need it; a failed one leaves this helper but not the
// calling test. StrLen counts bytes, so three units give 6, and the buffer needs at least 8 bytes
// for the two-byte terminator.
void ExpectTerminated(const WIDESTRING& w)
{
    EXPECT_TRUE(w.Str.Flags & STRINGFLAG_WIDE);
    ASSERT_NE(w.Str.Buffer, nullptr);
    EXPECT_EQ(w.Str.StrLen, 2 * w.Length());
    ASSERT_GE(w.Str.BufLen, w.Str.StrLen + 2);
    EXPECT_EQ(w.Str.Buffer[w.Str.StrLen], 0);
    EXPECT_EQ(w.Str.Buffer[w.Str.StrLen + 1], 0);
}
} // namespace

TEST_F(UnicodeReports, WideStringCases)
{
    // A null text gives an empty string even with length 5, so the length must not be trusted
    // before the pointer is checked. On the unknown page "A\nB" gives "@\n@" with two reports, one
    // for each letter and none for the line feed.
    struct {
        const char* Name;
        const char* Text;
        int Length;
        int CodePage;
        std::u16string Expected;
        size_t ReportsExpected;
    } cases[] = {
        {"null text", nullptr, -1, 1252, u"", 0},
        {"null text with a length", nullptr, 5, 1252, u"", 0},
        {"empty", "", -1, 1252, u"", 0},
        {"1252 path", "C:\\Programme\\Gr\xFC\xDF" "e \x80\\nuv.exe", -1, 1252, u"C:\\Programme\\Grüße €\\nuv.exe", 0},
        {"length cuts", "abcdef", 3, 1252, u"abc", 0},
        {"embedded zero", "a\0b", 3, 1252, std::u16string(u"a\0b", 3), 0},
        {"866", "\x8F\xE0\xA8\xA2\xA5\xE2", -1, 866, u"Привет", 0},
        {"437 controls", "\x01\x7F\x80", -1, 437, u"\u0001\u007F\u00C7", 0},
        {"unknown page", "A\nB", -1, 10000, u"@\n@", 2},
    };
    for (const auto& c : cases) {
        gReports.clear();
        WIDESTRING w(c.Text, c.Length, c.CodePage);
        EXPECT_EQ(Units(w), c.Expected) << c.Name;
        ExpectTerminated(w);
        EXPECT_EQ(gReports.size(), c.ReportsExpected) << c.Name;
    }
}

TEST(WIDESTRING, LongTextGrowsTheBufferToTwiceItsLength)
{
    // 5000 characters become 10000 bytes plus two for the terminator. Each unit is compared, so a
    // piece lost or repeated while the buffer grows is noticed.
    std::string text(5000, '\xE4');
    WIDESTRING w(text.c_str(), -1, 1252);
    ASSERT_EQ(w.Length(), 5000);
    ExpectTerminated(w);
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(w.Units()[i], 0x00E4) << i;
}

// BINARY: whole files, hexadecimal, base64, escape decoding and the MD5 digest.
#include "core/strings.h"
#include "tests/core/core_test_util.h"
#include "tests/native/orvex_native.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using coretest::LOGCAPTURE;
using coretest::SCRATCHFILE;

namespace {

// Takes the content by StrLen, so zero bytes inside are kept. A missing buffer gives "<null>",
// which keeps a null string and an empty one apart in every comparison below.
std::string Bytes(const BINARY& b) { return b.Buffer ? std::string(b.Buffer, size_t(b.StrLen)) : "<null>"; }

// Passes the length along, so that zero bytes do not end the content.
BINARY Of(const std::string& bytes) { return BINARY(bytes.data(), STRING_SIZE_T(bytes.size())); }

// Like Of, but gives a STRING, which FromBase64 and Unescape are tested on. The length keeps zero
// bytes here too, and the code page is fixed at 1252.
STRING Text(const std::string& bytes)
{
    return STRING(bytes.data(), STRING_SIZE_T(bytes.size()), STRING_DEFAULT_BLOCKSIZE, 1252);
}

// Repeatable bytes 3, 10, 17 and so on, each 7 more than the last, modulo 256. As 7 is odd, any
// 256 in a row take every value once, zero, CR and LF included. The MD5 table below holds digests
// of exactly these bytes, so a change to the formula invalidates it.
std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(char((i * 7 + 3) & 0xFF));
    return s;
}

std::string AllBytes()
{
    std::string s;
    // Counts in an int: a char could never reach 256, and the loop would not end.
    for (int i = 0; i < 256; ++i)
        s.push_back(char(i));
    return s;
}

// The terminator is in place behind the content.
void ExpectTerminated(const BINARY& b)
{
    // A failed ASSERT leaves only this helper and not the calling test, but it prevents the read
    // through a null pointer below.
    ASSERT_NE(b.Buffer, nullptr);
    // Has to come before the read of Buffer[StrLen], which lies outside the buffer unless BufLen
    // is larger by at least one.
    ASSERT_GT(b.BufLen, b.StrLen);
    EXPECT_EQ(b.Buffer[b.StrLen], 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hexadecimal

TEST(BinaryHex, ToHexTwoLowerCaseDigitsPerByte)
{
    struct {
        // A std::string, so that a row can hold zero bytes.
        std::string bytes;
        const char* hex;
    } cases[] = {
        {"", ""},
        {std::string("\x00\xAB", 2), "00ab"},
        {"\xFF\x10\x7F", "ff107f"},
        {std::string("a\0b", 3), "610062"},
    };
    for (auto& c : cases) {
        STRING hex = Of(c.bytes).ToHex();
        EXPECT_EQ(Bytes(hex), c.hex);
        ExpectTerminated(hex);
    }
    EXPECT_EQ(Bytes(BINARY().ToHex()), "") << "a null buffer gives an empty text";
    std::string all = AllBytes();
    STRING hex = Of(all).ToHex();
    // 256 bytes at two digits each. Decoding them again shows that no byte value is lost on the
    // way.
    EXPECT_EQ(hex.StrLen, 512);
    EXPECT_EQ(Bytes(hex.FromHex()), all);
}

TEST(BinaryHex, FromHexPairsOfEitherCase)
{
    struct {
        const char* hex;
        std::string bytes;
    } cases[] = {
        {"00AB", std::string("\x00\xAB", 2)},
        {"00ab", std::string("\x00\xAB", 2)},
        {"abc", "\xAB"},     // a trailing odd character is ignored
        {"7z", "\x07"},      // up to two digits
        {"", ""},
        {"f", ""},
        {"DeadBeef", "\xDE\xAD\xBE\xEF"},
    };
    for (auto& c : cases) {
        BINARY b = STRING(c.hex).FromHex();
        EXPECT_EQ(Bytes(b), c.bytes) << c.hex;
        // Holds for the rows without a result too: "" and "f" must give a real buffer with a
        // terminator, not a null one.
        ExpectTerminated(b);
    }
    // Expects "" and not "<null>": a null text decodes to an empty buffer.
    EXPECT_EQ(Bytes(STRING().FromHex()), "");
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(BinaryBase64, EncodesInGroupsWithFill)
{
    // Three bytes become four characters of six bits each. For "f", 01100110, the first six bits
    // are 25, 'Z'; the last two with four zero bits added are 32, 'g'; "==" completes the group.
    struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"ab", "YWI="},     {"a", "YQ=="},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Bytes(STRING(c.plain).ToBase64(false)), c.encoded) << c.plain;
        std::string broken = Bytes(STRING(c.plain).ToBase64(true));
        // With line breaks on, even a single short line ends in CR LF, so "f" gives "Zg==\r\n".
        // Empty input makes no line and therefore no CR LF.
        EXPECT_EQ(broken, *c.plain ? std::string(c.encoded) + "\r\n" : "") << c.plain;
        STRING back = STRING(c.encoded).FromBase64();
        EXPECT_EQ(Bytes(back), c.plain) << c.encoded;
        EXPECT_EQ(back.CodePage, 1252);
    }
    EXPECT_EQ(Bytes(BINARY().ToBase64(true)), "");
}

TEST(BinaryBase64, LinesHoldAtMost76Characters)
{
    // 57 bytes fill a line exactly: 57 / 3 * 4 = 76. One byte more starts a second line with a
    // single group of 4, while 114 bytes fill two lines and must not leave an empty third.
    struct {
        size_t bytes;
        std::string layout;   // line lengths, without the CR LF
    } cases[] = {
        {56, "76"}, {57, "76"}, {58, "76,4"}, {114, "76,76"}, {115, "76,76,4"}, {1000, ""},
    };
    for (auto& c : cases) {
        std::string plain = Pattern(c.bytes);
        std::string one = Bytes(Of(plain).ToBase64(false));
        // Rounds up to whole groups: 58 bytes give 60 / 3 * 4 = 80 characters, the 76 and 4 of the
        // table.
        EXPECT_EQ(one.size(), (c.bytes + 2) / 3 * 4);
        EXPECT_EQ(one.find_first_of("\r\n"), std::string::npos);

        std::string broken = Bytes(Of(plain).ToBase64(true));
        std::string layout;
        size_t at = 0;
        // Collects the line lengths as text, such as "76,4". at moves past both CR and LF, so the
        // loop ends only if the text ends with a complete line break.
        while (at < broken.size()) {
            size_t end = broken.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << "every line ends in CR LF, the last included";
            EXPECT_LE(end - at, 76u);
            layout += (layout.empty() ? "" : ",") + std::to_string(end - at);
            at = end + 2;
        }
        // The 1000 byte row names no layout; there only the limit per line and the round trips are
        // checked.
        if (!c.layout.empty()) {
            EXPECT_EQ(layout, c.layout) << c.bytes;
        }
        EXPECT_EQ(Bytes(Text(broken).FromBase64()), plain) << c.bytes;
        EXPECT_EQ(Bytes(Text(one).FromBase64()), plain) << c.bytes;
    }
    std::string all = AllBytes();
    EXPECT_EQ(Bytes(Of(all).ToBase64(true).FromBase64()), all);
}

TEST(BinaryBase64, DecodingSkipsForeignCharactersAndStopsAtFill)
{
    // The first '=' ends the decoding wherever it stands, so "=YWJj" gives nothing. Other foreign
    // characters are passed over without disturbing the grouping: "YW Jj" is still one group of
    // four. "YWI" carries 18 bits, enough for two bytes, while "Y" has only six, too few for one.
    struct {
        const char* encoded;
        std::string plain;
    } cases[] = {
        {"YW Jj", "abc"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {"Zm9v!*YmFy", "foobar"},
        {"YQ==Zg==", "a"},
        {"YWJj=YWJj", "abc"},
        {"=YWJj", ""},
        {"YWI", "ab"},   // an unpadded last group still counts
        {"Y", ""},
        {"", ""},
        {"\x80\xFF", ""},
    };
    for (auto& c : cases) {
        STRING plain = STRING(c.encoded).FromBase64();
        EXPECT_EQ(Bytes(plain), c.plain) << c.encoded;
        ExpectTerminated(plain);
    }
    EXPECT_EQ(Bytes(STRING().FromBase64()), "");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(BinaryUnescape, DefinedAndUndefinedEscapes)
{
    // An undefined escape loses its backslash, but a single backslash at the very end is kept;
    // both report FALSE. A bad or missing hex digit counts as zero: "\xg1" gives 0x01 and "\x4"
    // gives 0x40. For "\x" both digits are missing, yet only the first is reported.
    struct {
        std::string text;
        std::string result;
        // The condition as the assertion words it: xdigit[0] is the first digit after \x,
        // xdigit[1] the second.
        const char* condition;   // nullptr: no assertion
    } cases[] = {
        {"a\\tb", "a\tb", nullptr},
        {"\\x41", "A", nullptr},
        {"\\x4a\\x4B", "JK", nullptr},
        {"\\0\\\\\\n\\r\\z", std::string("\0\\\n\r\x1a", 5), nullptr},
        {"plain", "plain", nullptr},
        {"", "", nullptr},
        {std::string("a\0\\n", 4), std::string("a\0\n", 3), nullptr},
        {"D:\\\\Dir", "D:\\Dir", nullptr},
        {"D:\\Dir", "D:Dir", "FALSE"},
        {"\\q\\w\\e", "qwe", "FALSE"},   // one report for the text
        {"\\xg1", "\x01", "isxdigit(xdigit[0])"},
        {"\\x4", "\x40", "isxdigit(xdigit[1])"},
        {"\\x", std::string("\0", 1), "isxdigit(xdigit[0])"},
        {"end\\", "end\\", "FALSE"},
    };
    for (auto& c : cases) {
        // A new watch for each row, so that the count covers this text alone.
        ASSERTWATCH watch;
        BINARY out = Text(c.text).Unescape(false);
        EXPECT_EQ(Bytes(out), c.result) << c.text;
        ExpectTerminated(out);
        if (c.condition) {
            EXPECT_EQ(watch.Count(), 1) << c.text;
            EXPECT_EQ(watch.Condition(), c.condition) << c.text;
            EXPECT_EQ(watch.Info(), c.text.c_str()) << "the whole text is the information";
        } else {
            EXPECT_FALSE(watch.Fired()) << c.text;
        }
    }
}

TEST(BinaryUnescape, KeepOtherKeepsUndefinedEscapesSilently)
{
    // Defined escapes are still decoded in this mode: in "a\tb\q" the \t becomes a tab while \q
    // stays. A path comes through unchanged only as long as no defined letter follows a backslash.
    struct {
        const char* text;
        const char* result;
    } cases[] = {{"D:\\Dir", "D:\\Dir"}, {"a\\tb\\q", "a\tb\\q"}, {"end\\", "end\\"}};
    for (auto& c : cases) {
        ASSERTWATCH watch;
        EXPECT_EQ(Bytes(STRING(c.text).Unescape(true)), c.result) << c.text;
        EXPECT_FALSE(watch.Fired()) << c.text;
    }
}

TEST(BinaryUnescape, ResultBlockSizeAndLongTexts)
{
    EXPECT_EQ(STRING("abcdefgh").Unescape().BlockSize, 8);
    // A null buffer stays null here, unlike in ToHex and ToBase64, which turn it into an empty
    // text.
    EXPECT_EQ(Bytes(BINARY().Unescape()), "<null>");

    // A long text of bad escapes: one assertion, whose information is cut.
    std::string bad;
    for (int i = 0; i < 100000; ++i)
        bad += "\\q";
    ASSERTWATCH watch;
    BINARY out = Text(bad).Unescape(false);
    EXPECT_EQ(Bytes(out), std::string(100000, 'q'));
    EXPECT_EQ(watch.Count(), 1);
    // 1021 characters of the text and three dots make 1024, hence the substr(1021) below.
    EXPECT_EQ(watch.Info().size(), 1024u);
    EXPECT_EQ(watch.Info().substr(1021), "...");
}

// ---------------------------------------------------------------------------------------------
// MD5

TEST(BinaryMD5, Rfc1321TestSuite)
{
    struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases) {
        // The digest is 16 raw bytes, which may include zeros, so it is compared through ToHex as
        // 32 digits.
        BINARY d = BINARY::MD5Digest(c.text);
        EXPECT_EQ(d.StrLen, 16);
        EXPECT_EQ(Bytes(d.ToHex()), c.digest) << c.text;
    }
}

TEST(BinaryMD5, LengthsAroundTheBlockBoundariesAndZeroBytes)
{
    // MD5 works in blocks of 64 bytes and adds at least one padding byte and eight length bytes.
    // 55 + 9 = 64 still fits one block, 56 needs a second; 119 and 120 are the same edge one block
    // later. 63 to 65 lie around a block full of data.
    struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    for (auto& c : cases) {
        std::string data = Pattern(c.length);
        EXPECT_EQ(Bytes(BINARY::MD5Digest(data.data(), STRING_SIZE_T(data.size())).ToHex()), c.digest)
            << c.length;
    }
    // An explicit length reads past zero bytes; -1 stops at the first.
    EXPECT_EQ(Bytes(BINARY::MD5Digest("a\0b", 3).ToHex()), "70350f6027bce3713f6b76473084309b");
    // The result is the digest of "a" from the table above.
    EXPECT_EQ(Bytes(BINARY::MD5Digest("a\0b", -1).ToHex()), "0cc175b9c0f1b6a831c399e269772661");
    // The length also holds when it is shorter than the text: this is the digest of "abc".
    EXPECT_EQ(Bytes(BINARY::MD5Digest("abcdef", 3).ToHex()), "900150983cd24fb0d6963f7d28e17f72");
}

// ---------------------------------------------------------------------------------------------
// Whole files

TEST(BinaryFile, RoundTripsOfManySizesInOneAllocation)
{
    // Several sizes lie at or next to powers of two, where a buffer filled in steps is most likely
    // to lose or gain a byte.
    for (size_t size : {size_t(1), size_t(95), size_t(96), size_t(32767), size_t(32768), size_t(32769),
                        size_t(65535), size_t(65536), size_t(200000)}) {
        SCRATCHFILE file(("size" + std::to_string(size)).c_str());
        std::string bytes = Pattern(size);
        ASSERT_TRUE(Of(bytes).Save(file.c_str(), "wb")) << size;
        ASSERT_EQ(file.Read(), bytes) << size;

        // Starts with content, so that a Load which appended instead of replacing would be
        // noticed.
        STRING in("old content");
        // Read directly before and after Load, so that the difference leaves out allocations made
        // elsewhere in the test.
        STRINGPOOLSTATS before = StringPoolStats();
        ASSERT_TRUE(in.Load(file.c_str(), "rb")) << size;
        STRINGPOOLSTATS after = StringPoolStats();
        EXPECT_EQ(Bytes(in), bytes) << size;
        ExpectTerminated(in);
        EXPECT_EQ(in.BlockSize % 65536, 0) << size;
        // None is accepted as well as one. A buffer that grew step by step would need several for
        // the larger files.
        EXPECT_LE(after.HeapAllocs - before.HeapAllocs, 1) << size << ": one allocation for the file";
    }
}

TEST(BinaryFile, SaveReplacesALongerFile)
{
    SCRATCHFILE file("replace");
    ASSERT_TRUE(file.Write("a much longer old content"));
    // "wb" truncates, so nothing of the 25 old characters may remain behind the three new ones;
    // "ab" below adds to the end.
    ASSERT_TRUE(STRING("new").Save(file.c_str(), "wb"));
    EXPECT_EQ(file.Read(), "new");
    ASSERT_TRUE(STRING("+more").Save(file.c_str(), "ab"));
    EXPECT_EQ(file.Read(), "new+more");
}

TEST(BinaryFile, MissingAndEmptyFiles)
{
    SCRATCHFILE missing("missing");
    STRING keep("kept");
    LOGCAPTURE log;
    EXPECT_FALSE(keep.Load(missing.c_str(), "r"));
    // Text() also closes the log, so the loads further down are not part of what is searched.
    std::string text = log.Text();
    EXPECT_EQ(Bytes(keep), "kept");
    EXPECT_NE(text.find(std::string("BINARY::Load ") + missing.c_str() + " (-1 bytes)"), std::string::npos) << text;
    EXPECT_NE(text.find("bytes, No such file or directory"), std::string::npos) << text;
    STRING none;
    EXPECT_FALSE(none.Load(missing.c_str(), "rb"));
    // A failed Load leaves its target as it was: "kept" stays, and a null string stays null.
    EXPECT_TRUE(none.IsNull());
    EXPECT_FALSE(none.Load(nullptr, "rb"));

    SCRATCHFILE empty("empty");
    ASSERT_TRUE(empty.Write(""));
    STRING s("was here");
    // An empty file is a success, unlike a missing one: the old content goes, and an empty text
    // with a real buffer takes its place.
    EXPECT_TRUE(s.Load(empty.c_str(), "r"));
    ASSERT_NE(s.Buffer, nullptr);
    EXPECT_EQ(s.StrLen, 0);
    EXPECT_EQ(s.Buffer[0], 0);
}

TEST(BinaryFile, SaveOfANullStringWritesAnEmptyFile)
{
    SCRATCHFILE saved("nullsave");
    // Old content makes it visible that the file is truncated although there is nothing to write.
    ASSERT_TRUE(saved.Write("old"));
    LOGCAPTURE log;
    EXPECT_TRUE(STRING().Save(saved.c_str(), "wb"));
    std::string text = log.Text();
    EXPECT_TRUE(saved.Exists());
    EXPECT_EQ(saved.Read(), "");
    EXPECT_NE(text.find(std::string("BINARY::Save ") + saved.c_str()), std::string::npos) << text;
    EXPECT_NE(text.find(", 0 bytes, OK"), std::string::npos) << text;
}

TEST(BinaryFile, FailuresAreReportedAndLoseNothing)
{
    // A file that cannot be made.
    LOGCAPTURE log;
    EXPECT_FALSE(STRING("x").Save("no_such_folder_for_coretest/inner/file.txt", "wb"));
    EXPECT_FALSE(STRING("x").Save(nullptr, "wb"));
    std::string text = log.Text();
    // With no stream opened, the log shows a null pointer and -1 bytes, where the empty save above
    // shows 0 bytes and OK.
    EXPECT_NE(text.find("BINARY::Save returns 00000000, -1 bytes, "), std::string::npos) << text;

    // A stream that takes no bytes: a short write is not a save.
    SCRATCHFILE file("readonly");
    ASSERT_TRUE(file.Write("original"));
    // "rb" opens the existing file for reading only, so the open succeeds and the failure comes
    // with the write.
    EXPECT_FALSE(STRING("replacement").Save(file.c_str(), "rb"));
    EXPECT_EQ(file.Read(), "original");

    // A folder is no file: not read, and the buffer keeps its content.
    STRING keep("kept");
    // On Linux a folder can be opened with "rb" and only reading it fails, so a successful open
    // alone does not prove there is a file to load.
    EXPECT_FALSE(keep.Load(".", "rb"));
    EXPECT_EQ(Bytes(keep), "kept");
}

#ifndef _WIN32
// /dev/full can be opened, but what is written to it fails for lack of space. The two sizes reach
// that error at different moments.
TEST(BinaryFile, FullDeviceIsNotReportedAsSaved)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    // More than a stream usually buffers, so the error already comes up while writing. The short
    // text below fits the buffer, and its write seems to succeed until the stream is flushed or
    // closed.
    std::string big(100000, 'x');
    EXPECT_FALSE(Of(big).Save("/dev/full", "wb"));
    EXPECT_FALSE(STRING("small").Save("/dev/full", "wb")) << "the failure shows at the flush";
}
#endif

#ifdef _WIN32
// Windows only, because the C library there translates line ends in text mode. The file has 7
// bytes but the text only 5, so the length must come from what was read and not from the file's
// size.
TEST(BinaryFile, TextModeTurnsCrLfIntoLf)
{
    SCRATCHFILE file("text");
    ASSERT_TRUE(file.Write("a\r\nb\r\nc"));
    STRING s;
    ASSERT_TRUE(s.Load(file.c_str(), "r"));
    EXPECT_EQ(Bytes(s), "a\nb\nc");
    ASSERT_TRUE(s.Load(file.c_str(), "rb"));
    EXPECT_EQ(Bytes(s), "a\r\nb\r\nc");
    // The translation works the other way when saving: three characters become four bytes.
    ASSERT_TRUE(STRING("x\ny").Save(file.c_str(), "w"));
    EXPECT_EQ(file.Read(), "x\r\ny");
}
#endif

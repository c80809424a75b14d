// REGISTRY on the real registry: opening modes and key paths, values written and read back through the
// raw API, value and key deletion, the Run-key entry, and the level-2 log lines.
#include "core/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/osys_win32.h"
#include "core/registry.h"
#include "frame/orvex.h"
#include "tests/core/core_test_util.h"

using coretest::LOGCAPTURE;

namespace {

// Registered during static initialization, before main runs the tests; gtest owns the object from
// then on.
testing::Environment* const gNoAssert = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// Condition texts of the assertions raised during the current test, in order. SetUp empties it,
// and tests compare it as a whole, so an unexpected extra assertion fails too.
std::vector<std::string> gAsserts;
// Installed by SetUp as the assert observer. It keeps the condition text and ignores the other
// arguments; a null text is recorded as "<null>" because a std::string cannot be built from null.
void Observe(const char* conditionText, const char*, int, const char*)
{
    gAsserts.push_back(conditionText ? conditionText : "<null>");
}

// Typed as the same vector as gAsserts, so the two can be compared directly and a failure prints
// the unexpected conditions.
const std::vector<std::string> kNoAsserts;

// Copies StrLen bytes instead of stopping at the first zero, so binary data and kept terminators
// are compared in full. Null and empty both give an empty string here.
std::string Bytes(const BINARY& b) { return b.IsNull() ? std::string() : std::string(b.Buffer, size_t(b.StrLen)); }

// What the raw API sees of one value.
struct RAWVALUE {
    // Tells a missing value from one that exists without data; Type and Data count only when this
    // is true.
    bool Found = false;
    DWORD Type = 0;
    std::string Data;
};

// Bypasses REGISTRY, so a test does not check the class with itself. A missing key and a missing
// value both come back with Found false.
RAWVALUE RawRead(HKEY root, const std::string& path, const char* value)
{
    RAWVALUE v;
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    // The first query passes no buffer and asks for the size, the second fetches the data.
    if (RegQueryValueExA(key, value, nullptr, &v.Type, nullptr, &size) == ERROR_SUCCESS) {
        // One byte more than needed, so the buffer has a valid address even for a value of length
        // zero.
        std::vector<char> buf(size + 1, 0);
        if (RegQueryValueExA(key, value, nullptr, &v.Type, (BYTE*)buf.data(), &size) == ERROR_SUCCESS) {
            v.Found = true;
            v.Data.assign(buf.data(), size);
        }
    }
    RegCloseKey(key);
    return v;
}

// Creates the key and any missing parents. The data is stored byte for byte, so a caller that
// wants a terminated string must include the zero.
bool RawWrite(HKEY root, const std::string& path, const char* value, DWORD type, const std::string& data)
{
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(key, value, 0, type, (const BYTE*)data.data(), (DWORD)data.size());
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Makes a key without values, for tests in which the key itself matters.
bool CreateKey(const std::string& path)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// False means that the key could not be opened for reading, whatever the reason, so it covers more
// than a missing key.
bool KeyExists(HKEY root, const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A log line as written: stamp, message, CR LF.
void ExpectLogLine(const std::string& log, const std::string& line)
{
    // The "] " that closes the stamp and the CR LF at the end pin the message at both sides, so a
    // longer line that merely contains the text does not count.
    EXPECT_NE(log.find("] " + line + "\r\n"), std::string::npos) << "missing line: " << line << "\nlog:\n" << log;
}

// Every test works below a key of its own (HKEY_CURRENT_USER, and HKEY_LOCAL_MACHINE where the root is
// the point), removed again afterwards.
class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep tests apart that run at the same time in several
        // processes.
        Base = "Software\\OrvexTest_registry_" + std::to_string(coretest::ProcessId()) + "_" +
               info->test_suite_name() + "_" + info->name();
        // gtest puts slashes into the names of parameterized tests: Table/RegistryModes becomes
        // Table_RegistryModes in the key name.
        for (char& c : Base)
            if (c == '/')
                c = '_';
        // Clears what an aborted earlier run with the same process id may have left. The result is
        // ignored, since normally there is nothing to delete.
        SHDeleteKeyA(HKEY_CURRENT_USER, Base.c_str());
        gAsserts.clear();
        SetAssertObserver(Observe);
    }
    // Runs after the test body, when the body's REGISTRY objects have closed their keys. The
    // deletions may find nothing; what counts is the check below that neither root still has the
    // key.
    void TearDown() override
    {
        SetAssertObserver(nullptr);
        SHDeleteKeyA(HKEY_CURRENT_USER, Base.c_str());
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, Base.c_str());
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Base));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Base));
    }
    // An empty argument gives the test's own key without a trailing backslash.
    std::string Path(const std::string& below) const { return below.empty() ? Base : Base + "\\" + below; }
    // Looks below HKEY_CURRENT_USER only; tests on another root use the raw helpers themselves.
    RAWVALUE Raw(const std::string& below, const char* value) const
    {
        return RawRead(HKEY_CURRENT_USER, Path(below), value);
    }

    std::string Base;
};

// Combines the fixture's key cleanup and assert recording with a table of cases of type T.
template <class T>
class RegistryTable : public Registry, public testing::WithParamInterface<T> {};

// Uses the case's Name as the suffix of the test name. gtest accepts letters, digits and
// underscores there and wants each name once per table.
template <class T>
std::string CaseName(const testing::TestParamInfo<T>& info)
{
    return info.param.Name;
}

// ---- opening: the two constructors, roots, modes --------------------------------------------------------------

TEST_F(Registry, AppConstructorCreatesTheMissingPathBelowTheCurrentUser)
{
    LOGCAPTURE log(2);
    // User 1 selects HKEY_CURRENT_USER. Neither "Orvex" nor "NUV" exists yet, so this constructor
    // has to create the whole path, not just its last part.
    REGISTRY key("NUV", Path("Orvex").c_str(), 1);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.hRoot, (REGKEY)HKEY_CURRENT_USER);
    EXPECT_EQ(Bytes(key.KeyPath), Path("Orvex\\NUV"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path("Orvex\\NUV")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Path("")));
    EXPECT_EQ(log.Text().find("Constructor failed"), std::string::npos);
}

TEST_F(Registry, AppConstructorWithUserZeroWorksBelowTheLocalMachine)
{
    // User 0 selects HKEY_LOCAL_MACHINE, so the account running the test needs the right to create
    // keys there.
    REGISTRY key("NUV", Base.c_str(), 0);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.hRoot, (REGKEY)HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Path("NUV")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("NUV")));
}

TEST_F(Registry, AppConstructorTakesAnyOtherUserValueAsTheRootHandle)
{
    HKEY parent;
    // The handle passed as user must be an open key; base and app are then taken relative to it,
    // which is why "Sub\Child" turns up below Base.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent,
                              nullptr),
              ERROR_SUCCESS);
    {
        // The inner block closes the child before its parent handle is closed.
        REGISTRY key("Child", "Sub", (uintptr_t)parent);
        EXPECT_TRUE(key.IsOpen());
        EXPECT_EQ(key.hRoot, (REGKEY)parent);
        EXPECT_TRUE(key.Write("v", "x"));
    }
    RegCloseKey(parent);
    EXPECT_TRUE(Raw("Sub\\Child", "v").Found);
}

TEST_F(Registry, AppConstructorFailureLeavesTheKeyClosedAndLogs)
{
    LOGCAPTURE log(2);
    // 2 is no handle at all.
    REGISTRY key("NUV", Base.c_str(), 2);
    // A constructor cannot return an error, so a failed open shows in IsOpen, in the null hKey and
    // in the log line. It is not treated as an assertion.
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.hKey, (REGKEY) nullptr);
    ExpectLogLine(log.Text(), "REGISTRY::Constructor failed for app=NUV, basekey=" + Base + ", user=2");
    EXPECT_EQ(gAsserts, kNoAsserts);
}

struct MODECASE {
    const char* Name;
    // Passed to the constructor unchanged, including numbers that are no valid mode.
    int Mode;
    bool Existing;   // the key is there before
    // Whether the key is expected to be open after construction.
    bool Opens;
    bool CanWrite;
    bool CanRead;
    bool Asserts;    // "FALSE"
};
void PrintTo(const MODECASE& c, std::ostream* os) { *os << c.Name; }

using RegistryModes = RegistryTable<MODECASE>;

TEST_P(RegistryModes, OpenAsTheModeAllows)
{
    const MODECASE& c = GetParam();
    if (c.Existing) {
        // The length 4 includes the terminator, as a string value is normally stored.
        ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path("App"), "pre", REG_SZ, std::string("old\0", 4)));
    }
    LOGCAPTURE log(2);
    {
        // The block closes the key before the raw checks look at the result.
        REGISTRY key((REGKEY)HKEY_CURRENT_USER, Base.c_str(), "App", c.Mode);
        EXPECT_EQ(key.IsOpen(), c.Opens);
        EXPECT_EQ(key.hRoot, (REGKEY)HKEY_CURRENT_USER);
        EXPECT_EQ(Bytes(key.KeyPath), Path("App"));
        // The suffix u selects the overload for 32-bit numbers.
        EXPECT_EQ(key.Write("new", 7u), c.CanWrite);
        STRING out;
        // Reading needs both the right from the mode and a value that is there, so a freshly
        // created key fails here although it may be read.
        EXPECT_EQ(key.Read("pre", out), c.CanRead && c.Existing);
        if (c.CanRead && c.Existing) {
            EXPECT_EQ(Bytes(out), "old");
        }
    }
    // Only REGISTRY_CREATE may bring a missing key into being; the other modes must leave no
    // trace, even after the attempted write.
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, Path("App")), c.Existing || c.Mode == REGISTRY_CREATE);
    EXPECT_EQ(Raw("App", "new").Found, c.CanWrite);
    if (c.Existing) {
        EXPECT_TRUE(Raw("App", "pre").Found) << "an existing value survives opening";
    }
    EXPECT_EQ(gAsserts, c.Asserts ? std::vector<std::string>{"FALSE"} : kNoAsserts);
    std::string text = log.Text();
    // The log prints the root as a signed number: HKEY_CURRENT_USER is 0x80000001 and appears as
    // -2147483647.
    std::string failed = "REGISTRY::Constructor failed for app=App, basekey=" + Base +
                         ", user=" + std::to_string((int)(intptr_t)HKEY_CURRENT_USER);
    if (c.Opens) {
        EXPECT_EQ(text.find("Constructor failed"), std::string::npos) << text;
    } else {
        ExpectLogLine(text, failed);
    }
}

// Read mode refuses writes, write mode refuses reads, and create mode allows both. A number that
// is no mode raises the assertion "FALSE" and opens nothing, whether or not the key exists.
INSTANTIATE_TEST_SUITE_P(Table, RegistryModes,
                         testing::Values(MODECASE{"ReadMissing", REGISTRY_READ, false, false, false, false, false},
                                         MODECASE{"ReadExisting", REGISTRY_READ, true, true, false, true, false},
                                         MODECASE{"WriteMissing", REGISTRY_WRITE, false, false, false, false, false},
                                         MODECASE{"WriteExisting", REGISTRY_WRITE, true, true, true, false, false},
                                         MODECASE{"CreateMissing", REGISTRY_CREATE, false, true, true, true, false},
                                         MODECASE{"CreateExisting", REGISTRY_CREATE, true, true, true, true, false},
                                         MODECASE{"Mode0", 0, false, false, false, false, true},
                                         MODECASE{"Mode255", 255, true, false, false, false, true},
                                         MODECASE{"Mode259", 259, false, false, false, false, true},
                                         MODECASE{"ModeMinus1", -1, true, false, false, false, true}),
                         CaseName<MODECASE>);

// Such names are meant for other calls, and a key with one would be a mistake. Both constructors
// have to refuse it, even in create mode. The bare "<" shows that the first character alone
// decides.
TEST_F(Registry, PlaceholderAppAssertsAndCreatesNoKey)
{
    for (const char* app : {"<ownfile>", "<self>", "<"}) {
        SCOPED_TRACE(app);
        gAsserts.clear();
        {
            REGISTRY key(app, Base.c_str(), 1);
            EXPECT_FALSE(key.IsOpen());
            EXPECT_FALSE(key.Write("v", "x"));
        }
        {
            REGISTRY key((REGKEY)HKEY_CURRENT_USER, Base.c_str(), app, REGISTRY_CREATE);
            EXPECT_FALSE(key.IsOpen());
        }
        // Two records, one from each constructor; the failed Write in between adds none.
        EXPECT_EQ(gAsserts, (std::vector<std::string>{"app[0]!='<'", "app[0]!='<'"}));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(app)));
    }
    // Only a leading '<' is a placeholder.
    gAsserts.clear();
    // Here the '<' is in second place, so the name is an ordinary key name and gets created.
    REGISTRY key("a<b>", Base.c_str(), 1);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(gAsserts, kNoAsserts);
}

// ---- key paths ---------------------------------------------------------------------------------------------------

struct JOINCASE {
    const char* Name;
    // May be null or empty; the app then stands alone, without a leading backslash.
    const char* Basekey;
    // Null leaves the base exactly as given, even with a backslash at its end.
    const char* App;
    const char* Expected;
};
void PrintTo(const JOINCASE& c, std::ostream* os) { *os << c.Name; }

class RegistryJoinPath : public testing::TestWithParam<JOINCASE> {};

TEST_P(RegistryJoinPath, JoinsBaseAndApp)
{
    const JOINCASE& c = GetParam();
    // JoinPath is static and touches no registry, so this table needs neither a key nor the
    // fixture.
    EXPECT_EQ(Bytes(REGISTRY::JoinPath(c.Basekey, c.App)), c.Expected);
}

// One backslash joins the parts however many the app has at its ends; those inside it stay. The
// base "Software\Orvex\" with the app "\NUV\Sub\" gives Software\Orvex\NUV\Sub.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryJoinPath,
    testing::Values(JOINCASE{"BaseWithBackslash", "Software\\Orvex\\", "NUV", "Software\\Orvex\\NUV"},
                    JOINCASE{"BaseWithout", "Software\\Orvex", "NUV", "Software\\Orvex\\NUV"},
                    JOINCASE{"AppLeadingBackslashes", "Software\\Orvex", "\\\\NUV", "Software\\Orvex\\NUV"},
                    JOINCASE{"AppTrailingBackslashes", "Software\\Orvex", "NUV\\\\", "Software\\Orvex\\NUV"},
                    JOINCASE{"BothSides", "Software\\Orvex\\", "\\NUV\\Sub\\", "Software\\Orvex\\NUV\\Sub"},
                    JOINCASE{"NullApp", "Software\\Orvex", nullptr, "Software\\Orvex"},
                    JOINCASE{"NullAppKeepsBase", "Software\\Orvex\\", nullptr, "Software\\Orvex\\"},
                    JOINCASE{"EmptyBase", "", "NUV", "NUV"}, JOINCASE{"NullBase", nullptr, "\\NUV\\", "NUV"},
                    JOINCASE{"BothNull", nullptr, nullptr, ""}),
    CaseName<JOINCASE>);

TEST_F(Registry, JoinedPathIsTheKeyThatIsOpened)
{
    {
        // Two backslashes before and after the app and one behind the base must still lead to
        // Orvex\NUV\Sub, in KeyPath as well as in the registry.
        REGISTRY key("\\\\NUV\\Sub\\\\", (Base + "\\Orvex\\").c_str(), 1);
        ASSERT_TRUE(key.IsOpen());
        EXPECT_EQ(Bytes(key.KeyPath), Path("Orvex\\NUV\\Sub"));
        EXPECT_TRUE(key.Write("v", "here"));
    }
    {
        // With a null app the base itself is opened. The block above created it as a parent of its
        // own key, so write mode is enough.
        REGISTRY key((REGKEY)HKEY_CURRENT_USER, Path("Orvex").c_str(), nullptr, REGISTRY_WRITE);
        ASSERT_TRUE(key.IsOpen());
        EXPECT_TRUE(key.Write("top", 1u));
    }
    // Five bytes: the four letters and the terminator that Write adds.
    EXPECT_EQ(Raw("Orvex\\NUV\\Sub", "v").Data, std::string("here\0", 5));
    EXPECT_TRUE(Raw("Orvex", "top").Found);
}

// ---- writing -----------------------------------------------------------------------------------------------------

enum WRITEKIND { STRINGVALUE, BINARYVALUE, DWORDVALUE };

struct WRITECASE {
    const char* Name;
    WRITEKIND Kind;
    std::string Input;    // text (STRINGVALUE; "<null>" for a null text), bytes, or 4 bytes of the number
    DWORD Type;
    std::string Stored;   // what the raw API reads back
    std::string LogLine;  // empty: not checked
};
void PrintTo(const WRITECASE& c, std::ostream* os) { *os << c.Name; }

using RegistryWrites = RegistryTable<WRITECASE>;

TEST_P(RegistryWrites, StoreTypeAndExactBytes)
{
    const WRITECASE& c = GetParam();
    LOGCAPTURE log(2);
    {
        REGISTRY key("App", Base.c_str(), 1);
        ASSERT_TRUE(key.IsOpen());
        // The value is there with another type first: a write replaces it.
        ASSERT_TRUE(key.Write("value", "previous contents"));
        bool ok = false;
        switch (c.Kind) {
        case STRINGVALUE:
            // "<null>" is the table's way to write a null text, since a std::string cannot hold
            // one.
            ok = key.Write("value", c.Input == "<null>" ? nullptr : c.Input.c_str());
            break;
        case BINARYVALUE:
            // The length is passed separately, so zero bytes inside the data are stored and not
            // taken for an end.
            ok = key.Write("value", c.Input.data(), (uint32_t)c.Input.size());
            break;
        case DWORDVALUE: {
            uint32_t number;
            // The four bytes are the number as it lies in memory: 78 56 34 12 is 0x12345678 on a
            // little-endian machine, logged as 305419896.
            memcpy(&number, c.Input.data(), 4);
            ok = key.Write("value", number);
            break;
        }
        }
        EXPECT_TRUE(ok);
    }
    // Read through the raw API after the key object is gone, so the stored type and bytes are
    // checked as any other program would see them.
    RAWVALUE v = Raw("App", "value");
    ASSERT_TRUE(v.Found);
    EXPECT_EQ(v.Type, c.Type);
    EXPECT_EQ(v.Data, c.Stored);
    if (!c.LogLine.empty()) {
        ExpectLogLine(log.Text(), c.LogLine);
    }
}

// The explicit length is needed because the data begins with a zero byte; without it the string
// would be empty.
const std::string kBinary("\x00\x01\xff\x00", 4);

// A null text is stored like an empty one, as a single zero byte, while empty binary data is
// stored with no bytes at all. Error numbers of writes appear in the log as eight hex digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryWrites,
    testing::Values(
        // A string value is stored with its terminator, the empty one too.
        WRITECASE{"String", STRINGVALUE, "hello", REG_SZ, std::string("hello\0", 6),
                  "REGISTRY::Write String value= value; data=hello, error=00000000"},
        WRITECASE{"EmptyString", STRINGVALUE, "", REG_SZ, std::string(1, '\0'),
                  "REGISTRY::Write String value= value; data=, error=00000000"},
        WRITECASE{"NullString", STRINGVALUE, "<null>", REG_SZ, std::string(1, '\0'), ""},
        WRITECASE{"LongString", STRINGVALUE, std::string(3000, 'L'), REG_SZ, std::string(3000, 'L') + '\0', ""},
        WRITECASE{"Binary", BINARYVALUE, kBinary, REG_BINARY, kBinary,
                  "REGISTRY::Write binary value= value, error=00000000"},
        WRITECASE{"EmptyBinary", BINARYVALUE, "", REG_BINARY, "", ""},
        WRITECASE{"Dword", DWORDVALUE, std::string("\x78\x56\x34\x12", 4), REG_DWORD,
                  std::string("\x78\x56\x34\x12", 4),
                  "REGISTRY::Write DWORD value= value; data=305419896, error=00000000"},
        WRITECASE{"DwordZero", DWORDVALUE, std::string(4, '\0'), REG_DWORD, std::string(4, '\0'),
                  "REGISTRY::Write DWORD value= value; data=0, error=00000000"},
        WRITECASE{"DwordAllBits", DWORDVALUE, std::string(4, '\xff'), REG_DWORD, std::string(4, '\xff'), "" }),
    CaseName<WRITECASE>);

// Windows treats a null and an empty value name alike, as the key's default value, so both raw
// reads must find the same eight bytes.
TEST_F(Registry, DefaultValueIsWrittenForANullName)
{
    {
        REGISTRY key("App", Base.c_str(), 1);
        EXPECT_TRUE(key.Write(nullptr, "default"));
    }
    EXPECT_EQ(Raw("App", nullptr).Data, std::string("default\0", 8));
    EXPECT_EQ(Raw("App", "").Data, std::string("default\0", 8));
}

// ---- reading into a STRING ---------------------------------------------------------------------------------------

struct READCASE {
    const char* Name;
    DWORD Type;
    std::string Stored;   // written with the raw API
    std::string Read;     // what Read gives
};
void PrintTo(const READCASE& c, std::ostream* os) { *os << c.Name; }

using RegistryReads = RegistryTable<READCASE>;

TEST_P(RegistryReads, GiveTheValuesBytes)
{
    const READCASE& c = GetParam();
    // Written by the raw API because REGISTRY.Write could not produce some of these contents, such
    // as a REG_SZ without terminator. It also creates the key, which read mode would not do.
    ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path("App"), "value", c.Type, c.Stored));
    LOGCAPTURE log(2);
    REGISTRY key((REGKEY)HKEY_CURRENT_USER, Base.c_str(), "App", REGISTRY_READ);
    ASSERT_TRUE(key.IsOpen());
    // Old contents are replaced; the code page stays the receiver's.
    STRING out("previous contents that are longer than some of the values", 65001);
    EXPECT_TRUE(key.Read("value", out));
    EXPECT_EQ(Bytes(out), c.Read);
    EXPECT_EQ(out.CodePage, 65001);
    // Reads log their error in decimal, unlike writes.
    ExpectLogLine(log.Text(), "REGISTRY::Read key=value, ok=1, error=0");
}

// Makes the bytes 1, 8, 15 and so on. As 7 is odd, the sequence repeats only after 256 bytes and
// includes zeros, so a lost, shifted or cut block in a long read shows up.
std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += char(i * 7 + 1);
    return s;
}

// Only REG_SZ loses its trailing zeros, all of them: "abc" with three zeros gives "abc". An empty
// REG_SZ reads as one zero byte whether or not a terminator was stored. Other types keep every
// byte, so REG_EXPAND_SZ returns its terminator too. The strings of 1024 and 1025 stored bytes
// must both come back whole.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryReads,
    testing::Values(
        READCASE{"String", REG_SZ, std::string("abc\0", 4), "abc"},
        READCASE{"StringManyZeros", REG_SZ, std::string("abc\0\0\0", 6), "abc"},
        READCASE{"EmptyStringNoBytes", REG_SZ, "", std::string(1, '\0')},
        READCASE{"EmptyStringTerminator", REG_SZ, std::string(1, '\0'), std::string(1, '\0')},
        READCASE{"StringFillsTheFirstBuffer", REG_SZ, std::string(1023, 's') + '\0', std::string(1023, 's')},
        READCASE{"StringOneByteMore", REG_SZ, std::string(1024, 's') + '\0', std::string(1024, 's')},
        READCASE{"StringLong", REG_SZ, std::string(5000, 'x') + '\0', std::string(5000, 'x')},
        READCASE{"Binary", REG_BINARY, std::string("\x01\x00\x02\x00\x00", 5), std::string("\x01\x00\x02\x00\x00", 5)},
        READCASE{"EmptyBinary", REG_BINARY, "", ""},
        READCASE{"BinaryLong", REG_BINARY, Pattern(4000), Pattern(4000)},
        READCASE{"Dword", REG_DWORD, std::string("\x01\x02\x00\x00", 4), std::string("\x01\x02\x00\x00", 4)},
        READCASE{"ExpandString", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9), std::string("%TEMP%\\x\0", 9)},
        READCASE{"MultiString", REG_MULTI_SZ, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5)}),
    CaseName<READCASE>);

// Write adds the terminator and Read takes it off again, so the text survives the round trip with
// its own length of 14.
TEST_F(Registry, WrittenStringReadsBackWithoutTerminator)
{
    REGISTRY key("App", Base.c_str(), 1);
    ASSERT_TRUE(key.Write("s", "Software\\Orvex"));
    STRING out;
    ASSERT_TRUE(key.Read("s", out));
    EXPECT_EQ(Bytes(out), "Software\\Orvex");
    EXPECT_EQ(out.StrLen, 14);
}

// A caller may preset a default and ignore the result: after a failed read both the text and the
// code page are unchanged, and a null string stays null. Error 2 is ERROR_FILE_NOT_FOUND.
TEST_F(Registry, MissingValueFailsAndLeavesTheStringAlone)
{
    REGISTRY key("App", Base.c_str(), 1);
    ASSERT_TRUE(key.IsOpen());
    LOGCAPTURE log(2);
    STRING out("keep", 850);
    EXPECT_FALSE(key.Read("nothere", out));
    EXPECT_EQ(Bytes(out), "keep");
    EXPECT_EQ(out.CodePage, 850);
    STRING null;
    EXPECT_FALSE(key.Read("nothere", null));
    EXPECT_TRUE(null.IsNull());
    ExpectLogLine(log.Text(), "REGISTRY::Read key=nothere, ok=0, error=2");
}

// ---- reading into a buffer ---------------------------------------------------------------------------------------

struct BUFFERCASE {
    const char* Name;
    DWORD Type;
    std::string Stored;
    // Passed to Read as the capacity. The test allocates one byte more to see whether that limit
    // is kept.
    uint32_t Size;         // the caller's buffer size
    bool Ok;
    // Compared only when the read succeeds; on failure the table's 0 has no meaning.
    uint32_t SizeAfter;
    // An empty text means that the contents are not checked, as for the failing read.
    std::string Buffer;    // the first Size+1 bytes afterwards (the buffer was filled with 'Z')
    std::string LogLine;
};
void PrintTo(const BUFFERCASE& c, std::ostream* os) { *os << c.Name; }

using RegistryBufferReads = RegistryTable<BUFFERCASE>;

TEST_P(RegistryBufferReads, FillTheCallersBuffer)
{
    const BUFFERCASE& c = GetParam();
    ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path("App"), "value", c.Type, c.Stored));
    REGISTRY key((REGKEY)HKEY_CURRENT_USER, Base.c_str(), "App", REGISTRY_READ);
    ASSERT_TRUE(key.IsOpen());
    LOGCAPTURE log(2);
    std::string buffer(c.Size + 1, 'Z');  // one guard byte behind the buffer
    // Goes in as the capacity and comes back as the number of bytes the value has.
    uint32_t size = c.Size;
    EXPECT_EQ(key.Read("value", &buffer[0], &size), c.Ok);
    if (c.Ok) {
        EXPECT_EQ(size, c.SizeAfter);
    }
    // Checked for failing reads too, since a value that is too long must not spill over the end
    // either.
    EXPECT_EQ(buffer[c.Size], 'Z') << "written behind the buffer";
    if (!c.Buffer.empty()) {
        EXPECT_EQ(buffer, c.Buffer);
    }
    ExpectLogLine(log.Text(), c.LogLine);
}

// A value shorter than the buffer gets a zero behind it that is not counted: "abc" in 8 bytes
// gives size 3, a zero at index 3 and untouched bytes after that. At an exact fit there is no room
// for the zero, so a caller must go by the size. Error 234 is ERROR_MORE_DATA.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryBufferReads,
    testing::Values(
        BUFFERCASE{"ShorterGetsAZeroBehind", REG_BINARY, "abc", 8, true, 3, std::string("abc\0ZZZZZ", 9),
                   "REGISTRY::Read key=value, ok=1, error=0"},
        BUFFERCASE{"ExactFitGetsNoZero", REG_BINARY, "abcdefgh", 8, true, 8, "abcdefghZ",
                   "REGISTRY::Read key=value, ok=1, error=0"},
        BUFFERCASE{"TooSmallFails", REG_BINARY, "abcdefghi", 8, false, 0, "",
                   "REGISTRY::Read key=value, ok=0, error=234"},
        BUFFERCASE{"StringWithTerminator", REG_SZ, std::string("hi\0", 3), 6, true, 3, std::string("hi\0\0ZZZ", 7),
                   "REGISTRY::Read key=value, ok=1, error=0"},
        BUFFERCASE{"Dword", REG_DWORD, std::string("\x2a\0\0\0", 4), 4, true, 4, std::string("\x2a\0\0\0Z", 5),
                   "REGISTRY::Read key=value, ok=1, error=0"}),
    CaseName<BUFFERCASE>);

// The extra zero is written after successful reads only; here the old text must survive.
TEST_F(Registry, BufferReadOfAMissingValueFails)
{
    REGISTRY key("App", Base.c_str(), 1);
    LOGCAPTURE log(2);
    char buffer[8] = "keep";
    uint32_t size = sizeof(buffer);
    EXPECT_FALSE(key.Read("nothere", buffer, &size));
    EXPECT_STREQ(buffer, "keep");
    ExpectLogLine(log.Text(), "REGISTRY::Read key=nothere, ok=0, error=2");
}

TEST_F(Registry, BufferReadWithoutBufferOnlyReportsTheSize)
{
    REGISTRY key("App", Base.c_str(), 1);
    // Three arguments select the binary overload, so exactly three bytes are stored, without a
    // terminator.
    ASSERT_TRUE(key.Write("b", "abc", 3));
    uint32_t size = 100;
    // A null buffer asks for the size alone: it succeeds and replaces the 100 by 3, so a caller
    // can allocate and read again.
    EXPECT_TRUE(key.Read("b", nullptr, &size));
    EXPECT_EQ(size, 3u);
    char buffer[4] = "xyz";
    // Without a size the capacity is unknown, so the call must fail and leave the buffer alone.
    EXPECT_FALSE(key.Read("b", buffer, nullptr));
    EXPECT_STREQ(buffer, "xyz");
}

// ---- deleting ----------------------------------------------------------------------------------------------------

TEST_F(Registry, DeleteValueRemovesOneValue)
{
    REGISTRY key("App", Base.c_str(), 1);
    ASSERT_TRUE(key.Write("gone", "x"));
    ASSERT_TRUE(key.Write("stays", "y"));
    LOGCAPTURE log(2);
    EXPECT_TRUE(key.DeleteValue("gone"));
    // The second call finds nothing and reports false with error 2; deleting is not counted as
    // done just because the value is absent.
    EXPECT_FALSE(key.DeleteValue("gone"));
    std::string text = log.Text();
    ExpectLogLine(text, "REGISTRY::delete value= gone, error=0");
    ExpectLogLine(text, "REGISTRY::delete value= gone, error=2");
    EXPECT_FALSE(Raw("App", "gone").Found);
    EXPECT_TRUE(Raw("App", "stays").Found);
}

TEST_F(Registry, DeleteKeyPlainNeedsAnEmptyKeyRecursiveTakesTheTree)
{
    // Writing into the deepest key also creates the ones above it, so three writes build the whole
    // tree.
    for (const char* sub : {"Parent\\Child\\Grand", "Parent\\Other", "Sibling"})
        ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path(std::string("App\\") + sub), "v", REG_SZ, std::string("x\0", 2)));
    ASSERT_TRUE(CreateKey(Path("App\\Empty")));
    REGISTRY key("App", Base.c_str(), 1);
    LOGCAPTURE log(2);

    // A plain delete must refuse a key that has subkeys, and nothing below it may be lost in the
    // attempt.
    EXPECT_FALSE(key.DeleteKey("Parent", false));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path("App\\Parent\\Child\\Grand")));

    EXPECT_TRUE(key.DeleteKey("Empty", false));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("App\\Empty")));

    // The name may be a path. Only the branch named goes; its neighbour "Other" must remain.
    EXPECT_TRUE(key.DeleteKey("Parent\\Child", true));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("App\\Parent\\Child")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path("App\\Parent\\Other")));

    EXPECT_TRUE(key.DeleteKey("Parent", true));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("App\\Parent")));
    EXPECT_TRUE(Raw("App\\Sibling", "v").Found);

    // Once the key is gone both forms fail, the recursive one included.
    EXPECT_FALSE(key.DeleteKey("Parent", false));
    EXPECT_FALSE(key.DeleteKey("Parent", true));

    std::string text = log.Text();
    // This line stems from the successful recursive delete, the one with error 2 from the calls
    // after it.
    ExpectLogLine(text, "REGISTRY::delete key= Parent, error=0");
    ExpectLogLine(text, "REGISTRY::delete key= Parent, error=2");
    ExpectLogLine(text, "REGISTRY::delete key= Empty, error=0");
}

// A null name, an empty one and a lone backslash would all lead to the open key itself, and a
// recursive delete would then take everything below it. "App" has a subkey and "Lone" has none, so
// even a plain delete, which works on keys without subkeys, is put to the test.
TEST_F(Registry, DeleteKeyNeverDeletesTheOpenKeyItself)
{
    ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path("App\\Sub"), "v", REG_SZ, std::string("x\0", 2)));
    ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path("Lone"), "v", REG_SZ, std::string("x\0", 2)));
    for (const char* app : {"App", "Lone"}) {
        REGISTRY key(app, Base.c_str(), 1);
        // The cast gives the list's elements one common type; a bare nullptr beside string
        // literals would not compile here.
        for (const char* sub : {(const char*)nullptr, "", "\\"}) {
            for (bool recursive : {false, true}) {
                SCOPED_TRACE(std::string(app) + " subkey " + (sub ? "\"" + std::string(sub) + "\"" : "null") +
                             (recursive ? " recursive" : " plain"));
                EXPECT_FALSE(key.DeleteKey(sub, recursive));
                EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(app)));
            }
        }
    }
    EXPECT_TRUE(Raw("App\\Sub", "v").Found);
    EXPECT_TRUE(Raw("Lone", "v").Found);
}

// ---- a key that is not open --------------------------------------------------------------------------------------

TEST_F(Registry, OperationsOnAKeyThatIsNotOpenFail)
{
    // Each operation is a callable on the key with the log line expected of it, so the same list
    // can run against differently unusable keys.
    struct OPCASE {
        const char* Name;
        std::function<bool(REGISTRY&)> Op;
        const char* LogLine;
    };
    // Error 6 is ERROR_INVALID_HANDLE: as eight hex digits in the lines of Write, in decimal for
    // reads and deletes. A failed operation must log its line as well.
    const std::vector<OPCASE> ops = {
        {"WriteString", [](REGISTRY& k) { return k.Write("v", "x"); },
         "REGISTRY::Write String value= v; data=x, error=00000006"},
        {"WriteBinary", [](REGISTRY& k) { return k.Write("v", "xy", 2); },
         "REGISTRY::Write binary value= v, error=00000006"},
        {"WriteDword", [](REGISTRY& k) { return k.Write("v", 5u); },
         "REGISTRY::Write DWORD value= v; data=5, error=00000006"},
        {"ReadString", [](REGISTRY& k) { STRING s; return k.Read("v", s); }, "REGISTRY::Read key=v, ok=0, error=6"},
        {"ReadBuffer",
         [](REGISTRY& k) {
             char b[8];
             uint32_t n = sizeof(b);
             return k.Read("v", b, &n);
         },
         "REGISTRY::Read key=v, ok=0, error=6"},
        {"DeleteValue", [](REGISTRY& k) { return k.DeleteValue("v"); }, "REGISTRY::delete value= v, error=6"},
        {"DeleteKeyPlain", [](REGISTRY& k) { return k.DeleteKey("Sub", false); },
         "REGISTRY::delete key= Sub, error=6"},
        {"DeleteKeyRecursive", [](REGISTRY& k) { return k.DeleteKey("Sub", true); },
         "REGISTRY::delete key= Sub, error=6"},
    };
    // One key that failed to open, one that was closed.
    ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path("Open\\Sub"), "v", REG_SZ, std::string("x\0", 2)));
    ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, Path("Open"), "v", REG_SZ, std::string("x\0", 2)));
    REGISTRY missing((REGKEY)HKEY_CURRENT_USER, Base.c_str(), "Missing", REGISTRY_READ);
    // Opened in create mode, which allows reading and writing, so the failures below can only come
    // from the key having been closed.
    REGISTRY closed((REGKEY)HKEY_CURRENT_USER, Base.c_str(), "Open", REGISTRY_CREATE);
    ASSERT_TRUE(closed.IsOpen());
    closed.Close();
    // A second Close must do no harm, since the destructor follows an explicit Close as well.
    closed.Close();
    for (REGISTRY* key : {&missing, &closed}) {
        EXPECT_FALSE(key->IsOpen());
        for (const OPCASE& op : ops) {
            SCOPED_TRACE(std::string(op.Name) + (key == &missing ? " on a missing key" : " on a closed key"));
            // A fresh capture per operation, so a line logged by the previous one cannot satisfy
            // the check.
            LOGCAPTURE log(2);
            EXPECT_FALSE(op.Op(*key));
            ExpectLogLine(log.Text(), op.LogLine);
        }
    }
    // The failed writes must not have created the missing key, nor the deletes have touched the
    // closed one.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("Missing")));
    EXPECT_TRUE(Raw("Open", "v").Found);
    EXPECT_TRUE(Raw("Open\\Sub", "v").Found);
    EXPECT_EQ(gAsserts, kNoAsserts);
}

// ---- autostart ---------------------------------------------------------------------------------------------------

const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A Run-key value name of this process; whatever the value held before is put back afterwards.
class RUNVALUE {
public:
    // The process id keeps parallel runs apart in the user's real Run key, which all of them
    // share.
    RUNVALUE() : Name("OrvexTest_registry_" + std::to_string(coretest::ProcessId()))
    {
        Before = RawRead(HKEY_CURRENT_USER, kRunKey, Name.c_str());
    }
    // The entry must not outlive the test, because Windows would run its command at the next
    // logon. If the name was unused before, the value is deleted; otherwise type and data are put
    // back.
    ~RUNVALUE()
    {
        if (Before.Found) {
            RawWrite(HKEY_CURRENT_USER, kRunKey, Name.c_str(), Before.Type, Before.Data);
        } else {
            HKEY key;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueA(key, Name.c_str());
                RegCloseKey(key);
            }
        }
    }
    // Reads through the raw API, so the test sees what is stored and not what SetAutostart
    // reports.
    RAWVALUE Get() const { return RawRead(HKEY_CURRENT_USER, kRunKey, Name.c_str()); }
    const char* c_str() const { return Name.c_str(); }

private:
    std::string Name;
    RAWVALUE Before;
};

// Takes exactly the number of characters reported. A failure gives 0 and so an empty string, which
// the test rules out first.
std::string ModulePath()
{
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    return std::string(path, n);
}

// Changes ASCII letters only, in the direction asked for; other characters in the path stay as
// they are.
std::string Cased(std::string s, bool upper)
{
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

TEST_F(Registry, AutostartStoresTheQuotedOwnPathForTheSelfForms)
{
    std::string self = ModulePath();
    ASSERT_FALSE(self.empty());
    // Makes sure that the path contains a lower-case letter; otherwise the upper-case form would
    // be the same text and show nothing about ignoring case.
    ASSERT_NE(Cased(self, true), self);
    std::string quoted = "\"" + self + "\"";
    // These strings are named variables because the cases keep just pointers into them and they
    // must live as long as the table.
    std::string lower = Cased(self, false), upper = Cased(self, true);
    const std::string plain = "C:\\Tools\\tray.exe /minimized";
    const std::string withArgument = self + " /x";
    struct AUTOCASE {
        const char* Name;
        const char* Command;
        std::string Stored;
    };
    // The program's own path is stored in quotes, so that blanks in it do not split the command.
    // Only a command that is a self form as a whole counts: "<self> /x" and the path with an
    // argument are stored as given. An empty command stores an empty entry; it does not remove it.
    const std::vector<AUTOCASE> cases = {
        {"<self>", "<self>", quoted},
        {"<SELF>", "<SELF>", quoted},
        {"<ownfile>", "<ownfile>", quoted},
        {"<OwnFile>", "<OwnFile>", quoted},
        {"AUTOSTART_SELF", AUTOSTART_SELF, quoted},
        {"own path", self.c_str(), quoted},
        {"own path lower case", lower.c_str(), quoted},
        {"own path upper case", upper.c_str(), quoted},
        {"quoted own path", quoted.c_str(), quoted},
        {"other command", plain.c_str(), plain},
        {"own path with argument", withArgument.c_str(), withArgument},
        {"<self> with argument", "<self> /x", "<self> /x"},
        {"empty", "", ""},
    };
    RUNVALUE run;
    for (const AUTOCASE& c : cases) {
        SCOPED_TRACE(c.Name);
        // Another value first, so that a failed write cannot pass on the previous case's result.
        ASSERT_TRUE(RawWrite(HKEY_CURRENT_USER, kRunKey, run.c_str(), REG_SZ, std::string("stale\0", 6)));
        EXPECT_TRUE(SetAutostart(run.c_str(), c.Command));
        RAWVALUE v = run.Get();
        ASSERT_TRUE(v.Found);
        EXPECT_EQ(v.Type, (DWORD)REG_SZ);
        // The stored data includes the terminator, which has to be added to the expected text.
        EXPECT_EQ(v.Data, c.Stored + '\0');
    }
}

// A null command means removal. The second removal returns false, so a caller can tell that there
// was no entry.
TEST_F(Registry, AutostartWithoutCommandRemovesTheEntry)
{
    RUNVALUE run;
    ASSERT_TRUE(SetAutostart(run.c_str(), "C:\\Tools\\tray.exe"));
    ASSERT_TRUE(run.Get().Found);
    EXPECT_TRUE(SetAutostart(run.c_str(), nullptr));
    EXPECT_FALSE(run.Get().Found);
    EXPECT_FALSE(SetAutostart(run.c_str(), nullptr)) << "nothing left to remove";
}

}  // namespace

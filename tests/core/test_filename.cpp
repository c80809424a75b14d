// FILENAME on the real file system and registry: normal form, joins, path parts, placeholders, shell
// strings, and the single-file operations (copy, rename, attributes, shared opens).
#include "core/win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <share.h>
#include <string>
#include <vector>

#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "frame/orvex.h"
#include "tests/core/core_test_util.h"

using coretest::LOGCAPTURE;

namespace {

// Registered during static initialisation, before the tests start; googletest takes ownership of
// the object and deletes it.
testing::Environment* const gNoAssert = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// Keeps a null string apart from an empty one, which the table rows expecting "" rely on.
std::string S(const STRING& s) { return s.IsNull() ? std::string("<null>") : std::string(s.Text()); }

// Readable, stable CTest names for the table cases (gtest would print raw bytes).
std::string Label(const char* s)
{
    if (!s)
        return "<null>";
    if (!*s)
        return "<empty>";
    std::string out;
    for (; *s; ++s) {
        if (*s == '\r')
            out += "<CR>";
        else if (*s == '\n')
            out += "<LF>";
        else if (*s == '\t')
            out += "<TAB>";
        else
            out += *s;
    }
    return out;
}

// Folds ASCII letters only and leaves other bytes as they are. The tests use it where the spelling
// of a path may differ in case.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string ShellFolder(int csidl)
{
    char path[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return "<none>";
    return path;
}

// A folder of this test case in the current folder, removed with its files on destruction.
class SCRATCHDIR {
public:
    SCRATCHDIR()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running side by side in the same folder apart.
        Path = std::string("fntest_") + info->name() + "_" + std::to_string(GetCurrentProcessId());
        // Parameterised tests have names such as "CopiesEveryByte/0"; the slash would act as a
        // path separator, so it becomes an underscore.
        for (char& c : Path)
            if (c == '/')
                c = '_';
        // Clears what an interrupted run with the same process id may have left; if there is no
        // such folder, the calls just fail and nothing happens.
        Remove(Path);
        CreateDirectoryA(Path.c_str(), nullptr);
    }
    ~SCRATCHDIR() { Remove(Path); }
    std::string operator/(const std::string& name) const { return Path + "\\" + name; }

    // Binary mode keeps line ends and other bytes exactly as given, so sizes and contents can be
    // compared byte for byte.
    static bool Write(const std::string& path, const std::string& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        size_t n = fwrite(bytes.data(), 1, bytes.size(), f);
        // fclose stands first so that the file is closed even after a short write. Its result
        // counts too, because buffered bytes may only reach the disk there.
        return fclose(f) == 0 && n == bytes.size();
    }
    // A file that can't be opened gives "<missing>", so a comparison with expected content fails
    // visibly instead of looking like an empty file.
    static std::string Read(const std::string& path)
    {
        std::string out;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return "<missing>";
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            out.append(buf, n);
        fclose(f);
        return out;
    }
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::string Path;

private:
    // Empties the folder recursively and then removes it, since RemoveDirectoryA only removes
    // empty folders. Results are ignored: this is cleanup and has no way to fail the test.
    static void Remove(const std::string& dir)
    {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string name = fd.cFileName;
                // Without this check the recursion would enter the same folder again and climb
                // into its parent.
                if (name == "." || name == "..")
                    continue;
                std::string full = dir + "\\" + name;
                // DeleteFileA refuses read-only files, and some tests leave such files behind.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(h, &fd));
            // The search handle has to be closed before the folder is removed, because an open
            // search keeps the folder in use.
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
};

// Makes reproducible bytes in which equal offsets of different blocks differ. The term i * 7
// repeats after 256 bytes, and i / 251 shifts it: byte 0 is 0, byte 256 is 1 and byte 4096 is 16.
// A copy that repeats or swaps a block is therefore noticed.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// ---- normal form, joins, parts -----------------------------------------------------------------------------

struct PATHCASE {
    const char* Text;
    const char* Expected;
};

// googletest finds this overload through the parameter type and uses it to print the case.
void PrintTo(const PATHCASE& c, std::ostream* os) { *os << Label(c.Text); }

class NormalForm : public testing::TestWithParam<PATHCASE> {};

TEST_P(NormalForm, Table)
{
    // The constructor also expands placeholders and shell strings; these rows contain none, so
    // both ways must give the same result.
    EXPECT_EQ(S(FILENAME(GetParam().Text)), GetParam().Expected);
    // Assignment normalises the same way (without expanding anything).
    FILENAME f;
    f = GetParam().Text;
    EXPECT_EQ(S(f), GetParam().Expected);
}

// Slashes become backslashes and trailing separators go, even the one of a drive root: "D:\"
// becomes "D:". The two leading backslashes of a server path stay, but text made only of
// separators ends up empty.
INSTANTIATE_TEST_SUITE_P(Cases, NormalForm,
                         testing::Values(PATHCASE{"D:/dir/", "D:\\dir"}, PATHCASE{"D:\\", "D:"},
                                         PATHCASE{"a/b\\c\\\\", "a\\b\\c"}, PATHCASE{"\\\\", ""},
                                         PATHCASE{"", ""}, PATHCASE{"plain.txt", "plain.txt"},
                                         PATHCASE{"\\\\server/share/x", "\\\\server\\share\\x"}));

TEST(FileNameNull, NullTextStaysNull)
{
    // Null text gives a null name, unlike the empty text in the table above, which gives an empty
    // one.
    EXPECT_TRUE(FILENAME((const char*)nullptr).IsNull());
    EXPECT_TRUE(FILENAME().IsNull());
    EXPECT_FALSE(FILENAME().Exists());
}

struct JOINCASE {
    const char* Folder;
    const char* Name;
    const char* Expected;
};

void PrintTo(const JOINCASE& c, std::ostream* os) { *os << Label(c.Folder) << " + " << Label(c.Name); }

class Join : public testing::TestWithParam<JOINCASE> {};

TEST_P(Join, Table)
{
    const JOINCASE& c = GetParam();
    EXPECT_EQ(S(FILENAME(c.Folder, c.Name)), c.Expected);
}

// A null or empty folder counts as ".", and a null or empty name gives the folder alone. A name
// that starts with a drive or a backslash replaces the folder, and that includes "D:rel". A tilde
// directly followed by other text is an ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Cases, Join,
    testing::Values(JOINCASE{"D:\\base", "sub\\f.txt", "D:\\base\\sub\\f.txt"}, JOINCASE{"D:\\base", "E:\\f.txt", "E:\\f.txt"},
                    JOINCASE{nullptr, "f.txt", ".\\f.txt"}, JOINCASE{"", "f.txt", ".\\f.txt"},
                    JOINCASE{".", "x", ".\\x"}, JOINCASE{"D:\\base\\", "f", "D:\\base\\f"},
                    JOINCASE{"D:/base/", "a/b", "D:\\base\\a\\b"}, JOINCASE{"D:\\base", "\\root.txt", "\\root.txt"},
                    JOINCASE{"D:\\base", "", "D:\\base"}, JOINCASE{"D:\\base", nullptr, "D:\\base"},
                    JOINCASE{"D:\\", "f", "D:\\f"}, JOINCASE{"D:\\base", "D:rel", "D:rel"},
                    JOINCASE{"D:\\base", "~x", "D:\\base\\~x"}, JOINCASE{"D:\\base", "~new.txt", "D:\\base\\~new.txt"},
                    JOINCASE{"D:\\base", "sub\\~x", "D:\\base\\sub\\~x"}));

struct JOIN3CASE {
    const char* Folder;
    const char* Sub;
    const char* Name;
    const char* Expected;
};

void PrintTo(const JOIN3CASE& c, std::ostream* os)
{
    *os << Label(c.Folder) << " + " << Label(c.Sub) << " + " << Label(c.Name);
}

class Join3 : public testing::TestWithParam<JOIN3CASE> {};

TEST_P(Join3, Table)
{
    const JOIN3CASE& c = GetParam();
    EXPECT_EQ(S(FILENAME(c.Folder, c.Sub, c.Name)), c.Expected);
}

// An empty or "." middle part adds nothing to the path, an empty last part leaves no trailing
// separator, and an absolute last part discards both folders before it.
INSTANTIATE_TEST_SUITE_P(Cases, Join3,
                         testing::Values(JOIN3CASE{nullptr, nullptr, "x", ".\\x"},
                                         JOIN3CASE{"D:\\a", "b", "f", "D:\\a\\b\\f"},
                                         JOIN3CASE{"D:\\a", "", "f", "D:\\a\\f"},
                                         JOIN3CASE{"D:\\a", ".", "f", "D:\\a\\f"},
                                         JOIN3CASE{"D:\\a", "b\\", "", "D:\\a\\b"},
                                         JOIN3CASE{"D:\\a", "b", "E:\\f", "E:\\f"}));

struct PARTCASE {
    const char* Path;
    const char* Dir;
    const char* Name;
    bool Absolute;
};

void PrintTo(const PARTCASE& c, std::ostream* os) { *os << Label(c.Path); }

class Parts : public testing::TestWithParam<PARTCASE> {};

TEST_P(Parts, Table)
{
    const PARTCASE& c = GetParam();
    // The text is normalised here first, so "a\b\" loses its trailing separator and its name is
    // "b", not empty.
    FILENAME f(c.Path);
    EXPECT_EQ(S(f.GetDir()), c.Dir) << c.Path;
    EXPECT_EQ(S(f.GetName()), c.Name) << c.Path;
    EXPECT_EQ(f.IsAbsolute(), c.Absolute) << c.Path;
}

// Without any folder the directory is ".", while "\file" has an empty one because nothing precedes
// its separator. "D:file" is split behind the colon and counts as absolute although it has no
// backslash.
INSTANTIATE_TEST_SUITE_P(Cases, Parts,
                         testing::Values(PARTCASE{"D:\\dir\\file.txt", "D:\\dir", "file.txt", true},
                                         PARTCASE{"D:\\file", "D:", "file", true},
                                         PARTCASE{"\\file", "", "file", true},
                                         PARTCASE{"f.txt", ".", "f.txt", false},
                                         PARTCASE{"D:file", "D:", "file", true},
                                         PARTCASE{"a\\b\\", "a", "b", false},
                                         PARTCASE{"sub/f.txt", "sub", "f.txt", false},
                                         PARTCASE{"~file", ".", "~file", false},
                                         PARTCASE{"D:\\dir\\~file", "D:\\dir", "~file", true},
                                         PARTCASE{"\\\\server\\share", "\\\\server", "share", true}));

// ---- placeholders ------------------------------------------------------------------------------------------

TEST(Placeholders, SelfIsTheRunningProgram)
{
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof(self)), 0u);
    EXPECT_EQ(S(FILENAME("<self>")), self);
    // The placeholder is recognised in either case.
    EXPECT_EQ(S(FILENAME("<SELF>")), self);
}

TEST(Placeholders, TempGivesAFreshNameInTheTempFolderEachTime)
{
    const char* temp = getenv("TEMP");
    ASSERT_NE(temp, nullptr);
    // Passing the folder through FILENAME gives it the same normal form as the names below, for
    // instance without a trailing backslash.
    std::string folder = Lower(S(FILENAME(temp)));
    FILENAME seen[4] = {FILENAME("<temp>"), FILENAME("<TEMP>"), FILENAME("<tmp>"), FILENAME("<Temp>")};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Lower(S(seen[i].GetDir())), folder) << S(seen[i]);
        EXPECT_TRUE(seen[i].GetName().HasText());
        // Only a name is produced; no file may exist under it yet.
        EXPECT_FALSE(seen[i].Exists()) << S(seen[i]);
        // Compares with each earlier name, so all four have to be different, not just neighbours.
        for (int k = 0; k < i; k++)
            EXPECT_NE(S(seen[i]), S(seen[k]));
    }
}

// ---- shell strings -----------------------------------------------------------------------------------------

struct SHELLCASE {
    const char* Text;
    int Csidl;          // folder in front of Rest, or -1 for "Rest only"
    const char* Rest;
};

void PrintTo(const SHELLCASE& c, std::ostream* os) { *os << Label(c.Text); }

class ShellStrings : public testing::TestWithParam<SHELLCASE> {};

TEST_P(ShellStrings, Table)
{
    const SHELLCASE& c = GetParam();
    // A row with -1 expects the text in Rest unchanged, with no folder in front.
    std::string expected = (c.Csidl >= 0 ? ShellFolder(c.Csidl) : std::string()) + c.Rest;
    // Case is ignored because the system and the table may spell the same folder differently.
    EXPECT_EQ(Lower(S(FILENAME(c.Text))), Lower(expected)) << c.Text;
}

// Each name works as %NAME% and as $(NAME), in upper or lower case. The tilde stands for the
// documents folder only when a separator follows, so "~notes" stays as it is. Unknown names stay
// in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellStrings,
    testing::Values(SHELLCASE{"%APPDATA%\\Folder", CSIDL_APPDATA, "\\Folder"},
                    SHELLCASE{"$(APPDATA)/Folder", CSIDL_APPDATA, "\\Folder"},
                    SHELLCASE{"%appdata%\\x", CSIDL_APPDATA, "\\x"},
                    SHELLCASE{"$(appdata)", CSIDL_APPDATA, ""},
                    SHELLCASE{"~\\notes.txt", CSIDL_PERSONAL, "\\notes.txt"},
                    SHELLCASE{"~/notes.txt", CSIDL_PERSONAL, "\\notes.txt"},
                    SHELLCASE{"%USERHOME%\\a", CSIDL_PERSONAL, "\\a"},
                    SHELLCASE{"%USERPROFILE%\\a", CSIDL_PERSONAL, "\\a"},
                    SHELLCASE{"%USERDOCUMENTS%", CSIDL_PERSONAL, ""},
                    SHELLCASE{"%USERDESKTOP%\\link.lnk", CSIDL_DESKTOPDIRECTORY, "\\link.lnk"},
                    SHELLCASE{"%USERPICTURES%\\p.png", CSIDL_MYPICTURES, "\\p.png"},
                    SHELLCASE{"%ALLUSERAPPDATA%\\Orvex", CSIDL_COMMON_APPDATA, "\\Orvex"},
                    SHELLCASE{"$(ALLUSERPROFILE)\\Orvex", CSIDL_COMMON_DOCUMENTS, "\\Orvex"},
                    SHELLCASE{"%APPDATA%Folder", CSIDL_APPDATA, "Folder"},   // a prefix, whatever follows
                    // Only prefixes expand.
                    SHELLCASE{"D:\\Data\\%APPDATA%", -1, "D:\\Data\\%APPDATA%"},
                    SHELLCASE{"x\\$(APPDATA)\\y", -1, "x\\$(APPDATA)\\y"},
                    SHELLCASE{"%NOSUCHSHELLSTRING%\\x", -1, "%NOSUCHSHELLSTRING%\\x"},
                    SHELLCASE{"~notes", -1, "~notes"}));

TEST(ShellStringsUser, UserNameIsReplacedAnywhere)
{
    STRING user = OSYS::GetUserName();
    ASSERT_TRUE(user.HasText());
    EXPECT_EQ(S(FILENAME("C:\\Users\\%USERNAME%\\x")), "C:\\Users\\" + S(user) + "\\x");
    // Unlike the prefixes in the table above, the user name is replaced in the middle of a path
    // and more than once.
    EXPECT_EQ(S(FILENAME("C:\\a\\%username%\\%USERNAME%")), "C:\\a\\" + S(user) + "\\" + S(user));
}

TEST(ShellStringsUser, JoinExpandsTheFolderAndTheName)
{
    std::string appdata = ShellFolder(CSIDL_APPDATA);
    EXPECT_EQ(Lower(S(FILENAME("%APPDATA%", "Orvex\\x.ini"))), Lower(appdata + "\\Orvex\\x.ini"));
    // The name expands to an absolute path, so the join drops the folder given in front of it.
    EXPECT_EQ(Lower(S(FILENAME("D:\\ignored", "%APPDATA%\\x.ini"))), Lower(appdata + "\\x.ini"));
}

TEST(ShellStringsUser, ExpandLogsOldAndNew)
{
    LOGCAPTURE log;
    STRING path("$(APPDATA)\\z");
    ExpandShellString(path);
    std::string text = log.Text();
    // ExpandShellString changes its argument in place, so path now holds the new text that the log
    // line shows behind the arrow.
    EXPECT_NE(text.find("FILENAME::ExpandShellString $(APPDATA)\\z -> " + S(path) + "\r\n"), std::string::npos)
        << text;
}

// Fills the process's table; the other tests of this program only read the built-in entries.
TEST(ShellStringsTable, OwnEntriesAndThe33rdChangesNothing)
{
    // The value ends in a backslash and the text after the placeholder begins with a separator;
    // the result must still have just one between them.
    ShellStringSet("%ORVEXTESTDIR%", "C:\\OrvexTest\\");
    EXPECT_EQ(S(FILENAME("%ORVEXTESTDIR%\\f")), "C:\\OrvexTest\\f");
    // An entry set in the percent form is also found in the $( ) form.
    EXPECT_EQ(S(FILENAME("$(ORVEXTESTDIR)/f")), "C:\\OrvexTest\\f");
    // The same name again replaces the value.
    ShellStringSet("%ORVEXTESTDIR%", "C:\\Other");
    EXPECT_EQ(S(FILENAME("%ORVEXTESTDIR%\\f")), "C:\\Other\\f");

    // Remembered before the table fills up, to be compared with the expansion afterwards.
    std::string appdata = Lower(S(FILENAME("%APPDATA%")));
    // At most 32 entries: the built-in eight, ours, and as many of these as fit.
    int stored = 0;
    for (int i = 0; i < 32; i++) {
        // The closing percent sign keeps entry 1 from matching as a prefix of entry 10.
        std::string name = "%ORVEXFILL" + std::to_string(i) + "%";
        std::string value = "C:\\Fill" + std::to_string(i);
        ShellStringSet(name.c_str(), value.c_str());
        // Whether an entry was taken is seen only from its effect: a refused one leaves the
        // placeholder in the path.
        if (S(FILENAME((name + "\\x").c_str())) == value + "\\x") {
            // Once one entry has been refused, stored falls behind i, so a later one that was
            // accepted would fail here.
            EXPECT_EQ(stored, i) << "entries are taken in order";
            stored++;
        }
    }
    // Eight built-in entries and %ORVEXTESTDIR% take nine places, which leaves 23 for the fill
    // entries 0 to 22.
    EXPECT_EQ(stored, 32 - 9);
    EXPECT_EQ(S(FILENAME("%ORVEXFILL31%\\x")), "%ORVEXFILL31%\\x");
    // Nothing that was there is lost, and existing names can still be changed.
    EXPECT_EQ(Lower(S(FILENAME("%APPDATA%"))), appdata);
    // Replacing a value needs no new place, so it has to work in a full table too.
    ShellStringSet("%ORVEXTESTDIR%", "C:\\Third");
    EXPECT_EQ(S(FILENAME("%ORVEXTESTDIR%\\f")), "C:\\Third\\f");
}

// ---- single-file operations --------------------------------------------------------------------------------

TEST(FileOps, AttributesSizeFoldersAndExists)
{
    SCRATCHDIR dir;
    std::string file = dir / "data.bin";
    ASSERT_TRUE(SCRATCHDIR::Write(file, Pattern(5000)));
    FILENAME f(file.c_str());
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.GetSize(), 5000);
    EXPECT_FALSE(f.IsDirectory());
    EXPECT_TRUE(FILENAME(dir.Path.c_str()).IsDirectory());

    EXPECT_TRUE(f.SetReadOnly(true));
    EXPECT_TRUE(f.GetAttributes() & FILE_ATTRIBUTE_READONLY);
    // RemoveFile does not override the read-only attribute; it has to be cleared first, as the
    // next lines do.
    EXPECT_FALSE(f.RemoveFile());
    EXPECT_TRUE(f.SetReadOnly(false));
    EXPECT_FALSE(f.GetAttributes() & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(f.RemoveFile());
    EXPECT_FALSE(f.Exists());
    // For a missing file the size and the attributes are both -1, so a size of 0 always means an
    // existing empty file.
    EXPECT_EQ(f.GetSize(), -1);
    EXPECT_EQ(f.GetAttributes(), -1);
    EXPECT_FALSE(f.SetReadOnly(true));

    FILENAME sub((dir / "sub").c_str());
    EXPECT_TRUE(sub.MakeDir());
    // A folder that already exists makes MakeDir fail, so its result tells whether this call
    // created the folder.
    EXPECT_FALSE(sub.MakeDir());
    EXPECT_TRUE(sub.IsDirectory());
    EXPECT_TRUE(sub.RemoveDir());
    EXPECT_FALSE(sub.Exists());
}

TEST(FileOps, ExistsLogsTheReason)
{
    LOGCAPTURE log;
    EXPECT_FALSE(FILENAME("no_such_file_fntest.txt").Exists());
    // Only the beginning of the message is compared; the reason that follows is left open.
    EXPECT_NE(log.Text().find("FILENAME::Exists 'no_such_file_fntest.txt' returns "), std::string::npos);
}

TEST(FileOps, ModifyTimeIsCachedUntilRefreshed)
{
    SCRATCHDIR dir;
    std::string file = dir / "t.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(file, "x"));
    // Sets the time through the Windows API, behind the back of the FILENAME object, so that its
    // cached value becomes outdated.
    auto settime = [&](int64_t unixsecs) {
        HANDLE h = CreateFileA(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ULARGE_INTEGER u;
        // FILETIME counts steps of 100 ns from 1601, and 11644473600 is the number of seconds from
        // then to 1970. For 1000000000 the sum is 12644473600 seconds, times ten million gives
        // 126444736000000000.
        u.QuadPart = (uint64_t)(unixsecs + 11644473600LL) * 10000000ULL;
        FILETIME ft = {u.LowPart, u.HighPart};
        // The two null pointers leave the creation and access times alone; only the time of the
        // last write changes.
        bool ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &ft);
        // The handle was opened without any sharing, so it must be closed before the file is used
        // again.
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return ok;
    };
    ASSERT_TRUE(settime(1000000000));
    FILENAME f(file.c_str());
    EXPECT_EQ(f.GetModifyTime(), 1000000000);
    ASSERT_TRUE(settime(1100000000));
    EXPECT_EQ(f.GetModifyTime(), 1000000000);        // cached
    EXPECT_EQ(f.GetModifyTime(true), 1100000000);    // read again
    FILENAME copy(f);
    EXPECT_EQ(copy.Status.mtime, 1100000000);        // a copy takes the cache along
    copy = file.c_str();
    EXPECT_EQ(copy.Status.mtime, 0);                 // assignment from text clears it
}

struct COPYCASE {
    const char* Name;
    size_t Size;
};

void PrintTo(const COPYCASE& c, std::ostream* os) { *os << c.Name; }

class CopySizes : public testing::TestWithParam<COPYCASE> {};

TEST_P(CopySizes, CopiesEveryByte)
{
    SCRATCHDIR dir;
    std::string from = dir / "from.bin", to = dir / "to.bin";
    std::string data = Pattern(GetParam().Size);
    ASSERT_TRUE(SCRATCHDIR::Write(from, data));
    // The target does not exist yet, so the copy must succeed without permission to overwrite.
    EXPECT_TRUE(FILENAME(from.c_str()).CopyTo(to.c_str(), false));
    EXPECT_EQ(SCRATCHDIR::Read(to), data);
    EXPECT_EQ(SCRATCHDIR::Read(from), data);
}

// Covers a file without any bytes, exact multiples of 4096, and 10001 bytes, which leave a rest of
// 1809 after two such blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, CopySizes,
                         testing::Values(COPYCASE{"empty", 0}, COPYCASE{"small", 17}, COPYCASE{"block", 4096},
                                         COPYCASE{"twoblocks", 8192}, COPYCASE{"odd", 10001}));

TEST(CopyTo, OverwriteFlag)
{
    SCRATCHDIR dir;
    std::string from = dir / "from.txt", to = dir / "to.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(from, "new"));
    // Longer than the new content on purpose: if the copy did not shorten the target, the old tail
    // would remain behind "new".
    ASSERT_TRUE(SCRATCHDIR::Write(to, "older and longer"));
    EXPECT_FALSE(FILENAME(from.c_str()).CopyTo(to.c_str(), false));
    EXPECT_EQ(SCRATCHDIR::Read(to), "older and longer");
    EXPECT_TRUE(FILENAME(from.c_str()).CopyTo(to.c_str(), true));
    EXPECT_EQ(SCRATCHDIR::Read(to), "new");
}

TEST(CopyTo, OntoItselfIsRefusedWhateverTheSpelling)
{
    SCRATCHDIR dir;
    std::string file = dir / "SelfCopyTarget.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(file, "keep me"));
    char full[MAX_PATH];
    ASSERT_GT(GetFullPathNameA(file.c_str(), sizeof(full), full, nullptr), 0u);
    // Starts empty so that a failed request for the short name simply leaves that spelling out.
    char shortname[MAX_PATH] = "";
    GetShortPathNameA(file.c_str(), shortname, sizeof(shortname));
    // The same file in lower and upper case, through "..", as a full path and with a slash.
    // Comparing the texts alone would miss most of these.
    std::vector<std::string> spellings = {file, Lower(file), ".\\" + dir.Path + "\\..\\" + dir.Path + "\\SELFCOPYTARGET.TXT",
                                          full, dir.Path + "/SelfCopyTarget.txt"};
    if (shortname[0])
        spellings.push_back(shortname);
    FILENAME f(file.c_str());
    for (const std::string& target : spellings) {
        EXPECT_FALSE(f.CopyTo(target.c_str(), true)) << target;
        EXPECT_FALSE(f.CopyTo(target.c_str(), false)) << target;
        // Checked after each attempt, because opening the target for writing would already have
        // emptied the source.
        EXPECT_EQ(SCRATCHDIR::Read(file), "keep me") << target;
    }
}

TEST(CopyTo, FailuresLeaveThingsAsTheyWere)
{
    SCRATCHDIR dir;
    std::string missing = dir / "missing.txt", to = dir / "to.txt", locked = dir / "locked.txt";
    EXPECT_FALSE(FILENAME(missing.c_str()).CopyTo(to.c_str(), true));
    // A source that can't be read must not leave an empty target behind.
    EXPECT_FALSE(SCRATCHDIR::Exists(to));

    ASSERT_TRUE(SCRATCHDIR::Write(to, "source"));
    ASSERT_TRUE(SCRATCHDIR::Write(locked, "read-only target"));
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    // Permission to overwrite does not extend to a read-only target. The file "to" serves as the
    // source here.
    EXPECT_FALSE(FILENAME(to.c_str()).CopyTo(locked.c_str(), true));
    EXPECT_EQ(SCRATCHDIR::Read(locked), "read-only target");
}

TEST(Rename, StaysInItsFolderWhateverFolderTheNewNameHas)
{
    SCRATCHDIR dir;
    std::string old = dir / "old.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(old, "content"));
    // Only the name part of the new path is used; the file does not move to D:\x.
    EXPECT_TRUE(FILENAME(old.c_str()).Rename("D:\\x\\new.txt", false));
    EXPECT_FALSE(SCRATCHDIR::Exists(old));
    EXPECT_EQ(SCRATCHDIR::Read(dir / "new.txt"), "content");
}

TEST(Rename, ANewNameBeginningWithATildeIsAPlainName)
{
    SCRATCHDIR dir;
    std::string old = dir / "old.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(old, "content"));
    EXPECT_TRUE(FILENAME(old.c_str()).Rename("~new.txt", false));
    EXPECT_EQ(SCRATCHDIR::Read(dir / "~new.txt"), "content");
    // The tilde has to stay part of the name; it is neither expanded nor cut off.
    EXPECT_FALSE(SCRATCHDIR::Exists(dir / "new.txt"));
}

TEST(Rename, ReplaceFlag)
{
    SCRATCHDIR dir;
    std::string a = dir / "a.txt", b = dir / "b.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(a, "from a"));
    ASSERT_TRUE(SCRATCHDIR::Write(b, "from b"));
    // The new name is taken relative to the folder of a.txt, where b.txt already exists; without
    // the flag both files stay untouched.
    EXPECT_FALSE(FILENAME(a.c_str()).Rename("b.txt", false));
    EXPECT_EQ(SCRATCHDIR::Read(a), "from a");
    EXPECT_EQ(SCRATCHDIR::Read(b), "from b");
    EXPECT_TRUE(FILENAME(a.c_str()).Rename("b.txt", true));
    EXPECT_FALSE(SCRATCHDIR::Exists(a));
    EXPECT_EQ(SCRATCHDIR::Read(b), "from a");
}

TEST(Rename, AReadOnlyTargetIsNotReplaced)
{
    SCRATCHDIR dir;
    std::string a = dir / "a.txt", b = dir / "b.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(a, "from a"));
    ASSERT_TRUE(SCRATCHDIR::Write(b, "read-only b"));
    ASSERT_TRUE(SetFileAttributesA(b.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(FILENAME(a.c_str()).Rename("b.txt", true));
    // The source must survive a refused replacement, or its content would be lost altogether.
    EXPECT_EQ(SCRATCHDIR::Read(a), "from a");
    EXPECT_EQ(SCRATCHDIR::Read(b), "read-only b");
}

TEST(Rename, OntoItselfWithReplaceKeepsTheFile)
{
    SCRATCHDIR dir;
    std::string file = dir / "same.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(file, "precious"));
    FILENAME f(file.c_str());
    // Source and target are the same file here, so removing the target first would destroy the
    // only copy.
    EXPECT_TRUE(f.Rename("same.txt", true));
    EXPECT_EQ(SCRATCHDIR::Read(file), "precious");
    // Only the case changes: the file is renamed, not deleted.
    EXPECT_TRUE(f.Rename("SAME.TXT", true));
    EXPECT_EQ(SCRATCHDIR::Read(dir / "SAME.TXT"), "precious");
}

TEST(FsOpen, SharingFollowsTheMode)
{
    SCRATCHDIR dir;
    std::string file = dir / "shared.txt";
    ASSERT_TRUE(SCRATCHDIR::Write(file, "12345"));

    // No sharing mode is passed, so fsopen derives it from the open mode.
    FILE* w = fsopen(file.c_str(), "r+b");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fopen(file.c_str(), "rb"), nullptr);   // read-write: others may neither read nor write
    fclose(w);

    FILE* r = fsopen(file.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    FILE* other = fopen(file.c_str(), "rb");
    EXPECT_NE(other, nullptr);                       // plain read: others may read
    if (other)
        fclose(other);
    // Append mode asks for write access, which the open reader denies to others.
    EXPECT_EQ(fopen(file.c_str(), "ab"), nullptr);   // but not write
    fclose(r);

    FILE* a = fsopen(file.c_str(), "ab");
    ASSERT_NE(a, nullptr);
    // C leaves the starting position of an append stream to the implementation; callers of fsopen
    // can count on the file size, here the five bytes of "12345".
    EXPECT_EQ(ftell(a), 5);                          // append starts at the end
    fclose(a);

    // _SH_DENYNO lets others read and write, although a stream opened for writing would otherwise
    // be kept to itself.
    FILE* open = fsopen(file.c_str(), "wb", _SH_DENYNO);
    ASSERT_NE(open, nullptr);
    FILE* reader = fopen(file.c_str(), "rb");
    EXPECT_NE(reader, nullptr);                      // an explicit sharing mode is used as given
    if (reader)
        fclose(reader);
    fclose(open);

    // A missing folder gives a null stream, the same result as any other failed open.
    EXPECT_EQ(fsopen((dir / "missing\\x.txt").c_str(), "rb"), nullptr);
}

} // namespace

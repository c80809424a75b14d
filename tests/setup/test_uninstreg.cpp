// The uninstall registration: both writers against a product key of this test's own below the real
// Uninstall root of Wine's registry, every value read back with its type.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frame/orvex_win32.h"
#include "setup/setuphook.h"
#include "setup/uninstreg.h"
#include "tests/setup/setuptest_util.h"

using namespace setuptest;

namespace {

// The reader takes a doubled backslash as one, so the characters data\\*.ini come back as
// data\*.ini. With the C++ escaping on top, each backslash meant for a value is written four times
// in the literals here.
HASH Table(const std::string& text) { return HASH(STRING(text.c_str())); }

class UninstRegTest : public testing::Test {
protected:
    // The key lies below the same root the writers use, so Key.Name given as IniKey leads them to
    // the very key that Value() reads.
    UninstRegTest() : Key(UNINSTALL_ROOT, "Uninst") {}
    // The hook is a global pointer. Without this reset, one test's RecordingHook or null would
    // still be installed for the next.
    void TearDown() override { NewSetupHook = NewSetupHookDummy; }
    // ReadText answers "<missing>" for a value that does not exist and "" for one that exists
    // empty; many expectations rest on that difference.
    std::string Value(const char* name) const { return ReadText(Key.Path(), name); }
    // IniKey comes first, so a test passes only the lines it is about, each ended by a newline.
    HASH Cfg(const std::string& lines) const { return Table("IniKey=" + Key.Name + "\n" + lines); }
    bool Uninstall(const std::string& lines, const char* dir, const char* files, const char* classes) const
    {
        HASH cfg = Cfg(lines);
        return RegisterUninstall(cfg, dir, files, classes);
    }
    bool Startmenu(const char* group, const char* names, const char* desktop) const
    {
        HASH cfg = Cfg("");
        return RegisterStartmenu(cfg, group, names, desktop);
    }

    TESTKEY Key;
};

// What the hook heard.
std::vector<std::string> Heard;

// Pointers are reduced to present or absent, since their addresses say nothing a test could
// compare. Only extra is read as text, so this hook suits only events that pass a string or null
// there. Heard outlives a test, hence the clear() at the start of each one that records.
int HOOKCALL RecordingHook(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    Heard.push_back(std::to_string(event) + " " + std::to_string(value) + " " + (dialog ? "dialog" : "-") + " " +
                    (page ? "page" : "-") + " " + (ptr ? "ptr" : "-") + " " +
                    (extra ? (const char*)extra : "(null)"));
    return 1;
}

} // namespace

TEST_F(UninstRegTest, CopyStepWritesEveryValue)
{
    // StartmenuName and AppName differ on purpose: DisplayName must take "NUV Terminal" while
    // AppName stays "NUV".
    HASH cfg = Cfg("AppName=NUV\nAppVersion=6.1\nStartmenuName=NUV Terminal\nUninstallIcon=nuv.ico\n"
                   "ProtectedFiles=data\\\\*.ini|user.cfg;x\nAddToFirewall=nuv.exe|bin\\\\srv.exe\n"
                   "UninstallEmail=Please tell us why;support@orvex.example\n");
    // The bar that ends the class list must not reach the registry: ".a|A.File|.b|B.File|" is
    // stored without it.
    ASSERT_TRUE(RegisterUninstall(cfg, "D:\\Apps\\Nuv", "nuv.exe|data/a.txt", ".a|A.File|.b|B.File|"));

    const std::vector<std::pair<const char*, std::string>> expected = {
        {"DisplayName", "NUV Terminal"},
        {"DisplayVersion", "6.1"},
        {"DisplayIcon", "D:\\Apps\\Nuv\\nuv.ico"},
        {"Publisher", "Orvex"},
        {"URLInfoAbout", ORVEX_WEB_SITE},
        {"AppName", "NUV"},
        {"Version", "6.1"},
        {"UninstallString", "\"D:\\Apps\\Nuv\\Setup.exe\" -remove \"" + Key.Name + "\""},
        {"UninstallFiles", "nuv.exe|data/a.txt"},
        {"UninstallPath", "D:\\Apps\\Nuv"},
        {"UninstallRootClasses", ".a|A.File|.b|B.File"},
        {"UninstallProtect", "data\\*.ini|user.cfg;x"},
        {"UninstallFirewall", "nuv.exe|bin\\srv.exe"},
        {"UninstallEmail", "Please tell us why;support@orvex.example"},
        {"UninstallStartmenu", "<missing>"},
        {"UninstallStartmenuFiles", "<missing>"},
        {"UninstallDesktopFiles", "<missing>"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Value(e.first), e.second) << e.first;
}

TEST_F(UninstRegTest, AbsentSourcesAndConditions)
{
    // UninstallEmail needs a semicolon between text and address; without one the value is not
    // written at all.
    HASH cfg = Cfg("UninstallEmail=no separator here\n");
    // The closing backslash is dropped from UninstallPath, and Setup.exe is still joined with
    // exactly one.
    ASSERT_TRUE(RegisterUninstall(cfg, "C:\\Prog\\X\\", "", ""));
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"DisplayName", ""},
        {"DisplayVersion", ""},
        {"DisplayIcon", ""},
        {"AppName", ""},
        {"Version", ""},
        {"UninstallString", "\"C:\\Prog\\X\\Setup.exe\" -remove \"" + Key.Name + "\""},
        {"UninstallFiles", ""},
        {"UninstallPath", "C:\\Prog\\X"},
        {"UninstallRootClasses", ""},
        {"UninstallProtect", ""},
        {"UninstallFirewall", "<missing>"},
        {"UninstallEmail", "<missing>"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Value(e.first), e.second) << e.first;
    // Present but empty is present.
    cfg = Cfg("AddToFirewall=\nUninstallEmail=;\n");
    // Presence of the entry decides, not its text: an empty AddToFirewall now writes an empty
    // value, and a lone semicolon is enough for UninstallEmail.
    ASSERT_TRUE(RegisterUninstall(cfg, "C:\\Prog\\X", "", ""));
    EXPECT_EQ(Value("UninstallFirewall"), "");
    EXPECT_EQ(Value("UninstallEmail"), ";");
}

TEST_F(UninstRegTest, ValuesAreOverwrittenAndUnwrittenOnesStay)
{
    // The first round has to fill the firewall and desktop values, or the second could not show
    // that they survive.
    ASSERT_TRUE(Uninstall("AppVersion=5.0\nAddToFirewall=old.exe\n", "C:\\Old", "a|b", ""));
    ASSERT_TRUE(Startmenu("C:\\Menu\\Old", "Old", "Old Desktop"));
    // A newer installation without firewall entries and without desktop shortcut.
    ASSERT_TRUE(Uninstall("AppVersion=6.0\n", "C:\\New", "c", ""));
    ASSERT_TRUE(Startmenu("C:\\Menu\\New", "New", ""));
    EXPECT_EQ(Value("Version"), "6.0");
    EXPECT_EQ(Value("UninstallPath"), "C:\\New");
    EXPECT_EQ(Value("UninstallFiles"), "c");
    // The second configuration has no AddToFirewall, so the writer does not touch the value and
    // old.exe stays, although UninstallFiles beside it was replaced.
    EXPECT_EQ(Value("UninstallFirewall"), "old.exe");
    EXPECT_EQ(Value("UninstallStartmenu"), "C:\\Menu\\New");
    EXPECT_EQ(Value("UninstallStartmenuFiles"), "New");
    EXPECT_EQ(Value("UninstallDesktopFiles"), "Old Desktop");
}

TEST_F(UninstRegTest, StartMenuStepWritesUnderItsConditionsAndTellsTheHook)
{
    Heard.clear();
    NewSetupHook = RecordingHook;
    // Bars at either end of both lists are stripped; those between names stay.
    ASSERT_TRUE(Startmenu("C:\\Users\\u\\Start Menu\\Programs\\NUV", "|NUV|Read me|Web site|",
                                  "|NUV|"));
    EXPECT_EQ(Value("UninstallStartmenu"), "C:\\Users\\u\\Start Menu\\Programs\\NUV");
    EXPECT_EQ(Value("UninstallStartmenuFiles"), "NUV|Read me|Web site");
    EXPECT_EQ(Value("UninstallDesktopFiles"), "NUV");
    ASSERT_EQ(Heard.size(), 1u);
    // Event 10 with value 0 carries the product key's name in extra; dialog, page and ptr are
    // null.
    EXPECT_EQ(Heard[0], "10 0 - - - " + Key.Name);

    // Nothing in the group: neither group value is written; the hook still hears it.
    Key.Remove();
    // The step must also succeed with no hook installed.
    NewSetupHook = nullptr;
    // A lone bar holds no name once the outer bars are stripped, so the group counts as empty
    // although a folder is given.
    ASSERT_TRUE(Startmenu("C:\\Menu\\NUV", "|", "Desk"));
    // This proves something only because the key was removed before: unwritten values otherwise
    // keep their earlier content.
    EXPECT_EQ(Value("UninstallStartmenu"), "<missing>");
    EXPECT_EQ(Value("UninstallStartmenuFiles"), "<missing>");
    EXPECT_EQ(Value("UninstallDesktopFiles"), "Desk");
}

TEST_F(UninstRegTest, NothingIsWrittenWithoutAUsableIniKey)
{
    Heard.clear();
    NewSetupHook = RecordingHook;
    // In turn: no entry, an empty one, a single backslash and A\B, after the reader has halved the
    // backslashes.
    const char* const configs[] = {"AppName=NUV\n", "IniKey=\n", "IniKey=\\\\\n", "IniKey=A\\\\B\n"};
    for (const char* text : configs) {
        HASH cfg = Table(text);
        EXPECT_FALSE(RegisterUninstall(cfg, "C:\\X", "a", "")) << text;
        EXPECT_FALSE(RegisterStartmenu(cfg, "C:\\Menu", "a", "b")) << text;
        // Asking the table for an absent entry must not create it, or a later presence test would
        // take it for configured.
        EXPECT_FALSE(cfg.HasKey("Version")) << "reading inserted keys";
    }
    EXPECT_TRUE(Heard.empty());
    // The list's root was left alone.
    EXPECT_EQ(ReadText(UNINSTALL_ROOT, "UninstallPath"), "<missing>");
    // A\B taken as a path would have made a nested key here.
    EXPECT_EQ(ReadText(UNINSTALL_ROOT "\\A\\B", "UninstallPath"), "<missing>");
}

TEST_F(UninstRegTest, TheHookHearsTheEndOfTheRegistration)
{
    // A key that cannot be opened at all is refused by the key rule before anything is written (see
    // NothingIsWrittenWithoutAUsableIniKey); a usable one is created, so the open only fails on a registry that
    // refuses us, which the tests cannot arrange.
    Heard.clear();
    NewSetupHook = RecordingHook;
    ASSERT_TRUE(Startmenu("C:\\Menu\\NUV", "a", "b"));
    EXPECT_EQ(Heard, std::vector<std::string>({"10 0 - - - " + Key.Name}));
}

TEST_F(UninstRegTest, TheCopyThreadCanWriteIt)
{
    HASH cfg = Cfg("AppName=NUV\n");
    bool ok = false;
    // The result leaves the thread through ok and is read only after join(), which also ends the
    // worker's use of cfg.
    std::thread worker([&] { ok = RegisterUninstall(cfg, "C:\\T", "x", ""); });
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(Value("UninstallPath"), "C:\\T");
}

TEST(UninstallLists, BuildersKeepTheFormat)
{
    STRING files;
    for (const char* entry : {"nuv.exe", "data/dummy.tmp", "", "DUMMY.TMP", "data/a.txt", "dummy.tmp.bak"})
        AddUninstallFile(files, entry);
    // dummy.tmp is skipped by its file name, whatever the folder or letter case, and so is the
    // empty entry; dummy.tmp.bak is another name and stays.
    EXPECT_STREQ(files.Text(), "nuv.exe|data/a.txt|dummy.tmp.bak");

    STRING classes;
    AddRootClass(classes, ".a", "A.File");
    AddRootClass(classes, ".x", "");
    AddRootClass(classes, "", "Y.File");
    AddRootClass(classes, ".b", "B.File");
    // A pair is added only when both halves have text, which keeps extensions and classes
    // alternating.
    EXPECT_STREQ(classes.Text(), ".a|A.File|.b|B.File");

    STRING none;
    AddUninstallFile(none, "dummy.tmp");
    EXPECT_FALSE(none.HasText());
}

TEST_F(UninstRegTest, AnUpdateKeepsTheFileTypesOfTheEarlierInstallationOnceEach)
{
    ASSERT_TRUE(Uninstall("", "C:\\X", "a", ".a|A.File|.b|B.File"));
    // .b|B.File is already known and is dropped. .a|Other.File stays, because the whole pair is
    // compared, not the extension alone.
    ASSERT_TRUE(Uninstall("", "C:\\X", "a", ".b|B.File|.a|Other.File|.c|C.File|"));
    EXPECT_EQ(Value("UninstallRootClasses"), ".a|A.File|.b|B.File|.a|Other.File|.c|C.File");
    // An empty list adds nothing and must not wipe what earlier runs recorded.
    ASSERT_TRUE(Uninstall("", "C:\\X", "a", ""));
    EXPECT_EQ(Value("UninstallRootClasses"), ".a|A.File|.b|B.File|.a|Other.File|.c|C.File");

    EXPECT_STREQ(MergeRootClasses(STRING(), STRING(".x|X")).Text(), ".x|X");
    // Blanks are trimmed, .y has no partner, and .X|x equals .x|X without regard to case, so the
    // first spelling remains.
    EXPECT_STREQ(MergeRootClasses(STRING(".x| X |.y"), STRING(".X|x")).Text(), ".x|X") << "half a pair is dropped";
}

TEST_F(UninstRegTest, FirewallProgramsAreRecordedAsTheyAreAdded)
{
    // Blanks around names and empty entries between bars are dropped before the list is stored.
    ASSERT_TRUE(Uninstall("AddToFirewall= nuv.exe | bin\\\\srv.exe ||\n", "C:\\X", "", ""));
    EXPECT_EQ(Value("UninstallFirewall"), "nuv.exe|bin\\srv.exe");
}

// One table for both sides: the installation registers under a key exactly when the removal accepts it.
struct KEYCASE {
    // It becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    // The key as the registry would see it, with single backslashes; the test does the escaping.
    const char* Key;
    bool Usable;
};
// GoogleTest finds this by overload and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const KEYCASE& c, std::ostream* os) { *os << c.Name; }
class ProductKeyRule : public testing::TestWithParam<KEYCASE> {};

TEST_P(ProductKeyRule, TheInstallationRegistersWhatTheRemovalAccepts)
{
    const KEYCASE& c = GetParam();
    EXPECT_EQ(IsUsableProductKey(c.Key), c.Usable);
    std::string escaped;
    // Backslashes are doubled so that the reader gives back c.Key itself: Orvex\NUV goes in as
    // Orvex\\NUV. Both checks then judge the same key.
    for (const char* k = c.Key; *k; k++)
        escaped += *k == '\\' ? std::string("\\\\") : std::string(1, *k);
    HASH cfg = Table("IniKey=" + escaped + "\n");
    STRING inikey;
    EXPECT_EQ(UninstallKeyName(cfg, inikey), c.Usable);
}

// TooLong consists of letters only, so nothing but its length can refuse it.
INSTANTIATE_TEST_SUITE_P(Keys, ProductKeyRule,
                         testing::Values(KEYCASE{"Plain", "NUV6", true}, KEYCASE{"Blanks", "Orvex NUV 6", true},
                                         KEYCASE{"Punctuation", "Orvex & Co. 100% (x86)", true},
                                         KEYCASE{"Umlaut", "Orvex M\xfc" "nchen", true},
                                         KEYCASE{"Backslash", "Orvex\\NUV", false},
                                         KEYCASE{"Slash", "Orvex/NUV", false},
                                         KEYCASE{"Quote", "Orvex \"NUV\"", false},
                                         KEYCASE{"Tab", "Orvex\tNUV", false},
                                         KEYCASE{"Empty", "", false},
                                         KEYCASE{"TooLong", "NUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUV"
                                                             "NUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUV"
                                                             "NUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUVNUV", false}),
                         [](const testing::TestParamInfo<KEYCASE>& i) { return std::string(i.param.Name); });

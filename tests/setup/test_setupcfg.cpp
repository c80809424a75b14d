// The setup configuration: loading setup.cfg, the language and continuation keys, the text substitutions,
// and the prerequisite checks against keys of this test's own in Wine's registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/registry.h"
#include "setup/setupcfg.h"
#include "tests/driver/uidriver.h"
#include "tests/setup/setuptest_util.h"

using namespace setuptest;
using uidriver::JoinPath;
using uidriver::ModuleDir;
using uidriver::ScratchDir;

namespace {

// Builds the table from lines of text in the test itself, so that only the loading tests need a
// file.
HASH Table(const char* text) { return HASH(STRING(text)); }

// "key=value;key=value;" in table order; a null value shows as <null>.
std::string Dump(HASH& table)
{
    STRINGARRAY keys = table.GetKeys();
    std::string out;
    for (int32_t i = 0; i < keys.Count(); i++) {
        STRING key = *keys.GetItem(i);
        STRING value = table.Get(key);
        // A null value and an empty one print differently, as A=<null>; and A=;, because the tests
        // depend on the distinction.
        out += std::string(key.Text() ? key.Text() : "") + "=" + (value.IsNull() ? "<null>" : value.Text()) + ";";
    }
    return out;
}


// A library that loads (a resource-only language library needs no entry point).
std::string LoadableDll() { return JoinPath(ModuleDir(), "setupenglish.dll"); }

} // namespace

// ---- loading -----------------------------------------------------------------------------------------------

TEST(SetupCfgLoad, ReadsTheFileAndKeepsTheTableWhenTheFileIsMissing)
{
    ScratchDir dir("setupcfg");
    ASSERT_TRUE(dir.Write("setup.cfg", "// comment\r\nAppName=Demo\r\nInstallPath=\\\\Demo\r\nIniKey=DemoKey\r\n"));
    HASH cfg;
    ASSERT_TRUE(LoadSetupCfg(cfg, dir.Path("setup.cfg").c_str()));
    // The file has InstallPath before IniKey, but the table gives its keys sorted. The comment
    // line is gone, and the two backslashes that the file holds before Demo are read as one.
    EXPECT_EQ(Dump(cfg), "AppName=Demo;IniKey=DemoKey;InstallPath=\\Demo;");

    // A failed load must leave the earlier content in place and neither empty the table nor fill
    // it partly.
    EXPECT_FALSE(LoadSetupCfg(cfg, dir.Path("missing.cfg").c_str()));
    EXPECT_EQ(Dump(cfg), "AppName=Demo;IniKey=DemoKey;InstallPath=\\Demo;");
}

TEST(SetupCfgLoad, ValuesAreReadWithoutInsertingAbsentKeys)
{
    HASH cfg = Table("A=1\nEmpty=\nN=12x\n");
    // The key is stored as "A" and found as "a": lookups ignore case.
    EXPECT_STREQ(CfgValue(cfg, "a").Text(), "1");
    EXPECT_TRUE(CfgValue(cfg, "Missing").IsNull());
    EXPECT_FALSE(cfg.HasKey("Missing"));
    EXPECT_TRUE(CfgHas(cfg, "Empty"));
    EXPECT_FALSE(CfgHas(cfg, "Missing"));
    // The number is read up to the first character that is no digit, so 12x gives 12.
    EXPECT_EQ(CfgInt(cfg, "N"), 12);
    EXPECT_EQ(CfgInt(cfg, "Missing", 1), 1);
    // The default applies only to an absent key. One that is present but empty counts as 0,
    // although 1 was offered.
    EXPECT_EQ(CfgInt(cfg, "Empty", 1), 0);
    // Checked after all the reads, so a lookup that added "Missing" to the table would show up
    // here.
    EXPECT_EQ(Dump(cfg), "A=1;Empty=;N=12x;");
}

// ---- language keys and continuation keys -------------------------------------------------------------------

struct LanguageCase {
    const char* Name;
    const char* Cfg;
    // Given with its dot, as it stands at the end of a key.
    const char* Suffix;
    const char* Expected;
};

TEST(ApplyLanguageKeys, LanguageAndContinuationKeys)
{
    // Language keys are settled before continuations are joined: with .de, Msg_1.de=X first
    // replaces Msg_1=Y, and then X is appended to Msg=a. Numbers 0 to 23 are tried in turn, which
    // gives a0bck, where the sort order would put Msg_10 before Msg_2 and give a0bkc. A joined key
    // disappears, while one with no base key or a number beyond 23 stays as an ordinary key.
    const LanguageCase cases[] = {
        {"own language replaces the base key, others and other dotted keys go",
         "FinishMsg=en\nFinishMsg.de=de\nFinishMsg.fr=fr\nNotes.txt=x\n", ".de", "FinishMsg=de;"},
        {"a language key without base key makes it", "WelcomeMsg.de=Hallo\nOther=1\n", ".de",
         "Other=1;WelcomeMsg=Hallo;"},
        {"the suffix is compared ignoring case", "Msg.DE=gross\nMsg=en\n", ".de", "Msg=gross;"},
        {"another language only removes", "Msg=en\nMsg.fr=fr\n", ".en", "Msg=en;"},
        {"a key shorter than the suffix", "a.=x\nb=1\n", ".de", "b=1;"},
        {"continuations in number order, not in sort order",
         "Msg=a\nMsg_10=k\nMsg_2=c\nMsg_1=b\nMsg_0=0\n", ".en", "Msg=a0bck;"},
        {"a gap does not stop the continuation", "Msg=a\nMsg_0=b\nMsg_5=c\n", ".en", "Msg=abc;"},
        {"number 23 is the last continuation, 24 stays", "Msg=a\nMsg_23=z\nMsg_24=y\n", ".en", "Msg=az;Msg_24=y;"},
        {"a key with '_' receives none", "A_B=x\nA_B_0=y\n", ".en", "A_B=x;A_B_0=y;"},
        {"continuation without base key stays", "Text_0=a\n", ".en", "Text_0=a;"},
        {"an empty base value", "Msg=\nMsg_0=b\n", ".en", "Msg=b;"},
        {"continuation keys of the language", "Msg=a\nMsg_1.de=X\nMsg_1=Y\nMsg_0.fr=F\n", ".de", "Msg=aX;"},
        {"values keep '=' and blanks", "Msg=a = b\nMsg_0= c=\n", ".en", "Msg=a = b c=;"},
        {"an empty suffix matches nothing", "Msg=a\nMsg.de=b\n", "", "Msg=a;"},
    };
    for (const auto& c : cases) {
        // A fresh table for each case, since ApplyLanguageKeys changes the one it is given.
        HASH cfg = Table(c.Cfg);
        ApplyLanguageKeys(cfg, STRING(c.Suffix));
        EXPECT_EQ(Dump(cfg), c.Expected) << c.Name;
    }
}

TEST(ApplyLanguageKeys, WorksOnALoadedFileWithTheLibrarysSuffix)
{
    ScratchDir dir("setupcfg");
    // The German continuation stands before the general one here, so its text must win whatever
    // the order of the lines. Its leading blank has to survive loading, or the joined text would
    // read "Fertigund gut".
    ASSERT_TRUE(dir.Write("setup.cfg", "FinishMsg=Done\r\nFinishMsg.de=Fertig\r\nFinishMsg_0.de= und gut\r\n"
                                       "FinishMsg_0= and well\r\nFinishMsg.en=Finished\r\n"));
    HASH cfg;
    ASSERT_TRUE(LoadSetupCfg(cfg, dir.Path("setup.cfg").c_str()));
    ApplyLanguageKeys(cfg, STRING(".de"));
    EXPECT_EQ(Dump(cfg), "FinishMsg=Fertig und gut;");
}

// ---- text substitutions ------------------------------------------------------------------------------------

TEST(Substitutions, TokensAreReplacedCaseSensitivelyEverywhere)
{
    struct Case {
        // The calls run while the table is being built; the loop below only compares their
        // results.
        STRING Got;
        // Null means that the result must itself be null, which is not the same as an empty text.
        const char* Expected;
    };
    // Inserted text is not searched again: a file named $PROGRAM.txt keeps its name although
    // $PROGRAM is a token of the same message. A null program name removes the token and leaves an
    // empty text. The licence text gets name and version joined by a blank.
    const Case cases[] = {
        {SubstituteProg("Welcome to $PROG, $PROG!", "NUV"), "Welcome to NUV, NUV!"},
        {SubstituteProg("$prog stays", "NUV"), "$prog stays"},
        // Where "$PROG" is replaced, "$PROGRAM" is not a token of its own.
        {SubstituteProg("$PROGRAM", "NUV"), "NUVRAM"},
        {SubstituteProgram("Install $PROGRAM now", "NUV"), "Install NUV now"},
        {SubstituteProgram("$PROGRAM", STRING()), ""},
        {SubstituteLicense("Licence of $PROGRAM.", "NUV", "6.0"), "Licence of NUV 6.0."},
        {SubstituteExtractFailure("$FILE of $PROGRAM: $FILE", "NUV", "bin/a.exe"), "bin/a.exe of NUV: bin/a.exe"},
        {SubstituteExtractFailure("$FILE", "NUV", "$PROGRAM.txt"), "$PROGRAM.txt"},
        {SubstituteCaption("Orvex Setup - Orvex", "NUV"), "NUV Setup - NUV"},
        {SubstituteCaption("orvex Setup", "NUV"), "orvex Setup"},
        {Substitute(STRING(), "$PROG", "x"), nullptr},
    };
    for (const auto& c : cases) {
        if (!c.Expected)
            EXPECT_TRUE(c.Got.IsNull());
        else
            EXPECT_STREQ(c.Got.Text(), c.Expected);
    }
}

// ---- CheckDll ----------------------------------------------------------------------------------------------

class CheckDllTest : public testing::Test {
protected:
    // The checks take their registry base as a parameter, so the tests point them at this key and
    // do not depend on what is registered elsewhere.
    CheckDllTest() : Base("Software\\OrvexTest", "CheckDll"), Dir("checkdll") {}
    std::string Tools() const { return Base.Path("Shared Tools"); }
    const char* RegBase() const { return BaseText.c_str(); }
    void SetUp() override { BaseText = Base.Path(); }

    TESTKEY Base;
    ScratchDir Dir;
    // Owns the characters that RegBase() points to. SetUp fills it before each test body, and it
    // must not change while a test is using the pointer.
    std::string BaseText;
};

TEST_F(CheckDllTest, OnlyDao360IsCheckedAndOnlyBeforeOsType4)
{
    // Nothing registered below the test's base: DAO 3.6 counts as missing.
    EXPECT_FALSE(CheckDll("dao360", 3, RegBase()));
    EXPECT_FALSE(CheckDll("DAO360", 0, RegBase()));
    EXPECT_FALSE(CheckDll("other||dao360|", 2, RegBase()));
    EXPECT_TRUE(CheckDll("dao360", 4, RegBase()));
    EXPECT_TRUE(CheckDll("dao360", 5, RegBase()));
    EXPECT_TRUE(CheckDll("dao350|mfc42|", 3, RegBase()));
    EXPECT_TRUE(CheckDll("||", 3, RegBase()));
    EXPECT_TRUE(CheckDll(STRING(), 3, RegBase()));
    // Looking created nothing.
    EXPECT_FALSE(Base.Exists());
}

TEST_F(CheckDllTest, SharedFilesDirWithTheLibrary)
{
    ASSERT_TRUE(Dir.MakeSubdir("DAO"));
    // A resource library under the DAO name is enough, since the check asks for a file that loads
    // and not for real DAO functions.
    ASSERT_TRUE(Dir.CopyIn(LoadableDll(), "DAO\\dao360.dll"));
    // The value ends with a backslash, and DAO\dao360.dll is appended to it.
    ASSERT_TRUE(WriteText(Tools(), "SharedFilesDir", Dir.Path() + "\\"));
    EXPECT_TRUE(CheckDll("dao360", 3, RegBase()));
}

TEST_F(CheckDllTest, SharedFilesDirWithoutTheLibraryFallsBackToThePath)
{
    ASSERT_TRUE(WriteText(Tools(), "SharedFilesDir", Dir.Path() + "\\"));
    // The folder is registered but holds no library, and no Path exists yet, so both ways fail.
    // This shows that the success below comes from the Path entry.
    EXPECT_FALSE(CheckDll("dao360", 3, RegBase()));
    ASSERT_TRUE(Dir.CopyIn(LoadableDll(), "dao.dll"));
    // A Path names the file itself, so the library may have another name, here dao.dll.
    ASSERT_TRUE(WriteText(Tools() + "\\dao360.dll", "Path", Dir.Path("dao.dll")));
    EXPECT_TRUE(CheckDll("dao360", 3, RegBase()));
}

TEST_F(CheckDllTest, RegisteredPathsInTheirOrder)
{
    struct Case {
        const char* Key;
        const char* Registered;
        const char* Expected;
    };
    // A path that ends in 50.dll, in either case, is turned to the 3.6 library: the letters before
    // it stay, and the end becomes 60.dll, so DAO350.DLL gives DAO360.dll. A path with another
    // ending, such as dao350.bin, is returned unchanged.
    const Case cases[] = {
        {"dao360.dll", "D:\\X\\dao360.dll", "D:\\X\\dao360.dll"},
        {"dao350.dll", "D:\\X\\DAO350.DLL", "D:\\X\\DAO360.dll"},
        {"DAO350", "E:\\Y\\dao350.dll", "E:\\Y\\dao360.dll"},
        {"DAO350", "E:\\Y\\dao350.bin", "E:\\Y\\dao350.bin"},
    };
    for (const auto& c : cases) {
        // Each case must be the only entry, or one that ranks higher from an earlier case would
        // answer instead.
        Base.Remove();
        EXPECT_TRUE(Dao360Path(RegBase()).IsNull());
        ASSERT_TRUE(WriteText(Tools() + "\\" + c.Key, "Path", c.Registered));
        EXPECT_STREQ(Dao360Path(RegBase()).Text(), c.Expected) << c.Key;
    }
    // dao360.dll comes first, then dao350.dll, then DAO350; an empty Path counts as missing.
    Base.Remove();
    // The entries are added from the lowest rank to the highest and each has its own drive letter,
    // so the result shows which one was used.
    ASSERT_TRUE(WriteText(Tools() + "\\DAO350", "Path", "C:\\c\\dao350.dll"));
    ASSERT_TRUE(WriteText(Tools() + "\\dao350.dll", "Path", "B:\\b\\dao350.dll"));
    ASSERT_TRUE(WriteText(Tools() + "\\dao360.dll", "Path", ""));
    EXPECT_STREQ(Dao360Path(RegBase()).Text(), "B:\\b\\dao360.dll");
    ASSERT_TRUE(WriteText(Tools() + "\\dao360.dll", "Path", "A:\\a\\dao360.dll"));
    EXPECT_STREQ(Dao360Path(RegBase()).Text(), "A:\\a\\dao360.dll");
}

TEST_F(CheckDllTest, Dao350PathLeadsToTheDao360Library)
{
    ASSERT_TRUE(Dir.CopyIn(LoadableDll(), "DAO360.dll"));
    // No DAO350.DLL is put into the folder. The check can succeed only if the path is turned to
    // DAO360.dll before loading.
    ASSERT_TRUE(WriteText(Tools() + "\\dao350.dll", "Path", Dir.Path("DAO350.DLL")));
    EXPECT_TRUE(CheckDll("dao360", 3, RegBase()));
    // A registered path whose library is gone fails.
    ASSERT_TRUE(WriteText(Tools() + "\\dao360.dll", "Path", Dir.Path("gone.dll")));
    EXPECT_FALSE(CheckDll("dao360", 3, RegBase()));
}

// ---- ActiveSync --------------------------------------------------------------------------------------------

TEST(FindCeAppMgr, TheAppPathsEntryMustNameAnExistingFile)
{
    TESTKEY paths("Software\\OrvexTest", "AppPaths");
    ScratchDir dir("ceappmgr");
    // Two bytes are enough, because the file only has to exist and is not started.
    ASSERT_TRUE(dir.Write("CEAppMgr.exe", "MZ"));
    std::string entry = paths.Path("CEAppMgr.exe");
    std::string exe = dir.Path("CEAppMgr.exe");

    // Filled beforehand, so the null afterwards proves that the function clears the argument when
    // there is no entry.
    STRING path("before");
    EXPECT_FALSE(FindCeAppMgr(path, paths.Path().c_str()));
    EXPECT_TRUE(path.IsNull());
    EXPECT_FALSE(paths.Exists());

    struct Case {
        std::string Value;
        bool Ok;
        std::string Path;
    };
    // Quotes around the path are removed before the file is looked for. On failure the path that
    // was read is still handed back, so a caller must go by the return value and not by whether
    // path is filled. A folder does not count as a file.
    const Case cases[] = {
        {exe, true, exe},
        {"\"" + exe + "\"", true, exe},
        {dir.Path("missing.exe"), false, dir.Path("missing.exe")},
        {dir.Path(), false, dir.Path()},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // A null value name writes the key's default value, which is where App Paths entries keep
        // the program's path.
        ASSERT_TRUE(WriteText(entry, nullptr, c.Value));
        EXPECT_EQ(FindCeAppMgr(path, paths.Path().c_str()), c.Ok) << c.Value;
        // Null is shown as a word of its own, so an empty entry, which must give "", is not
        // confused with a missing one.
        EXPECT_EQ(std::string(path.Text() ? path.Text() : "<null>"), c.Path);
    }
}

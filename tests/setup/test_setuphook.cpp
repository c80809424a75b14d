// The hook interface in-process: the built-in defaults, and the main function's loading of the separately
// built hook libraries (bin/setuphook/<variant>/SETUPHOOK.dll), called through the process-wide pointers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "frame/orvex.h"
#include "setup/main.h"
#include "setup/setupdialog.h"
#include "setup/setuphook.h"
#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

// Gives the path of one test build of the hook library; "full" becomes
// setuphook\full\SETUPHOOK.dll below ModuleDir().
std::string Variant(const char* variant)
{
    return JoinPath(ModuleDir(), std::string("setuphook\\") + variant + "\\SETUPHOOK.dll");
}

// The hook pointers, the log and the current folder belong to the whole process, so each test that
// uses this fixture has them put back in TearDown and works on a scratch folder of its own.
class SetupHookTest : public testing::Test {
protected:
    SetupHookTest() : Dir("setuphook") {}
    void TearDown() override
    {
        // Released before the two assignments: a release leaves null in the pointers the library
        // had supplied, and the next test expects the defaults there. Tests that have already
        // released arrive here a second time, with nothing loaded.
        ReleaseSetupHookLibrary();
        SetupHook = DefaultSetupHook;
        NewSetupHook = NewSetupHookDummy;
        // A null value deletes the variable. Left at "0", it would make SetupHook of a library
        // loaded by a later test answer 0.
        SetEnvironmentVariableA("SETUPHOOK_ANSWER", nullptr);
        LogitOption("/LOGITCLOSE");
        // The assertion test makes the scratch folder current, and Windows does not remove a
        // folder that is some process's current one; it is left here, before Dir is destroyed.
        SetCurrentDirectoryA(ModuleDir().c_str());
    }
    // Whatever the variant, the copy gets the one name SETUPHOOK.dll in the folder that is then
    // passed to LoadSetupHookLibrary.
    bool Install(const char* variant) { return Dir.CopyIn(Variant(variant), "SETUPHOOK.dll"); }
    // The test libraries write a line here for loading, for each hook call and for unloading, so
    // the record is complete after the release and not before.
    std::string Record() const { return Dir.Read("setuphook.log"); }

    ScratchDir Dir;
};

} // namespace

TEST_F(SetupHookTest, BuiltInDefaults)
{
    EXPECT_EQ(SetupHook, &DefaultSetupHook);
    EXPECT_EQ(NewSetupHook, &NewSetupHookDummy);
    EXPECT_EQ(SetupHook(SETUPHOOK_ADMIN, "ADDPRINTER"), 1);
    EXPECT_EQ(SetupHook(SETUPHOOK_INSTALL_START, nullptr), 1);

    std::string log = Dir.Path("run.log");
    ASSERT_EQ(LogitOption(("/LOGIT:" + log).c_str()), 1);
    EXPECT_EQ(NewSetupHook(HOOK_BEFORE_STEP, 1, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(NewSetupHook(HOOK_AFTER_STEP, 3, nullptr, nullptr, nullptr, 0x1234abcd), 1);
    LogitOption("/LOGITCLOSE");
    std::string text = ReadWholeFile(log);
    // The dummy logs the hook number, its second argument and the last argument as eight hex
    // digits: HOOK_AFTER_STEP with 3 and 0x1234abcd gives "6 3 1234abcd". The log is closed before
    // it is read.
    EXPECT_NE(text.find("] SETUP::NewSetupHookDummy 5 1 00000000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] SETUP::NewSetupHookDummy 6 3 1234abcd\r\n"), std::string::npos) << text;
}

TEST_F(SetupHookTest, NoLibraryLeavesTheDefaults)
{
    EXPECT_FALSE(LoadSetupHookLibrary(Dir.Path().c_str()));
    EXPECT_FALSE(SetupHookLibraryLoaded());
    EXPECT_EQ(SetupHook, &DefaultSetupHook);
    EXPECT_EQ(NewSetupHook, &NewSetupHookDummy);
    // A release with nothing loaded must not touch the pointers; otherwise the defaults would be
    // lost in a run that has no hook library.
    ReleaseSetupHookLibrary();
    EXPECT_EQ(SetupHook, &DefaultSetupHook);
}

TEST_F(SetupHookTest, LibraryWithBothEntryPoints)
{
    ASSERT_TRUE(Install("full"));
    ASSERT_TRUE(LoadSetupHookLibrary(Dir.Path().c_str()));
    ASSERT_NE(SetupHook, nullptr);
    ASSERT_NE(NewSetupHook, nullptr);
    EXPECT_NE(SetupHook, &DefaultSetupHook);
    EXPECT_NE(NewSetupHook, &NewSetupHookDummy);

    EXPECT_EQ(SetupHook(SETUPHOOK_ADMIN, "ADDPRINTER"), 1);
    // Set after loading: the same loaded library answered 1 a moment ago and must answer 0 now, so
    // it looks at the variable on each call. NewSetupHook below still answers 1.
    SetEnvironmentVariableA("SETUPHOOK_ANSWER", "0");
    EXPECT_EQ(SetupHook(SETUPHOOK_ADMIN, "REMOVEPRINTER"), 0);
    EXPECT_EQ(SetupHook(SETUPHOOK_INSTALL_START, nullptr), 0);
    // What the last argument holds depends on the hook: a pointer to text for HOOK_REGISTERED, a
    // plain number for HOOK_COPY_START. The record below shows them as "NUV6" and "2".
    EXPECT_EQ(NewSetupHook(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t) "NUV6"), 1);
    EXPECT_EQ(NewSetupHook(HOOK_COPY_START, 0, nullptr, nullptr, nullptr, 2), 1);

    ReleaseSetupHookLibrary();
    EXPECT_FALSE(SetupHookLibraryLoaded());
    // After a release the pointers are null and not back at the defaults, so a caller has to test
    // or reassign them before the next call.
    EXPECT_EQ(SetupHook, nullptr);
    EXPECT_EQ(NewSetupHook, nullptr);
    EXPECT_EQ(Record(), "load\nSetupHook 256 ADDPRINTER\nSetupHook 256 REMOVEPRINTER\nSetupHook 1 (null)\n"
                        "NewSetupHook 10 0 NUV6\nNewSetupHook 7 0 2\nunload\n");
}

TEST_F(SetupHookTest, LibraryWithoutNewSetupHook)
{
    ASSERT_TRUE(Install("nonew"));
    ASSERT_TRUE(LoadSetupHookLibrary(Dir.Path().c_str()));
    EXPECT_NE(SetupHook, nullptr);
    EXPECT_NE(SetupHook, &DefaultSetupHook);
    // The missing entry point replaces the dummy with null. Code that calls NewSetupHook has to
    // expect that even while a library is loaded.
    EXPECT_EQ(NewSetupHook, nullptr);
    EXPECT_EQ(SetupHook(SETUPHOOK_ADMIN, "X"), 1);
    ReleaseSetupHookLibrary();
    EXPECT_EQ(Record(), "load\nSetupHook 256 X\nunload\n");
}

TEST_F(SetupHookTest, LibraryWithoutSetupHookRaisesTheAssertion)
{
    ASSERT_TRUE(Install("noold"));
    // The report goes to assert.log in the current folder; no box in-process.
    SetCurrentDirectoryA(Dir.Path().c_str());
    LogitOption("/NOASSERT");
    // The result is kept and asserted after the second /NOASSERT, because a failing ASSERT leaves
    // the test at once and would skip that call.
    bool loaded = LoadSetupHookLibrary(Dir.Path().c_str());
    LogitOption("/NOASSERT");
    ASSERT_TRUE(loaded);
    // A library without SetupHook still counts as loaded: the assertion is reported, the pointer
    // stays null and NewSetupHook works.
    EXPECT_EQ(SetupHook, nullptr);
    ASSERT_NE(NewSetupHook, nullptr);
    EXPECT_EQ(NewSetupHook(HOOK_INSTALL_END, 1, nullptr, nullptr, nullptr, 0), 1);
    std::string report = Dir.Read("assert.log");
    EXPECT_NE(report.find("fpSetupHook"), std::string::npos) << report;
    EXPECT_NE(report.find("main.cpp"), std::string::npos) << report;
    ReleaseSetupHookLibrary();
    EXPECT_EQ(NewSetupHook, nullptr);
}

TEST_F(SetupHookTest, ABuiltInHookChosenLaterStaysAfterTheRelease)
{
    ASSERT_TRUE(Install("full"));
    ASSERT_TRUE(LoadSetupHookLibrary(Dir.Path().c_str()));
    // Puts a built-in hook over the library's own. The release may clear only what still points
    // into the library: SetupHook goes null, this one stays.
    NewSetupHook = NewSetupHookDummy;
    ReleaseSetupHookLibrary();
    EXPECT_EQ(SetupHook, nullptr);
    EXPECT_EQ(NewSetupHook, &NewSetupHookDummy);
}

#if !defined(_WIN64)
// Libraries built without a .def file export decorated names; the entry points are found all the same, called
// with the standard convention (a wrong one unbalances the stack and the calls after it go astray) and the
// run's log names the form that was found.
TEST_F(SetupHookTest, DecoratedExportNamesAreFound)
{
    struct Case {
        const char* variant;
        const char* found;  // log text, nullptr when the plain names are exported
        // Whether the variant exports NewSetupHook in any form; if not, the pointer must be null
        // and the log must say NewSetupHook=0.
        bool newhook;
    };
    // The "@8" is the size of the arguments in bytes under the 32-bit standard convention:
    // SetupHook takes two of four bytes each.
    const Case cases[] = {
        {"full", nullptr, true},
        {"decorated", "SetupHook found as SetupHook@8", true},
        {"underscored", "SetupHook found as _SetupHook@8", true},
        {"decorated_nonew", "SetupHook found as SetupHook@8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // A folder for each variant, not the fixture's, so that setuphook.log and run.log hold the
        // lines of this variant alone.
        ScratchDir dir(std::string("setuphook-") + c.variant);
        ASSERT_TRUE(dir.CopyIn(Variant(c.variant), "SETUPHOOK.dll"));
        std::string log = dir.Path("run.log");
        ASSERT_EQ(LogitOption(("/LOGIT:" + log).c_str()), 1);
        ASSERT_TRUE(LoadSetupHookLibrary(dir.Path().c_str()));
        LogitOption("/LOGITCLOSE");
        ASSERT_NE(SetupHook, nullptr);
        EXPECT_EQ(SetupHook(SETUPHOOK_ADMIN, "ADDPRINTER"), 1);
        EXPECT_EQ(SetupHook(SETUPHOOK_INSTALL_START, nullptr), 1);
        // Built up in the order of the calls; "unload" is added in the comparison after the
        // release, when the library has written it.
        std::string expected = "load\nSetupHook 256 ADDPRINTER\nSetupHook 1 (null)\n";
        if (c.newhook) {
            ASSERT_NE(NewSetupHook, nullptr);
            EXPECT_EQ(NewSetupHook(HOOK_REGISTERED, 3, nullptr, nullptr, nullptr, (intptr_t) "NUV6"), 1);
            EXPECT_EQ(NewSetupHook(HOOK_COPY_START, 4, nullptr, nullptr, nullptr, 2), 1);
            expected += "NewSetupHook 10 3 NUV6\nNewSetupHook 7 4 2\n";
        } else {
            EXPECT_EQ(NewSetupHook, nullptr);
        }
        ReleaseSetupHookLibrary();
        EXPECT_EQ(dir.Read("setuphook.log"), expected + "unload\n");
        std::string text = ReadWholeFile(log);
        // A decorated name must be logged exactly, up to the line end; with plain names no "found
        // as" line may appear at all.
        if (c.found) {
            EXPECT_NE(text.find(std::string("] SETUP::LoadSetupHookLibrary ") + c.found + "\r\n"), std::string::npos)
                << text;
            if (c.newhook) {
                EXPECT_NE(text.find(" NewSetupHook found as "), std::string::npos) << text;
            }
        } else {
            EXPECT_EQ(text.find(" found as "), std::string::npos) << text;
        }
        EXPECT_NE(text.find(c.newhook ? "SetupHook=1 NewSetupHook=1" : "SetupHook=1 NewSetupHook=0"),
                  std::string::npos)
            << text;
    }
}
#endif

// ---- product steps and the built-in hook choice --------------------------------------------------------------

namespace {

int StubStep(SETUPDIALOGBOX*, DATADIALOG*) { return STEP_NEXT; }
// Same body as StubStep on purpose: the tests look at which address landed in which record, not at
// what the step does.
int UsageStub(SETUPDIALOGBOX*, DATADIALOG*) { return STEP_NEXT; }
int DataStub(SETUPDIALOGBOX*, DATADIALOG*) { return STEP_NEXT; }

// The installation's table: seven steps, seven free records, STEPEND.
void StandardTable(STEP* t)
{
    // Zeroing makes every record free (idstep 0) and leaves the fields not set below at zero or
    // null.
    memset(t, 0, sizeof(STEP) * STEPTABLESIZE);
    const int ids[] = {STEPWELCOME, STEPLICENSE, STEPINSTALLDIR, STEPCOPY, STEPSTARTMENU, STEPADV, STEPFINISH};
    for (int i = 0; i < 7; i++) {
        t[i].idstep = ids[i];
        // Running numbers make each record recognisable after a move: STEPADV at index 5 gets
        // title 2905 and dialog 2006, STEPFINISH at index 6 gets 2906 and 2007.
        t[i].idtitle = 2900 + i;
        t[i].iddialog = 2001 + i;
        t[i].pfnStep = StubStep;
    }
    t[STEPTABLESIZE - 1].idstep = STEPEND;
}

// Stands for a hook that is not one of the built-in ones. The tests compare its address; it needs
// HOOKCALL to fit the pointer type.
int HOOKCALL ForeignHook(int, int, OSWINDOW, OSWINDOW, void*, intptr_t) { return 7; }

} // namespace

TEST(ProductSteps, InsertedBeforeTheAdvertisementStep)
{
    STEP t[STEPTABLESIZE];
    StandardTable(t);
    ASSERT_TRUE(InsertProductSteps(t, STEPTABLESIZE, UsageStub, DataStub, "nuvsetuphook6"));
    // The new steps take records 5 and 6, STEPADV moves from 5 to 7 and STEPFINISH from 6 to 8.
    // Five free records remain, and STEPEND keeps its place at 14.
    const int expected[STEPTABLESIZE] = {STEPWELCOME, STEPLICENSE, STEPINSTALLDIR, STEPCOPY, STEPSTARTMENU,
                                         STEPUSAGETYPE, STEPDATAFOLDER, STEPADV, STEPFINISH, 0, 0, 0, 0, 0, STEPEND};
    for (int i = 0; i < STEPTABLESIZE; i++)
        EXPECT_EQ(t[i].idstep, expected[i]) << "record " << i;
    EXPECT_EQ(t[5].idtitle, 2922);
    EXPECT_EQ(t[5].idsubtitle, 2923);
    EXPECT_EQ(t[5].iddialog, 2011);
    EXPECT_EQ(t[5].pfnStep, &UsageStub);
    EXPECT_EQ(t[6].idtitle, 2920);
    EXPECT_EQ(t[6].idsubtitle, 2921);
    EXPECT_EQ(t[6].iddialog, 2010);
    EXPECT_EQ(t[6].pfnStep, &DataStub);
    EXPECT_EQ(t[5].pdata, nullptr);
    EXPECT_EQ(t[6].userdata, 0);
    // The moved records keep everything they had.
    EXPECT_EQ(t[7].iddialog, 2006);
    EXPECT_EQ(t[8].iddialog, 2007);
}

TEST(ProductSteps, TwoFreeRecordsBehindTheLastUsedOneAreEnough)
{
    STEP t[STEPTABLESIZE];
    StandardTable(t);
    // Steps up to record 11, the finish step last; records 12 and 13 free, STEPEND in 14.
    for (int i = 6; i < 11; i++) {
        // Overwrites records 6 to 10 with the filler ids 36 to 40, the old finish step at 6
        // included, so that the one set at 11 below is the only one.
        t[i].idstep = 30 + i;
        t[i].pfnStep = StubStep;
    }
    t[11].idstep = STEPFINISH;
    t[11].pfnStep = StubStep;
    ASSERT_TRUE(InsertProductSteps(t, STEPTABLESIZE, UsageStub, DataStub, "nuvsetuphook6"));
    EXPECT_EQ(t[5].idstep, STEPUSAGETYPE);
    EXPECT_EQ(t[6].idstep, STEPDATAFOLDER);
    EXPECT_EQ(t[7].idstep, STEPADV);
    // The tightest fit: the finish step goes from 11 to 13, directly before STEPEND. From 12 it
    // would have to go to 14, which is taken.
    EXPECT_EQ(t[13].idstep, STEPFINISH);
    EXPECT_EQ(t[14].idstep, STEPEND);
}

TEST(ProductSteps, TablesThatCannotTakeThemStayAsTheyWere)
{
    struct Case {
        const char* name;
        // Turns a fresh standard table into one that InsertProductSteps must refuse.
        void (*change)(STEP* t);
    } cases[] = {
        {"no advertisement step", [](STEP* t) { t[5].idstep = 42; }},
        {"last used step is not the finish step", [](STEP* t) { t[7].idstep = 8; t[7].pfnStep = StubStep; }},
        {"only one free record", [](STEP* t) {
             // Fills records 7 to 12, then puts the finish step at 12 and a filler at 6. Only
             // record 13 is free, while the insertion needs two.
             for (int i = 7; i < 13; i++) {
                 t[i].idstep = 20 + i;
                 t[i].pfnStep = StubStep;
             }
             t[12].idstep = STEPFINISH;
             t[6].idstep = 30;
         }},
        {"no free record at all", [](STEP* t) {
             // Runs to the last record and so replaces the STEPEND id as well; the search for a
             // free record has to end at the table size passed in.
             for (int i = 7; i < STEPTABLESIZE; i++)
                 t[i].idstep = 20 + i;
         }},
    };
    // The reports go to assert.log in a folder of the test's own, without a box.
    ScratchDir dir("productsteps");
    SetCurrentDirectoryA(dir.Path().c_str());
    LogitOption("/NOASSERT");
    for (const Case& c : cases) {
        STEP t[STEPTABLESIZE];
        StandardTable(t);
        c.change(t);
        STEP before[STEPTABLESIZE];
        // A byte copy of the whole table, so that the comparison also catches records that were
        // moved before the refusal.
        memcpy(before, t, sizeof(t));
        EXPECT_FALSE(InsertProductSteps(t, STEPTABLESIZE, UsageStub, DataStub, "nuvsetuphook5")) << c.name;
        EXPECT_EQ(memcmp(before, t, sizeof(t)), 0) << c.name;
    }
    LogitOption("/NOASSERT");
    SetCurrentDirectoryA(ModuleDir().c_str());
    std::string report = dir.Read("assert.log");
    // All cases share one assert.log. Each condition's text must turn up at least once; which case
    // raised it is not checked.
    for (const char* text : {"steps[idadv].idstep==STEPADV", "steps[idend+1].idstep==STEPFINISH", "idend+2<idlast"})
        EXPECT_NE(report.find(text), std::string::npos) << text << " in " << report;
    EXPECT_NE(report.find("nuvsetuphook5"), std::string::npos) << report;
}

TEST(ProductHookChoice, GenerationByVersionWhateverTheLocale)
{
    // The version counts as a decimal number: below 4.80 gives 4, below 5.60 gives 5, anything
    // from there on 6. So "4.8" equals 4.80 and lies above "4.79", and "4.799999" is not rounded
    // up. A comma serves as well as a point; null, empty and non-numeric text give 4.
    struct Case {
        const char* version;
        int generation;
    } cases[] = {
        {"4.00", 4}, {"4.79", 4}, {"4.8", 5}, {"4,80", 5}, {"5.59", 5}, {"5.6", 6}, {"5.60", 6},
        {" 6.1", 6}, {"10.0", 6}, {"", 4}, {nullptr, 4}, {"abc", 4}, {"5", 5}, {"4.799999", 4},
    };
    // German uses the comma as decimal sign, so a conversion that follows the locale would stop at
    // the point and read "4.8" as 4. The name is spelt in two ways because systems differ;
    // setlocale leaves the locale unchanged for a name it does not know.
    for (const char* locale : {"C", "German", "de_DE"}) {
        setlocale(LC_ALL, locale);
        for (const Case& c : cases)
            EXPECT_EQ(ProductHookGeneration(c.version), c.generation)
                << (c.version ? c.version : "<null>") << " in locale " << locale;
    }
    setlocale(LC_ALL, "C");
}

TEST(ProductHookChoice, InstallationNeverReplacesAHookLibrary)
{
    struct Case {
        const char* appname;
        // The hook in place when the choice is made, and also the expected one afterwards where
        // mayChange is false. Null is what a library without NewSetupHook leaves, and it must stay
        // null.
        PFNNEWSETUPHOOK before;
        // True only for the product's name with the dummy still in place. The test then asks for a
        // non-null hook, without saying which.
        bool mayChange;
    } cases[] = {
        {"Other", NewSetupHookDummy, false},
        {"NUV", ForeignHook, false},
        {"nuv", nullptr, false},
        {nullptr, NewSetupHookDummy, false},
        {"NUV", NewSetupHookDummy, true},
    };
    for (const Case& c : cases) {
        NewSetupHook = c.before;
        ChooseInstallProductHook(c.appname, "6.00");
        if (!c.mayChange)
            EXPECT_EQ(NewSetupHook, c.before) << (c.appname ? c.appname : "<null>");
        else
            EXPECT_NE(NewSetupHook, nullptr);
    }
    // These tests have no fixture to restore the process-wide pointer, so they put the dummy back
    // themselves.
    NewSetupHook = NewSetupHookDummy;
}

TEST(ProductHookChoice, RemovalOfTheProductKeysReplacesAnyHook)
{
    for (const char* key : {"NUV5", "nuv6"}) {
        // Set anew for each key, so that a replacement made for one key cannot pass for the result
        // of the next.
        NewSetupHook = ForeignHook;
        ChooseUninstallProductHook(key);
        EXPECT_NE(NewSetupHook, &ForeignHook) << key;
        EXPECT_NE(NewSetupHook, nullptr) << key;
    }
    // Near misses: an older generation, the name without a number, another product and an empty
    // key all leave the foreign hook alone, whereas "nuv6" above matches despite its case.
    for (const char* key : {"NUV4", "NUV", "Other", ""}) {
        NewSetupHook = ForeignHook;
        ChooseUninstallProductHook(key);
        EXPECT_EQ(NewSetupHook, &ForeignHook) << key;
    }
    NewSetupHook = NewSetupHookDummy;
}

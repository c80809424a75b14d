// The hook interface in-process: the built-in defaults, and the main function's loading of the separately
// built hook libraries (bin/setuphook/<variant>/SETUPHOOK.dll), called through the process-wide pointers.
#include <gtest/gtest.h>

#include <string>

#include "frame/orvex.h"
#include "setup/main.h"
#include "setup/setuphook.h"
#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

std::string Variant(const char* variant)
{
    return JoinPath(ModuleDir(), std::string("setuphook\\") + variant + "\\SETUPHOOK.dll");
}

class SetupHookTest : public testing::Test {
protected:
    SetupHookTest() : Dir("setuphook") {}
    void TearDown() override
    {
        ReleaseSetupHookLibrary();
        SetupHook = DefaultSetupHook;
        NewSetupHook = NewSetupHookDummy;
        SetEnvironmentVariableA("SETUPHOOK_ANSWER", nullptr);
        LogitOption("/LOGITCLOSE");
        SetCurrentDirectoryA(ModuleDir().c_str());
    }
    bool Install(const char* variant) { return Dir.CopyIn(Variant(variant), "SETUPHOOK.dll"); }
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
    EXPECT_NE(text.find("] SETUP::NewSetupHookDummy 5 1 00000000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] SETUP::NewSetupHookDummy 6 3 1234abcd\r\n"), std::string::npos) << text;
}

TEST_F(SetupHookTest, NoLibraryLeavesTheDefaults)
{
    EXPECT_FALSE(LoadSetupHookLibrary(Dir.Path().c_str()));
    EXPECT_FALSE(SetupHookLibraryLoaded());
    EXPECT_EQ(SetupHook, &DefaultSetupHook);
    EXPECT_EQ(NewSetupHook, &NewSetupHookDummy);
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
    SetEnvironmentVariableA("SETUPHOOK_ANSWER", "0");
    EXPECT_EQ(SetupHook(SETUPHOOK_ADMIN, "REMOVEPRINTER"), 0);
    EXPECT_EQ(SetupHook(SETUPHOOK_INSTALL_START, nullptr), 0);
    EXPECT_EQ(NewSetupHook(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t) "NUV6"), 1);
    EXPECT_EQ(NewSetupHook(HOOK_COPY_START, 0, nullptr, nullptr, nullptr, 2), 1);

    ReleaseSetupHookLibrary();
    EXPECT_FALSE(SetupHookLibraryLoaded());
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
    bool loaded = LoadSetupHookLibrary(Dir.Path().c_str());
    LogitOption("/NOASSERT");
    ASSERT_TRUE(loaded);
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
    NewSetupHook = NewSetupHookDummy;
    ReleaseSetupHookLibrary();
    EXPECT_EQ(SetupHook, nullptr);
    EXPECT_EQ(NewSetupHook, &NewSetupHookDummy);
}

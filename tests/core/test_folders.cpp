// The installation folder's rule, which the installation and the removal share: a table of folders as a
// person or a record may write them, with what the rule makes of them.
#include "core/win.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "core/folders.h"
#include "core/osysfile.h"
#include "tests/core/core_test_util.h"

namespace {

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object and deletes it itself, so nothing here may delete it
// through this pointer.
testing::Environment* const gNoAssert = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// A failed lookup gives an empty text and not an error. The folder test checks for that first,
// because an empty path is a case of its own in the table (FOLDER_NOT_FULL) and would otherwise
// look like a wrong answer of the rule.
std::string Shell(int csidl)
{
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)))
        return "";
    return path;
}

std::string Env(const char* name)
{
    char buffer[MAX_PATH] = "";
    // The call returns the length without the terminator when the value fits, the needed size with
    // the terminator when it does not, and 0 on failure. A value of 300 characters returns 301,
    // which is not below the 260 of the buffer, so it comes back as empty and never as a cut path.
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    return n > 0 && n < sizeof(buffer) ? std::string(buffer) : std::string();
}

// Cuts at the last backslash: "C:\Users\x" gives "C:\Users". A text without a backslash comes back
// whole, since substr takes npos as "to the end".
std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

struct FOLDERCASE {
    const char* Name;
    // A function and not a text, so that the system is asked for the folder in the test body and
    // not while the table is built. The lambdas in the table must capture nothing, or they would
    // not convert to this pointer.
    std::string (*Folder)();
    FOLDERREFUSAL Expected;
    const char* Normalised;  // for a usable folder; null: the folder itself
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FOLDERCASE. Without it a failing case would be printed as raw bytes.
void PrintTo(const FOLDERCASE& c, std::ostream* os) { *os << c.Name; }

class InstallFolderRule : public testing::TestWithParam<FOLDERCASE> {};

TEST_P(InstallFolderRule, RefusesWhatTheRemovalMayNotEmptyAndNormalisesTheRest)
{
    const FOLDERCASE& c = GetParam();
    std::string folder = c.Folder();
    ASSERT_FALSE(c.Expected == FOLDER_SYSTEM && folder.empty()) << "the system has no such folder";
    // The starting text makes the last check count: for FOLDER_NOT_FULL the rule has to clear the
    // output, and a rule that merely left it alone would still show "unchanged" here.
    STRING normalised("unchanged");
    EXPECT_EQ(InstallFolderRefusal(folder.c_str(), &normalised), c.Expected) << folder;
    if (c.Expected == FOLDER_USABLE) {
        EXPECT_STREQ(normalised.Text(), c.Normalised ? c.Normalised : folder.c_str());
        // The stored form passes again unchanged: the removal compares the record with it.
        STRING again;
        EXPECT_EQ(InstallFolderRefusal(normalised, &again), FOLDER_USABLE);
        EXPECT_STREQ(again.Text(), normalised.Text());
    }
    // Nothing is checked about the output for FOLDER_ROOT and FOLDER_SYSTEM, so callers can't take
    // from this test what it holds then.
    if (c.Expected == FOLDER_NOT_FULL)
        EXPECT_FALSE(normalised.HasText());
}

std::string ProgramFiles() { return Shell(CSIDL_PROGRAM_FILES); }

// The path is normalised before it is judged: "C:\Orvex\.." comes to "C:\" and is refused as a
// root, and a climb back to Program Files is refused as that folder. A folder below a system
// folder stays usable. TooLong is 3 + 260 characters, beyond MAX_PATH, and counts as not full. The
// last argument makes each Name part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallFolderRule,
    testing::Values(
        FOLDERCASE{"ForwardSlash", [] { return std::string("C:\\Orvex/NUV"); }, FOLDER_USABLE, "C:\\Orvex\\NUV"},
        FOLDERCASE{"DotDot", [] { return std::string("C:\\Orvex\\..\\NUV"); }, FOLDER_USABLE, "C:\\NUV"},
        FOLDERCASE{"DoubledAndTrailingSeparators", [] { return std::string("C:\\Orvex\\\\NUV\\"); }, FOLDER_USABLE,
                   "C:\\Orvex\\NUV"},
        FOLDERCASE{"Dot", [] { return std::string("C:\\Orvex\\.\\NUV\\\\"); }, FOLDER_USABLE, "C:\\Orvex\\NUV"},
        FOLDERCASE{"BelowProgramFiles", [] { return ProgramFiles() + "\\Orvex NUV"; }, FOLDER_USABLE, nullptr},
        FOLDERCASE{"ShareFolder", [] { return std::string("\\\\server\\share\\NUV"); }, FOLDER_USABLE, nullptr},
        FOLDERCASE{"Desktop", [] { return Shell(CSIDL_DESKTOPDIRECTORY); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"Documents", [] { return Shell(CSIDL_PERSONAL); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"ProgramFilesItself", [] { return ProgramFiles(); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"ProgramFilesWithSlash", [] { return ProgramFiles() + "/"; }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"ProgramFilesByDotDot", [] { return ProgramFiles() + "\\Orvex\\.."; }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"Windows", [] { return Shell(CSIDL_WINDOWS); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"System", [] { return Shell(CSIDL_SYSTEM); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"Profile", [] { return Shell(CSIDL_PROFILE); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"ProfilesParent", [] { return Parent(Shell(CSIDL_PROFILE)); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"ApplicationData", [] { return Shell(CSIDL_APPDATA); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"ProgramData", [] { return Shell(CSIDL_COMMON_APPDATA); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"Programs", [] { return Shell(CSIDL_PROGRAMS); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"StartMenu", [] { return Shell(CSIDL_STARTMENU); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"Temp", [] { return Env("TEMP"); }, FOLDER_SYSTEM, nullptr},
        FOLDERCASE{"DriveRoot", [] { return std::string("C:\\"); }, FOLDER_ROOT, nullptr},
        FOLDERCASE{"DriveRootByDotDot", [] { return std::string("C:\\Orvex\\.."); }, FOLDER_ROOT, nullptr},
        FOLDERCASE{"DriveLetterOnly", [] { return std::string("D:"); }, FOLDER_ROOT, nullptr},
        FOLDERCASE{"ShareRoot", [] { return std::string("\\\\server\\share"); }, FOLDER_ROOT, nullptr},
        FOLDERCASE{"ShareRootWithSeparator", [] { return std::string("\\\\server\\share\\"); }, FOLDER_ROOT, nullptr},
        FOLDERCASE{"ServerOnly", [] { return std::string("\\\\server"); }, FOLDER_ROOT, nullptr},
        FOLDERCASE{"Relative", [] { return std::string("Orvex\\NUV"); }, FOLDER_NOT_FULL, nullptr},
        FOLDERCASE{"DriveRelative", [] { return std::string("C:NUV"); }, FOLDER_NOT_FULL, nullptr},
        FOLDERCASE{"Rooted", [] { return std::string("\\NUV"); }, FOLDER_NOT_FULL, nullptr},
        FOLDERCASE{"Empty", [] { return std::string(""); }, FOLDER_NOT_FULL, nullptr},
        FOLDERCASE{"DevicePath", [] { return std::string("\\\\?\\C:\\Orvex"); }, FOLDER_NOT_FULL, nullptr},
        FOLDERCASE{"TooLong", [] { return "C:\\" + std::string(MAX_PATH, 'x'); }, FOLDER_NOT_FULL, nullptr}),
    [](const testing::TestParamInfo<FOLDERCASE>& i) { return std::string(i.param.Name); });

// The program group's rule, which an update's rename and the removal share: a group of its own may be renamed
// and removed; a Programs folder itself only loses the product's shortcuts; anything else is left alone.
struct GROUPCASE {
    const char* Name;
    // Called in the test body, as in FOLDERCASE, so the shell folders are looked up when the case
    // runs.
    std::string (*Folder)();
    PROGRAMGROUPPLACE Expected;
};

void PrintTo(const GROUPCASE& c, std::ostream* os) { *os << c.Name; }

class ProgramGroupRule : public testing::TestWithParam<GROUPCASE> {};

TEST_P(ProgramGroupRule, TellsAGroupOfItsOwnFromAProgramsFolderAndFromElsewhere)
{
    const GROUPCASE& c = GetParam();
    std::string folder = c.Folder();
    // The rule gives back only the place and no normalised text, so the folder is judged just as
    // it is recorded. The streamed path shows which real folder a failing case stood for.
    EXPECT_EQ(ProgramGroupPlace(folder.c_str()), c.Expected) << folder;
}

// Unlike the installation folder, a path with ".." is not resolved here: "NUV\.." below Programs
// would come to Programs itself, yet it is expected as GROUP_ELSEWHERE. The user's and the common
// Programs folder are treated alike, a trailing separator changes nothing, and a group may lie
// more than one level down.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramGroupRule,
    testing::Values(
        GROUPCASE{"UserGroup", [] { return Shell(CSIDL_PROGRAMS) + "\\Orvex NUV"; }, GROUP_OF_ITS_OWN},
        GROUPCASE{"CommonGroup", [] { return Shell(CSIDL_COMMON_PROGRAMS) + "\\Orvex NUV"; }, GROUP_OF_ITS_OWN},
        GROUPCASE{"NestedGroup", [] { return Shell(CSIDL_PROGRAMS) + "\\Orvex\\NUV"; }, GROUP_OF_ITS_OWN},
        GROUPCASE{"UserPrograms", [] { return Shell(CSIDL_PROGRAMS); }, GROUP_PROGRAMS_FOLDER},
        GROUPCASE{"CommonPrograms", [] { return Shell(CSIDL_COMMON_PROGRAMS); }, GROUP_PROGRAMS_FOLDER},
        GROUPCASE{"ProgramsWithSeparator", [] { return Shell(CSIDL_PROGRAMS) + "\\"; }, GROUP_PROGRAMS_FOLDER},
        GROUPCASE{"ProgramsInOtherCase", [] {
                      // Lowering the whole path keeps the folder the same for Windows but changes
                      // its bytes, so this case fails if the rule compares with regard to case.
                      STRING lowered(Shell(CSIDL_PROGRAMS).c_str());
                      lowered.ToLower();
                      return std::string(lowered.Text());
                  }, GROUP_PROGRAMS_FOLDER},
        // A record that climbs is refused whatever it comes to.
        GROUPCASE{"ClimbBackToPrograms", [] { return Shell(CSIDL_PROGRAMS) + "\\NUV\\.."; }, GROUP_ELSEWHERE},
        GROUPCASE{"ClimbOut", [] { return Shell(CSIDL_PROGRAMS) + "\\NUV\\..\\..\\Orvex"; }, GROUP_ELSEWHERE},
        GROUPCASE{"StartMenu", [] { return Shell(CSIDL_STARTMENU); }, GROUP_ELSEWHERE},
        GROUPCASE{"Elsewhere", [] { return std::string("C:\\Orvex\\NUV"); }, GROUP_ELSEWHERE},
        GROUPCASE{"Empty", [] { return std::string(""); }, GROUP_ELSEWHERE}),
    [](const testing::TestParamInfo<GROUPCASE>& i) { return std::string(i.param.Name); });

} // namespace

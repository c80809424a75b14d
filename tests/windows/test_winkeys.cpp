// KEYBOARD::TranslateKey and the shared keyboard and help-file services.
#include <gtest/gtest.h>

#include "system/winkeys.h"
#include "tests/windows/wintest_util.h"
#include "windows/windows_win32.h"

namespace {

// Sets this thread's Shift, Ctrl and Alt states for the lifetime of the object.
class MODIFIERS {
public:
    // Reads the thread's whole 256-entry key table, then writes back a copy with only the three
    // generic entries changed, so the separate left and right entries keep what they held. No
    // message is sent; only what later key-state queries on this thread see is altered.
    MODIFIERS(bool shift, bool ctrl, bool alt)
    {
        GetKeyboardState(Saved);
        BYTE state[256];
        memcpy(state, Saved, sizeof(state));
        // The high bit, 0x80, marks a key as down; 0 marks it as up and also clears the low toggle
        // bit.
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_MENU] = alt ? 0x80 : 0;
        SetKeyboardState(state);
    }
    // Also runs when a failed ASSERT leaves a test early, so one test's modifiers do not leak into
    // the next.
    ~MODIFIERS() { SetKeyboardState(Saved); }

private:
    BYTE Saved[256];
};

// Packs the lParam of a key message: repeat count in bits 0 to 15, scan code from bit 16, extended
// flag in bit 24. KeyLparam(0x53, true) gives 0x01530001. The scan code is not masked, so it must
// stay below 0x100 or it would run into the extended bit.
uint32_t KeyLparam(unsigned scan, bool extended = false, unsigned repeat = 1)
{
    return (repeat & 0xFFFF) | (scan << 16) | (extended ? (1u << 24) : 0);
}

// One row of input and expected event. Rows are initialised by position, so a field added or moved
// here must be matched in the rows of KeyCases.
struct KEYCASE {
    const char* Name;
    bool Shift, Ctrl, Alt;
    unsigned Msg;
    uint32_t W, L;
    // expected
    uint8_t Reported;
    // Compared as a whole word, so an unexpected extra bit fails a row just as a missing one does.
    uint32_t Flags;
    uint8_t Scan;
    // The character after mapping, while Flags carries the code as it came in: for a-umlaut, Char
    // is 0x84 and Flags holds Ch(0xE4).
    uint8_t Char;
    uint16_t Special;
    uint16_t CtrlChar;
    uint8_t Modifiers;
};

// Expected in the rows that leave the repeat argument of KeyLparam at its default.
const uint32_t R1 = 1u << KEYFLAG_REPEATSHIFT;  // a repeat count of 1
uint32_t Ch(unsigned c) { return c << KEYFLAG_CHARSHIFT; }

// A row with Reported 0 still expects its flags and scan code to be filled in; only the key itself
// is left out. KEYFLAG_SCAN is expected just where the scan code is not zero, which is why the row
// for 0x92 lacks it. The repeat row sends 0x1234 and expects 0x34 back. Names need to stay
// distinct after everything but letters and digits is dropped, because the test names are made
// from them.
const KEYCASE KeyCases[] = {
    {"Delete is remapped and no longer extended", false, false, false, WM_KEYDOWN, VK_DELETE, KeyLparam(0x53, true),
     1, KEYFLAG_SPECIAL | KEYFLAG_SCAN | R1, 0x69, 0, VK_DELETE, 0, 0},
    {"letter key-down carries no key", false, false, false, WM_KEYDOWN, 'A', KeyLparam(0x1E), 0, KEYFLAG_SCAN | R1,
     0x1E, 0, 0, 0, 0},
    {"character a", false, false, false, WM_CHAR, 'a', KeyLparam(0x1E), 1, KEYFLAG_CHAR | Ch('a') | KEYFLAG_SCAN | R1,
     0x1E, 'a', 0, 0, 0},
    {"a-umlaut becomes code page 437", false, false, false, WM_CHAR, 0xE4, KeyLparam(0x28), 1,
     KEYFLAG_CHAR | Ch(0xE4) | KEYFLAG_SCAN | R1, 0x28, 0x84, 0, 0, 0},
    {"sharp s", false, false, false, WM_CHAR, 0xDF, KeyLparam(0x0C), 1, KEYFLAG_CHAR | Ch(0xDF) | KEYFLAG_SCAN | R1,
     0x0C, 0xE1, 0, 0, 0},
    {"euro sign has a look-alike", false, false, false, WM_CHAR, 0x80, KeyLparam(0x12), 1,
     KEYFLAG_CHAR | Ch(0x80) | KEYFLAG_SCAN | R1, 0x12, 0x5F, 0, 0, 0},
    {"character of Enter is not reported", false, false, false, WM_CHAR, 13, KeyLparam(0x1C), 0, KEYFLAG_SCAN | R1,
     0x1C, 0, 0, 0, 0},
    {"character of Escape is not reported", false, false, false, WM_CHAR, 27, KeyLparam(0x01), 0, KEYFLAG_SCAN | R1,
     0x01, 0, 0, 0, 0},
    {"character of keypad Enter is not reported", false, false, false, WM_CHAR, 13, KeyLparam(0x1C, true), 0,
     KEYFLAG_SCAN | R1, 0x5A, 0, 0, 0, 0},
    {"Enter key-down stands for 13", false, false, false, WM_KEYDOWN, VK_RETURN, KeyLparam(0x1C), 1,
     KEYFLAG_CONTROLCHAR | KEYFLAG_CHAR | KEYFLAG_SPECIAL | Ch(13) | KEYFLAG_SCAN | R1, 0x1C, 13, VK_RETURN, 13, 0},
    {"Ctrl+Enter stands for 10", false, true, false, WM_KEYDOWN, VK_RETURN, KeyLparam(0x1C), 1,
     KEYFLAG_CONTROLCHAR | KEYFLAG_CHAR | KEYFLAG_SPECIAL | Ch(10) | KEYFLAG_SCAN | KEYFLAG_CTRL | R1, 0x1C, 10,
     VK_RETURN, 10, KEYMOD_CTRL},
    {"Ctrl+Backspace stands for 127", false, true, false, WM_KEYDOWN, VK_BACK, KeyLparam(0x0E), 1,
     KEYFLAG_CONTROLCHAR | KEYFLAG_CHAR | KEYFLAG_SPECIAL | Ch(127) | KEYFLAG_SCAN | KEYFLAG_CTRL | R1, 0x0E, 127,
     VK_BACK, 127, KEYMOD_CTRL},
    {"Ctrl+Tab stands for no character", false, true, false, WM_KEYDOWN, VK_TAB, KeyLparam(0x0F), 1,
     KEYFLAG_SPECIAL | KEYFLAG_SCAN | KEYFLAG_CTRL | R1, 0x0F, 0, VK_TAB, 0, KEYMOD_CTRL},
    {"Tab stands for 9", false, false, false, WM_KEYDOWN, VK_TAB, KeyLparam(0x0F), 1,
     KEYFLAG_CONTROLCHAR | KEYFLAG_CHAR | KEYFLAG_SPECIAL | Ch(9) | KEYFLAG_SCAN | R1, 0x0F, 9, VK_TAB, 9, 0},
    {"Ctrl+1 is handled as a character", false, true, false, WM_KEYDOWN, '1', KeyLparam(0x02), 1,
     KEYFLAG_CHAR | Ch('1') | KEYFLAG_SCAN | KEYFLAG_CTRL | R1, 0x02, '1', 0, 0, KEYMOD_CTRL},
    {"Ctrl+Shift+1 is not", true, true, false, WM_KEYDOWN, '1', KeyLparam(0x02), 0,
     KEYFLAG_SCAN | KEYFLAG_SHIFT | KEYFLAG_CTRL | R1, 0x02, 0, 0, 0, KEYMOD_SHIFT | KEYMOD_CTRL},
    {"AltGr character loses Ctrl and Alt", false, true, true, WM_CHAR, '@', KeyLparam(0x10), 1,
     KEYFLAG_CHAR | Ch('@') | KEYFLAG_SCAN | R1, 0x10, '@', 0, 0, 0},
    {"Ctrl+Alt+letter key-down is reported as the letter", false, true, true, WM_KEYDOWN, 'Q', KeyLparam(0x10), 1,
     KEYFLAG_CHAR | Ch('Q') | KEYFLAG_SCAN | KEYFLAG_CTRL | KEYFLAG_ALT | R1, 0x10, 'Q', 0, 0,
     KEYMOD_CTRL | KEYMOD_ALT},
    {"Shift+F1", true, false, false, WM_KEYDOWN, VK_F1, KeyLparam(0x3B), 1,
     KEYFLAG_SPECIAL | KEYFLAG_SCAN | KEYFLAG_SHIFT | R1, 0x3B, 0, VK_F1, 0, KEYMOD_SHIFT},
    {"right Ctrl is remapped", false, true, false, WM_KEYUP, VK_CONTROL, KeyLparam(0x1D, true), 1,
     KEYFLAG_SPECIAL | KEYFLAG_SCAN | KEYFLAG_CTRL | R1, 0x5B, 0, VK_CONTROL, 0, KEYMOD_CTRL},
    {"extended key outside the remap stays extended", false, false, false, WM_KEYDOWN, VK_NUMLOCK,
     KeyLparam(0x45, true), 1, KEYFLAG_SPECIAL | KEYFLAG_SCAN | KEYFLAG_EXTENDED | R1, 0x45, 0, VK_NUMLOCK, 0, 0},
    {"OEM code 0x92 is special", false, false, false, WM_KEYDOWN, 0x92, KeyLparam(0), 1, KEYFLAG_SPECIAL | R1, 0, 0,
     0x92, 0, 0},
    {"repeat count keeps its low byte", false, false, false, WM_KEYDOWN, VK_F5, KeyLparam(0x3F, false, 0x1234), 1,
     KEYFLAG_SPECIAL | KEYFLAG_SCAN | (0x34u << KEYFLAG_REPEATSHIFT), 0x3F, 0, VK_F5, 0, 0},
    {"Alt system character", false, false, true, WM_SYSCHAR, 'x', KeyLparam(0x2D), 1,
     KEYFLAG_CHAR | Ch('x') | KEYFLAG_SCAN | KEYFLAG_ALT | R1, 0x2D, 'x', 0, 0, KEYMOD_ALT},
};

} // namespace

class TRANSLATEKEY : public testing::TestWithParam<KEYCASE> {};

// Calls the translation directly, with no window or message queue involved, and compares the
// complete event with the row.
TEST_P(TRANSLATEKEY, Translates)
{
    const KEYCASE& c = GetParam();
    // Must come before the call and stay a named object: a temporary would restore the old key
    // state at the end of this line.
    MODIFIERS modifiers(c.Shift, c.Ctrl, c.Alt);
    KEYEVENT e;
    // With a nonzero fill, a field that was never written shows up as 0xCC and cannot pass as an
    // expected 0.
    memset(&e, 0xCC, sizeof(e));  // the translation zeroes it first
    int rc = SharedKeyboard()->TranslateKey(c.Msg, c.W, c.L, &e);
    EXPECT_EQ(rc, c.Reported);
    EXPECT_EQ(e.Reported, c.Reported);
    // An unreported key leaves Msg at 0, yet Mp1 and Mp2 below hold the raw parameters in both
    // cases.
    EXPECT_EQ(e.Msg, c.Reported ? c.Msg : 0u);
    EXPECT_EQ(e.Mp1, c.W);
    EXPECT_EQ(e.Mp2, c.L);
    EXPECT_EQ(e.Flags, c.Flags) << std::hex << "flags " << e.Flags << " expected " << c.Flags;
    EXPECT_EQ(e.Scan, c.Scan);
    EXPECT_EQ(e.Char, c.Char);
    EXPECT_EQ(e.SpecialKey, c.Special);
    EXPECT_EQ(e.CtrlChar, c.CtrlChar);
    EXPECT_EQ(e.Modifiers, c.Modifiers);
}

INSTANTIATE_TEST_SUITE_P(Keys, TRANSLATEKEY, testing::ValuesIn(KeyCases),
                         [](const testing::TestParamInfo<KEYCASE>& info) {
                             // Test names may not contain spaces or punctuation, so "Shift+F1"
                             // becomes "ShiftF1".
                             std::string name;
                             for (const char* p = info.param.Name; *p; p++)
                                 if (isalnum((unsigned char)*p))
                                     name += *p;
                             return name;
                         });

TEST(KEYBOARD, NoEventToFillReportsNothing)
{
    // The same Delete input as the first table row, which is reported there, so the 0 here comes
    // from the null event pointer.
    EXPECT_EQ(SharedKeyboard()->TranslateKey(WM_KEYDOWN, VK_DELETE, 0x01530001, nullptr), 0);
}

// Walks the remap table itself, so pairs added to it are covered without a change here.
TEST(KEYBOARD, EveryExtendedKeyOfTheRemapArrivesWithItsNewScanCode)
{
    MODIFIERS none(false, false, false);
    for (const auto& pair : KEYBOARD::ExtendedRemap) {
        KEYEVENT e;
        // The virtual key stays VK_HOME for each pair, which shows that the new scan code is
        // chosen by the old scan code and not by the key.
        SharedKeyboard()->TranslateKey(WM_KEYUP, VK_HOME, KeyLparam(pair[0], true), &e);
        EXPECT_EQ(e.Scan, pair[1]);
        // A remapped key gives up its extended flag, unlike Num Lock in the table above, whose
        // scan code 0x45 is kept along with the flag.
        EXPECT_EQ(e.Flags & KEYFLAG_EXTENDED, 0u);
    }
}

TEST(KEYBOARD, CharacterMapKeepsAsciiAndMapsWhatCodePage437Has)
{
    for (int c = 0; c < 0x80; c++)
        EXPECT_EQ(KEYBOARD::CharMap[c], c);
    const struct {
        uint8_t From, To;
    } samples[] = {{0xC4, 0x8E}, {0xDF, 0xE1}, {0xE9, 0x82}, {0xA3, 0x9C}, {0xB0, 0xF8}, {0xFC, 0x81},
                   {0xA0, 0xFF}, {0x87, 0xD8}, {0x95, 0x07}, {0xD7, 0x78}, {0xFE, 0x5F}, {0xA7, 0x15}};
    // The cast to int makes a failure print the index as a hex number; a uint8_t would be printed
    // as a character.
    for (const auto& s : samples)
        EXPECT_EQ(KEYBOARD::CharMap[s.From], s.To) << std::hex << (int)s.From;
}

TEST(KEYBOARD, SharedInstanceIsMadeOnceAndReleasedWithTheHelpFileAfterIt)
{
    // An earlier test may already have made the shared objects; without this release their
    // constructors would not run again and the counts below would be 0.
    ReleaseKeyboardAndHelp();
    // Sees only log text written from here on, so it has to follow the release and precede the
    // first SharedKeyboard call.
    wintest::LOGWATCH log;
    KEYBOARD* k = SharedKeyboard();
    EXPECT_EQ(SharedKeyboard(), k);
    HELPFILE* h = SharedHelpFile();
    EXPECT_EQ(SharedHelpFile(), h);
    // The line end in the search text keeps the "done" line from being counted as well.
    EXPECT_EQ(log.CountOf("KEYBOARD::KEYBOARD\r\n"), 1);
    EXPECT_EQ(log.CountOf("KEYBOARD::KEYBOARD done"), 1);
    ReleaseKeyboardAndHelp();
    std::string text = log.Text();
    // Takes the last line of one destructor and the first line of the other, so the order check
    // proves that the keyboard was completely gone before the help file's release began.
    size_t kb = text.find("KEYBOARD::~KEYBOARD done");
    size_t hf = text.find("HELPFILE::~HELPFILE\r\n");
    // These must be ASSERTs: npos is the largest size_t, so with hf not found the comparison below
    // would pass.
    ASSERT_NE(kb, std::string::npos);
    ASSERT_NE(hf, std::string::npos);
    EXPECT_LT(kb, hf);
    EXPECT_NE(text.find("HELPFILE::~HELPFILE done"), std::string::npos);
    // Releasing again does nothing.
    wintest::LOGWATCH again;
    ReleaseKeyboardAndHelp();
    EXPECT_EQ(again.CountOf("~KEYBOARD"), 0);
}

namespace {
// Passes each help request on to WINDOW::OnHelp and records what it returned, leaving the
// behaviour under test unchanged.
class HELPWINDOW : public WINDOW {
public:
    // Not initialised: only the entries below Calls hold a result.
    int Results[4];
    int Calls = 0;
    int OnHelp() override
    {
        int rc = WINDOW::OnHelp();
        // Calls goes on counting past 4, but results after the fourth are not stored.
        if (Calls < 4)
            Results[Calls] = rc;
        Calls++;
        return rc;
    }
};
} // namespace

TEST(HELPFILE, HelpRequestIsNotHandledWithoutHelpFileAndMakesTheServiceOnce)
{
    ReleaseKeyboardAndHelp();
    HELPWINDOW w;
    ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "help", 0, 0, 100, 100, nullptr, 7, "OrvexTestHelpWindow"));
    // Started after the window exists, so the constructor lines counted below come from the help
    // requests and not from the setup.
    wintest::LOGWATCH log;
    HELPINFO info = {sizeof(HELPINFO)};
    // SendMessage to a window of the same thread runs its window procedure before returning, so
    // both requests are finished when Calls is checked.
    SendMessageA(w.hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageA(w.hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    // Stops the test before it reads entries of Results that were never filled.
    ASSERT_EQ(w.Calls, 2);
    EXPECT_EQ(w.Results[0], 0);
    EXPECT_EQ(w.Results[1], 0);
    // Two requests but one construction: the service made for the first is kept for the second.
    EXPECT_EQ(log.CountOf("HELPFILE::HELPFILE\r\n"), 1);
    EXPECT_EQ(log.CountOf("HELPFILE::HELPFILE done"), 1);
}

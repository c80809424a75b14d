// KEYBOARD (key messages -> key events) and HELPFILE (help requests).
#include "core/win.h"

#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "system/winkeys.h"

// Code page 1252 -> 437; characters 437 lacks become look-alikes.
const uint8_t KEYBOARD::CharMap[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x5F, 0x5F, 0x2C, 0x9F, 0x2C, 0x2E, 0x2B, 0xD8, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x5F, 0x5A, 0x5F,
    0x5F, 0x60, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x3E, 0x6F, 0x5F, 0x7A, 0x59,
    0xFF, 0xAD, 0x9B, 0x9C, 0x0F, 0x9D, 0xDD, 0x15, 0x22, 0x63, 0xA6, 0xAE, 0xAA, 0x2D, 0x72, 0x5F,
    0xF8, 0xF1, 0xFD, 0x33, 0x27, 0xE6, 0x14, 0xFA, 0x2C, 0x31, 0xA7, 0xAF, 0xAC, 0xAB, 0x5F, 0xA8,
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,
    0x44, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x78, 0x4F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x5F, 0xE1,
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x64, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0x6F, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x5F, 0x98,
};

// Keys that TranslateKey reports as special keys. The closing 0 ends its search loop, so new
// entries go before it and the array size counts it.
const uint16_t KEYBOARD::SpecialKeys[45] = {
    VK_SHIFT, VK_CONTROL, VK_MENU,
    VK_F1, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_ESCAPE, VK_BACK, VK_TAB, VK_RETURN, VK_DELETE, VK_INSERT, VK_PRIOR, VK_NEXT, VK_END, VK_HOME,
    VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_SCROLL, VK_NUMLOCK, VK_PAUSE, VK_CANCEL, VK_SNAPSHOT, VK_CLEAR,
    0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
    0,
};

// Scan codes of extended keys and the codes the event uses for them, so that the keypad and the
// cursor block stay apart.
const uint8_t KEYBOARD::ExtendedRemap[15][2] = {
    {0x52, 0x68}, {0x53, 0x69}, {0x47, 0x60}, {0x4F, 0x65}, {0x49, 0x62}, {0x51, 0x67}, {0x35, 0x5C},
    {0x1C, 0x5A}, {0x37, 0x7C}, {0x4B, 0x63}, {0x48, 0x61}, {0x4D, 0x64}, {0x50, 0x66}, {0x38, 0x5E},
    {0x1D, 0x5B},
};

namespace {

KEYBOARD* gKeyboard;
HELPFILE* gHelpFile;
bool gReleaseRegistered;

bool IsLetter(unsigned b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool IsDigit(unsigned b) { return b >= '0' && b <= '9'; }

// One registration serves both objects, since the release function deletes whichever of them
// exists.
void RegisterRelease()
{
    if (!gReleaseRegistered) {
        gReleaseRegistered = true;
        FrameRegisterExitRelease(ReleaseKeyboardAndHelp);
    }
}

} // namespace

KEYBOARD::KEYBOARD()
{
    Logit("KEYBOARD::KEYBOARD\n");
    Logit("KEYBOARD::KEYBOARD done\n");
}

KEYBOARD::~KEYBOARD()
{
    Logit("KEYBOARD::~KEYBOARD\n");
    Logit("KEYBOARD::~KEYBOARD done\n");
}

// Turns one key message into an event, which is filled in even when the result is 0. Text comes
// from character messages and special keys from the others; an event left with Msg 0 counts as not
// reported. Mp1 and Mp2 keep the message's own values, while the scan code and the extended flag
// come from the remapped copy l2.
int KEYBOARD::TranslateKey(unsigned m, uintptr_t w, intptr_t l, KEYEVENT* e)
{
    if (!e)
        return 0;
    *e = KEYEVENT();
    e->Msg = m;
    e->Mp1 = (uint32_t)w;
    e->Mp2 = (uint32_t)l;
    uint32_t lp = (uint32_t)l;

    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool alt = GetKeyState(VK_MENU) < 0;
    if (shift)
        e->Flags |= KEYFLAG_SHIFT;
    if (ctrl)
        e->Flags |= KEYFLAG_CTRL;
    if (alt)
        e->Flags |= KEYFLAG_ALT;

    Logit("WM_KEY msg= %04x, mp1= %08x, mp2= %08x, scan= %02x, ext= %d\n", m, (unsigned)w, (unsigned)lp,
          (unsigned)((lp >> 16) & 0xFF), (int)((lp >> 24) & 1));

    uint32_t l2 = lp;
    if (lp & (1u << 24)) {
        unsigned scan = (lp >> 16) & 0xFF;
        for (const auto& pair : ExtendedRemap)
            if (pair[0] == scan) {
                // Replaces the scan code and clears the extended bit with it: keypad Enter,
                // 0x011C0001, becomes 0x005A0001. KEYFLAG_EXTENDED is thus left to extended keys
                // that have no entry in the table.
                l2 = (l2 & ~0x01FF0000u) | ((uint32_t)pair[1] << 16);
                break;
            }
    }

    unsigned b = (unsigned)(w & 0xFF);
    // Picks the branch below and can differ from Msg, which holds the message received: Ctrl+1
    // arrives as a key-down with 0x31 and is handled as a character.
    unsigned handled = m;
    // Ctrl with a digit or punctuation key: treated as the character, since no WM_CHAR follows.
    if (b >= 0x30 && !IsLetter(b) && ctrl && !shift && !alt)
        handled = WM_CHAR;

    if (handled == WM_CHAR || handled == WM_SYSCHAR) {
        unsigned scan = (l2 >> 16) & 0xFF;
        // 0x5A is keypad Enter after the remapping above.
        if (scan == 0x01 || scan == 0x0E || scan == 0x0F || scan == 0x1C || scan == 0x5A) {
            // Escape, Backspace, Tab and Enter come through their key-down messages.
            e->Msg = 0;
        } else {
            e->Char = CharMap[b];
            // The flags carry the byte as received, Char its CharMap version.
            e->Flags |= (b << KEYFLAG_CHARSHIFT) | KEYFLAG_CHAR;
        }
    } else {
        for (int i = 0; SpecialKeys[i] != 0; i++)
            if (SpecialKeys[i] == w) {
                e->Flags |= KEYFLAG_SPECIAL;
                e->SpecialKey = (uint16_t)w;
                break;
            }
        // These three get their character here because the branch above drops their character
        // messages. Ctrl changes it: Enter gives 10, Backspace 127, and Tab 0, which leaves Tab a
        // special key without a character.
        if (e->SpecialKey == VK_TAB || e->SpecialKey == VK_RETURN || e->SpecialKey == VK_BACK) {
            unsigned ch = e->SpecialKey;
            if (ctrl)
                ch = (ch == VK_TAB) ? 0 : (ch == VK_RETURN) ? 10 : 127;
            if (ch) {
                e->CtrlChar = (uint16_t)ch;
                e->Char = (uint8_t)ch;
                e->Flags |= (ch << KEYFLAG_CHARSHIFT) | KEYFLAG_CONTROLCHAR | KEYFLAG_CHAR;
            }
        }
        // A key that is not in the table is not reported here, unless the Ctrl+Alt step below
        // restores it.
        if (e->SpecialKey == 0)
            e->Msg = 0;
    }

    e->Scan = (uint8_t)((l2 >> 16) & 0xFF);
    if (e->Scan)
        e->Flags |= KEYFLAG_SCAN;
    // The message has a 16-bit repeat count; the low 8 bits are kept, so 256 would show as 0.
    e->Flags |= (l2 & 0xFF) << KEYFLAG_REPEATSHIFT;
    if (l2 & (1u << 24))
        e->Flags |= KEYFLAG_EXTENDED;

    if (ctrl && alt) {
        // Ctrl+Alt+A may bring no character message, so its key-down, cleared above, is restored
        // with 0x41 as the character.
        if (e->Msg == 0 && ((e->Flags >> KEYFLAG_CHARSHIFT) & 0xFF) == 0 && (IsLetter(b) || IsDigit(b))) {
            e->Msg = handled;
            e->Flags |= b << KEYFLAG_CHARSHIFT;
            e->Char = (uint8_t)b;
        }
        // Letters and digits keep Ctrl and Alt, as a shortcut. Another character, such as '@'
        // (0x40) typed with AltGr, loses both flags.
        unsigned c = (e->Flags >> KEYFLAG_CHARSHIFT) & 0xFF;
        if (IsLetter(c) || IsDigit(c))
            e->Flags |= KEYFLAG_CHAR;
        else if (e->Flags & KEYFLAG_CHAR)
            e->Flags &= ~(KEYFLAG_CTRL | KEYFLAG_ALT);  // AltGr: the character alone counts
    }

    // Taken after the AltGr step, so that Ctrl and Alt cleared there do not show up here.
    e->Modifiers = (uint8_t)((e->Flags >> 4) & 0xF);
    e->Reported = e->Msg != 0 ? 1 : 0;
    return e->Reported;
}

HELPFILE::HELPFILE() : FileName(""), HtmlHelp(0), hwndOwner(nullptr)
{
    Logit("HELPFILE::HELPFILE\n");
    Logit("HELPFILE::HELPFILE done\n");
}

HELPFILE::~HELPFILE()
{
    Logit("HELPFILE::~HELPFILE\n");
    // Tells WinHelp that its help is no longer needed, naming the window kept from the first Help
    // call.
    if (!HtmlHelp)
        WinHelpA(hwndOwner, FileName.Text() ? FileName.Text() : "", HELP_QUIT, 0);
    Logit("HELPFILE::~HELPFILE done\n");
}

int HELPFILE::Help(OSWINDOW window, int context)
{
    if (!FileName.HasText())
        return 0;
    if (!hwndOwner)
        hwndOwner = window;
    // Context 0 opens the topic finder, another value that topic. The result of WinHelpA is not
    // looked at, so 1 means that the request was made.
    WinHelpA(window, FileName, context ? HELP_CONTEXT : HELP_FINDER, (ULONG_PTR)context);
    return 1;
}

// Makes the object on first use and keeps ownership: callers must not delete it or use the pointer
// after ReleaseKeyboardAndHelp.
KEYBOARD* SharedKeyboard()
{
    if (!gKeyboard) {
        gKeyboard = new KEYBOARD;
        RegisterRelease();
    }
    return gKeyboard;
}

HELPFILE* SharedHelpFile()
{
    if (!gHelpFile) {
        gHelpFile = new HELPFILE;
        RegisterRelease();
    }
    return gHelpFile;
}

// The pointers go back to null, so a second call does nothing and a later request makes new
// objects. Deleting the help object sends HELP_QUIT while its HtmlHelp is 0.
void ReleaseKeyboardAndHelp()
{
    if (gKeyboard) {
        delete gKeyboard;
        gKeyboard = nullptr;
    }
    if (gHelpFile) {
        delete gHelpFile;
        gHelpFile = nullptr;
    }
}

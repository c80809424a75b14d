// KEYBOARD and HELPFILE: the two shared services behind the window handlers OnKey and OnHelp.
// Kept free of <windows.h>; handles travel as OSWINDOW.
#pragma once

#include <cstdint>

#include "core/osys_win32.h"
#include "core/strings.h"

// Bits of KEYEVENT::Flags.
#define KEYFLAG_CONTROLCHAR 0x1u   // Tab, Enter, Backspace
#define KEYFLAG_CHAR 0x2u          // the event carries a character
#define KEYFLAG_SPECIAL 0x4u       // a key of the special-key list
#define KEYFLAG_SCAN 0x8u          // a scan code is present
#define KEYFLAG_SHIFT 0x10u
#define KEYFLAG_CTRL 0x20u
#define KEYFLAG_ALT 0x40u
#define KEYFLAG_EXTENDED 0x100u
#define KEYFLAG_CHARSHIFT 9        // bits 9..16: the character code
#define KEYFLAG_REPEATSHIFT 17     // bits 17..24: low byte of the repeat count

// Modifier numbers of KEYEVENT::Modifiers.
#define KEYMOD_SHIFT 1
#define KEYMOD_CTRL 2
#define KEYMOD_ALT 4

// One key message, translated for OnKey.
struct KEYEVENT {
    uint8_t Reported;     // 1 when Msg is non-zero after translation
    uint32_t Msg;         // the message as received; 0 when it carries no key for OnKey
    uint32_t Mp1;         // wparam as received
    uint32_t Mp2;         // lparam as received
    uint32_t Flags;       // KEYFLAG_...
    uint8_t Scan;         // scan code after the extended-key remap
    uint8_t Char;         // character, code page 437 for character messages
    uint16_t SpecialKey;  // the virtual-key code when it is in the special-key list
    uint16_t CtrlChar;    // what Tab, Enter or Backspace stands for
    uint8_t Modifiers;    // KEYMOD_...
};

class KEYBOARD {
public:
    KEYBOARD();
    ~KEYBOARD();
    KEYBOARD(const KEYBOARD&) = delete;
    KEYBOARD& operator=(const KEYBOARD&) = delete;

    // Returns 1 when the event is reported (e->Reported), else 0.
    int TranslateKey(unsigned msg, uintptr_t wparam, intptr_t lparam, KEYEVENT* e);

    // The 1252 -> 437 character map, the special-key list (0-terminated) and the extended-key remap.
    static const uint8_t CharMap[256];
    static const uint16_t SpecialKeys[45];
    static const uint8_t ExtendedRemap[15][2];
};

class HELPFILE {
public:
    STRING FileName;      // empty: no help configured
    int HtmlHelp;         // 0: WinHelp
    OSWINDOW hwndOwner;

    HELPFILE();
    ~HELPFILE();
    HELPFILE(const HELPFILE&) = delete;
    HELPFILE& operator=(const HELPFILE&) = delete;

    // Shows help for the window; 0 when no help file is configured, else 1.
    int Help(OSWINDOW window, int context = 0);
};

// The shared instances, made on first use; their release is registered with the frame's exit sequence.
KEYBOARD* SharedKeyboard();
HELPFILE* SharedHelpFile();
// Releases the keyboard and then the help file, each only if it exists, and clears the shared pointers.
void ReleaseKeyboardAndHelp();

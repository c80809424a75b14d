// Logging and assertions: the diagnostic calls used by every class.
// Kept free of <windows.h> so that pure code can use it in native builds too.
#pragma once

#include <cstdarg>
#include <cstdint>

// Returns 1 when a line was produced, 0 when logging is off (nothing is formatted then).
int Logit(const char* fmt, ...);
// As Logit, but only when level passes the LogitLevel mask.
int LogitIf(unsigned level, const char* fmt, ...);
int LogitV(unsigned level, const char* fmt, va_list args);
// Applies one logging option ("/LOGIT...", "/LOG:n", "/NOASSERT", "/CRASHDUMP" ...);
// returns 1 when the option was recognised and acted on.
int LogitOption(const char* option);
// True while lines are written somewhere; lets callers skip building log text.
bool LogitActive();
unsigned GetLogitLevel();

// The logging hot keys (Ctrl+Shift+F5..F9), offered every key-down message and list-view key notification.
int LogitHotkeys(unsigned message, uintptr_t wparam, intptr_t lparam);

// Records the dump kind (the highest asked for wins) and, for a kind above 0, installs the handler that
// writes a compressed crash dump on an unhandled fault.
void InstallCrashHandler(int kind);
int GetDumpKind();
void FreeCrashReserve();
// True while "/NOASSERT" has switched the assertion boxes off.
bool AssertBoxesOff();
// Lets a test program watch failed assertions (called before anything is shown); null removes it.
typedef void (*ASSERTOBSERVER)(const char* conditionText, const char* sourceFile, int line, const char* info);
void SetAssertObserver(ASSERTOBSERVER observer);

// Reports a broken contract. Returns 1 when the program is to go on; returns 1 at once when
// the condition holds. A No in the box aborts through the unhandled-fault path.
int Assert(int condition, const char* conditionText, const char* sourceFile, int line,
           const char* additionalInfo, int silent);

#define ASSERT(c) Assert((c) ? 1 : 0, #c, __FILE__, __LINE__, nullptr, 0)
#define ASSERT_INFO(c, info) Assert((c) ? 1 : 0, #c, __FILE__, __LINE__, (info), 0)
// When the quoted condition text differs from the expression checked.
#define ASSERT_TEXT(c, text, info) Assert((c) ? 1 : 0, (text), __FILE__, __LINE__, (info), 0)

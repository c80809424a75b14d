// The UI driver of the end-to-end tests: starts a program under test, finds its windows and message boxes,
// reads their texts, presses buttons, types and sends keys, and waits for the exit code.
// Every wait takes an explicit bound in milliseconds; nothing waits forever.
#pragma once

#include "core/win.h"

#include <string>
#include <utility>
#include <vector>

namespace uidriver {

// ---- processes ---------------------------------------------------------------------------------------------

struct StartOptions {
    std::string Program;      // the program file; may stay empty when CommandLine names it
    std::string CommandLine;  // the whole command line as the program sees it; empty: the quoted Program
    std::string WorkDir;      // empty: the caller's current folder
    // Environment additions; a pair replaces an entry of the same name (ignoring case).
    std::vector<std::pair<std::string, std::string>> Env;
};

// Quotes an argument when it is empty or holds a blank.
std::string QuoteArg(const std::string& arg);
// The program (quoted when needed) followed by the arguments, separated by one blank each.
std::string MakeCommandLine(const std::string& program, const std::vector<std::string>& args);

// A started program. The destructor ends it (TerminateProcess) when it still runs, so that a failing test
// leaves no stray process behind.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    // False when the process could not be created; Error() then says why.
    bool Start(const StartOptions& options);
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& workdir = "");

    bool IsStarted() const { return Handle_ != nullptr; }
    bool IsRunning() const;
    DWORD Id() const { return Id_; }
    HANDLE Handle() const { return Handle_; }
    const std::string& Error() const { return Error_; }

    // True when the process ended within the bound; exitcode receives its exit code.
    bool WaitExit(DWORD timeoutms, DWORD* exitcode = nullptr);
    // Ends a running process and waits a short, bounded time for it to be gone.
    void Terminate(UINT exitcode = 0xDEAD);

private:
    void Release();
    HANDLE Handle_ = nullptr;
    DWORD Id_ = 0;
    std::string Error_;
};

// ---- windows -----------------------------------------------------------------------------------------------

// A title pattern: null matches every title; a pattern ending in '*' matches by prefix; else exactly.
bool TitleMatches(const char* pattern, const std::string& title);
// "&Yes" reads "Yes"; "&&" is a literal '&'.
std::string StripMnemonic(const std::string& text);

std::string ClassName(HWND hwnd);
// The window's text through WM_GETTEXT (works for controls of other processes, edit fields included).
std::string WindowText(HWND hwnd);

// Top-level windows of the process (0: any process) with the class (null: any) and title pattern.
std::vector<HWND> TopWindows(DWORD pid, const char* cls = nullptr, const char* title = nullptr,
                             bool visibleonly = true);
// Polls until such a window exists; null after the bound, or as soon as the process (when given) ended.
HWND WaitTopWindow(DWORD pid, const char* cls, const char* title, DWORD timeoutms, const Process* process = nullptr);
// Polls until the window is gone; false after the bound.
bool WaitWindowGone(HWND hwnd, DWORD timeoutms);
// True once the thread that owns the window took a message sent to it, that is, once the thread waits in a
// message loop again (a dialog's, a page's or a box's); false after the bound or when the thread hangs.
bool Serves(HWND hwnd, DWORD timeoutms);

// Direct and indirect children, in z-order, with the class (null: any).
std::vector<HWND> ChildWindows(HWND parent, const char* cls = nullptr);
// The first child with the class (null: any) whose text, mnemonics stripped, equals text (null: any).
HWND FindChild(HWND parent, const char* cls, const char* text);
HWND FindButton(HWND dialog, const char* text);

// ---- input -------------------------------------------------------------------------------------------------

// Presses a button the way its dialog hears a click: WM_COMMAND (id, BN_CLICKED) posted to the button's parent.
bool ClickButton(HWND dialog, const char* text);
bool ClickButtonId(HWND dialog, int id);
// Posts BM_CLICK to the button itself (the button then sends its own notification).
bool PressButton(HWND button);
// Replaces the control's text (WM_SETTEXT).
bool SetText(HWND hwnd, const char* text);
// Types characters into the window as key presses would (WM_CHAR each).
bool TypeChars(HWND hwnd, const std::string& text);
// The control that has the keyboard focus in the thread that owns the window, or null.
HWND FocusOf(HWND hwnd);
// Key down and key up (VK_TAB, VK_RETURN, VK_ESCAPE ...) posted to the focused control of the window's
// thread when that lies inside hwnd, else to hwnd itself.
bool SendKey(HWND hwnd, UINT vk);

// ---- a person's input -------------------------------------------------------------------------------------
// A person can only use what is visible and enabled: these do nothing, and return false, for a control that
// is hidden or disabled (or missing), so that a disabled button stays disabled in tests too.

// The control with this id among the dialog's direct and indirect children (pages included), or null.
HWND FindControlId(HWND dialog, int id);
bool IsUsable(HWND control);
// Polls until the control with this id is usable (Next once the copy is done, a choice its page enables as it
// shows); null after the bound.
HWND WaitUsable(HWND dialog, int id, DWORD timeoutms);
// A left click at the control's centre: button down and button up, as the mouse delivers them; a button
// (push button, check box, radio button) gets both in one go, as its BM_CLICK delivers them.
bool Click(HWND control);
bool ClickId(HWND dialog, int id);
// Alt + key (Alt+F4) to the focused control of the window's thread, as the keyboard delivers it.
bool SendAltKey(HWND hwnd, UINT vk);

// What other programs can do without a person: a command posted for the button with this id, whatever its
// state, and the close request of the window's system menu.
bool PostCommand(HWND dialog, int id);
bool PostClose(HWND window);

struct ControlState {
    int Id = 0;
    std::string Class;
    std::string Text;
    bool Visible = false;
    bool Enabled = false;
};
// Every direct and indirect child, in z-order.
std::vector<ControlState> ControlStates(HWND dialog);
// The text of the control with this id (searched like FindControlId); empty when there is none.
std::string ControlText(HWND dialog, int id);

// ---- message boxes -----------------------------------------------------------------------------------------

struct MessageBoxInfo {
    HWND Hwnd = nullptr;
    std::string Caption;
    std::string Text;                  // the static texts, joined by "\n"
    std::vector<std::string> Buttons;  // button texts, mnemonics stripped
};

MessageBoxInfo ReadMessageBox(HWND hwnd);
// Polls for a visible box (class "#32770") of the process with the caption pattern; false after the bound
// or as soon as the process (when given) ended.
bool WaitMessageBox(DWORD pid, const char* caption, DWORD timeoutms, MessageBoxInfo* out,
                    const Process* process = nullptr);
inline bool WaitMessageBox(const Process& process, DWORD timeoutms, MessageBoxInfo* out, const char* caption = nullptr)
{
    return WaitMessageBox(process.Id(), caption, timeoutms, out, &process);
}
// Presses the button with the text ("Yes", "&Yes", "OK" ...) and waits (bounded) for the box to close.
bool AnswerMessageBox(const MessageBoxInfo& box, const char* button, DWORD timeoutms = 5000);
// Waits for the end of a program that is to show no box. False when it did not end within the bound or when
// a box (class "#32770") showed instead; box then holds what it said.
bool WaitExitWithoutBox(Process& process, DWORD timeoutms, DWORD* exitcode, MessageBoxInfo* box = nullptr);

// ---- files and folders -------------------------------------------------------------------------------------

// The folder of the running program (no trailing backslash): the bin folder for tests.
std::string ModuleDir();
std::string TempDir();
std::string JoinPath(const std::string& folder, const std::string& name);
bool FileExists(const std::string& path);
bool IsFolder(const std::string& path);
// Whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& content);
bool DeleteTree(const std::string& path);

// A fresh, empty folder below base (default: TEMP), removed with its contents on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag, const std::string& base = "");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return Path_; }
    std::string Path(const std::string& name) const { return JoinPath(Path_, name); }
    // Copies a file into the folder (under its own name when name is empty).
    bool CopyIn(const std::string& source, const std::string& name = "") const;
    bool Write(const std::string& name, const std::string& content) const { return WriteWholeFile(Path(name), content); }
    std::string Read(const std::string& name) const { return ReadWholeFile(Path(name)); }
    bool Exists(const std::string& name) const { return FileExists(Path(name)); }
    bool MakeSubdir(const std::string& name) const;

private:
    std::string Path_;
};

} // namespace uidriver

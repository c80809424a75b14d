/*
 * Drives another program from outside: Process starts it and owns its handle, the window functions
 * search by process id, class and title, and the input functions address the windows found. Texts
 * are read and set by sent messages with a time limit, whereas keys, clicks and commands are
 * posted; those calls return before the target has acted, so the caller must wait for the effect.
 * The window waits look first, then check a Deadline and sleep, so that even a bound of 0 gives
 * one look. The message box functions combine window search, text reading and clicks, and
 * ScratchDir rests on the file helpers near the end.
 */
#include "tests/driver/uidriver.h"

#include <algorithm>
#include <cstring>

namespace uidriver {

namespace {

// Pause between two looks of a polling wait; a wait can overrun its bound by about this much.
const DWORD PollMs = 20;
// Bound for one cross-process message; a hung target must not hang the test.
const UINT MessageBoundMs = 3000;

// A point in time on the 64-bit tick counter, which does not wrap in practice. INFINITE has no
// special meaning here: it is simply a bound of about 49.7 days.
struct Deadline {
    explicit Deadline(DWORD ms) : End(GetTickCount64() + ms) {}
    bool Passed() const { return GetTickCount64() >= End; }
    ULONGLONG End;
};

std::string LastErrorText(const char* what)
{
    // Read before anything else, because a later system call may overwrite the thread's error
    // code.
    DWORD code = GetLastError();
    char buf[512] = "";
    // Inserts are ignored because no arguments are passed for placeholders such as %1. If no text
    // is found, buf stays empty and the message still carries the number.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, sizeof(buf),
                   nullptr);
    size_t n = strlen(buf);
    // System messages usually end in a line break, which would split the one-line result.
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n'))
        buf[--n] = 0;
    return std::string(what) + " failed, error " + std::to_string(code) + " (" + buf + ")";
}

int CompareNoCase(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()); }

std::string EnvName(const std::string& entry)
{
    // Entries such as "=C:=C:\\dir" begin with '='; their name runs to the second '='.
    size_t eq = entry.find('=', 1);
    // "PATH=C:\\x" gives "PATH". Without a further '=' the search yields npos, and the whole entry
    // is taken as the name.
    return entry.substr(0, eq);
}

// The caller's environment with the additions applied, as a block of zero-terminated entries.
std::string MakeEnvironment(const std::vector<std::pair<std::string, std::string>>& additions)
{
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    // The block is a row of zero-terminated strings closed by an empty one, so each step skips a
    // string and its terminator until it meets a zero at once.
    for (const char* p = block; p && *p; p += strlen(p) + 1)
        entries.push_back(p);
    if (block)
        FreeEnvironmentStringsA(block);
    for (const auto& add : additions) {
        // Entries of the same name go first, whatever their case, so a name never stands twice.
        // When the additions repeat a name, the last pair wins.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string& e) { return CompareNoCase(EnvName(e), add.first) == 0; }),
                      entries.end());
        entries.push_back(add.first + "=" + add.second);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    std::string result;
    for (const auto& e : entries) {
        result += e;
        result.push_back('\0');
    }
    // A second zero closes the block: "A=1" and "B=2" become A=1, zero, B=2, zero, zero.
    result.push_back('\0');
    return result;
}

// Carries the filters into EnumTopProc and the matches out again. A Pid of 0 and a null Class or
// Title switch that filter off.
struct EnumTop {
    DWORD Pid;
    const char* Class;
    const char* Title;
    bool VisibleOnly;
    std::vector<HWND> Found;
};

// Returns TRUE for rejected windows too, since FALSE would stop the enumeration. The title comes
// last because reading it sends messages to the window's thread, which may be slow or hung;
// windows rejected earlier are not asked.
BOOL CALLBACK EnumTopProc(HWND hwnd, LPARAM lparam)
{
    EnumTop* e = reinterpret_cast<EnumTop*>(lparam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (e->Pid && pid != e->Pid)
        return TRUE;
    if (e->VisibleOnly && !IsWindowVisible(hwnd))
        return TRUE;
    // This comparison respects case, unlike the one for child windows below.
    if (e->Class && ClassName(hwnd) != e->Class)
        return TRUE;
    if (e->Title && !TitleMatches(e->Title, WindowText(hwnd)))
        return TRUE;
    e->Found.push_back(hwnd);
    return TRUE;
}

struct EnumChild {
    const char* Class;
    std::vector<HWND> Found;
};

BOOL CALLBACK EnumChildProc(HWND hwnd, LPARAM lparam)
{
    EnumChild* e = reinterpret_cast<EnumChild*>(lparam);
    if (!e->Class || _stricmp(ClassName(hwnd).c_str(), e->Class) == 0)
        e->Found.push_back(hwnd);
    return TRUE;
}

bool PostKey(HWND target, UINT vk, bool up)
{
    UINT scan = MapVirtualKeyA(vk, 0 /* MAPVK_VK_TO_VSC */);
    // Bits 0 to 15 hold the repeat count, bits 16 to 23 the scan code. A release also sets bit 30
    // (the key was down) and bit 31 (it is going up): Tab with scan code 0x0F gives 0x000F0001 for
    // down and 0xC00F0001 for up.
    LPARAM lparam = 1 | (LPARAM)(scan << 16);
    if (up)
        lparam |= (LPARAM)(1u << 30) | (LPARAM)(1u << 31);
    return PostMessageA(target, up ? WM_KEYUP : WM_KEYDOWN, vk, lparam) != 0;
}

} // namespace

// ---- processes ---------------------------------------------------------------------------------------------

std::string QuoteArg(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    // The system's splitting rules: backslashes count only before a quote, so those are doubled, and a quote
    // inside is escaped.
    std::string out = "\"";
    // Backslashes are only counted here and written once the next character, or the end, shows how
    // many are needed.
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one
        // backslash and a quote turn into three and a quote. Before other characters they stay n.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // These stand before the closing quote, which an odd number of them would escape.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

std::string MakeCommandLine(const std::string& program, const std::vector<std::string>& args)
{
    std::string line = QuoteArg(program);
    for (const auto& a : args)
        line += " " + QuoteArg(a);
    return line;
}

Process::~Process() { Release(); }

// The source gives up its handle, because two owners would both end the process and close the
// handle.
Process::Process(Process&& other) noexcept : Handle_(other.Handle_), Id_(other.Id_), Error_(std::move(other.Error_))
{
    other.Handle_ = nullptr;
    other.Id_ = 0;
}

Process& Process::operator=(Process&& other) noexcept
{
    // On self-assignment Release would end the process and drop the very handle that is to be
    // kept.
    if (this != &other) {
        Release();
        Handle_ = other.Handle_;
        Id_ = other.Id_;
        Error_ = std::move(other.Error_);
        other.Handle_ = nullptr;
        other.Id_ = 0;
    }
    return *this;
}

// Ends the process if it still runs, then closes the handle. A repeated call finds a null handle
// and does nothing. Error_ is left alone.
void Process::Release()
{
    if (!Handle_)
        return;
    if (IsRunning())
        Terminate();
    CloseHandle(Handle_);
    Handle_ = nullptr;
    Id_ = 0;
}

bool Process::Start(const StartOptions& options)
{
    // A program this object still holds is ended here, even if the new start then fails.
    Release();
    Error_.clear();
    std::string line = options.CommandLine.empty() ? QuoteArg(options.Program) : options.CommandLine;
    // CreateProcessA takes the command line as a writable buffer, so it gets a zero-terminated
    // copy.
    std::vector<char> linebuf(line.begin(), line.end());
    linebuf.push_back(0);
    std::string env;
    if (!options.Env.empty())
        env = MakeEnvironment(options.Env);

    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof(pi));
    // An empty Program is passed as null, and the system then takes the program from the first
    // word of the command line. A null environment or folder means the caller's own. The FALSE
    // keeps the test's handles from being inherited.
    BOOL ok = CreateProcessA(options.Program.empty() ? nullptr : options.Program.c_str(), linebuf.data(), nullptr,
                             nullptr, FALSE, 0, env.empty() ? nullptr : &env[0],
                             options.WorkDir.empty() ? nullptr : options.WorkDir.c_str(), &si, &pi);
    if (!ok) {
        // Must follow the failed call directly, as it reads the thread's last error.
        Error_ = LastErrorText("CreateProcessA");
        return false;
    }
    // Closing this handle does not affect the thread; it is simply not needed.
    CloseHandle(pi.hThread);
    // Held until Release. While it is open the system does not give the process id to another
    // process, so window searches by Id() cannot hit a stranger.
    Handle_ = pi.hProcess;
    Id_ = pi.dwProcessId;
    return true;
}

bool Process::Start(const std::string& program, const std::vector<std::string>& args, const std::string& workdir)
{
    StartOptions o;
    o.Program = program;
    o.CommandLine = MakeCommandLine(program, args);
    o.WorkDir = workdir;
    return Start(o);
}

// Asks the handle rather than the exit code, which could not tell a running program from one that
// ended with 259 (STILL_ACTIVE).
bool Process::IsRunning() const { return Handle_ && WaitForSingleObject(Handle_, 0) == WAIT_TIMEOUT; }

// On false, *exitcode keeps its old value. The handle stays open, so the call can be repeated,
// also after the program has ended.
bool Process::WaitExit(DWORD timeoutms, DWORD* exitcode)
{
    if (!Handle_)
        return false;
    if (WaitForSingleObject(Handle_, timeoutms) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(Handle_, &code);
    if (exitcode)
        *exitcode = code;
    return true;
}

void Process::Terminate(UINT exitcode)
{
    if (!Handle_)
        return;
    TerminateProcess(Handle_, exitcode);
    // TerminateProcess only starts the end and returns at once; files may stay in use until the
    // process is gone. The handle is kept, so WaitExit can still fetch the code.
    WaitForSingleObject(Handle_, 5000);
}

// ---- windows -----------------------------------------------------------------------------------------------

bool TitleMatches(const char* pattern, const std::string& title)
{
    if (!pattern)
        return true;
    size_t n = strlen(pattern);
    // For "Orvex*" n is 6, and the first 5 characters are compared. A title shorter than the
    // prefix does not match, and "*" alone matches every title.
    if (n > 0 && pattern[n - 1] == '*')
        return title.compare(0, n - 1, pattern, n - 1) == 0;
    return title == pattern;
}

std::string StripMnemonic(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // A pair of '&' gives one and skips the second; a single one is dropped, also at the end
        // of the text.
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                out.push_back('&'), i++;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string ClassName(HWND hwnd)
{
    char buf[256] = "";
    GetClassNameA(hwnd, buf, sizeof(buf));
    return buf;
}

std::string WindowText(HWND hwnd)
{
    DWORD_PTR length = 0;
    // Zero means that the window is gone, hung or too slow. The caller gets an empty string and
    // cannot tell this from an empty text.
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, MessageBoundMs, &length))
        return std::string();
    // The text may grow between the two questions (a worker setting it): a full buffer is asked again,
    // larger, so that a text is never read cut.
    for (size_t size = length + 2;; size *= 2) {
        std::vector<char> buf(size, 0);
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, buf.size(), (LPARAM)buf.data(), SMTO_ABORTIFHUNG, MessageBoundMs,
                                 &copied))
            return std::string();
        // For a text of 3 characters size is 5, and 3 + 1 < 5 accepts it. Had it grown to 10, the
        // 4 characters copied would fill the buffer, and it would be asked again with 10 and then
        // 20. The second condition ends the doubling once size exceeds 1 << 24.
        if (copied + 1 < buf.size() || size > (1u << 24))
            return std::string(buf.data());
    }
}

std::vector<HWND> TopWindows(DWORD pid, const char* cls, const char* title, bool visibleonly)
{
    EnumTop e{pid, cls, title, visibleonly, {}};
    // EnumWindows calls back before it returns, so passing the address of a local is enough.
    EnumWindows(EnumTopProc, (LPARAM)&e);
    return e.Found;
}

HWND WaitTopWindow(DWORD pid, const char* cls, const char* title, DWORD timeoutms, const Process* process)
{
    Deadline d(timeoutms);
    for (;;) {
        // The search uses the default visibleonly, so a window that exists but is still hidden
        // does not end the wait.
        std::vector<HWND> found = TopWindows(pid, cls, title);
        if (!found.empty())
            return found.front();
        if (d.Passed() || (process && !process->IsRunning()))
            return nullptr;
        Sleep(PollMs);
    }
}

bool Serves(HWND hwnd, DWORD timeoutms)
{
    DWORD_PTR result = 0;
    // WM_NULL does nothing in the target; only the fact that its thread answered counts.
    return SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutms, &result) != 0;
}

bool WaitWindowGone(HWND hwnd, DWORD timeoutms)
{
    Deadline d(timeoutms);
    while (IsWindow(hwnd)) {
        if (d.Passed())
            return false;
        Sleep(PollMs);
    }
    return true;
}

std::vector<HWND> ChildWindows(HWND parent, const char* cls)
{
    EnumChild e{cls, {}};
    EnumChildWindows(parent, EnumChildProc, (LPARAM)&e);
    return e.Found;
}

HWND FindChild(HWND parent, const char* cls, const char* text)
{
    // A null text accepts the first child of the class, whereas "" looks for a child whose text is
    // empty.
    std::string wanted = text ? StripMnemonic(text) : std::string();
    for (HWND child : ChildWindows(parent, cls)) {
        if (!text || StripMnemonic(WindowText(child)) == wanted)
            return child;
    }
    return nullptr;
}

HWND FindButton(HWND dialog, const char* text) { return FindChild(dialog, "Button", text); }

// ---- input -------------------------------------------------------------------------------------------------

bool ClickButton(HWND dialog, const char* text)
{
    HWND button = FindButton(dialog, text);
    if (!button)
        return false;
    // The button may sit on a page inside the dialog, and its command belongs to its direct
    // parent. The message is posted, because a sent one would hold the caller for as long as the
    // handler runs, for example while it shows a modal box.
    HWND parent = GetParent(button);
    int id = GetDlgCtrlID(button);
    return PostMessageA(parent ? parent : dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button) != 0;
}

bool ClickButtonId(HWND dialog, int id)
{
    // A missing control gives a null handle, and the command is posted all the same.
    HWND button = GetDlgItem(dialog, id);
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button) != 0;
}

bool PressButton(HWND button) { return button && PostMessageA(button, BM_CLICK, 0, 0) != 0; }

bool SetText(HWND hwnd, const char* text)
{
    DWORD_PTR result = 0;
    // Two conditions: the message was answered in time, and the control itself reported success. A
    // null text empties the control.
    return SendMessageTimeoutA(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : ""), SMTO_ABORTIFHUNG, MessageBoundMs,
                               &result) != 0 &&
           result != 0;
}

bool TypeChars(HWND hwnd, const std::string& text)
{
    // Unsigned, because a plain char above 127 could be negative and would be sign-extended into a
    // wrong character code.
    for (unsigned char c : text) {
        if (!PostMessageA(hwnd, WM_CHAR, c, 1))
            return false;
    }
    return true;
}

HWND FocusOf(HWND hwnd)
{
    // GetFocus knows only the calling thread's focus, so the thread that owns the window is asked
    // instead. cbSize must be filled in, or the query fails.
    DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    GUITHREADINFO gti;
    memset(&gti, 0, sizeof(gti));
    gti.cbSize = sizeof(gti);
    if (!thread || !GetGUIThreadInfo(thread, &gti))
        return nullptr;
    return gti.hwndFocus;
}

bool SendKey(HWND hwnd, UINT vk)
{
    HWND target = hwnd;
    HWND focus = FocusOf(hwnd);
    // The thread's focus may lie in another of its windows; the key then goes to hwnd itself and
    // not to that window.
    if (focus && (focus == hwnd || IsChild(hwnd, focus)))
        target = focus;
    return PostKey(target, vk, false) && PostKey(target, vk, true);
}

// ---- a person's input -------------------------------------------------------------------------------------

HWND FindControlId(HWND dialog, int id)
{
    if (!dialog)
        return nullptr;
    // GetDlgItem sees direct children only. The search below also covers controls on pages inside
    // the dialog and takes the first one with the id.
    HWND direct = GetDlgItem(dialog, id);
    if (direct)
        return direct;
    for (HWND child : ChildWindows(dialog)) {
        if (GetDlgCtrlID(child) == id)
            return child;
    }
    return nullptr;
}

bool IsUsable(HWND control)
{
    // IsWindowVisible also requires the parents to be visible, so a control on a hidden page does
    // not count as usable.
    return control && IsWindow(control) && IsWindowVisible(control) && IsWindowEnabled(control);
}

HWND WaitUsable(HWND dialog, int id, DWORD timeoutms)
{
    Deadline d(timeoutms);
    for (;;) {
        // Looked up afresh in each round, so a control that is created during the wait is found
        // too.
        HWND control = FindControlId(dialog, id);
        if (IsUsable(control))
            return control;
        if (d.Passed())
            return nullptr;
        Sleep(PollMs);
    }
}

bool Click(HWND control)
{
    if (!IsUsable(control))
        return false;
    // A button gets its press and release in one go: posted separately, the system's own focus and activation
    // messages (which arrive from the display whenever they do) can fall between them, take the focus from
    // the button and with it the click, which is then lost without a trace.
    if (_stricmp(ClassName(control).c_str(), "Button") == 0)
        return PostMessageA(control, BM_CLICK, 0, 0) != 0;
    RECT r = {0, 0, 0, 0};
    GetClientRect(control, &r);
    // Client coordinates start at (0, 0): a control of 80 by 20 is clicked at (40, 10).
    LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    // The first message carries MK_LBUTTON because the button is held at that moment; at the
    // release it no longer is.
    return PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at) != 0 && PostMessageA(control, WM_LBUTTONUP, 0, at) != 0;
}

bool ClickId(HWND dialog, int id) { return Click(FindControlId(dialog, id)); }

bool SendAltKey(HWND hwnd, UINT vk)
{
    HWND target = hwnd;
    HWND focus = FocusOf(hwnd);
    if (focus && (focus == hwnd || IsChild(hwnd, focus)))
        target = focus;
    UINT scan = MapVirtualKeyA(vk, 0 /* MAPVK_VK_TO_VSC */);
    // Bit 29: the Alt key is down.
    LPARAM down = 1 | (LPARAM)(scan << 16) | (LPARAM)(1u << 29);
    // Bit 29 stays set for the release, as Alt is still held. F4 with scan code 0x3E gives
    // 0x203E0001 for down and 0xE03E0001 for up.
    LPARAM up = down | (LPARAM)(1u << 30) | (LPARAM)(1u << 31);
    return PostMessageA(target, WM_SYSKEYDOWN, vk, down) != 0 && PostMessageA(target, WM_SYSKEYUP, vk, up) != 0;
}

bool PostCommand(HWND dialog, int id)
{
    HWND control = FindControlId(dialog, id);
    // The command goes to the control's direct parent, or to the dialog with a null handle when no
    // control has the id. Visible and enabled are deliberately not checked.
    HWND parent = control ? GetParent(control) : dialog;
    return PostMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control) != 0;
}

// True only says that the request was posted; the window may still refuse to close.
bool PostClose(HWND window) { return window && PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0; }

std::vector<ControlState> ControlStates(HWND dialog)
{
    std::vector<ControlState> states;
    // The children are read one after another while the target runs on, so the list is not a
    // snapshot of one instant. Texts keep their mnemonics.
    for (HWND child : ChildWindows(dialog)) {
        ControlState s;
        s.Id = GetDlgCtrlID(child);
        s.Class = ClassName(child);
        s.Text = WindowText(child);
        s.Visible = IsWindowVisible(child) != 0;
        s.Enabled = IsWindowEnabled(child) != 0;
        states.push_back(s);
    }
    return states;
}

std::string ControlText(HWND dialog, int id)
{
    HWND control = FindControlId(dialog, id);
    return control ? WindowText(control) : std::string();
}

// ---- message boxes -----------------------------------------------------------------------------------------

MessageBoxInfo ReadMessageBox(HWND hwnd)
{
    MessageBoxInfo info;
    info.Hwnd = hwnd;
    info.Caption = WindowText(hwnd);
    for (HWND child : ChildWindows(hwnd)) {
        std::string cls = ClassName(child);
        std::string text = WindowText(child);
        // Static controls without text, such as the one that shows the icon, would otherwise add
        // blank lines to the message.
        if (_stricmp(cls.c_str(), "Static") == 0 && !text.empty()) {
            if (!info.Text.empty())
                info.Text += "\n";
            info.Text += text;
        } else if (_stricmp(cls.c_str(), "Button") == 0 && IsWindowVisible(child)) {
            info.Buttons.push_back(StripMnemonic(text));
        }
    }
    return info;
}

bool WaitMessageBox(DWORD pid, const char* caption, DWORD timeoutms, MessageBoxInfo* out, const Process* process)
{
    HWND box = WaitTopWindow(pid, "#32770", caption, timeoutms, process);
    if (!box)
        return false;
    if (out)
        *out = ReadMessageBox(box);
    return true;
}

bool AnswerMessageBox(const MessageBoxInfo& box, const char* button, DWORD timeoutms)
{
    // Without a matching button the result is false at once; the bound applies only to the closing
    // of the box.
    if (!box.Hwnd || !ClickButton(box.Hwnd, button))
        return false;
    return WaitWindowGone(box.Hwnd, timeoutms);
}

bool WaitExitWithoutBox(Process& process, DWORD timeoutms, DWORD* exitcode, MessageBoxInfo* box)
{
    // A null title accepts any visible window of this class, so an ordinary dialog counts as a box
    // too. When one is found, *exitcode is not written.
    HWND found = WaitTopWindow(process.Id(), "#32770", nullptr, timeoutms, &process);
    if (found) {
        if (box)
            *box = ReadMessageBox(found);
        return false;
    }
    // The window wait ended with the process, or at the bound.
    return process.WaitExit(0, exitcode);
}

// ---- files and folders -------------------------------------------------------------------------------------

std::string ModuleDir()
{
    char buf[MAX_PATH + 1] = "";
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // A path that did not fit is reported with n equal to MAX_PATH; it is dropped rather than used
    // cut, and the result is then ".".
    std::string path(buf, n < MAX_PATH ? n : 0);
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string TempDir()
{
    char buf[MAX_PATH + 1] = "";
    DWORD n = GetTempPathA(sizeof(buf), buf);
    std::string path(buf, n < sizeof(buf) ? n : 0);
    // Stops at 3 characters so that a root such as "C:\\" keeps its backslash; "C:" alone would
    // mean the current folder of that drive.
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path.empty() ? std::string(".") : path;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    char last = folder.back();
    return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

// True for folders as well; IsFolder tells them apart.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadWholeFile(const std::string& path)
{
    // Shared for writing too: a log may still be open in the program under test.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::string content;
    char buf[65536];
    DWORD got = 0;
    // A successful read of 0 bytes marks the end of the file. Each block is appended by length, so
    // zero bytes in the content survive.
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0)
        content.append(buf, got);
    CloseHandle(h);
    return content;
}

bool WriteWholeFile(const std::string& path, const std::string& content)
{
    // Replaces an existing file. The share mode of 0 makes the call fail while another program has
    // the file open.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // For empty content, creating the file is enough: written stays 0 and equals the size below.
    BOOL ok = content.empty() || WriteFile(h, content.data(), (DWORD)content.size(), &written, nullptr);
    CloseHandle(h);
    return ok && written == content.size();
}

bool DeleteTree(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A path that does not exist counts as deleted.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A read-only file cannot be deleted, so its attributes are reset first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return DeleteFileA(path.c_str()) != 0;
    }
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(path, "*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // "." and ".." must be left out: following them would lead back into this folder or up
            // into its parent.
            if (strcmp(fd.cFileName, ".") != 0 && strcmp(fd.cFileName, "..") != 0)
                DeleteTree(JoinPath(path, fd.cFileName));
        } while (FindNextFileA(find, &fd));
        // Closed before the removal, because an open search keeps the folder in use.
        FindClose(find);
    }
    // Results of the inner calls are not looked at; whatever could not be deleted leaves the
    // folder non-empty, and this call then fails.
    return RemoveDirectoryA(path.c_str()) != 0;
}

ScratchDir::ScratchDir(const std::string& tag, const std::string& base)
{
    std::string root = base.empty() ? TempDir() : base;
    // Shared by all objects of the process, so two folders with the same tag get different
    // numbers; the process id separates test programs that run at the same time.
    static unsigned counter;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string candidate = JoinPath(root, "orvex_" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                                                   std::to_string(++counter));
        // The call fails for a name that exists, so success means a new, empty folder, and a
        // leftover one just costs an attempt. Only one level is created, so root must exist. After
        // 100 failures Path_ stays empty, which callers can check.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            Path_ = candidate;
            return;
        }
    }
}

ScratchDir::~ScratchDir()
{
    if (!Path_.empty())
        DeleteTree(Path_);
}

bool ScratchDir::CopyIn(const std::string& source, const std::string& name) const
{
    std::string target = name;
    if (target.empty()) {
        size_t slash = source.find_last_of("\\/");
        target = slash == std::string::npos ? source : source.substr(slash + 1);
    }
    // FALSE lets the copy replace a file of the same name in the folder.
    return CopyFileA(source.c_str(), Path(target).c_str(), FALSE) != 0;
}

// Creates one level only; for a nested name the folders above must already exist. An existing
// folder gives false.
bool ScratchDir::MakeSubdir(const std::string& name) const { return CreateDirectoryA(Path(name).c_str(), nullptr) != 0; }

} // namespace uidriver

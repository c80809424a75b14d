// Loaded into setup.exe by a window hook of the screenshots program: fonts belong to the process that made them,
// so the room each control's text needs is measured there, with the control's own font and the DPI setup.exe
// runs at. On the probe message sent to the wizard it writes one line per child control of the wizard and of
// its visible page into the shared section named by LayoutProbeSection:
//   <level> <id> <class> <style hex> <visible> <left> <top> <right> <bottom> <client w> <client h> <need w>
//   <need h> <text>
// level 0 is a child of the wizard, 1 a child of the page; the rectangle is in the wizard's client coordinates;
// need is the client size the text needs (0 0 when the control scrolls or shows no text of its own).
// The first line is "dpi <n>". The section ends with a NUL.
#include "core/win.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/screenshots/layoutprobe.h"

namespace {

std::string ClassOf(HWND w)
{
    char name[64] = "";
    GetClassNameA(w, name, sizeof(name));
    return name;
}

std::string TextOf(HWND w)
{
    int n = GetWindowTextLengthA(w);
    std::string text(n > 0 ? n + 1 : 1, '\0');
    n = GetWindowTextA(w, &text[0], (int)text.size());
    text.resize(n > 0 ? n : 0);
    return text;
}

// Room for the text as the control's kind draws it, with the control's own font.
SIZE Need(HWND w, const std::string& cls, LONG style, const std::string& text)
{
    SIZE need = {0, 0};
    if (text.empty())
        return need;
    RECT client;
    GetClientRect(w, &client);
    HDC dc = GetDC(w);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(w, WM_GETFONT, 0, 0)));
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    auto measure = [&](UINT flags, int width) {
        RECT r = {0, 0, width, 0};
        DrawTextA(dc, text.c_str(), (int)text.size(), &r, flags | DT_CALCRECT);
        return r;
    };
    if (_stricmp(cls.c_str(), "Static") == 0) {
        LONG type = style & SS_TYPEMASK;
        UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        if ((style & SS_ELLIPSISMASK) && type <= SS_RIGHT) {
            // Shortened with an ellipsis where it does not fit: one line must show.
            need.cy = measure(DT_SINGLELINE | prefix, 0).bottom;
        } else if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
            RECT r = measure(DT_WORDBREAK | DT_EXPANDTABS | prefix, client.right);
            need.cx = r.right;
            need.cy = r.bottom;
        } else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
            RECT r = measure(DT_SINGLELINE | DT_EXPANDTABS | prefix, 0);
            need.cx = r.right;
            need.cy = r.bottom;
        }
    } else if (_stricmp(cls.c_str(), "Button") == 0) {
        LONG type = style & BS_TYPEMASK;
        bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
        bool box = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                   type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
        // A push button's raised frame and the focus rectangle inside it take three pixels on each side; a
        // check box or radio button has the box, the gap after it and the focus rectangle around the text.
        int around = push ? 6 : GetSystemMetrics(SM_CXMENUCHECK) + 4 + 2;
        RECT r = (style & BS_MULTILINE) ? measure(DT_WORDBREAK, client.right - around) : measure(DT_SINGLELINE, 0);
        if (push || box) {
            need.cx = r.right + around;
            need.cy = r.bottom + (push ? 6 : 0);
        }
    } else if (_stricmp(cls.c_str(), "Edit") == 0 || _stricmp(cls.c_str(), "ComboBox") == 0) {
        // Their text scrolls; one line of it must show in full.
        need.cy = tm.tmHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    return need;
}

void Describe(HWND wizard, HWND w, int level, std::string* out)
{
    RECT r, client;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, wizard, reinterpret_cast<POINT*>(&r), 2);
    GetClientRect(w, &client);
    std::string cls = ClassOf(w);
    LONG style = GetWindowLongA(w, GWL_STYLE);
    std::string text = TextOf(w);
    SIZE need = Need(w, cls, style, text);
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    }
    char line[256];
    snprintf(line, sizeof(line), "%d %d %s %08lx %d %ld %ld %ld %ld %ld %ld %ld %ld ", level,
             GetDlgCtrlID(w), cls.c_str(), (unsigned long)style, IsWindowVisible(w) ? 1 : 0, r.left, r.top,
             r.right, r.bottom, client.right, client.bottom, need.cx, need.cy);
    *out += line + text + "\n";
}

void Probe(HWND wizard)
{
    std::string out;
    HDC dc = GetDC(wizard);
    out += "dpi " + std::to_string(GetDeviceCaps(dc, LOGPIXELSY)) + "\n";
    ReleaseDC(wizard, dc);
    HWND page = nullptr;
    for (HWND c = GetWindow(wizard, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        Describe(wizard, c, 0, &out);
        if (!page && IsWindowVisible(c) && ClassOf(c) == "#32770")
            page = c;
    }
    for (HWND c = page ? GetWindow(page, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
        Describe(wizard, c, 1, &out);
    HANDLE section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, LayoutProbeSection);
    if (!section)
        return;
    char* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, LayoutProbeSize));
    if (view) {
        size_t n = out.size() < LayoutProbeSize - 1 ? out.size() : LayoutProbeSize - 1;
        std::memcpy(view, out.data(), n);
        view[n] = '\0';
        UnmapViewOfFile(view);
    }
    CloseHandle(section);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK LayoutProbeHook(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (call->message == RegisterWindowMessageA(LayoutProbeMessage))
            Probe(call->hwnd);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

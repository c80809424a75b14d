// The smallest dialog program: one dialog with a text and a button, built from a template in memory. The
// start-up benchmark times it as the floor under which no Win32 program starts here.
#include <windows.h>
#ifdef MINIDIALOG_THEMED
#include <commctrl.h>
#endif

#include <cstring>

namespace {

INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    if (msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
#ifdef MINIDIALOG_THEMED
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
#endif
    // DLGTEMPLATE, no menu, default class, title "Minimal", one static text.
    alignas(4) WORD buffer[256];
    memset(buffer, 0, sizeof(buffer));
    DLGTEMPLATE* t = reinterpret_cast<DLGTEMPLATE*>(buffer);
    t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_CENTER;
    t->cdit = 0;
    t->cx = 200;
    t->cy = 80;
    WORD* p = reinterpret_cast<WORD*>(t + 1);
    *p++ = 0;  // menu
    *p++ = 0;  // class
    for (const char* s = "Minimal"; ; s++) {
        *p++ = (WORD)*s;
        if (!*s)
            break;
    }
    return (int)DialogBoxIndirectParamA(instance, t, nullptr, Proc, 0);
}

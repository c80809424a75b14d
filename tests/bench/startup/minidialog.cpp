// The smallest dialog program: one dialog with a text and a button, built from a template in memory. The
// start-up benchmark times it as the floor under which no Win32 program starts here.
// MINIDIALOG_WIZARD: instead, the wizard's frame with its first page from the language library and nothing else,
// the floor of setup.exe's first page: what setup.exe costs beyond it is its own work, not its windows.
#include <windows.h>
#if defined(MINIDIALOG_THEMED) || defined(MINIDIALOG_WIZARD)
#include <commctrl.h>
#endif
#ifdef MINIDIALOG_WIZARD
#include "lang/resource.h"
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

#ifdef MINIDIALOG_WIZARD
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    HMODULE texts = LoadLibraryExA("setupenglish.dll", nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    HWND wizard = texts ? CreateDialogParamA(texts, MAKEINTRESOURCEA(IDD_WIZARD), nullptr, Proc, 0) : nullptr;
    if (!wizard)
        return 1;
    SetWindowTextA(wizard, "Minimal");
    SetDlgItemTextA(wizard, IDC_WIZ_HEADING, "Minimal");
    HWND page = CreateDialogParamA(texts, MAKEINTRESOURCEA(IDD_PAGE_WELCOME), wizard, Proc, 0);
    RECT area;
    GetWindowRect(GetDlgItem(wizard, IDC_WIZ_PAGEAREA), &area);
    MapWindowPoints(nullptr, wizard, reinterpret_cast<POINT*>(&area), 2);
    SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top, SWP_NOZORDER);
    ShowWindow(page, SW_SHOW);
    ShowWindow(wizard, SW_SHOW);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(wizard, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return 0;
}
#else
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
#endif

// Started once by the test command before any test: makes Wine start its desktop and service programs
// while no test's output is there for them to inherit, and keeps them running until it is ended.
// (Started by a test program instead, they would hold that program's output open, and CTest would wait
// for it until the test's time ran out.)
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    GetDesktopWindow();
    // A hidden window of our own: the desktop program stays while some program has a window.
    HWND w = CreateWindowExA(0, "STATIC", "holddesktop", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    if (w)
        DestroyWindow(w);
    return 0;
}

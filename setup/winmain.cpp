// The process entry of setup.exe.
#include "core/win.h"
#include "frame/orvex_win32.h"
#include "setup/main.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The frame wants the whole command line, program name included.
    return FrameWinMain(instance, GetCommandLineA(), SetupMain);
}

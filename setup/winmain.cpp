// The process entry of setup.exe.
#include "core/win.h"
#include "frame/orvex_win32.h"
#include "setup/bundlerun.h"
#include "setup/main.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // A bundle runs the setup folder it carries and is done.
    int exitcode = 0;
    if (RunBundle(GetCommandLineA(), &exitcode))
        return exitcode;
    // The frame wants the whole command line, program name included.
    return FrameWinMain(instance, GetCommandLineA(), SetupMain);
}

// The process entry of setup.exe.
#include "core/win.h"
#include "frame/libsearch.h"
#include "frame/orvex_win32.h"
#include "setup/bundlerun.h"
#include "setup/main.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // Before anything loads a library by name: this program runs elevated from folders others can write.
    RestrictLibrarySearch();
    // A bundle runs the setup folder it carries and is done.
    int exitcode = 0;
    if (RunBundle(GetCommandLineA(), &exitcode))
        return exitcode;
    // The frame wants the whole command line, program name included.
    return FrameWinMain(instance, GetCommandLineA(), SetupMain);
}

#include "setup/setuphook.h"

#include <cinttypes>

#include "frame/orvex.h"

PFNSETUPHOOK SetupHook = DefaultSetupHook;
PFNNEWSETUPHOOK NewSetupHook = NewSetupHookDummy;

int HOOKCALL DefaultSetupHook(int event, const char* text) { return 1; }

int HOOKCALL NewSetupHookDummy(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    Logit("SETUP::NewSetupHookDummy %d %d %08" PRIxPTR "\n", event, value, (uintptr_t)extra);
    return 1;
}


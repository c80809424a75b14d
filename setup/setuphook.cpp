/*
 * Routes product-specific work in the setup through two replaceable function pointers, SetupHook
 * and NewSetupHook, each starting at a harmless default. The two Choose functions pick a built-in
 * hook: the installation derives a generation from the version text, the removal takes it from the
 * uninstall key, and both end in TakeProductHook. The choice must precede the events it is meant
 * to receive, because CallNewSetupHook reads the pointer afresh at each call.
 */
#include "setup/setuphook.h"

#include <cinttypes>
#include <cstring>

#include "frame/orvex.h"
#include "hooks/nuvsetuphook5.h"
#include "hooks/nuvsetuphook6.h"

PFNSETUPHOOK SetupHook = DefaultSetupHook;
PFNNEWSETUPHOOK NewSetupHook = NewSetupHookDummy;

int HOOKCALL DefaultSetupHook(int event, const char* text) { return 1; }

int HOOKCALL NewSetupHookDummy(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    Logit("SETUP::NewSetupHookDummy %d %d %08" PRIxPTR "\n", event, value, (uintptr_t)extra);
    return 1;
}


int CallSetupHook(int event, const char* text) { return SetupHook ? SetupHook(event, text) : 0; }

int CallNewSetupHook(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    return NewSetupHook ? NewSetupHook(event, value, dialog, page, ptr, extra) : 0;
}

// Reads digits by hand, so the locale plays no part. "4.75" gives 4 * 1000 + 700 + 50 = 4750;
// reading stops at the first other character, so "5.60.3" is 5600.
int ParseProductVersion(const char* version, int fallback)
{
    if (!version)
        return fallback;
    const char* p = version;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p < '0' || *p > '9')
        return fallback;
    long whole = 0;
    while (*p >= '0' && *p <= '9') {
        if (whole < 1000000)
            whole = whole * 10 + (*p - '0');
        p++;
    }
    long thousandths = 0;
    if (*p == '.' || *p == ',') {
        p++;
        // The scale runs 100, 10, 1 and then 0, so digits after the third add nothing.
        for (int scale = 100; *p >= '0' && *p <= '9'; p++, scale /= 10)
            thousandths += scale * (*p - '0');
    }
    return (int)(whole * 1000 + thousandths);
}

int ProductHookGeneration(const char* appversion)
{
    // Null, empty and non-numeric versions all count as 4000 and so select generation 4.
    int v = ParseProductVersion(appversion && *appversion ? appversion : "4.00", 4000);
    if (v < 4800)
        return 4;
    if (v < 5600)
        return 5;
    return 6;
}

PFNNEWSETUPHOOK BuiltinProductHook(int generation)
{
    switch (generation) {
    case 4: return NewSetupHookNUV4;
    case 5: return NewSetupHookNUV5;
    case 6: return NewSetupHookNUV6;
    default: return nullptr;
    }
}

namespace {

void TakeProductHook(int generation)
{
    PFNNEWSETUPHOOK hook = BuiltinProductHook(generation);
    if (hook) {
        NewSetupHook = hook;
        Logit("SETUP::ChooseProductHook version %d hook\n", generation);
    } else {
        // The dummy replaces whatever was set before, so no earlier hook stays active.
        NewSetupHook = NewSetupHookDummy;
        Logit("SETUP::ChooseProductHook version %d hook is not built in; the default hook is used\n", generation);
    }
}

} // namespace

void ChooseInstallProductHook(const char* appname, const char* appversion)
{
    if (!appname || _stricmp(appname, "NUV") != 0 || NewSetupHook != NewSetupHookDummy)
        return;
    TakeProductHook(ProductHookGeneration(appversion));
}

void ChooseUninstallProductHook(const char* uninstallkey)
{
    if (!uninstallkey)
        return;
    if (_stricmp(uninstallkey, "NUV5") == 0)
        TakeProductHook(5);
    else if (_stricmp(uninstallkey, "NUV6") == 0)
        TakeProductHook(6);
}

// FIREWALL over the firewall manager's COM interfaces.
#include "core/win.h"

#include <objbase.h>
#include <oleauto.h>
#include <netfw.h>

#include "core/osys_win32.h"
#include "frame/orvex.h"
#include "system/firewall.h"
#include "system/unicode.h"

static_assert(sizeof(OLECHAR) == sizeof(uint16_t), "wide text is handed over as 16-bit units");

namespace {

const CLSID kClsidNetFwMgr = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
const IID kIidNetFwMgr = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
const CLSID kClsidAuthorizedApp = {0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
const IID kIidAuthorizedApp = {0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

// What the exception list answers for a program it does not hold. Any other failure of the lookup
// is a failure, not "not listed".
const HRESULT kNotListed = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Goes through uint32_t so that a negative HRESULT is not sign-extended where long has 64 bits:
// E_POINTER shows as 80004003.
unsigned long Hex(HRESULT hr) { return (unsigned long)(uint32_t)hr; }

const char* Show(const char* text) { return text ? text : "<NULL>"; }

// The default source of empty application entries for AddApplication. The reference it hands out
// belongs to the caller.
long SystemAppFactory(INetFwAuthorizedApplication** application)
{
    return CoCreateInstance(kClsidAuthorizedApp, nullptr, CLSCTX_INPROC_SERVER, kIidAuthorizedApp,
                            reinterpret_cast<void**>(application));
}

// A call that reports success but hands back nothing counts as failed.
HRESULT Obtained(HRESULT hr, const void* object) { return FAILED(hr) ? hr : (object ? hr : E_POINTER); }

// Wide copy of 1252 text; null when it cannot be made, or when it is empty and emptyfails is set.
BSTR MakeBstr(const char* text, bool emptyfails)
{
    WIDESTRING wide(text, -1, 1252);
    // Callers that set emptyfails cannot tell an empty text from a failed allocation, since both
    // give null.
    if (emptyfails && wide.Length() <= 0)
        return nullptr;
    // The result is a separate allocation that outlives wide; whoever receives it frees it with
    // SysFreeString.
    return SysAllocString(reinterpret_cast<const OLECHAR*>(wide.Units()));
}

} // namespace

// Construction never reports failure to the caller. Whatever goes wrong leaves profile null and
// boolUpAndRunning 0, and the other methods test both before they use the profile.
FIREWALL::FIREWALL() : boolUpAndRunning(0), profile(nullptr), Factory(SystemAppFactory)
{
    Logit("FIREWALL::Constructor()\n");
    if (OSYS::GetOSType() <= 2) {
        Logit("FIREWALL::Constructor() WinOS < WinXP detected, constructor aborted\n");
    } else {
        // COM must be ready on this thread before CoCreateInstance. The result is not examined: if
        // COM cannot be used, the creation below fails and is logged.
        CoInitialize(nullptr);
        INetFwMgr* manager = nullptr;
        HRESULT hr = CoCreateInstance(kClsidNetFwMgr, nullptr, CLSCTX_INPROC_SERVER, kIidNetFwMgr,
                                      reinterpret_cast<void**>(&manager));
        hr = Obtained(hr, manager);
        if (FAILED(hr)) {
            Logit("FIREWALL::Constructor() CoCreateInstance failed: 0x%08lx\n", Hex(hr));
        } else {
            OpenProfile(manager);
        }
        // The manager is needed only to reach the profile, which holds a reference of its own, so
        // it is released on success and failure alike.
        if (manager)
            manager->Release();
    }
    Logit("FIREWALL::~Constructor()\n");
}

// Works on a manager supplied by the caller, who keeps ownership: it is not released here. This
// constructor does not initialize COM either, so with a null factory, which selects
// SystemAppFactory, the caller's thread must have done so.
FIREWALL::FIREWALL(INetFwMgr* manager, FIREWALLAPPFACTORY factory)
    : boolUpAndRunning(0), profile(nullptr), Factory(factory ? factory : SystemAppFactory)
{
    Logit("FIREWALL::Constructor()\n");
    if (!manager)
        Logit("FIREWALL::Constructor() CoCreateInstance failed: 0x%08lx\n", Hex(E_POINTER));
    else
        OpenProfile(manager);
    Logit("FIREWALL::~Constructor()\n");
}

// Goes from manager to local policy to current profile. Only the profile is kept; its reference
// passes to the member and is released by the destructor. The profile is fetched once, and all
// later calls work on that object.
void FIREWALL::OpenProfile(INetFwMgr* manager)
{
    INetFwPolicy* policy = nullptr;
    HRESULT hr = manager->get_LocalPolicy(&policy);
    hr = Obtained(hr, policy);
    if (FAILED(hr)) {
        Logit("FIREWALL::Constructor() get_LocalPolicy failed: 0x%08lx\n", Hex(hr));
    } else {
        INetFwProfile* current = nullptr;
        hr = policy->get_CurrentProfile(&current);
        hr = Obtained(hr, current);
        if (FAILED(hr)) {
            Logit("FIREWALL::Constructor() get_CurrentProfile failed: 0x%08lx\n", Hex(hr));
            // An object handed back along with a failure code is still a reference to give up.
            if (current)
                current->Release();
        } else {
            // profile and boolUpAndRunning are set together, so the flag never stands without a
            // profile.
            profile = current;
            boolUpAndRunning = 1;
        }
    }
    if (policy)
        policy->Release();
}

// Releases a COM object, so it must run while COM is still initialized on the thread.
FIREWALL::~FIREWALL()
{
    Logit("FIREWALL::Destructor()\n");
    if (profile) {
        profile->Release();
        profile = nullptr;
    }
    boolUpAndRunning = 0;
    Logit("FIREWALL::~Destructor()\n");
}

// A listed and enabled program gives success with *enabled 1; one that is disabled or not listed
// gives success with 0. A failing lookup returns its code and leaves *enabled at 0. S_FALSE means
// the firewall was never reached, and FAILED does not catch it, so callers test boolUpAndRunning
// first.
long FIREWALL::IsAppEnabled(const char* appname, int* enabled)
{
    int isenabled = 0;
    if (enabled)
        *enabled = 0;
    Logit("FIREWALL::IsAppEnabled() appname=%s\n", Show(appname));
    ASSERT_TEXT(boolUpAndRunning, "this->boolUpAndRunning", nullptr);
    ASSERT_TEXT(appname != nullptr, "appname", nullptr);
    if (!boolUpAndRunning || !profile)
        return S_FALSE;
    if (!appname)
        return E_POINTER;

    INetFwAuthorizedApplications* apps = nullptr;
    HRESULT hr = profile->get_AuthorizedApplications(&apps);
    hr = Obtained(hr, apps);
    if (FAILED(hr)) {
        Logit("FIREWALL::IsAppEnabled() get_AuthorizedApplications failed: 0x%08lx\n", Hex(hr));
        if (apps)
            apps->Release();
        return hr;
    }
    // An empty name is let through here, so null means that no memory was available.
    BSTR path = MakeBstr(appname, false);
    if (!path) {
        Logit("FIREWALL::IsAppEnabled() SysAllocString failed: 0x%08lx\n", Hex(E_OUTOFMEMORY));
        apps->Release();
        return E_OUTOFMEMORY;
    }

    INetFwAuthorizedApplication* app = nullptr;
    // The result is kept apart from hr because "not listed" is itself a failure code, 0x80070002
    // (file not found is Win32 error 2). It must be tested before Obtained and FAILED, which would
    // turn the ordinary answer into an error.
    HRESULT lookup = apps->Item(path, &app);
    bool failed = false;
    if (lookup == kNotListed) {
        Logit("FIREWALL::IsAppEnabled() Application is not in exception list\n");
        hr = S_OK;
    } else if (FAILED(hr = Obtained(lookup, app))) {
        Logit("FIREWALL::IsAppEnabled() Item failed: 0x%08lx\n", Hex(hr));
        failed = true;
    } else {
        Logit("FIREWALL::IsAppEnabled() Application is in exception list\n");
        VARIANT_BOOL on = VARIANT_FALSE;
        // Being listed is not enough: an entry can be present but switched off.
        hr = app->get_Enabled(&on);
        if (FAILED(hr)) {
            Logit("FIREWALL::IsAppEnabled() get_Enabled failed: 0x%08lx\n", Hex(hr));
            failed = true;
        } else if (on != VARIANT_FALSE) {
            Logit("FIREWALL::IsAppEnabled() Application is enabled\n");
            isenabled = 1;
        } else {
            Logit("FIREWALL::IsAppEnabled() Application is disabled\n");
        }
    }
    if (app)
        app->Release();
    SysFreeString(path);
    apps->Release();
    // The failure is returned only here, after the application, the path and the list have been
    // released.
    if (failed)
        return hr;
    if (enabled)
        *enabled = isenabled;
    Logit("FIREWALL::~IsAppEnabled(), isenabled=%d", isenabled);
    return hr;
}

// Returns 1 when the program is already enabled or has just been added, otherwise 0. An entry that
// is listed but disabled does not count as present and goes through the whole sequence.
int FIREWALL::AddApplication(const char* appname, const char* friendlyname)
{
    Logit("FIREWALL::AddApplication() appname=%s\n", Show(appname));
    ASSERT_TEXT(boolUpAndRunning, "this->boolUpAndRunning", nullptr);
    ASSERT_TEXT(appname != nullptr, "appname", nullptr);
    ASSERT_TEXT(friendlyname != nullptr, "friendlyname", nullptr);
    if (!boolUpAndRunning || !profile)
        return 0;

    int enabled = 0;
    // Also covers a null appname: IsAppEnabled answers E_POINTER, and the call ends here with 0.
    HRESULT hr = IsAppEnabled(appname, &enabled);
    if (FAILED(hr)) {
        Logit("FIREWALL::AddApplication() failed: 0x%08lx\n", Hex(hr));
        return 0;
    }
    if (enabled) {
        Logit("FIREWALL::AddApplication() Application is already added\n");
        return 1;
    }

    // Each step runs only on the success of the one before; what was obtained is released below.
    INetFwAuthorizedApplications* apps = nullptr;
    // All four pointers start as null, so the cleanup can tell what was obtained, whichever step
    // stopped the sequence.
    INetFwAuthorizedApplication* app = nullptr;
    BSTR path = nullptr;
    BSTR name = nullptr;
    hr = profile->get_AuthorizedApplications(&apps);
    hr = Obtained(hr, apps);
    if (FAILED(hr))
        Logit("FIREWALL::AddApplication() get_AuthorizedApplications failed: 0x%08lx\n", Hex(hr));
    if (SUCCEEDED(hr)) {
        // Each call obtains a fresh entry, through SystemAppFactory unless the constructor was
        // given another factory.
        hr = Factory(&app);
        hr = Obtained(hr, app);
        if (FAILED(hr))
            Logit("FIREWALL::AddApplication() CoCreateInstance failed: 0x%08lx\n", Hex(hr));
    }
    if (SUCCEEDED(hr)) {
        path = MakeBstr(appname, false);
        if (!path) {
            hr = E_OUTOFMEMORY;
            Logit("FIREWALL::AddApplication() SysAllocString failed: 0x%08lx\n", Hex(hr));
        } else {
            // Path and name must be in the entry before it is handed to Add.
            hr = app->put_ProcessImageFileName(path);
            if (FAILED(hr))
                Logit("FIREWALL::AddApplication() put_ProcessImageFileName failed: 0x%08lx\n", Hex(hr));
        }
    }
    if (SUCCEEDED(hr)) {
        // An empty friendly name fails the call.
        name = MakeBstr(friendlyname, true);
        if (!name) {
            // An empty friendly name arrives here as well, so this code in the log need not mean a
            // lack of memory.
            hr = E_OUTOFMEMORY;
            Logit("FIREWALL::AddApplication() SysAllocString failed: 0x%08lx\n", Hex(hr));
        } else {
            hr = app->put_Name(name);
            if (FAILED(hr))
                Logit("FIREWALL::AddApplication() put_Name failed: 0x%08lx\n", Hex(hr));
        }
    }
    if (SUCCEEDED(hr)) {
        hr = apps->Add(app);
        if (FAILED(hr))
            Logit("FIREWALL::AddApplication() Add failed: 0x%08lx\n", Hex(hr));
        else
            Logit("FIREWALL::AddApplication() Application %s is now added to the firewall\n", appname);
    }
    // Strings passed into a COM call stay the caller's, so both are freed here even after a
    // successful Add. The list holds its own reference to the entry, which lets ours go too.
    if (name)
        SysFreeString(name);
    if (path)
        SysFreeString(path);
    if (app)
        app->Release();
    if (apps)
        apps->Release();
    Logit("FIREWALL::~AddApplication()\n");
    // Stricter than SUCCEEDED: a success code other than S_OK, such as S_FALSE, also gives 0.
    return hr == S_OK ? 1 : 0;
}

// Returns 1 when the program was removed or was not enabled in the first place, so removing twice
// succeeds both times. A disabled entry counts as not enabled and stays in the list.
int FIREWALL::RemoveApplication(const char* appname)
{
    Logit("FIREWALL::RemoveApplication() appname=%s\n", Show(appname));
    ASSERT_TEXT(boolUpAndRunning, "this->boolUpAndRunning", nullptr);
    ASSERT_TEXT(appname != nullptr, "appname", nullptr);
    if (!boolUpAndRunning || !profile)
        return 0;

    int enabled = 0;
    HRESULT hr = IsAppEnabled(appname, &enabled);
    if (FAILED(hr)) {
        Logit("FIREWALL::RemoveApplication() failed: 0x%08lx\n", Hex(hr));
        return 0;
    }
    if (!enabled) {
        Logit("FIREWALL::AddApplication() Application not found and therefor not removed\n");
        return 1;
    }

    INetFwAuthorizedApplications* apps = nullptr;
    BSTR path = nullptr;
    hr = profile->get_AuthorizedApplications(&apps);
    hr = Obtained(hr, apps);
    if (FAILED(hr))
        Logit("FIREWALL::RemoveApplication() get_AuthorizedApplications failed: 0x%08lx\n", Hex(hr));
    if (SUCCEEDED(hr)) {
        // An empty path is refused here and never reaches Remove.
        path = MakeBstr(appname, true);
        if (!path) {
            hr = E_OUTOFMEMORY;
            Logit("FIREWALL::RemoveApplication() SysAllocString failed: 0x%08lx\n", Hex(hr));
        }
    }
    if (SUCCEEDED(hr)) {
        // The list finds the entry by its path alone, so no application object and no Factory call
        // are needed.
        hr = apps->Remove(path);
        if (FAILED(hr))
            Logit("FIREWALL::RemoveApplication() Remove failed: 0x%08lx\n", Hex(hr));
        else
            Logit("FIREWALL::AddApplication() Application %s is now removed in the firewall\n", appname);
    }
    // Reached on success and failure alike; path is null when an earlier step failed.
    if (path)
        SysFreeString(path);
    if (apps)
        apps->Release();
    Logit("FIREWALL::~RemoveApplication()\n");
    return hr == S_OK ? 1 : 0;
}

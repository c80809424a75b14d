/*
 * Opens a program, document or address with the signed-in user's rights, also when this process
 * holds administrator rights. StartAsSignedInUser chooses the route: ShellExecute directly when
 * there are no rights to shed, otherwise the desktop shell's automation object, and for programs a
 * process under a restricted token when that shell cannot be reached. Each route reports plain
 * success or failure, which decides whether the next one is tried. Nothing is kept between calls;
 * COM is entered and left inside the shell route.
 */
#include "core/win.h"

#include "core/asuser.h"

#include <exdisp.h>
#include <shldisp.h>

#include <cstring>
#include <string>

#include "frame/argguard.h"
#include "frame/orvex.h"

namespace {

// The interface ids, here so that no import library needs to carry them.
const GUID kShellWindows = {0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
const GUID kIShellWindows = {0x85cb6900, 0x4d95, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
const GUID kTopLevelBrowser = {0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};
const GUID kIShellFolderViewDual = {0xe7a1af80, 0x4d96, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
const GUID kIShellDispatch2 = {0xa4c6892c, 0x3ba9, 0x11d2, {0x9d, 0xea, 0x00, 0xc0, 0x4f, 0xb1, 0x61, 0x62}};

// Owns one interface reference and releases it at the end of the scope. operator& hands out the
// address for an out-parameter without releasing what is there, so each COMREF is filled once and
// is not to be copied.
template <typename T>
struct COMREF {
    T* P = nullptr;
    ~COMREF()
    {
        if (P)
            P->Release();
    }
    T** operator&() { return &P; }
    T* operator->() const { return P; }
    explicit operator bool() const { return P != nullptr; }
};

// Gives a BSTR the caller must free; null becomes an empty one. The source length -1 makes n count
// the terminator: "open" gives n = 5, and c_str() then yields a BSTR of 4 characters.
BSTR Bstr(const char* text)
{
    if (!text)
        text = "";
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // A failed conversion (n = 0) leaves one null character here, so the result is an empty BSTR.
    std::wstring w(n > 0 ? n : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, &w[0], n);
    return SysAllocString(w.c_str());
}

// The caller passes the result to VariantClear, which frees the BSTR inside.
VARIANT TextVariant(const char* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = Bstr(text);
    return v;
}

// The desktop's shell (the user's explorer) asked to open the file: it runs in that process's context.
bool ThroughUsersShell(const char* file, const char* parameters, const char* folder, int showstate)
{
    // The result is kept because only a successful call may be balanced by CoUninitialize. It
    // fails when the thread already runs in another apartment mode; COM is usable then too, so the
    // work goes on.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    {
        // This inner block ends before CoUninitialize, so the destructors release their interfaces
        // while COM is still initialised.
        COMREF<IShellWindows> windows;
        COMREF<IDispatch> desktop;
        COMREF<IServiceProvider> provider;
        COMREF<IShellBrowser> browser;
        COMREF<IShellView> view;
        COMREF<IDispatch> background;
        COMREF<IShellFolderViewDual> folderview;
        COMREF<IDispatch> application;
        COMREF<IShellDispatch2> shell;
        VARIANT none;
        VariantInit(&none);
        long hwnd = 0;
        // Walks from the list of shell windows to the desktop window, its browser, its active view
        // and the view's background object, whose Application lives in explorer's process. The
        // first step that fails ends the chain and leaves ok false. FindWindowSW is compared with
        // S_OK because S_FALSE, also a success code, means that no window was found.
        if (SUCCEEDED(CoCreateInstance(kShellWindows, nullptr, CLSCTX_LOCAL_SERVER, kIShellWindows,
                                       reinterpret_cast<void**>(&windows))) &&
            windows->FindWindowSW(&none, &none, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &desktop) == S_OK && desktop &&
            SUCCEEDED(desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) &&
            SUCCEEDED(provider->QueryService(kTopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&browser))) &&
            SUCCEEDED(browser->QueryActiveShellView(&view)) &&
            SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(&background))) &&
            SUCCEEDED(background->QueryInterface(kIShellFolderViewDual, reinterpret_cast<void**>(&folderview))) &&
            SUCCEEDED(folderview->get_Application(&application)) && application &&
            SUCCEEDED(application->QueryInterface(kIShellDispatch2, reinterpret_cast<void**>(&shell)))) {
            // These strings are made only after the whole chain has succeeded, so a failed chain
            // has none to free. show holds a plain number and needs no VariantClear.
            BSTR name = Bstr(file);
            VARIANT args = TextVariant(parameters), dir = TextVariant(folder), verb = TextVariant("open"), show;
            VariantInit(&show);
            show.vt = VT_I4;
            show.lVal = showstate;
            // The headers declare the method while the A/W macros are in force: it is named ShellExecuteA here.
            ok = SUCCEEDED(shell->ShellExecuteA(name, args, dir, verb, show));
            SysFreeString(name);
            VariantClear(&args);
            VariantClear(&dir);
            VariantClear(&verb);
        }
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return ok;
}

// This process's token with the administrators group for denial only and no privileges.
bool WithoutOurRights(const char* file, const char* parameters, const char* folder, int showstate)
{
    HANDLE token = nullptr, restricted = nullptr;
    // CreateRestrictedToken needs TOKEN_DUPLICATE, and CreateProcessAsUser needs TOKEN_QUERY and
    // TOKEN_ASSIGN_PRIMARY. As the new token is a restricted form of our own, no special privilege
    // is required to start a process with it.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &token))
        return false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    bool ok = false;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &admins)) {
        // A group for denial only stays in the token but matches nothing except access-denied
        // entries, so it can no longer grant access.
        SID_AND_ATTRIBUTES deny = {admins, 0};
        if (CreateRestrictedToken(token, DISABLE_MAX_PRIVILEGE, 1, &deny, 0, nullptr, 0, nullptr, &restricted)) {
            // The quotes keep a path with spaces together as the first argument: C:\a b\x.exe with
            // /s gives "C:\a b\x.exe" /s.
            std::string line = "\"" + std::string(file) + "\"";
            if (parameters && *parameters)
                line += " " + std::string(parameters);
            STARTUPINFOA si = {};
            si.cb = sizeof(si);
            si.dwFlags = STARTF_USESHOWWINDOW;
            si.wShowWindow = (WORD)showstate;
            PROCESS_INFORMATION pi = {};
            ok = CreateProcessAsUserA(restricted, file, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      folder && *folder ? folder : nullptr, &si, &pi) != 0;
            if (ok) {
                // Closing these handles does not end the new process; nobody here waits for it.
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            }
            CloseHandle(restricted);
        }
        FreeSid(admins);
    }
    CloseHandle(token);
    return ok;
}

// Compares the last four characters without regard to case. At least one character must come
// before them: "a.EXE" passes, ".exe" alone does not.
bool IsProgram(const char* file)
{
    size_t n = strlen(file);
    return n > 4 && _stricmp(file + n - 4, ".exe") == 0;
}

} // namespace

bool StartAsSignedInUser(const char* file, const char* parameters, const char* folder, int showstate)
{
    if (!file || !*file)
        return false;
    bool ok;
    const char* how;
    if (!RunsWithAdminRights()) {
        how = "shell";
        // ShellExecute reports success by a value above 32; lower values are error codes.
        ok = (intptr_t)ShellExecuteA(nullptr, "open", file, parameters, folder, showstate) > 32;
    } else if (ThroughUsersShell(file, parameters, folder, showstate)) {
        how = "user's shell";
        ok = true;
    } else if (IsProgram(file)) {
        how = "restricted token";
        ok = WithoutOurRights(file, parameters, folder, showstate);
    } else {
        how = "not opened: no shell of the user";
        ok = false;
    }
    // Logs the route taken along with the result, so a refusal can be told from a failed start.
    Logit("StartAsSignedInUser %s (%s) returns %d\n", file, how, ok ? 1 : 0);
    return ok;
}

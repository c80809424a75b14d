// The hook interface: the two entry points through which product-specific work enters the setup and their
// built-in defaults. The main function (main.h) replaces them with those of a hook library SETUPHOOK.
#pragma once

#include <cstdint>

#include "core/osys_win32.h"

// Both entry points use the standard calling convention (the callee removes the arguments), so that a hook
// library built with any compiler can supply them. On 64-bit Windows there is only one convention.
#if defined(_WIN32) && !defined(_WIN64)
#define HOOKCALL __stdcall
#else
#define HOOKCALL
#endif

// SetupHook events.
#define SETUPHOOK_INSTALL_START 1
#define SETUPHOOK_INSTALL_END 2
#define SETUPHOOK_UNINSTALL_DIR 3
#define SETUPHOOK_UNINSTALL_REGISTRY 4
#define SETUPHOOK_COPIED 8
#define SETUPHOOK_ADMIN 256

// NewSetupHook events.
#define HOOK_INSERT_STEPS 0
#define HOOK_INSTALL_START 1
#define HOOK_INSTALL_END 2
#define HOOK_UNINSTALL_START 3
#define HOOK_UNINSTALL_END 4
#define HOOK_BEFORE_STEP 5
#define HOOK_AFTER_STEP 6
#define HOOK_COPY_START 7
#define HOOK_COPY_END 8
#define HOOK_STARTMENU 9
#define HOOK_REGISTERED 10
#define HOOK_REMOVE_START 11
#define HOOK_REMOVE_END 12
#define HOOK_INSTALL_DONE 13
#define HOOK_REMOVE_FILES 14

// extra is a number, the address of a text or the address of an object: pointer-sized, so that it also
// carries an address in a 64-bit build (in the 32-bit program it is the 32-bit value hook libraries expect).
typedef int(HOOKCALL* PFNSETUPHOOK)(int event, const char* text);
typedef int(HOOKCALL* PFNNEWSETUPHOOK)(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr,
                                      intptr_t extra);

// The process-wide hook pointers; either may be null, so every caller tests first.
extern PFNSETUPHOOK SetupHook;
extern PFNNEWSETUPHOOK NewSetupHook;

// Returns 1 and does nothing else.
int HOOKCALL DefaultSetupHook(int event, const char* text);
// Logs the event and returns 1.
int HOOKCALL NewSetupHookDummy(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra);

// Calls the hook when there is one; 0 when there is none.
int CallSetupHook(int event, const char* text);
int CallNewSetupHook(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra);

// The product version in thousandths ("5.6" and "5,60" are 5600), read the same way whatever the user's locale;
// fallback when the text holds no number.
int ParseProductVersion(const char* version, int fallback);
// The built-in product hook generation for a product version: 4 below 4.8, 5 below 5.6, else 6.
int ProductHookGeneration(const char* appversion);

// The built-in product hook of a generation (4, 5, 6); null while that hook is not part of this build.
PFNNEWSETUPHOOK BuiltinProductHook(int generation);
// Installation: for AppName "NUV" (any case) and only while NewSetupHook is still the dummy, the built-in hook
// for the product version. A hook library's entry point, or its absence, is never replaced.
void ChooseInstallProductHook(const char* appname, const char* appversion);
// Removal: the keys NUV5 and NUV6 (any case) get their built-in hook, whatever NewSetupHook held.
void ChooseUninstallProductHook(const char* uninstallkey);

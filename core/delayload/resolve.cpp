// The resolver of the 32-bit build's delay-load thunks (cmake/delaythunks32.sh; its own library, linked after
// them): the first call of a function of a delay-loaded system library loads the library, fills the function's
// address slot and goes on there.
#include "core/win.h"

#if defined(__i386__)

namespace {

struct DELAYDLL {
    const char* Name;
    HMODULE Module;
};

} // namespace

// Two threads may both load the library or fill a slot; either result is the same, and the library's load
// count is of no concern in a program that never unloads it.
extern "C" void* __stdcall orvex_delay_resolve(DELAYDLL* dll, void** slot, const char* name)
{
    HMODULE module = dll->Module;
    if (!module) {
        module = LoadLibraryA(dll->Name);
        dll->Module = module;
    }
    FARPROC function = module ? GetProcAddress(module, name) : nullptr;
    if (!function) {
        // As the system's loader ends a program whose import is missing; the crash handler reports it.
        ULONG_PTR what[2] = {reinterpret_cast<ULONG_PTR>(dll->Name), reinterpret_cast<ULONG_PTR>(name)};
        RaiseException(module ? 0xC06D007F : 0xC06D007E, EXCEPTION_NONCONTINUABLE, 2, what);
    }
    *slot = reinterpret_cast<void*>(function);
    return reinterpret_cast<void*>(function);
}

#endif

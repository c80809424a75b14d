// The example product's program: shows where it runs from and what it was asked to open.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdline, int)
{
    char self[MAX_PATH + 1] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string text = std::string("Orvex Demo runs from\n") + self;
    if (cmdline && *cmdline)
        text += std::string("\n\nDocument: ") + cmdline;
    MessageBoxA(nullptr, text.c_str(), "Orvex Demo", MB_OK | MB_ICONINFORMATION);
    return 0;
}

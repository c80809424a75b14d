// Stand-ins for the programs an installation starts but does not contain: the product's service control
// program (service.exe) and the ActiveSync application manager (CEAppMgr.exe). Each appends one line to its
// record and ends with the exit code the test chose. Needs nothing of the class library.
//
// Record: the file named by the environment variable <RECORDER_ENV>_LOG, else <name>.log beside the program.
// One line per run: "cwd=<current folder>" and then " arg=<argument>" for every argument; built with
// RECORDER_SHOW, " show=<n>" first when the starter chose a window state.
// Exit code: the number in <RECORDER_ENV>_EXIT, else in <name>.exit beside the program, else 0.
#include <windows.h>

#include <stdlib.h>
#include <string>

#ifndef RECORDER_ENV
#error "RECORDER_ENV names the environment variables"
#endif

namespace {

std::string Env(const char* suffix)
{
    std::string name = std::string(RECORDER_ENV) + suffix;
    char buf[1024] = "";
    DWORD n = GetEnvironmentVariableA(name.c_str(), buf, sizeof(buf));
    return (n > 0 && n < sizeof(buf)) ? std::string(buf, n) : std::string();
}

// This program's path without its extension: the base of the files beside it.
std::string SelfBase()
{
    char buf[MAX_PATH + 1] = "";
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string path(buf, n < MAX_PATH ? n : 0);
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    return path;
}

std::string ReadSmallFile(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    char buf[64] = "";
    DWORD got = 0;
    ReadFile(h, buf, sizeof(buf) - 1, &got, nullptr);
    CloseHandle(h);
    return std::string(buf, got);
}

void AppendLine(const std::string& path, const std::string& line)
{
    // Several runs may follow each other quickly; the record is opened for appending each time.
    for (int attempt = 0; attempt < 50; attempt++) {
        HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(h, line.data(), (DWORD)line.size(), &written, nullptr);
            CloseHandle(h);
            return;
        }
        Sleep(20);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char cwd[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    std::string line = std::string("cwd=") + cwd;
#ifdef RECORDER_SHOW
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    if (si.dwFlags & STARTF_USESHOWWINDOW)
        line += " show=" + std::to_string(si.wShowWindow);
#endif
    for (int i = 1; i < __argc; i++)
        line += std::string(" arg=") + __argv[i];
    line += "\r\n";

    std::string base = SelfBase();
    std::string log = Env("_LOG");
    AppendLine(log.empty() ? base + ".log" : log, line);

    std::string code = Env("_EXIT");
    if (code.empty())
        code = ReadSmallFile(base + ".exit");
    return code.empty() ? 0 : atoi(code.c_str());
}

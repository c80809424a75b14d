// A program for the process tests: records how it was started and ends with a chosen exit code.
// Arguments "out=<file>", "exit=<n>", "sleep=<ms>" in any order; other arguments are only recorded.
// Without "out=", the file named by ORVEX_PROCFIXTURE_OUT is written (for starts that pass no arguments).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string out;
    int code = 0;
    int sleepms = 0;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "out=", 4) == 0)
            out = argv[i] + 4;
        else if (strncmp(argv[i], "exit=", 5) == 0)
            code = atoi(argv[i] + 5);
        else if (strncmp(argv[i], "sleep=", 6) == 0)
            sleepms = atoi(argv[i] + 6);
    }
    if (out.empty()) {
        const char* env = getenv("ORVEX_PROCFIXTURE_OUT");
        if (env)
            out = env;
    }
    if (!out.empty()) {
        STARTUPINFOA si;
        memset(&si, 0, sizeof(si));
        si.cb = sizeof(si);
        GetStartupInfoA(&si);
        char cwd[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof(cwd), cwd);
        std::string tmp = out + ".part";
        FILE* f = fopen(tmp.c_str(), "wb");
        if (f) {
            fprintf(f, "cmdline=%s\n", GetCommandLineA());
            fprintf(f, "show=%d\n", (si.dwFlags & STARTF_USESHOWWINDOW) ? (int)si.wShowWindow : -1);
            fprintf(f, "title=%s\n", si.lpTitle ? si.lpTitle : "");
            fprintf(f, "cwd=%s\n", cwd);
            fclose(f);
            // Complete or absent: a reader never sees half a record.
            MoveFileExA(tmp.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    if (sleepms > 0)
        Sleep((DWORD)sleepms);
    return code;
}

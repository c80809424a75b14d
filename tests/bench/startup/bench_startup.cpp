// Start-up time: from starting setup.exe to its first wizard page being visible, over the time a minimal
// dialog program of ours takes to show its window when started the same way under the same Wine. Prints the
// best and the median of several runs of each and their ratios.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/bundle.h"
#include "tests/driver/uidriver.h"
#include "tests/setup/installtest_util.h"

using namespace uidriver;

namespace {

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart * 1000.0 / (double)f.QuadPart;
}

// Milliseconds until a visible window of the process with the title prefix shows a non-empty child text with
// the id (0: any window); negative on failure. A bundle's window belongs to the setup.exe it started
// (anyprocess): that program is ended first, then the bundle, which deletes its folder.
double TimeToWindow(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                    const char* title, int textid, bool anyprocess = false)
{
    Process p;
    double start = Now();
    if (!p.Start(program, args, dir))
        return -1;
    for (;;) {
        for (HWND w : TopWindows(anyprocess ? 0 : p.Id(), nullptr, title)) {
            if (textid == 0 || !ControlText(w, textid).empty()) {
                double ms = Now() - start;
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid != p.Id()) {
                    HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
                    if (child) {
                        TerminateProcess(child, 1);
                        WaitForSingleObject(child, 10000);
                        CloseHandle(child);
                    }
                    p.WaitExit(10000);
                }
                p.Terminate();
                return ms;
            }
        }
        if (Now() - start > 60000 || !p.IsRunning())
            return -1;
        Sleep(1);
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

double Best(const std::vector<double>& v)
{
    double best = -1;
    for (double t : v)
        if (t >= 0 && (best < 0 || t < best))
            best = t;
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 7;
    // The folder of the setup.exe and libraries to time (the release build's, as they ship), else this one's.
    std::string programs = argc > 2 ? argv[2] : ModuleDir();
    ScratchDir dir("startup");
    for (const char* f : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
        dir.CopyIn(JoinPath(programs, f));
    dir.Write("setup.cfg", "AppName=Startup\nAppVersion=1.0\nIniKey=OrvexStartupBench\nInstallPath=\\\\Startup\n");
    dir.CopyIn(JoinPath(ModuleDir(), "minidialog.exe"));
    dir.CopyIn(JoinPath(ModuleDir(), "minidialog_themed.exe"));
    dir.CopyIn(JoinPath(ModuleDir(), "minidialog_wizard.exe"));
    // The same setup folder as one file, in a folder of its own.
    std::string stub = ReadWholeFile(dir.Path("setup.exe")), error;
    std::vector<installtest::ZIPENTRY> files;
    for (const char* f : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "setup.cfg"})
        files.push_back({f, ReadWholeFile(dir.Path(f))});
    CreateDirectoryA(dir.Path("bundle").c_str(), nullptr);
    if (!PrepareStub(&stub, &error) ||
        !WriteWholeFile(dir.Path("bundle\\StartupSetup.exe"), MakeBundle(stub, installtest::MakeZip(files)))) {
        printf("bench_startup: no bundle: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> setup, minimal, themed, wizard, bundle;
    for (int i = 0; i < runs; i++) {
        minimal.push_back(TimeToWindow(dir.Path("minidialog.exe"), {}, dir.Path(), "Minimal", 0));
        themed.push_back(TimeToWindow(dir.Path("minidialog_themed.exe"), {}, dir.Path(), "Minimal", 0));
        wizard.push_back(TimeToWindow(dir.Path("minidialog_wizard.exe"), {}, dir.Path(), "Minimal", 0));
        // The first page is up when the wizard's heading (control 666) has its text.
        setup.push_back(TimeToWindow(dir.Path("setup.exe"), {}, dir.Path(), "Startup*", 666));
        bundle.push_back(TimeToWindow(dir.Path("bundle\\StartupSetup.exe"), {}, dir.Path("bundle"), "Startup*", 666, true));
    }
    double s = Best(setup), m = Best(minimal), b = Best(bundle);
    double sm = Median(setup), mm = Median(minimal);
    printf("bench_startup: setup.exe to its first page %.1f ms, minimal dialog program %.1f ms (best of %d)\n", s, m,
           runs);
    printf("bench_startup: medians %.1f ms and %.1f ms, ratio %.2f\n", sm, mm, mm > 0 ? sm / mm : -1.0);
    printf("bench_startup: ratio %.2f (goal: at most 1.3)\n", m > 0 ? s / m : -1.0);
    double t = Best(themed);
    printf("bench_startup: the minimal dialog program with setup.exe's manifest (themed controls) %.1f ms, %.2f times "
           "the plain one; setup.exe %.2f times it\n", t, m > 0 ? t / m : -1.0, t > 0 ? s / t : -1.0);
    double w = Best(wizard);
    printf("bench_startup: the wizard's frame and first page alone (the language library's, themed, nothing else) "
           "%.1f ms, %.2f times the minimal program; setup.exe %.2f times it\n", w, m > 0 ? w / m : -1.0,
           w > 0 ? s / w : -1.0);
    printf("bench_startup: the same setup folder as one file (bundle) to its first page %.1f ms, %.2f times the plain "
           "setup.exe (goal: at most 1.3)\n", b, s > 0 ? b / s : -1.0);
    return 0;
}

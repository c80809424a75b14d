// Shared by the window framework's tests: the test resource library, assertion capture through the log,
// bounded waits and modal runs driven from a second thread.
#pragma once

#include "core/win.h"

#include <functional>
#include <string>
#include <vector>

class DIALOG;

namespace wintest {

// The folder of the test programs.
std::string BinDir();
std::string BinPath(const std::string& name);
// wintestres.dll; also the resource module (LangLib) while the tests run.
HMODULE TestResources();

// Assertions reported while the object lives. The test programs switch the boxes off and log to a file
// of their own; the reports are read back from there.
class ASSERTWATCH {
public:
    ASSERTWATCH();
    std::vector<std::string> Conditions() const;
    int Count() const { return (int)Conditions().size(); }
    bool Saw(const std::string& condition) const;
    // Additional information of the reports, in order.
    std::vector<std::string> Infos() const;

private:
    long long Start;
};

// What the log received while the object lives.
class LOGWATCH {
public:
    LOGWATCH();
    std::string Text() const;
    bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
    int CountOf(const std::string& text) const;

private:
    long long Start;
};

// Polls until pred holds or the bound passes; with pump, this thread's messages are dispatched meanwhile.
bool WaitFor(const std::function<bool()>& pred, DWORD timeoutms, bool pump = false);

// Runs dialog.RunModal(keep) on this thread while script(dialog window) runs on another. A loop still
// running when the bound has passed after the script returned is ended with -999 (a failing test ends;
// it does not hang).
int RunModalDriven(DIALOG& dialog, const std::function<void(HWND)>& script, int keep = 0, DWORD boundms = 15000);
// The same without a script: for loops ended by what is already queued.
int RunModalBounded(DIALOG& dialog, int keep = 0, DWORD boundms = 10000);
// Runs body on a new thread and waits for it (bounded), dispatching this thread's messages meanwhile.
bool RunOnThread(const std::function<void()>& body, DWORD boundms = 15000);

// Throws away what is queued for this thread.
void DrainMessages();

} // namespace wintest

// Runs a step table of test pages in the real wizard window, for the wizard's end-to-end tests.
//   /STEPS:<letters>  one step per letter, each a kind of step function:
//        R runs its page;  S passes over forwards (149);  P passes over in the direction of travel (-1);
//        A runs its page and asks once to be shown again;  D runs its page with Next and Cancel disabled
//          until the page's Enable button is pressed;
//        W runs its page with Next disabled while a worker enables Next and posts two Next presses.
//   /OUT:<file>  the trace: one line per hook call ("before <step> <userdata>", "after <step> <answer>"),
//        per page shown ("page <step> value=<bound value>") and at the end ("result <n>").
//   /SUBSIZE:<n>  the sub-heading size (default -1).
// The exit code is 10 + the result of RunSteps.
#include "core/win.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "core/osys_process.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "setup/setupdialog.h"
#include "wizardfixture_ids.h"

namespace {

// Headings of the standard steps, in order; the fixture's steps take them in turn.
const int Headings[] = {2912, 2904, 2902, 2906, 2916, 2914, 2918, 2920, 2922, 2932, 2934, 2936};

std::string Letters;
FILE* Trace = nullptr;
STRING Values[16];
int Visits[16];
STEP Table[STEPTABLESIZE + 8];

void Record(const char* format, ...)
{
    if (!Trace)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(Trace, format, args);
    va_end(args);
    fputc('\n', Trace);
    fflush(Trace);
}

int HOOKCALL RecordingHook(int event, int value, OSWINDOW, OSWINDOW page, void*, intptr_t extra)
{
    if (event == HOOK_BEFORE_STEP)
        Record("before %d %d page=%d", value, (int)extra, page ? 1 : 0);
    else if (event == HOOK_AFTER_STEP)
        Record("after %d %d", value, (int)extra);
    return 1;
}

int EnablePress(void* user, int, HWND, STRING*)
{
    SETUPDIALOGBOX* wizard = static_cast<SETUPDIALOGBOX*>(user);
    EnableWindow(GetDlgItem(wizard->Hwnd(), IDC_WIZ_NEXT), TRUE);
    EnableWindow(GetDlgItem(wizard->Hwnd(), IDC_WIZ_CANCEL), TRUE);
    Record("enabled");
    return 0;
}

unsigned PressTwice(void* argument)
{
    HWND wizard = static_cast<HWND>(argument);
    Sleep(300);
    HWND next = GetDlgItem(wizard, IDC_WIZ_NEXT);
    EnableWindow(next, TRUE);
    // The second press reaches the queue while the first one is ending the page.
    PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDC_WIZ_NEXT, BN_CLICKED), reinterpret_cast<LPARAM>(next));
    PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDC_WIZ_NEXT, BN_CLICKED), reinterpret_cast<LPARAM>(next));
    return 0;
}

int StepIndex(SETUPDIALOGBOX* wizard)
{
    // The fixture's steps carry their index as their page data.
    return (int)(reinterpret_cast<intptr_t>(wizard->PageData));
}

int TestStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    int i = StepIndex(wizard);
    char kind = Letters[(size_t)i];
    Visits[i]++;
    if (kind == 'S')
        return STEP_NEXT;
    if (kind == 'P')
        return STEP_PASS;
    page->AddItem(new DATAENTRY(IDC_TEST_ENTRY, &Values[i], 64));
    page->AddItem(new DATAPUSH(IDC_TEST_ENABLE, nullptr, EnablePress, wizard, 0));
    OSHANDLE worker = nullptr;
    if (kind == 'D') {
        EnableWindow(GetDlgItem(wizard->Hwnd(), IDC_WIZ_NEXT), FALSE);
        EnableWindow(GetDlgItem(wizard->Hwnd(), IDC_WIZ_CANCEL), FALSE);
    } else if (kind == 'W') {
        EnableWindow(GetDlgItem(wizard->Hwnd(), IDC_WIZ_NEXT), FALSE);
        worker = OSYS::CreateThread(PressTwice, wizard->Hwnd());
    }
    // Written once the page is as its kind wants it, so that a test acting on it finds it so.
    Record("page %d value=%s", i + 1, Values[i].IfNull(STRING("")).Text());
    int answer = wizard->RunPage();
    if (worker)
        OSYS::WaitThread(worker, 10000);
    EnableWindow(GetDlgItem(wizard->Hwnd(), IDC_WIZ_NEXT), TRUE);
    EnableWindow(GetDlgItem(wizard->Hwnd(), IDC_WIZ_CANCEL), TRUE);
    if (kind == 'A' && answer == STEP_NEXT && Visits[i] == 1) {
        Record("again %d", i + 1);
        return 201;
    }
    return answer;
}

int FixtureMain(int argc, char** argv, char**)
{
    AppInit(STRING(argc > 0 ? argv[0] : ""), STRING("setup"), STRING("1.00"));
    Letters = GetArgValue("STEPS", 0).IfNull(STRING("RRR")).Text();
    if (Letters.empty() || Letters.size() > 12)
        return 2;
    STRING out = GetArgValue("OUT", 0);
    if (!out.IsNull())
        Trace = fopen(out.Text(), "wb");
    int subsize = GetArgValue("SUBSIZE", 0).IfNull(STRING("-1")).ToInt();

    memset(Table, 0, sizeof(Table));
    int n = (int)Letters.size();
    for (int i = 0; i < n; i++) {
        Table[i].idstep = i + 1;
        Table[i].idtitle = Headings[i];
        Table[i].idsubtitle = Headings[i] + 1;
        Table[i].iddialog = IDD_TESTPAGE;
        Table[i].pdata = reinterpret_cast<void*>((intptr_t)i);
        Table[i].pfnStep = TestStep;
        Table[i].userdata = 100 + i;
    }
    Table[STEPTABLESIZE - 1].idstep = STEPEND;

    int result;
    {
        SETUPDIALOGBOX wizard("Wizard Fixture", "Cancel the test wizard?", 0, subsize);
        wizard.Hook = RecordingHook;
        wizard.PageModule = GetModuleHandleA(nullptr);
        result = wizard.RunSteps(Table, n);
    }
    Record("result %d", result);
    if (Trace)
        fclose(Trace);
    return 10 + result;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return FrameWinMain(instance, GetCommandLineA(), FixtureMain);
}

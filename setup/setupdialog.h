// The wizard of installation and removal: the step table and its walk, SETUPDIALOGBOX (the one wizard window
// with its header, page area and Back / Next / Cancel) and HLINE3D, the engraved separator line.
#pragma once

#include <cstdint>

#include "lang/resource.h"
#include "setup/setuphook.h"
#include "windows/datadialogs.h"

class SETUPDIALOGBOX;

// A step function receives the page already created and the headings already set. It runs the page with
// RunPage and returns its result, or answers without showing the page.
typedef int (*PFNSTEP)(SETUPDIALOGBOX* wizard, DATADIALOG* page);

// One wizard step. Tables of these are handed to hook libraries as raw memory: seven 32-bit fields in the
// 32-bit program, so the layout must not change.
struct STEP {
    int32_t idstep;      // 0 marks a free record and ends the table
    int32_t idtitle;     // heading text id
    int32_t idsubtitle;  // sub-heading text id
    int32_t iddialog;    // page template id
    void* pdata;         // handed to the page; null in the standard steps
    PFNSTEP pfnStep;
    int32_t userdata;    // handed to the hook before the step
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(STEP) == 28, "hook libraries receive STEP tables as raw memory of 28-byte records");
#endif

// Step ids.
#define STEPWELCOME 1
#define STEPLICENSE 2
#define STEPINSTALLDIR 3
#define STEPCOPY 4
#define STEPSTARTMENU 5
#define STEPADV 6
#define STEPFINISH 7
#define STEPEND 9
#define STEPUNINSTALL 11
#define STEPREMOVEOPTIONS 12
#define STEPDATAFOLDER 15
#define STEPUSAGETYPE 16

// Records of a step table: the used ones, the free room for inserted steps, and STEPEND.
#define STEPTABLESIZE 15

// Step answers.
#define STEP_NEXT 149
#define STEP_BACK 148
#define STEP_CANCEL 0
#define STEP_PASS (-1)

// Controls of the wizard window (from the language library) and the two lines it adds.
#define IDC_WIZ_HIDDEN IDC_WIZ_SPARE
#define IDC_WIZ_UPPERLINE 100
#define IDC_WIZ_LOWERLINE 101

// Wizard message: moves the keyboard focus to the control whose id is in wparam. Other threads use it to
// ask the wizard's thread.
#define WMX_WIZARD_FOCUS (WM_USER + 9)

// The engraved line: a shadow row above a highlight row across the whole width.
class HLINE3D : public WINDOW {
public:
    HLINE3D(HWND parent, int id);
    ~HLINE3D() override;
    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
};

class SETUPDIALOGBOX : public DATADIALOGBOX {
public:
    HFONT HeadingFont;
    HFONT SubheadingFont;
    DATADIALOG* pSubDlg;       // the page of the current step; owned
    int SubheadingSize;        // points, -1: the template's font
    STRING CancelQuestion;
    PFNNEWSETUPHOOK Hook;      // called around every step; null: no calls
    HLINE3D UpperLine;
    HLINE3D LowerLine;
    void* PageData;            // the current step's pdata
    OSHANDLE PageModule;       // where the page templates come from; null: the language library
    // A run nobody watches: the window stays hidden and a page ends at once with Next (Finish on the last
    // step) and its preset values, unless it waits for its worker, which ends it.
    bool Unattended;
    bool WaitForWorker;
    bool LastStep;

    // unused: kept for the callers' argument lists.
    SETUPDIALOGBOX(const char* caption, const char* cancelquestion, int unused, int subheadingsize);
    ~SETUPDIALOGBOX() override;

    HWND Hwnd() override { return DIALOG::hWnd; }
    INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    int OnClose() override;

    // Sets the headings and creates the step's page over the page area.
    DATADIALOG* CreatePage(int templateid, void* data, const char* heading, const char* subheading);
    void DestroyPage();

    // Walks the table; 1 when the step idlast answered 0 (finished), 0 when the user cancelled.
    int RunSteps(STEP* steps, int idlast);
    // Runs the current page until a wizard button ends it; returns 149, 148, 0 or another id posted.
    int RunPage();

    // The wizard's buttons as the user sees them: a hidden or disabled button does nothing.
    bool ButtonUsable(int id) const;
    // Makes id the default push button (style and the dialog's default id) and gives it the focus.
    void SetDefaultButton(int id);
    // Takes the default style from id; Enter then does nothing until a button becomes the default again.
    void ClearDefaultButton(int id);

private:
    // Drops button presses and page ends queued for the wizard before a new page starts.
    void DiscardQueuedPresses();
};

// Inserts the usage type and data folder steps in front of STEPADV, checking first that the anchor exists,
// the last used record is STEPFINISH and the table keeps a free record before STEPEND; otherwise raises the
// assertion (reported against sourcename) and changes nothing. True when inserted.
bool InsertProductSteps(STEP* steps, int count, PFNSTEP usagetypestep, PFNSTEP datafolderstep,
                        const char* sourcename);

// The wizard window, its page handling and the walk through a step table.
#include "setup/setupdialog.h"

#include <cstring>

#include "core/osys_win32.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "system/printer_win32.h"
#include "windows/wincontrols_win32.h"

namespace {

// One white brush for the header texts of the wizard, made on first use, gone with the window.
HBRUSH HeaderBrush = nullptr;

LRESULT CALLBACK HeaderColours(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_CTLCOLORSTATIC) {
        int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
        if (id == IDC_WIZ_HEADING || id == IDC_WIZ_SUBHEADING || id == IDC_WIZ_ICON) {
            if (!HeaderBrush)
                HeaderBrush = CreateSolidBrush(RGB(255, 255, 255));
            SetBkColor(reinterpret_cast<HDC>(wparam), RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(HeaderBrush);
        }
    } else if (msg == WM_DESTROY && HeaderBrush) {
        DeleteObject(HeaderBrush);
        HeaderBrush = nullptr;
    }
    return 0;
}

// A control's rectangle in the client coordinates of its dialog.
RECT ControlRect(HWND dialog, int id)
{
    RECT r = {0, 0, 0, 0};
    HWND control = GetDlgItem(dialog, id);
    if (control) {
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
}

bool IsWizardButton(int id) { return id == IDC_WIZ_BACK || id == IDC_WIZ_NEXT || id == IDC_WIZ_CANCEL; }

} // namespace

// ---- HLINE3D -----------------------------------------------------------------------------------------------

HLINE3D::HLINE3D(HWND parent, int id) : WINDOW()
{
    CreateWindow(WS_CHILD, "", 0, 0, 100, 2, parent, id, "OrvexWinClassHline3D");
}

HLINE3D::~HLINE3D()
{
    if (hWnd)
        Destroy();
}

LRESULT HLINE3D::WndProc(UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg != WM_PAINT)
        return DefWindowProcA(hWnd, msg, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd, &ps);
    RECT r = {0, 0, 0, 0};
    GetClientRect(hWnd, &r);
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = SelectObject(dc, shadow);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, r.right, 0);
    SelectObject(dc, highlight);
    MoveToEx(dc, 0, 1, nullptr);
    LineTo(dc, r.right, 1);
    SelectObject(dc, old);
    DeleteObject(shadow);
    DeleteObject(highlight);
    EndPaint(hWnd, &ps);
    return 1;
}

// ---- SETUPDIALOGBOX ----------------------------------------------------------------------------------------

SETUPDIALOGBOX::SETUPDIALOGBOX(const char* caption, const char* cancelquestion, int, int subheadingsize)
    : DATADIALOGBOX(IDD_WIZARD, nullptr, nullptr),
      HeadingFont(nullptr),
      SubheadingFont(nullptr),
      pSubDlg(nullptr),
      SubheadingSize(subheadingsize),
      CancelQuestion(cancelquestion ? cancelquestion : "", 1252),
      Hook(nullptr),
      UpperLine(DIALOG::hWnd, IDC_WIZ_UPPERLINE),
      LowerLine(DIALOG::hWnd, IDC_WIZ_LOWERLINE),
      PageData(nullptr),
      PageModule(nullptr),
      Unattended(false),
      WaitForWorker(false),
      LastStep(false)
{
    HWND self = DIALOG::hWnd;
    if (!self)
        return;
    SetText(caption);
    DIALOG::Hook = HeaderColours;

    CONTROL subheading(self, IDC_WIZ_SUBHEADING);
    RECT s = subheading.WindowRect();
    subheading.Move(s.left, s.top + 1);
    CONTROL(self, IDC_WIZ_HIDDEN).Show(0);

    RECT header = ControlRect(self, IDC_WIZ_HEADER);
    RECT page = ControlRect(self, IDC_WIZ_PAGEAREA);
    RECT back = ControlRect(self, IDC_WIZ_BACK);
    UpperLine.Move(0, header.bottom - 1, header.right, 2);
    UpperLine.Show(1);
    LowerLine.Move(0, page.bottom + (back.top - page.bottom) / 4, header.right, 2);
    LowerLine.Show(1);
    Logit("SETUPDIALOGBOX::SETUPDIALOGBOX %s\n", caption ? caption : "<NULL>");
}

SETUPDIALOGBOX::~SETUPDIALOGBOX()
{
    ASSERT_TEXT(pSubDlg == nullptr, "!this->pSubDlg", nullptr);
    DestroyPage();
    // The lines go before the window that holds them, the fonts after it, so that no control still uses one.
    UpperLine.Destroy();
    LowerLine.Destroy();
    if (DIALOG::hWnd)
        Destroy();
    if (HeadingFont)
        DeleteObject(HeadingFont);
    if (SubheadingFont)
        DeleteObject(SubheadingFont);
}

bool SETUPDIALOGBOX::ButtonUsable(int id) const
{
    HWND button = GetDlgItem(DIALOG::hWnd, id);
    // The button's own visibility: an unattended run keeps the whole wizard hidden.
    return button && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) && IsWindowEnabled(button);
}

void SETUPDIALOGBOX::SetDefaultButton(int id)
{
    HWND self = DIALOG::hWnd;
    for (int other : {IDC_WIZ_BACK, IDC_WIZ_NEXT, IDC_WIZ_CANCEL}) {
        if (other != id)
            SendDlgItemMessageA(self, other, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
    SendDlgItemMessageA(self, id, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    // Enter follows the button that looks like the default one.
    SendMessageA(self, DM_SETDEFID, (WPARAM)id, 0);
    HWND button = GetDlgItem(self, id);
    if (button) {
        InvalidateRect(button, nullptr, TRUE);
        UpdateWindow(button);
        SetFocus(button);
    }
}

HWND SETUPDIALOGBOX::StartWorkerPage(DATADIALOG* page)
{
    HWND self = DIALOG::hWnd, p = page ? page->Hwnd() : nullptr;
    RECT r = {0, 0, 0, 0};
    HWND holder = GetDlgItem(p, IDC_PAGE_PROGRESS);
    if (holder) {
        GetWindowRect(holder, &r);
        MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
        DestroyWindow(holder);
    }
    HWND bar = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, p, reinterpret_cast<HMENU>((INT_PTR)IDC_PAGE_PROGRESS),
                               GetModuleHandleA(nullptr), nullptr);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetFocus(GetDlgItem(self, IDC_WIZ_CANCEL));
    for (int id : {IDC_WIZ_BACK, IDC_WIZ_NEXT, IDC_WIZ_CANCEL})
        EnableWindow(GetDlgItem(self, id), FALSE);
    WaitForWorker = true;
    return bar;
}

void SETUPDIALOGBOX::ClearDefaultButton(int id)
{
    HWND self = DIALOG::hWnd;
    SendDlgItemMessageA(self, id, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendMessageA(self, DM_SETDEFID, 0, 0);
}

INT_PTR SETUPDIALOGBOX::DlgProc(UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND self = DIALOG::hWnd;
    // A command for a wizard button, whether a click, a key's accelerator or a menu-style request without a
    // sender, is a press of that button.
    if (msg == WM_COMMAND && (HIWORD(wparam) == BN_CLICKED || lparam == 0 || HIWORD(wparam) == 1)) {
        int id = LOWORD(wparam);
        // Enter without a default id arrives as 1: it acts through the button that shows the default style,
        // and through none when no button does.
        if (id == IDOK) {
            id = 0;
            for (int button : {IDC_WIZ_NEXT, IDC_WIZ_CANCEL, IDC_WIZ_BACK}) {
                LONG style = GetWindowLongA(GetDlgItem(self, button), GWL_STYLE);
                if ((style & 0xF) == BS_DEFPUSHBUTTON)
                    id = button;
            }
            if (id == 0)
                return 1;
        }
        if (IsWizardButton(id)) {
            // Whatever the route (click, key, a command posted for it), a button the user cannot use does
            // nothing.
            if (!ButtonUsable(id)) {
                Logit("SETUPDIALOGBOX::DlgProc button %d cannot be used now\n", id);
                return 1;
            }
            Logit("SETUPDIALOGBOX::DlgProc button %d\n", id);
            wparam = MAKEWPARAM(id, BN_CLICKED);
            lparam = reinterpret_cast<LPARAM>(GetDlgItem(self, id));
        }
    } else if ((msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) || msg == WM_CLOSE) {
        // The close box, Alt+F4 and a posted close request are the Cancel button, handled here so that no
        // default processing ends the page past it.
        Logit("SETUPDIALOGBOX::DlgProc close request %04x\n", msg);
        OnClose();
        return 1;
    } else if (msg == WMX_WIZARD_FOCUS) {
        HWND control = GetDlgItem(self, (int)wparam);
        if (control)
            SetFocus(control);
        return 1;
    }
    return DATADIALOGBOX::DlgProc(msg, wparam, lparam);
}

int SETUPDIALOGBOX::OnClose()
{
    // The close box and Alt+F4 are the Cancel button, and do nothing while it cannot be pressed.
    if (ButtonUsable(IDC_WIZ_CANCEL))
        OnButton(IDC_WIZ_CANCEL);
    return 1;
}

DATADIALOG* SETUPDIALOGBOX::CreatePage(int templateid, void* data, const char* heading, const char* subheading)
{
    HWND self = DIALOG::hWnd;
    CONTROL headingtext(self, IDC_WIZ_HEADING);
    CONTROL subheadingtext(self, IDC_WIZ_SUBHEADING);
    headingtext.SetText(heading);
    subheadingtext.SetText(subheading);
    if (!HeadingFont) {
        HeadingFont = CreateScreenFont("Arial", 9, 1, 0, 0, 1252);
        SendMessageA(headingtext.hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(HeadingFont), TRUE);
    }
    if (!SubheadingFont && SubheadingSize != -1) {
        SubheadingFont = CreateScreenFont("Arial", SubheadingSize, 1, 0, 0, 1252);
        SendMessageA(subheadingtext.hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(SubheadingFont), TRUE);
    }
    CONTROL area(self, IDC_WIZ_PAGEAREA);
    area.Show(1);
    RECT r = area.WindowRect();
    area.Show(0);

    PageData = data;
    DATADIALOG* page = new DATADIALOG(templateid, self, PageModule);
    if (!page->DIALOG::hWnd) {
        char info[16];
        snprintf(info, sizeof(info), "%d", templateid);
        ASSERT_TEXT(false, "this->pSubDlg", info);
        delete page;
        return nullptr;
    }
    pSubDlg = page;
    page->RemoveStyle(WS_BORDER);
    page->MoveTo(r);
    SetWindowLongA(page->DIALOG::hWnd, GWL_EXSTYLE,
                   GetWindowLongA(page->DIALOG::hWnd, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    page->Show(1);
    Logit("SETUPDIALOGBOX::CreatePage %d\n", templateid);
    return page;
}

void SETUPDIALOGBOX::DestroyPage()
{
    if (!pSubDlg)
        return;
    delete pSubDlg;
    pSubDlg = nullptr;
    PageData = nullptr;
}

void SETUPDIALOGBOX::DiscardQueuedPresses()
{
    // A press posted while the previous page was ending (a worker that enables Next and presses it just as the
    // user does) belongs to that page.
    HWND self = DIALOG::hWnd;
    MSG msg;
    while (PeekMessageA(&msg, self, WMX_ENDMODAL, WMX_ENDMODAL, PM_REMOVE))
        Logit("SETUPDIALOGBOX::RunPage drops a page end of the previous page\n");
    while (PeekMessageA(&msg, self, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        Logit("SETUPDIALOGBOX::RunPage drops command %d of the previous page\n", (int)LOWORD(msg.wParam));
}

int SETUPDIALOGBOX::RunPage()
{
    HWND self = DIALOG::hWnd;
    if (!self)
        return 0;
    // The page's controls take their values before anything here lets a message in: the heading is already
    // up, and whoever reads the page once the wizard answers must find it filled in.
    if (pSubDlg)
        pSubDlg->InitItems();
    DiscardQueuedPresses();
    if (Unattended && !WaitForWorker) {
        if (pSubDlg)
            pSubDlg->StoreItems();
        int answer = LastStep ? STEP_CANCEL : STEP_NEXT;
        Logit("SETUPDIALOGBOX::RunPage unattended: %d\n", answer);
        return answer;
    }
    if (!Unattended) {
        Show(1);
        BringToForeground(0);
    }
    if (pSubDlg)
        pSubDlg->FocusFirstControl();
    int result = MessageLoop();
    if (pSubDlg)
        pSubDlg->StoreItems();
    Logit("SETUPDIALOGBOX::RunPage ended with %d\n", result);
    return result;
}

int SETUPDIALOGBOX::RunSteps(STEP* steps, int idlast)
{
    HWND self = DIALOG::hWnd;
    int index = 0, previous = 0, result = 0;
    if (!self || !steps)
        return 0;
    for (;;) {
        STEP& rec = steps[index];
        if (rec.idstep == 0 || !rec.pfnStep) {
            // A walk past the last step: there is no step function to call, so it ends as cancelled.
            char info[16];
            snprintf(info, sizeof(info), "%d", index);
            ASSERT_TEXT(rec.idstep != 0, "steps[step].idstep!=0", info);
            result = 0;
            break;
        }
        bool last = rec.idstep == idlast;
        LastStep = last;
        WaitForWorker = false;
        STRING title = OSYS::GetStringFromResource(rec.idtitle);
        STRING subtitle = OSYS::GetStringFromResource(rec.idsubtitle);
        DATADIALOG* page = CreatePage(rec.iddialog, rec.pdata, title, subtitle);

        CONTROL back(self, IDC_WIZ_BACK), next(self, IDC_WIZ_NEXT);
        // A worker page (the copy) leaves its buttons disabled when it stops; the next page starts usable.
        for (int id : {IDC_WIZ_BACK, IDC_WIZ_NEXT, IDC_WIZ_CANCEL})
            EnableWindow(GetDlgItem(self, id), TRUE);
        if (last) {
            next.Show(0);
            back.Show(0);
            CONTROL(self, IDC_WIZ_CANCEL).SetText(OSYS::GetStringFromResource(3000));
            SetDefaultButton(IDC_WIZ_CANCEL);
        } else {
            back.Show(index == 0 ? 0 : 1);
            next.Show(1);
            SetDefaultButton(IDC_WIZ_NEXT);
        }

        HWND pagewnd = page ? page->DIALOG::hWnd : nullptr;
        Logit("SETUPDIALOGBOX::RunSteps step %d (index %d)\n", rec.idstep, index);
        if (Hook)
            Hook(HOOK_BEFORE_STEP, rec.idstep, self, pagewnd, reinterpret_cast<void*>(rec.pfnStep), rec.userdata);
        int answer = page ? rec.pfnStep(this, page) : 0;
        if (Hook)
            Hook(HOOK_AFTER_STEP, rec.idstep, self, pagewnd, reinterpret_cast<void*>(rec.pfnStep), answer);
        DestroyPage();
        Logit("SETUPDIALOGBOX::RunSteps step %d answered %d\n", rec.idstep, answer);

        if (answer == STEP_PASS) {
            // Passing over keeps the direction of travel; at the very start that is forwards.
            answer = previous != 0 ? previous : STEP_NEXT;
        }
        if (answer == STEP_BACK) {
            if (index == 0)
                ASSERT_TEXT(false, "FALSE", nullptr);
            else
                index--;
        } else if (answer == STEP_CANCEL) {
            if (last) {
                result = 1;
                break;
            }
            if (!YesNoMsgBox(self, GetText(), CancelQuestion)) {
                result = 0;
                break;
            }
        } else if (answer == STEP_NEXT) {
            index++;
        }
        previous = answer;
    }
    Logit("SETUPDIALOGBOX::RunSteps result %d\n", result);
    return result;
}

// ---- inserting product steps -------------------------------------------------------------------------------

bool InsertProductSteps(STEP* steps, int count, PFNSTEP usagetypestep, PFNSTEP datafolderstep,
                        const char* sourcename)
{
    if (!steps || count <= 0)
        return false;
    int idadv = -1, n = -1, idend = -1;
    for (int i = 0; i < count; i++) {
        if (steps[i].idstep == 0) {
            if (n < 0)
                n = i;
        } else if (n < 0 && steps[i].idstep == STEPADV)
            idadv = i;
        if (steps[i].idstep == STEPEND && n >= 0)
            idend = i;
    }
    if (idend < 0)
        idend = count;  // no terminator found: the table ends with its last record
    // Everything is checked before anything moves, so that a table that does not fit stays as it was.
    // The two new records need two free ones behind the last used record.
    if (n < 0 || n + 2 > idend) {
        Assert(0, "idend+2<idlast", sourcename, __LINE__, nullptr, 0);
        return false;
    }
    if (n < 1 || steps[n - 1].idstep != STEPFINISH) {
        Assert(0, "steps[idend+1].idstep==STEPFINISH", sourcename, __LINE__, nullptr, 0);
        return false;
    }
    if (idadv < 0) {
        Assert(0, "steps[idadv].idstep==STEPADV", sourcename, __LINE__, nullptr, 0);
        return false;
    }
    memmove(&steps[idadv + 2], &steps[idadv], sizeof(STEP) * (size_t)(n - idadv));
    STEP usage;
    memset(&usage, 0, sizeof(usage));
    usage.idstep = STEPUSAGETYPE;
    usage.idtitle = 2922;
    usage.idsubtitle = 2923;
    usage.iddialog = 2011;
    usage.pfnStep = usagetypestep;
    STEP data;
    memset(&data, 0, sizeof(data));
    data.idstep = STEPDATAFOLDER;
    data.idtitle = 2920;
    data.idsubtitle = 2921;
    data.iddialog = 2010;
    data.pfnStep = datafolderstep;
    steps[idadv] = usage;
    steps[idadv + 1] = data;
    return true;
}

// PRINTER and the font helpers.
#include "core/win.h"

#include <commdlg.h>

#include <cstdint>
#include <cstring>

#include "frame/orvex.h"
#include "system/printer_win32.h"

namespace {

// Handles go into "%08x" log fields; on 64-bit builds only their low half is shown.
inline unsigned Hx(const void* h) { return (unsigned)(uintptr_t)h; }

// No raw (direct) printer handle is kept; its log field stays so that the lines read as they always did.
const unsigned kNoDirect = 0;

// Fills in what both font makers share; each caller computes the height itself. The caller must
// zero the structure first: with a null face the name then stays empty and GDI picks a font by the
// other fields.
void FillFont(LOGFONTA* lf, const char* face, int bold, int italic, int fixedpitch, int codepage)
{
    lf->lfCharSet = (BYTE)CharsetForCodePage(codepage, 0);
    lf->lfItalic = italic ? 1 : 0;
    lf->lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf->lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf->lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf->lfQuality = DEFAULT_QUALITY;
    lf->lfPitchAndFamily = fixedpitch ? (FIXED_PITCH | FF_MODERN) : 0;
    if (face) {
        strncpy(lf->lfFaceName, face, sizeof(lf->lfFaceName) - 1);
        lf->lfFaceName[sizeof(lf->lfFaceName) - 1] = 0;
    }
}

} // namespace

// ---- font helpers ------------------------------------------------------------------------------------------

int CharsetForCodePage(int codepage, int fallback)
{
    switch (codepage) {
    case 0:
    case 850:
    case 1000:
    case 1252:
        return ANSI_CHARSET;
    case 437:
    case 737:
    case 852:
    case 866:
        return OEM_CHARSET;
    case 1250:
        return EASTEUROPE_CHARSET;
    case 1251:
        return RUSSIAN_CHARSET;
    case 1253:
        return GREEK_CHARSET;
    case -1:
        return DEFAULT_CHARSET;
    default:
        return fallback;
    }
}

HFONT CreateScreenFont(const char* face, int points, int bold, int italic, int fixedpitch, int codepage)
{
    HDC hdc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    Assert(hdc != nullptr, "hdc", __FILE__, __LINE__, nullptr, 0);
    // Without the display's answer the common resolution stands in.
    int dpi = 96;
    if (hdc) {
        int d = GetDeviceCaps(hdc, LOGPIXELSY);
        if (d > 0)
            dpi = d;
        DeleteDC(hdc);
    }
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    // A negative height asks for the character height without internal leading. MulDiv rounds to
    // the nearest: 10 points at 96 dpi give 960 / 72 = 13.3, so -13; 11 points give 14.7, so -15.
    lf.lfHeight = -MulDiv(points, dpi, 72);
    lf.lfWidth = 0;
    FillFont(&lf, face, bold, italic, fixedpitch, codepage);
    return CreateFontIndirectA(&lf);
}

// ---- DCSINK ------------------------------------------------------------------------------------------------

int DCSINK::StartPage(int* cellwidth, int* cellheight)
{
    if (!hDC)
        return 0;
    // An unpaged context has no device page to start, so 1 stands for success. After a failed
    // start the cell outputs stay as the caller set them.
    int rc = Paged ? ::StartPage(hDC) : 1;
    if (rc <= 0)
        return rc;
    // A printer driver may reset the context at each page: everything is set again.
    SetMapMode(hDC, MM_TEXT);
    SetTextColor(hDC, RGB(0, 0, 0));
    SetBkMode(hDC, TRANSPARENT);
    SetTextAlign(hDC, TA_UPDATECP);
    if (hFont)
        SelectObject(hDC, hFont);
    SIZE cell = {0, 0};
    // Measured after the font is selected, because the text flow advances by this cell for each
    // character.
    GetTextExtentPoint32A(hDC, "X", 1, &cell);
    *cellwidth = (int)cell.cx;
    *cellheight = (int)cell.cy;
    return rc;
}

void DCSINK::EndPage()
{
    if (hDC && Paged)
        ::EndPage(hDC);
}

void DCSINK::Text(int x, int y, const char* text, int length)
{
    if (!hDC || length <= 0)
        return;
    // With TA_UPDATECP the output goes to the current position and ignores x and y: set it first.
    MoveToEx(hDC, x, y, nullptr);
    TextOutA(hDC, x, y, text, length);
}

// ---- PRINTER -----------------------------------------------------------------------------------------------

PRINTER::PRINTER() : TEXTFLOW(nullptr), Lock(false, nullptr), hDevMode(nullptr), hDC(nullptr), hFont(nullptr),
    DocOpen(0)
{
    // Device is built after the TEXTFLOW base, so the base starts with a null sink and gets the
    // real one here.
    Sink = &Device;
}

PRINTER::~PRINTER()
{
    if (hDC) {
        // A document left open would stay in the spooler half written.
        if (DocOpen && Device.Paged)
            AbortDoc(hDC);
        DeleteDC(hDC);
        hDC = nullptr;
        Device.hDC = nullptr;
    }
    if (hDevMode)
        GlobalFree(hDevMode);
    hDevMode = nullptr;
    // Deleted only now that no context holds it.
    if (hFont)
        DeleteObject(hFont);
    hFont = nullptr;
    Device.hFont = nullptr;
}

// Shows the dialog, or with usedefault fetches the default printer without showing it, and puts
// the returned context into both hDC and Device.hDC. The sink draws with its own copy, so the two
// must change together. When the result is 0, the caller's page, copy and selection values are
// left as they were.
int PRINTER::PrinterDialog(HWND owner, int* frompage, int* topage, int current, int* copies, int usedefault,
                           int setupdialog, int* selection)
{
    Assert(!hDC, "!this->hDC", __FILE__, __LINE__, nullptr, 0);
    Assert(!hFont, "!this->hFont", __FILE__, __LINE__, nullptr, 0);
    Logit("PRINTER::PrinterDialog\n");
    // Held while the dialog is open, so another thread's call to a locking method waits until the
    // user closes it.
    Lock.Obtain();

    PRINTDLGA pd;
    memset(&pd, 0, sizeof(pd));
    pd.lStructSize = sizeof(pd);
    pd.hwndOwner = owner;
    pd.Flags = PD_RETURNDC;
    if (usedefault)
        pd.Flags |= PD_RETURNDEFAULT;
    if (setupdialog)
        pd.Flags |= PD_PRINTSETUP;
    const bool pages = frompage && topage;
    if (pages) {
        pd.nFromPage = (WORD)*frompage;
        pd.nToPage = (WORD)*topage;
        // The incoming range is also the limit: with 1 and 12 handed in, the user cannot choose
        // page 13.
        pd.nMinPage = (WORD)*frompage;
        pd.nMaxPage = (WORD)*topage;
    }
    if (copies)
        pd.nCopies = (WORD)*copies;
    // The default printer is only returned when no settings are handed in.
    if (!usedefault)
        pd.hDevMode = hDevMode;

    BOOL ok = PrintDlgA(&pd);

    // The dialog may have freed the settings handed in and returned others.
    if (!usedefault)
        hDevMode = pd.hDevMode;
    else if (pd.hDevMode) {
        // The default printer's settings replace the kept ones, which this object owns and has to
        // free.
        if (hDevMode)
            GlobalFree(hDevMode);
        hDevMode = pd.hDevMode;
    }
    if (pd.hDevNames)
        GlobalFree(pd.hDevNames);

    int result = 0;
    if (ok && pd.hDC) {
        if (hDC)
            DeleteDC(hDC);
        hDC = pd.hDC;
        Device.hDC = hDC;
        Device.Paged = 1;
        FirstPage = 1;
        PageOpen = 0;
        DocOpen = 0;
        const bool chosen = (pd.Flags & PD_SELECTION) != 0;
        if (pages) {
            if (chosen) {
                Assert(current != -1, "current != -1", __FILE__, __LINE__, nullptr, 0);
                *frompage = current;
                *topage = current;
            } else {
                *frompage = pd.nFromPage;
                *topage = pd.nToPage;
            }
        }
        if (selection)
            *selection = chosen ? 1 : 0;
        if (copies)
            *copies = pd.nCopies;
        result = 1;
    } else if (ok && pd.hDC == nullptr) {
        LogitIf(1, "PRINTER::PrinterDialog confirmed without a device context\n");
    }
    Lock.Release();
    Logit("PRINTER::PrinterDialog returns %d\n", result);
    return result;
}

void PRINTER::UseDC(HDC hdc, int paged)
{
    Lock.Obtain();
    Assert(!hDC, "!this->hDC", __FILE__, __LINE__, nullptr, 0);
    // The earlier context is owned here and has to go, unless the caller hands in the same handle
    // again.
    if (hDC && hDC != hdc)
        DeleteDC(hDC);
    hDC = hdc;
    Device.hDC = hdc;
    Device.Paged = paged ? 1 : 0;
    FirstPage = 1;
    PageOpen = 0;
    DocOpen = 0;
    Lock.Release();
}

// Needs the context first, as the height comes from its resolution: 12 points at 600 dpi make 12 *
// 600 / 72 = 100 pixels. The text flow learns the new cell size at the next page start, when the
// sink measures it.
void PRINTER::SetFont(const char* face, int points, int bold, int italic, int fixedpitch, int codepage)
{
    Lock.Obtain();
    Assert(hDC != nullptr, "this->hDC", __FILE__, __LINE__, nullptr, 0);
    if (!hDC) {
        Lock.Release();
        return;
    }
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    // Positive: the cell height in device pixels.
    lf.lfHeight = points * GetDeviceCaps(hDC, LOGPIXELSY) / 72;
    FillFont(&lf, face, bold, italic, fixedpitch, codepage);
    HFONT font = CreateFontIndirectA(&lf);
    Assert(font != nullptr, "this->hFont", __FILE__, __LINE__, nullptr, 0);
    if (font) {
        // The new font goes in before the old one is deleted: a selected font must not be deleted.
        SelectObject(hDC, font);
        if (hFont)
            DeleteObject(hFont);
        hFont = font;
        Device.hFont = font;
    }
    Lock.Release();
}

void PRINTER::SetMargins(int left, int top, int right, int bottom)
{
    Logit("PRINTER::SetMargins hdc= %08x, hdirect= %08x\n", Hx(hDC), kNoDirect);
    Lock.Obtain();
    const int d = GetDeviceCaps(hDC, LOGPIXELSX);
    const int e = GetDeviceCaps(hDC, LOGPIXELSY);
    // Millimetres to pixels in whole numbers: mm / 25.4 * dpi is written as mm * dpi * 10 / 254,
    // multiplying first to lose less in the division. 20 mm at 600 dpi make 120000 / 254 = 472.
    Margins.left = left * d * 10 / 254;
    Margins.top = top * e * 10 / 254;
    // Right and bottom are kept as coordinates, not as widths: with HORZRES 4800 and a margin of
    // 472 pixels the right edge is 4328.
    Margins.right = GetDeviceCaps(hDC, HORZRES) - right * d * 10 / 254;
    Margins.bottom = GetDeviceCaps(hDC, VERTRES) - bottom * e * 10 / 254;
    Lock.Release();
    Logit("PRINTER::SetMargins done\n");
}

// Starts the job but no page. NewPage sets the cell size and copies the left and top margins to X
// and Y, so the order is margins, NewPage, then text.
int PRINTER::StartDoc(const char* name, int lfonly)
{
    Logit("PRINTER::StartDoc %s hdc= %08x, hdirect= %08x\n", name ? name : "<NULL>", Hx(hDC), kNoDirect);
    Lock.Obtain();
    BeginDocument(lfonly);
    int rc = 0;
    // An unpaged context makes no print job, and 1 reports success. Without a context the call
    // still goes to StartDocA, whose failure becomes the result.
    if (Device.Paged || !hDC) {
        DOCINFOA di;
        memset(&di, 0, sizeof(di));
        di.cbSize = sizeof(di);
        di.lpszDocName = name;
        rc = StartDocA(hDC, &di);
    } else {
        rc = 1;
    }
    DocOpen = rc > 0 ? 1 : 0;
    Lock.Release();
    Logit("PRINTER::StartDoc done\n");
    return rc;
}

// The text flow also calls this for a form feed or a full page, while WriteText holds Lock. Lock
// must therefore let the same thread obtain it again.
int PRINTER::NewPage()
{
    Logit("PRINTER::NewPage hdc= %08x, hdirect= %08x\n", Hx(hDC), kNoDirect);
    Lock.Obtain();
    Assert(hDC != nullptr, "this->hDC", __FILE__, __LINE__, nullptr, 0);
    int rc = 0;
    if (hDC) {
        rc = TEXTFLOW::NewPage();
        if (rc > 0)
            Logit("PRINTER::NewPage for page #%d done\n", PageNumber);
    }
    FirstPage = 0;
    Lock.Release();
    Logit("PRINTER::NewPage done, ok= %d\n", rc);
    return rc;
}

// TEXTFLOW breaks a long line by calling this override again with a CR LF pair, so such inner
// calls obtain Lock a second time and appear in the log. The result is 1 even without a context,
// when nothing is drawn.
int PRINTER::WriteText(const char* text, int length)
{
    if (!text)
        length = 0;
    else if (length < 0)
        length = (int)strlen(text);
    Logit("PRINTER::WriteText %d bytes hdc= %08x, hdirect= %08x\n", length, Hx(hDC), kNoDirect);
    Lock.Obtain();
    Assert(hDC != nullptr, "this->hDC", __FILE__, __LINE__, nullptr, 0);
    Assert(Margins.bottom > 0, "this->Margins.bottom>0", __FILE__, __LINE__, nullptr, 0);
    if (hDC)
        TEXTFLOW::WriteText(text, length);
    Lock.Release();
    Logit("PRINTER::WriteText %d bytes done, ok= %d\n", length, 1);
    return 1;
}

// Closes from the inside out: open page, document, context. A context that came through UseDC is
// deleted too, so another document needs a new dialog or UseDC call first.
void PRINTER::EndDoc()
{
    Logit("PRINTER::EndDoc hdc= %08x, hdirect= %08x\n", Hx(hDC), kNoDirect);
    Lock.Obtain();
    Assert(hDC != nullptr, "this->hDC", __FILE__, __LINE__, nullptr, 0);
    if (hDC) {
        EndDocument();
        if (Device.Paged)
            ::EndDoc(hDC);
        DeleteDC(hDC);
        hDC = nullptr;
        Device.hDC = nullptr;
    }
    DocOpen = 0;
    Lock.Release();
    Logit("PRINTER::EndDoc done\n");
}

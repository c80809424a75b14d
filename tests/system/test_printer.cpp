// PRINTER on the real GDI: a whole document drawn into a memory context (positions, margins, wrapping, fonts,
// the context deleted at the end), the contract reports without a context, the font helpers, and the print
// dialog with no printer installed, from a fixture pressed like the licence page's Print button.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/win.h"
#include <winspool.h>

#include "frame/orvex.h"
#include "system/printer_win32.h"
#include "tests/core/core_test_util.h"
#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

// The initializer registers the environment before main runs. googletest takes ownership of the
// object, so nothing here deletes it.
testing::Environment* const gNoAssert = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// The observer is a plain function with no user pointer, so the conditions it receives are
// collected in a global, in the order they are raised.
std::vector<std::string> gReports;
void Observe(const char* condition, const char*, int, const char*) { gReports.push_back(condition ? condition : ""); }

// Collects reports for one scope. The constructor empties the list before it installs the
// observer; the destructor removes the observer but keeps the list. Watches must not be nested,
// because the inner one would clear the outer one's reports and end with no observer set. Declared
// before a PRINTER, the watch outlives it and also catches what its destructor reports.
class ASSERTWATCH {
public:
    ASSERTWATCH()
    {
        gReports.clear();
        SetAssertObserver(Observe);
    }
    ~ASSERTWATCH() { SetAssertObserver(nullptr); }
};

// Puts a bar between entries, so two reports compare as one string such as
// "this->hDC|this->Margins.bottom>0", and no reports give "".
std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : "|") + x;
    return s;
}

bool PrinterInstalled()
{
    DWORD needed = 0, count = 0;
    // The call passes no buffer and asks just for the size. With a printer present it fails but
    // sets needed to the bytes required; with none, needed stays 0. That is why the return value
    // is not looked at.
    EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
    return needed > 0;
}

// A memory context over a white 32-bit picture as large as the context says its page is.
class PAGEBITMAP {
public:
    HDC Dc = nullptr;
    HBITMAP Bitmap = nullptr;
    const uint32_t* Bits = nullptr;
    int Width = 0, Height = 0;

    PAGEBITMAP()
    {
        HDC screen = GetDC(nullptr);
        Dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        // A memory context reports the resolution of the display it is compatible with, so the
        // page is as many pixels wide and high as the screen.
        Width = GetDeviceCaps(Dc, HORZRES);
        Height = GetDeviceCaps(Dc, VERTRES);
        BITMAPINFO bi;
        memset(&bi, 0, sizeof(bi));
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = Width;
        bi.bmiHeader.biHeight = -Height;  // top-down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        Bitmap = CreateDIBSection(Dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        Bits = static_cast<const uint32_t*>(bits);
        // If the section cannot be created, Bits stays null and Ink must not be called. A test
        // that looks at pixels has to assert Bitmap first.
        if (Bitmap) {
            SelectObject(Dc, Bitmap);
            memset(bits, 0xFF, size_t(Width) * size_t(Height) * 4);
        }
    }
    // A bitmap cannot be deleted while it is selected into a live context. The picture is
    // therefore declared before the printer, whose destructor then runs first and lets go of the
    // context.
    ~PAGEBITMAP()
    {
        // The printer deletes the context; the picture stays ours.
        if (Bitmap)
            DeleteObject(Bitmap);
    }

    // Rows run from the top and 32-bit pixels need no padding, so y * Width + x is the index. The
    // mask drops the unused high byte, which GDI may clear while drawing. Anything but pure white
    // counts as ink, including the grey edges of smoothed text. The caller keeps x and y inside
    // the picture.
    bool Ink(int x, int y) const { return (Bits[size_t(y) * size_t(Width) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF; }

    // The inked columns of the band of rows [y0, y1): first and last, or -1 when blank.
    std::pair<int, int> InkColumns(int y0, int y1, int x0 = 0, int x1 = -1) const
    {
        // A default argument cannot name a member, so -1 stands for the full width. Both ranges
        // exclude their end, which keeps neighbouring rows from sharing pixels, and the loops
        // clamp them to the picture.
        if (x1 < 0)
            x1 = Width;
        int first = -1, last = -1;
        for (int y = std::max(0, y0); y < std::min(Height, y1); y++)
            for (int x = std::max(0, x0); x < std::min(Width, x1); x++)
                if (Ink(x, y)) {
                    if (first < 0 || x < first)
                        first = x;
                    last = std::max(last, x);
                }
        return {first, last};
    }
};

TEST(Printer, PrintsADocumentIntoAMemoryContextWithinTheMargins)
{
    PAGEBITMAP page;
    ASSERT_TRUE(page.Bitmap != nullptr);
    ASSERTWATCH watch;
    HDC dc = page.Dc;
    // Read now because EndDoc deletes the context, and the ink checks after it still need both
    // resolutions.
    const int dpix = GetDeviceCaps(dc, LOGPIXELSX), dpiy = GetDeviceCaps(dc, LOGPIXELSY);
    {
        PRINTER printer;
        printer.UseDC(dc, 0);
        printer.SetFont("Courier New", 12, 0, 0, 0, 1252);
        ASSERT_TRUE(printer.hFont != nullptr);
        EXPECT_EQ((HGDIOBJ)printer.hFont, GetCurrentObject(dc, OBJ_FONT));
        LOGFONTA lf;
        ASSERT_EQ((int)sizeof(lf), GetObjectA(printer.hFont, sizeof(lf), &lf));
        // The height is positive, which asks GDI for a cell height: 12 points at 96 dpi give 12 *
        // 96 / 72 = 16. CreateScreenFont, tested further down, uses a negative height instead.
        EXPECT_EQ(12 * dpiy / 72, lf.lfHeight);
        EXPECT_EQ(ANSI_CHARSET, lf.lfCharSet);
        EXPECT_STREQ("Courier New", lf.lfFaceName);

        printer.SetMargins(25, 25, 15, 20);
        // Millimetres become pixels with truncation: 25 at 96 dpi is 25 * 96 * 10 / 254 = 94.
        // Right and bottom are stored as page coordinates, measured back from the far edges, not
        // as widths.
        EXPECT_EQ(25 * dpix * 10 / 254, printer.Margins.left);
        EXPECT_EQ(25 * dpiy * 10 / 254, printer.Margins.top);
        EXPECT_EQ(page.Width - 15 * dpix * 10 / 254, printer.Margins.right);
        EXPECT_EQ(page.Height - 20 * dpiy * 10 / 254, printer.Margins.bottom);

        EXPECT_GT(printer.StartDoc("ORDER", 0), 0);
        EXPECT_GT(printer.NewPage(), 0);
        EXPECT_EQ(1, printer.PageNumber);
        const int cw = printer.CellWidth, ch = printer.CellHeight;
        ASSERT_GT(cw, 0);
        ASSERT_GT(ch, 0);
        const FLOWRECT m = printer.Margins;
        const int cols = (m.right - m.left) / cw;
        // The tab row fills columns 0 to 9, eight for the tab and two for the letters, so the page
        // must be wider than that for the row not to wrap.
        ASSERT_GT(cols, 12);

        // Row 0: four cells; row 1: two cells at the first tab stop; rows 2 and 3: a line five cells too long.
        std::string text = "XXXX\r\n\tXX\r\n" + std::string(size_t(cols) + 5, 'X');
        EXPECT_EQ(1, printer.WriteText(text.c_str(), -1));
        // X and Y are the position after the last character: five cells into row 3, where the
        // overlong line continued after its first cols cells.
        EXPECT_EQ(m.left + 5 * cw, printer.X);
        EXPECT_EQ(m.top + 3 * ch, printer.Y);
        printer.EndDoc();
        EXPECT_TRUE(printer.hDC == nullptr);
        EXPECT_EQ(0u, GetObjectType(dc)) << "EndDoc deletes the context";
    }
    // Checked after the inner block, so a report from the printer's destructor would show up too.
    EXPECT_EQ("", Joined(gReports));

    // Where the ink is: nothing above or left of the margins (the positions are not left to the current
    // position), each row where the flow put it, nothing right of the right edge.
    const int left = 25 * dpix * 10 / 254, top = 25 * dpiy * 10 / 254, right = page.Width - 15 * dpix * 10 / 254;
    // The printer's context is gone, so an equal font is measured in a context of its own. One 'X'
    // is enough because Courier New gives each character the same width.
    HDC probe = CreateCompatibleDC(nullptr);
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    lf.lfHeight = 12 * dpiy / 72;
    strcpy(lf.lfFaceName, "Courier New");
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(probe, font);
    SIZE cell;
    GetTextExtentPoint32A(probe, "X", 1, &cell);
    // The old font goes back first, because a font that is still selected into a context cannot be
    // deleted.
    SelectObject(probe, old);
    DeleteObject(font);
    DeleteDC(probe);
    const int cw = cell.cx, ch = cell.cy;

    EXPECT_EQ(-1, page.InkColumns(0, top).first) << "ink above the top margin";
    EXPECT_EQ(-1, page.InkColumns(0, page.Height, 0, left).first) << "ink left of the left margin";
    EXPECT_EQ(-1, page.InkColumns(0, page.Height, right, page.Width).first) << "ink right of the right edge";
    auto row = [&](int r) { return page.InkColumns(top + r * ch, top + (r + 1) * ch); };
    EXPECT_GE(row(0).first, left);
    EXPECT_LT(row(0).first, left + cw);
    EXPECT_LT(row(0).second, left + 4 * cw);
    // The first tab stop is at column 8, so the two letters lie in columns 8 and 9 and their ink
    // ends before column 10.
    EXPECT_GE(row(1).first, left + 8 * cw);
    EXPECT_LT(row(1).second, left + 10 * cw);
    // The space left after the last full cell is narrower than one cell. With 10-pixel cells on a
    // 605-pixel line, 60 cells fit and the last begins 15 pixels before the edge, within the two
    // cells allowed here.
    EXPECT_GT(row(2).second, right - 2 * cw) << "a full line reaches the right edge";
    EXPECT_LT(row(3).first, left + cw);
    EXPECT_LT(row(3).second, left + 5 * cw);
    EXPECT_EQ(-1, row(4).first);
}

TEST(Printer, ANewFontReplacesTheOldOne)
{
    PAGEBITMAP page;
    ASSERTWATCH watch;
    HFONT first = nullptr, second = nullptr;
    {
        PRINTER printer;
        printer.UseDC(page.Dc, 0);
        printer.SetFont("Courier New", 12, 0, 0, 1, 1252);
        first = printer.hFont;
        printer.SetFont("Arial", 20, 1, 1, 0, 1251);
        second = printer.hFont;
        ASSERT_TRUE(first != nullptr);
        ASSERT_TRUE(second != nullptr);
        EXPECT_EQ((HGDIOBJ)second, GetCurrentObject(page.Dc, OBJ_FONT));
        // The variable still holds the old handle value, and GetObjectType gives 0 for a handle
        // that no longer names an object. SetFont must have selected the new font before this can
        // hold, since a selected font cannot be deleted.
        EXPECT_EQ(0u, GetObjectType(first)) << "the replaced font is deleted";
        LOGFONTA lf;
        ASSERT_EQ((int)sizeof(lf), GetObjectA(second, sizeof(lf), &lf));
        EXPECT_EQ(FW_BOLD, lf.lfWeight);
        EXPECT_EQ(1, lf.lfItalic);
        EXPECT_EQ(RUSSIAN_CHARSET, lf.lfCharSet);
        EXPECT_EQ(0, lf.lfPitchAndFamily);
        // A document that is never ended: the printer still lets go of the context and the font.
        printer.StartDoc("ORDER", 1);
        printer.NewPage();
        EXPECT_EQ(1, printer.LfOnly);
    }
    EXPECT_EQ(0u, GetObjectType(second)) << "the destructor deletes the font";
    EXPECT_EQ("", Joined(gReports));
}

// Call is a plain function pointer, so the lambdas in the table cannot capture anything. Reports
// is the expected text from Joined, with "" for a call that raises no report.
struct NoContextCase {
    const char* Name;
    void (*Call)(PRINTER& p);
    const char* Reports;
};

void PrintTo(const NoContextCase& c, std::ostream* os) { *os << c.Name; }

class PrinterWithoutContext : public testing::TestWithParam<NoContextCase> {};

TEST_P(PrinterWithoutContext, ReportsTheContractAndGoesOn)
{
    const NoContextCase& c = GetParam();
    ASSERTWATCH watch;
    PRINTER printer;
    c.Call(printer);
    // Comparing the whole string makes a missing, an extra or a reordered report fail alike.
    EXPECT_EQ(c.Reports, Joined(gReports));
    EXPECT_TRUE(printer.hDC == nullptr);
    EXPECT_TRUE(printer.hFont == nullptr);
}

// The return values are checked inside the lambdas. WriteText breaks two conditions and still
// returns 1, while StartDoc reports nothing and signals the failure through a result of 0 or less.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterWithoutContext,
    testing::Values(
        NoContextCase{"SetFont", [](PRINTER& p) { p.SetFont("Courier New", 12, 0, 0, 0, 1252); }, "this->hDC"},
        NoContextCase{"NewPage", [](PRINTER& p) { EXPECT_EQ(0, p.NewPage()); }, "this->hDC"},
        NoContextCase{"WriteText", [](PRINTER& p) { EXPECT_EQ(1, p.WriteText("abc\r\n", -1)); },
                      "this->hDC|this->Margins.bottom>0"},
        NoContextCase{"EndDoc", [](PRINTER& p) { p.EndDoc(); }, "this->hDC"},
        NoContextCase{"StartDocFails", [](PRINTER& p) { EXPECT_LE(p.StartDoc("ORDER", 0), 0); }, ""}));

TEST(Printer, DefaultPrinterWithNoneInstalledReturnsNothing)
{
    if (PrinterInstalled())
        GTEST_SKIP() << "a printer is installed here";
    ASSERTWATCH watch;
    PRINTER printer;
    // Each variable starts with a distinct non-zero value, so a dialog that returns 0 but writes
    // to one of them is noticed below.
    int from = 1, to = 3, copies = 2, selection = 7;
    EXPECT_EQ(0, printer.PrinterDialog(nullptr, &from, &to, -1, &copies, 1, 0, &selection));
    EXPECT_TRUE(printer.hDC == nullptr);
    EXPECT_EQ(1, from);
    EXPECT_EQ(3, to);
    EXPECT_EQ(2, copies);
    EXPECT_EQ(7, selection);
    EXPECT_EQ("", Joined(gReports));
}

TEST(Printer, ASecondContextIsReported)
{
    if (PrinterInstalled())
        GTEST_SKIP() << "a printer is installed here";
    PAGEBITMAP page;
    ASSERTWATCH watch;
    PRINTER printer;
    // The context is already set when the dialog is asked for. That raises the report
    // "!this->hDC", and the call returns 0.
    printer.UseDC(page.Dc, 0);
    EXPECT_EQ(0, printer.PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, 1, 0, nullptr));
    EXPECT_EQ("!this->hDC", Joined(gReports));
    EXPECT_EQ(page.Dc, printer.hDC) << "a refused dialog keeps the context there was";
}

struct CharsetCase {
    int CodePage;
    int Charset;
};

TEST(Printer, CharsetForCodePage)
{
    // The second argument is the fallback for code pages without a charset: 1254, 65001 and 932
    // give back the 99 passed in, a value no mapped row uses. Code page -1 is mapped, to 1. The
    // check after the loop shows that a negative fallback is returned unchanged as well.
    const CharsetCase cases[] = {{0, 0},       {850, 0},     {1000, 0},    {1252, 0},   {437, 255},
                                 {737, 255},   {852, 255},   {866, 255},   {1250, 238}, {1251, 204},
                                 {1253, 161},  {-1, 1},      {1254, 99},   {65001, 99}, {932, 99}};
    for (const CharsetCase& c : cases)
        EXPECT_EQ(c.Charset, CharsetForCodePage(c.CodePage, 99)) << "code page " << c.CodePage;
    EXPECT_EQ(-5, CharsetForCodePage(1257, -5));
}

TEST(Printer, CreateScreenFontUsesTheDisplayResolution)
{
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_TRUE(screen != nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    DeleteDC(screen);
    struct {
        int Points, Bold, Italic, Fixed, CodePage;
        // The expected LOGFONT values for the inputs above. The pitch 49 is FIXED_PITCH (1) plus
        // FF_MODERN (48) and goes with Fixed set; otherwise the field is 0.
        int Weight, Charset, Pitch;
    } const cases[] = {{8, 0, 0, 0, 1252, 400, 0, 0}, {12, 1, 0, 1, 1250, 700, 238, 49}, {10, 0, 1, 0, -1, 400, 1, 0}};
    for (const auto& c : cases) {
        HFONT font = CreateScreenFont("Tahoma", c.Points, c.Bold, c.Italic, c.Fixed, c.CodePage);
        ASSERT_TRUE(font != nullptr);
        LOGFONTA lf;
        // GetObjectA returns the font as it was requested, not the one GDI would substitute, so
        // these checks do not depend on Tahoma being installed.
        ASSERT_EQ((int)sizeof(lf), GetObjectA(font, sizeof(lf), &lf));
        // MulDiv rounds to the nearest integer: 8 points at 96 dpi are 10.67 pixels and become
        // -11, where plain division would give -10. The minus sign asks for a character height
        // rather than a cell height.
        EXPECT_EQ(-MulDiv(c.Points, dpi, 72), lf.lfHeight) << c.Points;
        EXPECT_EQ(0, lf.lfWidth);
        EXPECT_EQ(c.Weight, lf.lfWeight);
        EXPECT_EQ(c.Italic, lf.lfItalic);
        EXPECT_EQ(c.Charset, lf.lfCharSet);
        EXPECT_EQ(c.Pitch, lf.lfPitchAndFamily);
        EXPECT_STREQ("Tahoma", lf.lfFaceName);
        DeleteObject(font);
    }
}

// ---- the print dialog, pressed from a program of its own -------------------------------------------------------

struct PressCase {
    const char* Name;
    const char* Option;  // "/OWNER": the dialog has an owner window; "/DEFAULT": no dialog at all
    // True when a message has to be answered with OK before the fixture can end. When false, the
    // test goes straight to waiting for the exit, and a box with any text or button fails it.
    bool ShowsBox;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.Name; }

class PrintWithoutPrinter : public testing::TestWithParam<PressCase> {};

// With no printer installed the system says so, once, and nothing is printed.
TEST_P(PrintWithoutPrinter, ShowsTheSystemsMessageAndPrintsNothing)
{
    const PressCase& c = GetParam();
    if (PrinterInstalled())
        GTEST_SKIP() << "a printer is installed here";
    ScratchDir dir("printer");
    const std::string log = dir.Path("print.log");
    Process p;
    ASSERT_TRUE(p.Start(JoinPath(ModuleDir(), "printfixture.exe"), {"/NOASSERT", "/LOGIT:" + log, c.Option}))
        << p.Error();
    if (c.ShowsBox) {
        MessageBoxInfo box;
        bool said = false;
        // A box counts as the message once it has a text or a button. An empty one is waited out
        // and the search starts again, five rounds at most, so a stream of empty frames cannot
        // hang the test.
        for (int round = 0; round < 5 && !said; round++) {
            ASSERT_TRUE(WaitMessageBox(p, 30000, &box)) << "no message from the print dialog";
            said = !box.Text.empty() || !box.Buttons.empty();
            // Skips the dialog's own empty frame, should it show before the message.
            if (!said) {
                ASSERT_TRUE(WaitWindowGone(box.Hwnd, 10000));
            }
        }
        ASSERT_TRUE(said);
        EXPECT_FALSE(box.Text.empty());
        EXPECT_NE(box.Buttons.end(), std::find(box.Buttons.begin(), box.Buttons.end(), "OK")) << box.Text;
        ASSERT_TRUE(AnswerMessageBox(box, "OK", 10000)) << box.Text;
    }
    // The start value differs from the expected 0, so a code that was not filled in cannot pass
    // for success.
    DWORD code = 0xFFFF;
    bool ended = false;
    for (int round = 0; round < 5 && !ended; round++) {
        MessageBoxInfo extra;
        // A false result has two causes, told apart by extra: a window handle means that a box
        // showed up, and a null handle means that the process was still running without one.
        ended = WaitExitWithoutBox(p, 30000, &code, &extra);
        if (ended)
            break;
        // The dialog's own empty frame may show for a moment while it closes; anything with a text or a
        // button to press is a second message.
        ASSERT_TRUE(extra.Hwnd != nullptr) << "the fixture did not end";
        ASSERT_TRUE(extra.Caption.empty() && extra.Text.empty() && extra.Buttons.empty())
            << "then: " << extra.Caption << ": " << extra.Text << " (" << extra.Buttons.size() << " buttons)";
        ASSERT_TRUE(WaitWindowGone(extra.Hwnd, 10000));
    }
    ASSERT_TRUE(ended);
    // The parts add up, so 30 would mean an assertion and a context left behind, with the dialog
    // not confirmed.
    EXPECT_EQ(0u, code) << "1: confirmed, +10: an assertion, +20: a context left behind";
    // The log is read after the process has ended, so the fixture is no longer writing to it.
    std::string text = ReadWholeFile(log);
    // Without carriage returns the searches can end in a bare newline. That newline keeps the
    // first search from matching the "returns 0" line, so the entry and the result are each proved
    // by a line of their own.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_NE(std::string::npos, text.find("PRINTER::PrinterDialog\n")) << text;
    EXPECT_NE(std::string::npos, text.find("PRINTER::PrinterDialog returns 0\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("PRINTER::StartDoc")) << text;
    EXPECT_EQ(std::string::npos, text.find("PRINTER::NewPage")) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintWithoutPrinter,
                         testing::Values(PressCase{"Dialog", "/OWNER", true}, PressCase{"DefaultPrinter", "/DEFAULT", false}));

} // namespace

// TEXTFLOW: the page layout of plain text in character cells.
#include "system/textflow.h"

#include <cstring>

TEXTFLOW::TEXTFLOW(PRINTSINK* sink)
    : Sink(sink), Margins{0, 0, 0, 0}, X(0), Y(0), CellWidth(0), CellHeight(0), FirstPage(1), PageOpen(0),
      LfOnly(0), TabWidth(8), PageNumber(0)
{
}

void TEXTFLOW::BeginDocument(int lfonly)
{
    FirstPage = 1;
    PageOpen = 0;
    PageNumber = 0;
    LfOnly = lfonly;
}

int TEXTFLOW::NewPage()
{
    if (!Sink)
        return 0;
    // Only a page that was really started is ended; a failed start leaves nothing to end.
    if (PageOpen)
        Sink->EndPage();
    PageOpen = 0;
    int cw = 0, ch = 0;
    int rc = Sink->StartPage(&cw, &ch);
    if (rc > 0) {
        PageOpen = 1;
        PageNumber++;
        CellWidth = cw;
        CellHeight = ch;
        X = Margins.left;
        Y = Margins.top;
    }
    FirstPage = 0;
    return rc;
}

void TEXTFLOW::EndDocument()
{
    if (Sink && PageOpen)
        Sink->EndPage();
    PageOpen = 0;
}

void TEXTFLOW::OutputRun(const char* run, int length)
{
    if (length <= 0 || !Sink)
        return;
    // A font without width still moves on, one pixel per cell, so nothing below divides by zero.
    const long long cw = CellWidth > 0 ? CellWidth : 1;
    if (length * cw + X < Margins.right) {
        Sink->Text(X, Y, run, length);
        X += (int)(length * cw);
        return;
    }
    while (length > 0) {
        long long room = ((long long)Margins.right - X) / cw;
        if (room < 1 && X > Margins.left) {
            // Nothing fits behind the position (a tab may have gone past the edge): break the line first.
            WriteText("\r\n", 2);
            room = ((long long)Margins.right - X) / cw;
        }
        // A page narrower than one cell still gets one character per line.
        if (room < 1)
            room = 1;
        int n = room < length ? (int)room : length;
        Sink->Text(X, Y, run, n);
        X += (int)(n * cw);
        run += n;
        length -= n;
        if (length > 0)
            WriteText("\r\n", 2);
    }
}

void TEXTFLOW::ControlByte(unsigned char c)
{
    const int cw = CellWidth > 0 ? CellWidth : 1;
    switch (c) {
    case 8:  // back space, never left of the margin
        if (X - Margins.left >= cw)
            X -= cw;
        break;
    case 9: {  // the next tab stop
        const int tw = TabWidth > 0 ? TabWidth : 1;
        const long long column = X > Margins.left ? (long long)(X - Margins.left) / cw : 0;
        X = (int)(Margins.left + (column / tw + 1) * tw * cw);
        break;
    }
    case 10:
        Y += CellHeight;
        if (!LfOnly)
            X = Margins.left;
        break;
    case 12:
        NewPage();
        break;
    case 13:
        X = Margins.left;
        break;
    default:
        break;
    }
}

int TEXTFLOW::WriteText(const char* text, int length)
{
    if (!text)
        length = 0;
    else if (length < 0)
        length = (int)strlen(text);
    int start = 0;
    for (int i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x20)
            continue;
        OutputRun(text + start, i - start);
        start = i + 1;
        ControlByte(c);
        if (Y >= Margins.bottom)
            NewPage();
    }
    OutputRun(text + start, length - start);
    return 1;
}

// PRINTER: plain text through the system's printer driver (print dialog, font, margins, flowing text), and
// the font helpers shared with the screen (CreateScreenFont, CharsetForCodePage).
#pragma once

#include "core/win.h"

#include "core/osys_win32.h"
#include "system/textflow.h"

// The GDI character set for a code page; fallback for code pages without a fixed one.
int CharsetForCodePage(int codepage, int fallback);
// A screen font of the size in points (display resolution); the caller owns it. Null on failure.
HFONT CreateScreenFont(const char* face, int points, int bold, int italic, int fixedpitch, int codepage);

// The sink that draws into a device context. Pages are started and ended on the device when Paged is set
// (a printer); a screen or memory context only gets its attributes set at each page start.
class DCSINK : public PRINTSINK {
public:
    HDC hDC;
    HFONT hFont;    // selected at each page start; not owned
    int Paged;

    DCSINK() : hDC(nullptr), hFont(nullptr), Paged(1) {}
    int StartPage(int* cellwidth, int* cellheight) override;
    void EndPage() override;
    void Text(int x, int y, const char* text, int length) override;
};

// The margins, position, cell, page state, line-feed-only flag and tab width are the TEXTFLOW members.
class PRINTER : public TEXTFLOW {
public:
    MUTEXSEM Lock;
    HGLOBAL hDevMode;   // printer settings kept from one dialog to the next
    HDC hDC;            // from the print dialog; deleted by EndDoc
    HFONT hFont;        // owned

    PRINTER();
    ~PRINTER() override;
    PRINTER(const PRINTER&) = delete;
    PRINTER& operator=(const PRINTER&) = delete;

    // 1 when the user confirmed and a device context came back. Page pointers in/out (both or neither),
    // copies in/out, selection out; each may be null. current is the page a selection stands for (-1: none).
    int PrinterDialog(HWND owner, int* frompage, int* topage, int current, int* copies, int usedefault,
                      int setupdialog, int* selection);
    // Prints into a device context of the caller's instead of one from the dialog (a preview or a memory
    // context); paged 0 starts no pages on the device. EndDoc deletes it like a dialog's.
    void UseDC(HDC hdc, int paged);

    void SetFont(const char* face, int points, int bold, int italic, int fixedpitch, int codepage);
    // Millimetres from the paper's edges.
    void SetMargins(int left, int top, int right, int bottom);
    int StartDoc(const char* name, int lfonly);
    int NewPage() override;
    int WriteText(const char* text, int length = -1) override;
    void EndDoc();

private:
    DCSINK Device;
    int DocOpen;        // StartDoc succeeded and EndDoc has not run yet
};

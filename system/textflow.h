// TEXTFLOW: flows plain text onto pages of character cells. It knows margins, cell size and the position of
// the next text, and draws only through a PRINTSINK (the printer's device context in the product, a recorder
// in the tests). Kept free of <windows.h>.
#pragma once

// Rectangle in device pixels: left and top edge, right and bottom edge.
struct FLOWRECT {
    int left;
    int top;
    int right;
    int bottom;
};

class PRINTSINK {
public:
    virtual ~PRINTSINK() {}
    // Starts a page; returns the system's result (> 0 on success) and on success the cell size, the width
    // and height of "X" in the text font.
    virtual int StartPage(int* cellwidth, int* cellheight) = 0;
    virtual void EndPage() = 0;
    // One run of printable bytes (length >= 1) with its top left corner at x, y.
    virtual void Text(int x, int y, const char* text, int length) = 0;
};

class TEXTFLOW {
public:
    PRINTSINK* Sink;
    FLOWRECT Margins;    // left, top, right edge, bottom edge
    int X, Y;            // where the next text goes
    int CellWidth;       // of "X" in the text font, from the sink at each page start
    int CellHeight;
    int FirstPage;       // no page has been started yet in this document
    int PageOpen;        // a page was started and not yet ended
    int LfOnly;          // a line feed keeps the column
    int TabWidth;        // tab stops every TabWidth cells
    int PageNumber;      // pages started in this document

    explicit TEXTFLOW(PRINTSINK* sink = nullptr);
    virtual ~TEXTFLOW() {}

    // Begins a document: no page yet, page number 0.
    void BeginDocument(int lfonly);
    // Ends the open page, if any, and starts the next; returns the sink's result of starting it.
    virtual int NewPage();
    // Flows the text (length -1: zero-terminated) from the current position; returns 1. Breaks lines at the
    // right edge and pages at the bottom edge by calling WriteText("\r\n", 2) and NewPage, so that an owner
    // that overrides them hears every break.
    virtual int WriteText(const char* text, int length = -1);
    // Ends the open page, if any.
    void EndDocument();

private:
    void OutputRun(const char* run, int length);
    void ControlByte(unsigned char c);
};

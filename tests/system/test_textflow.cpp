// TEXTFLOW through a recording sink with a fixed cell: line breaks, tabs, back spaces, carriage returns, form
// feeds, the bottom margin, line-feed-only mode, and geometries that leave no room. Needs no Windows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "system/textflow.h"

namespace {

// Writes what it is asked to draw as one line of text: "[n]" for a page start, "E" for a page end, and
// "col,row:text" for a run (pixels "@x,y:text" when the cell has no size or the position is off the grid).
class RECORDER : public PRINTSINK {
public:
    int Cw, Ch, Left, Top;
    int StartResult = 1;
    int Pages = 0;
    int Ends = 0;
    int Runs = 0;
    std::string Trace;

    RECORDER(int cw, int ch, int left, int top) : Cw(cw), Ch(ch), Left(left), Top(top) {}
    int StartPage(int* cellwidth, int* cellheight) override
    {
        if (StartResult <= 0) {
            Add("[fail]");
            return StartResult;
        }
        Pages++;
        Add("[" + std::to_string(Pages) + "]");
        *cellwidth = Cw;
        *cellheight = Ch;
        return StartResult;
    }
    void EndPage() override
    {
        Ends++;
        Add("E");
    }
    void Text(int x, int y, const char* text, int length) override
    {
        Runs++;
        EXPECT_GE(length, 1) << Trace;
        std::string where;
        if (Cw > 0 && Ch > 0 && (x - Left) % Cw == 0 && (y - Top) % Ch == 0)
            where = std::to_string((x - Left) / Cw) + "," + std::to_string((y - Top) / Ch);
        else
            where = "@" + std::to_string(x) + "," + std::to_string(y);
        Add(where + ":" + std::string(text, length > 0 ? (size_t)length : 0));
    }

private:
    void Add(const std::string& s) { Trace += Trace.empty() ? s : " " + s; }
};

// A page of Cols x Rows cells of 10 x 20 pixels, offset from the paper's corner by the margins.
struct Geometry {
    int Cw, Ch;
    int Cols, Rows;
};
const Geometry kPage = {10, 20, 20, 4};
const int kLeft = 35, kTop = 15;

std::string Flow(const Geometry& g, const char* text, int length = -1, int lfonly = 0, int* pages = nullptr)
{
    RECORDER sink(g.Cw, g.Ch, kLeft, kTop);
    TEXTFLOW flow(&sink);
    // Without a cell size the page keeps the size it would have with the usual cell.
    flow.Margins = {kLeft, kTop, kLeft + g.Cols * (g.Cw > 0 ? g.Cw : 1), kTop + g.Rows * (g.Ch > 0 ? g.Ch : 20)};
    flow.BeginDocument(lfonly);
    flow.NewPage();
    EXPECT_EQ(1, flow.WriteText(text, length));
    flow.EndDocument();
    EXPECT_EQ(sink.Pages, sink.Ends) << "every started page is ended once";
    if (pages)
        *pages = sink.Pages;
    return sink.Trace;
}

struct FlowCase {
    const char* Name;
    const char* Text;
    int LfOnly;
    const char* Expected;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.Name; }

class TextFlowRules : public testing::TestWithParam<FlowCase> {};

TEST_P(TextFlowRules, DrawsTheRunsWhereTheRulesPutThem)
{
    const FlowCase& c = GetParam();
    EXPECT_EQ(c.Expected, Flow(kPage, c.Text, -1, c.LfOnly)) << "text: " << c.Text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFlowRules,
    testing::Values(
        FlowCase{"PlainRun", "Hello", 0, "[1] 0,0:Hello E"},
        FlowCase{"CrLf", "ab\r\ncd", 0, "[1] 0,0:ab 0,1:cd E"},
        FlowCase{"LfReturnsToTheLeft", "abc\ndef", 0, "[1] 0,0:abc 0,1:def E"},
        FlowCase{"LfOnlyKeepsTheColumn", "abc\ndef", 1, "[1] 0,0:abc 3,1:def E"},
        FlowCase{"LfOnlyCrStillReturns", "abc\r\ndef", 1, "[1] 0,0:abc 0,1:def E"},
        FlowCase{"CrOverprints", "abc\rX", 0, "[1] 0,0:abc 0,0:X E"},
        FlowCase{"ExactlyOneLineFits", "abcdefghijklmnopqrst", 0, "[1] 0,0:abcdefghijklmnopqrst E"},
        FlowCase{"OneTooManyWraps", "abcdefghijklmnopqrstU", 0, "[1] 0,0:abcdefghijklmnopqrst 0,1:U E"},
        FlowCase{"LongLineWrapsTwice", "abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRST12345", 0,
                 "[1] 0,0:abcdefghijklmnopqrst 0,1:ABCDEFGHIJKLMNOPQRST 0,2:12345 E"},
        FlowCase{"WrapAfterTextOnTheLine", "abcdefghijklmno\rpqrstuvwxyzABCDEFGHIJ", 0,
                 "[1] 0,0:abcdefghijklmno 0,0:pqrstuvwxyzABCDEFGHI 0,1:J E"},
        FlowCase{"WrapContinuesOnTheNextPage", "1\n2\n3\nabcdefghijklmnopqrstUV", 0,
                 "[1] 0,0:1 0,1:2 0,2:3 0,3:abcdefghijklmnopqrst E [2] 0,0:UV E"},
        FlowCase{"TabAtColumnZero", "\tX", 0, "[1] 8,0:X E"},
        FlowCase{"TabAtColumnThree", "abc\tX", 0, "[1] 0,0:abc 8,0:X E"},
        FlowCase{"TabAtColumnEight", "abcdefgh\tX", 0, "[1] 0,0:abcdefgh 16,0:X E"},
        FlowCase{"TwoTabs", "\t\tX", 0, "[1] 16,0:X E"},
        FlowCase{"TabThenWrap", "abcdefghijkl\tABCDEFGHIJ", 0, "[1] 0,0:abcdefghijkl 16,0:ABCD 0,1:EFGHIJ E"},
        // Column 16 + 8 lies past the right edge: the line breaks before anything is drawn.
        FlowCase{"TabPastTheRightEdge", "abcdefghijklmnopq\tXYZ", 0, "[1] 0,0:abcdefghijklmnopq 0,1:XYZ E"},
        FlowCase{"BackSpace", "ab\bX", 0, "[1] 0,0:ab 1,0:X E"},
        FlowCase{"BackSpaceFromColumnOne", "a\bX", 0, "[1] 0,0:a 0,0:X E"},
        FlowCase{"BackSpaceAtTheLeftMargin", "\b\bX", 0, "[1] 0,0:X E"},
        FlowCase{"FormFeed", "a\fb", 0, "[1] 0,0:a E [2] 0,0:b E"},
        FlowCase{"FormFeedFirstOnThePage", "\fb", 0, "[1] E [2] 0,0:b E"},
        FlowCase{"BottomMarginStartsAPage", "1\n2\n3\n4\n5", 0, "[1] 0,0:1 0,1:2 0,2:3 0,3:4 E [2] 0,0:5 E"},
        FlowCase{"LfOnlyNewPageStartsAtTheLeft", "\n\n\nabc\nd", 1, "[1] 0,3:abc E [2] 0,0:d E"},
        FlowCase{"OtherControlBytesAreSkipped", "a\x01\x1b" "b\x7f", 0, "[1] 0,0:a 1,0:b\x7f E"},
        FlowCase{"HighBytesArePrintable", "\xe4\xf6\xfc\xa0", 0, "[1] 0,0:\xe4\xf6\xfc\xa0 E"},
        FlowCase{"EmptyText", "", 0, "[1] E"}));

TEST(TextFlow, ExplicitLengthStopsEarlyAndNulIsAControlByte)
{
    EXPECT_EQ("[1] 0,0:abc E", Flow(kPage, "abcdef", 3));
    const char withnul[] = {'a', 0, 'b'};
    EXPECT_EQ("[1] 0,0:a 1,0:b E", Flow(kPage, withnul, 3));
    EXPECT_EQ("[1] E", Flow(kPage, nullptr, -1));
}

struct EdgeCase {
    const char* Name;
    Geometry G;
    const char* Text;
    const char* Expected;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.Name; }

class TextFlowEdges : public testing::TestWithParam<EdgeCase> {};

// Geometries that leave no room never divide by zero, never loop and never draw an empty or negative piece.
TEST_P(TextFlowEdges, BreaksFirstAndDrawsAtLeastOneCharacter)
{
    const EdgeCase& c = GetParam();
    EXPECT_EQ(c.Expected, Flow(c.G, c.Text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFlowEdges,
    testing::Values(
        // No cell width: one pixel per character, so 20 pixels of page hold 20 characters.
        EdgeCase{"ZeroCellWidth", {0, 20, 20, 4}, "abc\tX\bY", "[1] @35,15:abc @43,15:X @43,15:Y E"},
        EdgeCase{"ZeroCellWidthWraps", {0, 20, 3, 4}, "abcdefg", "[1] @35,15:abc @35,35:def @35,55:g E"},
        EdgeCase{"PageNarrowerThanOneCell", {10, 20, 0, 4}, "abc", "[1] 0,0:a 0,1:b 0,2:c E"},
        EdgeCase{"PageNarrowerThanOneCellAcrossPages", {10, 20, 0, 2}, "abc",
                 "[1] 0,0:a 0,1:b E [2] 0,0:c E"},
        EdgeCase{"TabOnAPageOfOneCell", {10, 20, 1, 4}, "a\tb", "[1] 0,0:a 0,1:b E"},
        // No cell height: the lines overprint, and no page is ever full.
        EdgeCase{"ZeroCellHeight", {10, 0, 20, 4}, "a\nb\nc", "[1] @35,15:a @35,15:b @35,15:c E"}));

TEST(TextFlow, NoRoomBetweenTopAndBottomGivesEachLineItsOwnPage)
{
    EXPECT_EQ("[1] 0,0:a E [2] 0,0:b E [3] 0,0:c E", Flow({10, 20, 20, 0}, "a\nb\nc"));
}

TEST(TextFlow, ALongTextOnAOneCellPageEnds)
{
    std::string text(1000, 'x');
    int pages = 0;
    Flow({10, 20, 0, 4}, text.c_str(), -1, 0, &pages);
    EXPECT_EQ(250, pages);
}

TEST(TextFlow, AFailedPageStartIsNeverEnded)
{
    RECORDER sink(10, 20, kLeft, kTop);
    sink.StartResult = 0;
    TEXTFLOW flow(&sink);
    flow.Margins = {kLeft, kTop, kLeft + 200, kTop + 80};
    flow.BeginDocument(0);
    EXPECT_EQ(0, flow.NewPage());
    EXPECT_EQ(0, flow.FirstPage);
    EXPECT_EQ(1, flow.WriteText("a\fb\n"));
    flow.EndDocument();
    EXPECT_EQ(0, sink.Ends);
    EXPECT_EQ(0, flow.PageNumber);
}

TEST(TextFlow, PageNumberCountsFromTheDocumentStart)
{
    RECORDER sink(10, 20, kLeft, kTop);
    TEXTFLOW flow(&sink);
    flow.Margins = {kLeft, kTop, kLeft + 200, kTop + 80};
    flow.BeginDocument(0);
    flow.NewPage();
    flow.WriteText("a\fb\fc");
    EXPECT_EQ(3, flow.PageNumber);
    flow.EndDocument();
    flow.BeginDocument(1);
    EXPECT_EQ(0, flow.PageNumber);
    EXPECT_EQ(1, flow.FirstPage);
    EXPECT_EQ(1, flow.LfOnly);
}

// An owner hears every line and page break through its own WriteText and NewPage.
class COUNTINGFLOW : public TEXTFLOW {
public:
    int Writes = 0, Pages = 0;
    explicit COUNTINGFLOW(PRINTSINK* s) : TEXTFLOW(s) {}
    int NewPage() override
    {
        Pages++;
        return TEXTFLOW::NewPage();
    }
    int WriteText(const char* text, int length) override
    {
        Writes++;
        return TEXTFLOW::WriteText(text, length);
    }
};

TEST(TextFlow, BreaksGoThroughTheOwnersOperations)
{
    RECORDER sink(10, 20, kLeft, kTop);
    COUNTINGFLOW flow(&sink);
    flow.Margins = {kLeft, kTop, kLeft + 30, kTop + 40};
    flow.BeginDocument(0);
    flow.NewPage();
    flow.WriteText("abcdefghi", -1);  // three lines of three: two breaks, one of them at the bottom
    EXPECT_EQ(3, flow.Writes);
    EXPECT_EQ(2, flow.Pages);
    EXPECT_EQ("[1] 0,0:abc 0,1:def E [2] 0,0:ghi", sink.Trace);
}

} // namespace

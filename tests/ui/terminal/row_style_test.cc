// The looks of terminal rows as values: exact colours for what programs ask
// for, without a display. The pixel tests in terminal_view_test.cc check that
// the view paints them.
#include "ui/terminal/row_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell_syntax/shell_token_colors.h"
#include "terminal/terminal.h"

namespace ostrel {
namespace {

using term::UnderlineStyle;

// Shades that run on past the end of a row are expected to stop at this column, and the underline
// lists of the link tests hold one entry for each of these columns.
constexpr int kColumns = 8;

// A palette unlike xterm's, so a colour taken from the wrong place shows.
term::Palette testPalette() {
  // Only the entries the tests name are replaced. The cube and grey cases read indexes 21, 196,
  // 232 and 255, which keep whatever the palette starts with. Values here have no alpha, while
  // resolved colours are expected opaque: 0x112233 comes out as 0xFF112233.
  term::Palette p;
  p.indexed[1] = 0x112233;
  p.indexed[9] = 0x445566;
  p.indexed[4] = 0x000080;
  p.foreground = 0xAABBCC;
  p.background = 0x010203;
  return p;
}

// What resolveRow is given beyond the row; each test changes what it is about.
struct Scene {
  term::Palette palette = testPalette();
  bool reverse = false;
  // Keyed by line index, not screen row. Each entry lists one colour per column, where 0 or a
  // missing value leaves the cell its own colour.
  VisibleColors commandColors;
  std::optional<LinkHover> hover;
  std::vector<term::HighlightRange> highlights;
  std::optional<term::CellRange> selection;
  // Expected back unchanged in the shades, top byte included, whereas cell colours are expected
  // with 0xFF on top.
  uint32_t selectionColor = 0x664A80A5;
  term::Terminal terminal{kColumns, 4, 0};

  // The first row after `bytes` were written to a fresh screen.
  RowStyle row(const std::string& bytes, int screenRow = 0) {
    // The terminal keeps its screen, cursor and pen between calls, so a second call carries on
    // where the first stopped, and an empty string just resolves a row again.
    terminal.write(bytes);
    const term::Buffer& buffer = terminal.buffer();
    // Built anew on each call, so a test may change the scene's fields between two calls.
    const RowContext context{palette, reverse, commandColors, hover, highlights, selection, selectionColor};
    RowStyle out;
    // The line index goes along with the line because command colours, highlights, selection and
    // hover are all given by line index; the row's cells alone could not be matched to them.
    resolveRow(buffer.screenLine(term::ScreenRow(screenRow)), buffer.lineIndex(term::ScreenRow(screenRow)),
               buffer.columns(), context, out);
    return out;
  }
};

TEST(RowStyle, ColoursComeFromThePaletteAnd24BitValues) {
  struct Case {
    const char* sgr;
    uint32_t fg, bg;
  };
  // Cube index 196 is 16 + 5*36, full red, and 21 is 16 + 5, full blue. Greys are 8 + 10 per step:
  // 232 gives 8 (0x08) and 255 gives 8 + 23*10 = 238 (0xEE). In the colon form, the empty field
  // before 9 is the colour space.
  const Case cases[] = {
      {"0", 0xFFAABBCC, 0xFF010203},  // the defaults are the palette's, not xterm's
      {"31", 0xFF112233, 0xFF010203},
      {"91", 0xFF445566, 0xFF010203},
      {"1;31", 0xFF112233, 0xFF010203},  // bold keeps its colour
      {"44", 0xFFAABBCC, 0xFF000080},
      {"38;5;1", 0xFF112233, 0xFF010203},
      {"38;5;196;48;5;21", 0xFFFF0000, 0xFF0000FF},   // the cube
      {"38;5;232;48;5;255", 0xFF080808, 0xFFEEEEEE},  // the greys
      {"38;2;1;2;3;48;2;250;251;252", 0xFF010203, 0xFFFAFBFC},
      {"38:2::9:8:7", 0xFF090807, 0xFF010203},
      {"31;39;44;49", 0xFFAABBCC, 0xFF010203},
  };
  for (const Case& c : cases) {
    // A fresh scene for each case, so that the pen left by one sequence cannot colour the next.
    Scene scene;
    // One character is written, so column 0 carries the pen and column 1 stays blank for the check
    // that the pen did not spread.
    const RowStyle style = scene.row(std::string("\x1b[") + c.sgr + "mx");
    EXPECT_EQ(style.cells[0].fg, c.fg) << c.sgr;
    EXPECT_EQ(style.cells[0].bg, c.bg) << c.sgr;
    EXPECT_EQ(style.cells[0].lineColor, c.fg) << c.sgr;
    // The pen only colours what it wrote.
    EXPECT_EQ(style.cells[1].fg, 0xFFAABBCC) << c.sgr;
    EXPECT_EQ(style.cells[1].bg, 0xFF010203) << c.sgr;
  }
}

TEST(RowStyle, InverseSwapsAgainstReverseVideo) {
  struct Case {
    const char* sgr;
    bool reverse;
    uint32_t fg, bg;
  };
  // Colours swap when exactly one of inverse and reverse video is on; with both, the two swaps
  // cancel out. In the last case 27 ends the inverse, so only the screen's own swap remains.
  const Case cases[] = {
      {"31;44", false, 0xFF112233, 0xFF000080},
      {"31;44;7", false, 0xFF000080, 0xFF112233},
      {"31;44", true, 0xFF000080, 0xFF112233},
      {"31;44;7", true, 0xFF112233, 0xFF000080},  // inverse on a reversed screen: as written
      {"0", true, 0xFF010203, 0xFFAABBCC},
      {"7", false, 0xFF010203, 0xFFAABBCC},
      {"7", true, 0xFFAABBCC, 0xFF010203},
      {"7;27", true, 0xFF010203, 0xFFAABBCC},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.reverse = c.reverse;
    const RowStyle style = scene.row(std::string("\x1b[") + c.sgr + "mx");
    EXPECT_EQ(style.cells[0].fg, c.fg) << c.sgr << " reverse " << c.reverse;
    EXPECT_EQ(style.cells[0].bg, c.bg) << c.sgr << " reverse " << c.reverse;
  }
}

TEST(RowStyle, DimTextLiesHalfWayToItsBackground) {
  struct Case {
    const char* sgr;
    bool reverse;
    uint32_t fg, bg;
  };
  // Each channel is the mean of text and background, rounded down: (0xAA + 0x01) / 2 = 85 = 0x55,
  // and (255 + 0) / 2 = 127 = 0x7F. The default colours have the same midpoint when reversed, so
  // both cases expect 0xFF555E67. 22 ends the dimming.
  const Case cases[] = {
      {"2", false, 0xFF555E67, 0xFF010203},
      {"2;38;2;255;0;0;48;2;0;0;255", false, 0xFF7F007F, 0xFF0000FF},
      {"2;38;2;200;100;50;48;2;0;0;0", false, 0xFF643219, 0xFF000000},
      // After the swap: the text takes the background's place, and is dimmed towards the new one.
      {"2;7;38;2;200;100;50;48;2;0;0;0", false, 0xFF643219, 0xFFC86432},
      {"2", true, 0xFF555E67, 0xFFAABBCC},
      {"2;22", false, 0xFFAABBCC, 0xFF010203},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.reverse = c.reverse;
    const RowStyle style = scene.row(std::string("\x1b[") + c.sgr + "mx");
    EXPECT_EQ(style.cells[0].fg, c.fg) << c.sgr;
    EXPECT_EQ(style.cells[0].bg, c.bg) << c.sgr;
  }
}

TEST(RowStyle, CommandColoursOnlyPaintPlainCells) {
  const uint32_t green = directColor(0x0DBC79);
  struct Case {
    const char* name;
    const char* bytes;
    bool reverse;
    std::vector<uint32_t> colors;  // for line 0
    std::vector<uint32_t> fg, bg;  // columns 0..2
  };
  const uint32_t F = 0xFFAABBCC, B = 0xFF010203, G = 0xFF0DBC79;
  // Any colour or attribute from the program keeps the command colour off that cell, while its
  // neighbours still get theirs. In the reverse video case the middle cell has 0 and so shows the
  // ordinary swap, B on F, beside G on F.
  const Case cases[] = {
      {"plain text", "abc", false, {green, green, green}, {G, G, G}, {B, B, B}},
      {"no override", "abc", false, {0, green, 0}, {F, G, F}, {B, B, B}},
      {"fewer values than cells", "abc", false, {green}, {G, F, F}, {B, B, B}},
      {"a program's colour wins", "\x1b[31ma\x1b[0mbc", false, {green, green, green}, {0xFF112233, G, G}, {B, B, B}},
      {"a background counts too", "\x1b[44ma\x1b[0mbc", false, {green, green, green}, {F, G, G}, {0xFF000080, B, B}},
      {"so does an attribute", "\x1b[1ma\x1b[0;4mb\x1b[0mc", false, {green, green, green}, {F, F, G}, {B, B, B}},
      {"inverse is not plain", "\x1b[7ma\x1b[0mbc", false, {green, green, green}, {B, G, G}, {F, B, B}},
      // Reverse video swaps the plain cells' colours, but the command colour is the text's.
      {"reverse video", "abc", true, {green, 0, green}, {G, B, G}, {F, F, F}},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.reverse = c.reverse;
    // Looked up before the text is written; three characters do not scroll the screen, so row 0
    // still has this index when it is resolved.
    scene.commandColors[scene.terminal.buffer().lineIndex(term::ScreenRow(0))] = c.colors;
    const RowStyle style = scene.row(c.bytes);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(style.cells[i].fg, c.fg[i]) << c.name << " column " << i;
      EXPECT_EQ(style.cells[i].bg, c.bg[i]) << c.name << " column " << i;
    }
  }
  // The colours of another line leave this one alone.
  Scene scene;
  // Both checks share one terminal: the first writes on row 0, which has no entry, and the second
  // moves down to row 1, which has.
  scene.commandColors[scene.terminal.buffer().lineIndex(term::ScreenRow(1))] = {green, green};
  EXPECT_EQ(scene.row("ab").cells[0].fg, F);
  EXPECT_EQ(scene.row("\r\nab", 1).cells[0].fg, G);
}

TEST(RowStyle, SelectionAndHighlightsShadeTheirCellsInOrder) {
  const uint32_t match = 0x80C59952, current = 0xCC75623F;
  Scene scene;
  // Three line breaks fill the four rows without scrolling, so the index of row 0 read next stays
  // valid for the whole test.
  scene.terminal.write("one\r\ntwo\r\nthree\r\nfour");
  const term::LineIndex first = scene.terminal.buffer().lineIndex(term::ScreenRow(0));
  // The end column is exclusive. From column 3 of the first row to column 5 of the third, this
  // gives 3 to 8, then 0 to 8, then 0 to 5.
  scene.selection = term::CellRange{{3, first}, {5, first + 2}};
  scene.highlights = {{{{1, first + 1}, {3, first + 1}}, match},
                      {{{6, first + 1}, {2, first + 2}}, current},
                      {{{4, first}, {4, first}}, match}};  // empty: shades nothing
  // Within a row the highlights come first, in list order, and the selection last. Overlaps are
  // neither merged nor clipped: row 1 keeps all three. The second highlight crosses a line end and
  // is split into 6 to 8 and 0 to 2.
  const std::vector<std::vector<RowShade>> expected = {
      {{3, kColumns, scene.selectionColor}},
      {{1, 3, match}, {6, kColumns, current}, {0, kColumns, scene.selectionColor}},
      {{0, 2, current}, {0, 5, scene.selectionColor}},
      {},
  };
  for (int row = 0; row < 4; ++row) EXPECT_EQ(scene.row("", row).shades, expected[size_t(row)]) << "row " << row;
  // Shading leaves the cells' own colours alone.
  EXPECT_EQ(scene.row("", 1).cells[1].bg, 0xFF010203);
}

TEST(RowStyle, LinesFontsAndTheHoveredLink) {
  struct Case {
    const char* sgr;
    UnderlineStyle underline;
    uint32_t lineColor;
    bool overline, strike, invisible;
    int variant;
  };
  const uint32_t F = 0xFFAABBCC;
  // An underline colour set with 58 is not dimmed along with the text: 0xFF445566 stays whole
  // under 2. Hidden text is reported by a flag and keeps its line colour. The variant adds 1 for
  // bold and 2 for italic, so both give 3.
  const Case cases[] = {
      {"0", UnderlineStyle::none, F, false, false, false, 0},
      {"4", UnderlineStyle::single, F, false, false, false, 0},
      {"4:3", UnderlineStyle::curly, F, false, false, false, 0},
      {"21", UnderlineStyle::double_, F, false, false, false, 0},
      {"4:4;58;2;1;2;3", UnderlineStyle::dotted, 0xFF010203, false, false, false, 0},
      {"4:5;58;5;1", UnderlineStyle::dashed, 0xFF112233, false, false, false, 0},
      // Without a colour of its own the underline follows the text, inverse included.
      {"4;31;7", UnderlineStyle::single, 0xFF010203, false, false, false, 0},
      {"4;58;5;9;2", UnderlineStyle::single, 0xFF445566, false, false, false, 0},
      {"53;9", UnderlineStyle::none, F, true, true, false, 0},
      {"8", UnderlineStyle::none, F, false, false, true, 0},
      {"1", UnderlineStyle::none, F, false, false, false, 1},
      {"3", UnderlineStyle::none, F, false, false, false, 2},
      {"1;3", UnderlineStyle::none, F, false, false, false, 3},
  };
  for (const Case& c : cases) {
    Scene scene;
    // Copied out, because the row it belongs to is a temporary that ends with this statement.
    const CellStyle cell = scene.row(std::string("\x1b[") + c.sgr + "mx").cells[0];
    EXPECT_EQ(cell.underline, c.underline) << c.sgr;
    EXPECT_EQ(cell.lineColor, c.lineColor) << c.sgr;
    EXPECT_EQ(cell.overline, c.overline) << c.sgr;
    EXPECT_EQ(cell.strike, c.strike) << c.sgr;
    EXPECT_EQ(cell.invisible, c.invisible) << c.sgr;
    EXPECT_EQ(cell.variant, c.variant) << c.sgr;
  }

  // A web address under the pointer: its cells underlined, a curly one kept curly.
  Scene web;
  const term::LineIndex line = web.terminal.buffer().lineIndex(term::ScreenRow(0));
  // Link 0 stands for an address found in plain text, so the range decides: columns 1 to 3, with 4
  // exclusive.
  web.hover = LinkHover{0, {1, line}, {4, line}, "https://x.example/"};
  std::vector<UnderlineStyle> got;
  // Looping over the member directly keeps the temporary row alive until the loop ends.
  for (const CellStyle& cell : web.row("a\x1b[4:3mb\x1b[0mcdef").cells) got.push_back(cell.underline);
  EXPECT_EQ(got, (std::vector<UnderlineStyle>{UnderlineStyle::none, UnderlineStyle::curly, UnderlineStyle::single,
                                              UnderlineStyle::single, UnderlineStyle::none, UnderlineStyle::none,
                                              UnderlineStyle::none, UnderlineStyle::none}));

  // An OSC 8 link: all of its cells, and only its own.
  Scene osc;
  // Two different links with an unlinked cell between them, so underlining by mere presence of a
  // link would wrongly mark the last cell.
  osc.terminal.write("\x1b]8;;https://one.example/\x1b\\ab\x1b]8;;\x1b\\c\x1b]8;;https://two.example/\x1b\\d");
  const term::Line& written = osc.terminal.buffer().screenLine(term::ScreenRow(0));
  // The link's number is read from a written cell instead of assumed. The range is left empty, so
  // the cells can only be found by that number.
  osc.hover = LinkHover{written.extras(0).link, {}, {}, "https://one.example/"};
  got.clear();
  for (const CellStyle& cell : osc.row("").cells) got.push_back(cell.underline);
  EXPECT_EQ(got, (std::vector<UnderlineStyle>{UnderlineStyle::single, UnderlineStyle::single, UnderlineStyle::none,
                                              UnderlineStyle::none, UnderlineStyle::none, UnderlineStyle::none,
                                              UnderlineStyle::none, UnderlineStyle::none}));
}

}  // namespace
}  // namespace ostrel

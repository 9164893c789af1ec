// Re-wrapping on a width change: the screens and scrollback a resize leaves,
// where the cursor lands, and what follows the text (selections, anchors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/controller.h"
#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;
using Rows = std::vector<std::string>;

// Feeds bytes to a small terminal, resizes it, and reads back rows, cursor, scrollback, cell
// extras, line ids and anchors. The usual path is TerminalFixture, feed(), term.resize(), then
// comparison with a layout worked out by hand. Rows are compared with trailing blanks trimmed, so
// tests about blanks look at cells or storedCells() instead. The helper below lists the main
// buffer's lines above the screen, oldest first.
Rows scrollback(const Terminal& t) {
  Rows out;
  const Buffer& b = t.mainBuffer();
  // Line indexes count from the oldest kept line, so the index of screen row 0 is where the
  // scrollback ends; with nothing scrolled off the list is empty.
  for (LineIndex i(0); i < b.lineIndex(ScreenRow(0)); ++i) out.push_back(TerminalFixture::text(b, i));
  return out;
}

TEST(Reflow, RewrapsTheScreenAndTheScrollback) {
  struct Case {
    const char* name;
    int columns, rows;
    std::string bytes;
    int newColumns, newRows;
    Rows screen;
    // Both count from 0. After "$ " the column is 2 although the expected row reads "$", because
    // the blank is trimmed from the row only.
    std::pair<int, int> cursor;  // screen row, column
    Rows scrollback;
  };
  // Distinct characters show where a cut falls: 16 of them at width 8 give "01234567" and
  // "89abcdef".
  const std::string ten = "0123456789";
  // clang-format off
  const std::vector<Case> cases = {
      {"widen joins a wrapped line", 10, 4, ten + "abcdef\r\n$ ", 20, 4,
       {ten + "abcdef", "$", "", ""}, {1, 2}, {}},
      {"narrow cuts it again", 20, 4, ten + "abcdef\r\n$ ", 8, 4,
       {"01234567", "89abcdef", "$", ""}, {2, 2}, {}},
      {"a longer text pushes the top into the scrollback", 10, 3, "aaaaaaaaaa\r\nbbbbbbbbbb\r\n$ ", 5, 3,
       {"bbbbb", "bbbbb", "$"}, {2, 2}, {"aaaaa", "aaaaa"}},
      {"a shorter text pulls it back", 5, 3, "aaaaaaaaaa\r\nbbbbbbbbbb\r\n$ ", 10, 3,
       {"aaaaaaaaaa", "bbbbbbbbbb", "$"}, {2, 2}, {}},
      {"scrollback lines are re-wrapped", 10, 2, ten + "abcdefghij\r\nx\r\ny", 5, 2,
       {"x", "y"}, {1, 1}, {"01234", "56789", "abcde", "fghij"}},
      {"a wide character that no longer fits moves to the next row", 6, 3, "abcd\xE4\xB8\xADxy", 5, 3,
       {"abcd", "\xE4\xB8\xADxy", ""}, {1, 4}, {}},
      {"the cell a wide character left empty is not text", 5, 3, "abcd\xE4\xB8\xADxy", 6, 3,
       {"abcd\xE4\xB8\xAD", "xy", ""}, {1, 2}, {}},
      {"combining marks travel with their cells", 10, 3, "abcde\xCC\x81" "fg", 3, 3,
       {"abc", "de\xCC\x81" "f", "g"}, {2, 1}, {}},
      {"the cursor stays on its character in a wrapped line", 10, 4, ten + "abcdefgh\x1b[2;3H", 7, 4,
       {"0123456", "789abcd", "efgh", ""}, {1, 5}, {}},
      {"a cursor past the text keeps its distance", 10, 3, "ab\x1b[1;6H", 8, 3,
       {"ab", "", ""}, {0, 5}, {}},
      {"and stays inside a narrower row", 10, 3, "ab\x1b[1;9H", 5, 3,
       {"ab", "", ""}, {0, 4}, {}},
      {"blank rows below the cursor absorb a longer text", 10, 4, ten + "abc\r\n$ ", 5, 4,
       {"01234", "56789", "abc", "$"}, {3, 2}, {}},
      {"blank rows below the cursor keep the top in place", 5, 5, ten + "abc\r\n$ ", 10, 5,
       {ten, "abc", "$", "", ""}, {2, 2}, {}},
      {"a height change as well", 10, 3, ten + "abcdefghij\r\n$ ", 5, 4,
       {"56789", "abcde", "fghij", "$"}, {3, 2}, {"01234"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture t(c.columns, c.rows, 100);
    t.feed(c.bytes);
    // Both sizes change in one call. In the last case 20 characters and the prompt need 5 rows at
    // width 5, the screen has 4, so "01234" moves to the scrollback.
    t.term.resize(c.newColumns, c.newRows);
    EXPECT_EQ(t.screen(), c.screen);
    EXPECT_EQ(t.cursor(), c.cursor);
    EXPECT_EQ(scrollback(t.term), c.scrollback);
  }
}

TEST(Reflow, CursorJustAfterAFullRowKeepsItsPendingWrap) {
  TerminalFixture t(10, 3);
  t.feed("abcdefgh");
  t.term.resize(4, 3);  // "efgh" fills the second row: the next character wraps
  // Eight characters would put the cursor at column 4 of a row whose last column is 3, so it is
  // reported at 3 with the wrap pending.
  EXPECT_EQ(t.cursor(), std::make_pair(1, 3));
  EXPECT_TRUE(t.term.wrapPending());
  // Without the pending wrap this X would overwrite the "h".
  t.feed("X");
  EXPECT_EQ(t.screen(), (Rows{"abcd", "efgh", "X"}));

  TerminalFixture u(5, 3);
  u.feed("abcde");  // pending wrap after the last column
  // The opposite direction: column 5 now exists, so the cursor moves there and the pending wrap
  // must go, or "f" would start a new row.
  u.term.resize(8, 3);
  EXPECT_EQ(u.cursor(), std::make_pair(0, 5));
  EXPECT_FALSE(u.term.wrapPending());
  u.feed("f");
  EXPECT_EQ(u.screen(), (Rows{"abcdef", "", ""}));
}

TEST(Reflow, ColouredBlanksAfterTheTextMakeNoNewRow) {
  TerminalFixture t(10, 3);
  // Erasing to the end of the line with a blue pen colours columns 2 to 9 without putting text
  // there.
  t.feed("ab\x1b[44m\x1b[K\x1b[0m\r\ncd");
  t.term.resize(5, 3);
  EXPECT_EQ(t.screen(), (Rows{"ab", "cd", ""}));
  // The colour survives on the columns that still fit; only the part past column 4 is dropped.
  EXPECT_EQ(t.cell(0, 4).bg(), Color::palette(4));
  EXPECT_FALSE(t.term.mainBuffer().screenLine(ScreenRow(1)).wrapped());
}

// A row cut from inside a run of erased cells stores none of them.
TEST(Reflow, RowsCutInsideAGapStoreNoBlankTail) {
  TerminalFixture t(30, 3);
  // The sequence counts columns from 1, so "b" is at column 24. At width 10 that is two full rows
  // and column 4 of the third.
  t.feed("a\x1b[25Gb");
  t.term.resize(10, 3);
  const Buffer& b = t.term.buffer();
  EXPECT_EQ(t.screen(), (Rows{"a", "", "    b"}));
  EXPECT_EQ(b.screenLine(ScreenRow(0)).storedCells(), 1);
  EXPECT_EQ(b.screenLine(ScreenRow(1)).storedCells(), 0);
  // Four blanks before "b" and "b" itself.
  EXPECT_EQ(b.screenLine(ScreenRow(2)).storedCells(), 5);
}

TEST(Reflow, LinksAndUnderlineColoursTravelWithTheirCells) {
  TerminalFixture t(10, 3);
  // The link opens before "ij" and stays open over "kl", which is also underlined in palette
  // colour 3. At width 5, "ij" lands in columns 3 and 4 of row 1 and "kl" starts row 2.
  t.feed("abcdefgh\x1b]8;;https://example.org/\x1b\\ij\x1b[4;58:5:3mkl\x1b[0m\x1b]8;;\x1b\\");
  t.term.resize(5, 3);
  ASSERT_EQ(t.screen(), (Rows{"abcde", "fghij", "kl"}));
  const Buffer& b = t.term.mainBuffer();
  for (Column c : {3, 4}) {
    const LinkTable::Link* link = t.term.links().find(b.screenLine(ScreenRow(1)).extras(c).link);
    ASSERT_NE(link, nullptr) << c;
    EXPECT_EQ(link->uri, "https://example.org/");
  }
  // The "h" just before the link must not pick it up.
  EXPECT_TRUE(b.screenLine(ScreenRow(1)).extras(2).empty());
  EXPECT_EQ(b.screenLine(ScreenRow(2)).extras(1).underlineColor, Color::palette(3));
  EXPECT_NE(b.screenLine(ScreenRow(2)).extras(1).link, 0u);
}

TEST(Reflow, AlternateScreenIsCutAndTheMainScreenReflowedBehindIt) {
  TerminalFixture t(10, 3);
  t.feed("0123456789abc");  // main cursor after "abc"
  t.feed(
      "\x1b[?1049h\x1b[H"
      "ABCDEFGHIJKL");
  t.term.resize(5, 3);
  // The alternate screen is cut, not re-wrapped: "FGHIJ" is lost and "KL" stays on its own row.
  EXPECT_EQ(t.screen(), (Rows{"ABCDE", "KL", ""}));
  t.feed("\x1b[?1049l");
  EXPECT_EQ(t.screen(), (Rows{"01234", "56789", "abc"}));
  EXPECT_EQ(t.cursor(), std::make_pair(2, 3));  // the saved cursor followed its text
}

TEST(Reflow, SelectionsAndAnchorsFollowTheirText) {
  TerminalFixture t(10, 4);
  t.feed("hello world foo\r\n$ ");
  TerminalController controller(t.term);
  controller.select({6, LineIndex(0)}, {4, LineIndex(1)});  // "world foo"
  ASSERT_EQ(controller.selectedText(), "world foo");
  // This reference is read after both resizes, so the buffer object has to stay in place while its
  // lines are rebuilt.
  const Buffer& b = t.term.mainBuffer();
  Anchor f = b.createAnchor(LineIndex(1), 2);  // on "foo"
  Anchor prompt = b.createAnchor(LineIndex(2), 0);

  t.term.resize(20, 4);
  EXPECT_EQ(controller.selectedText(), "world foo");
  EXPECT_EQ(controller.selection()->start, (Position{6, LineIndex(0)}));
  // The selection was made by naming its last cell, offset 10 + 4 = 14, and is reported with the
  // position after it, 15.
  EXPECT_EQ(controller.selection()->end, (Position{15, LineIndex(0)}));
  // Column 2 of the second row was offset 10 + 2 = 12 of the wrapped line.
  EXPECT_EQ(f.position(), (Position{12, LineIndex(0)}));
  // The anchor's line id and its row must name the same line after lines were joined.
  EXPECT_EQ(b.line(f.row()).id(), f.line());
  EXPECT_EQ(prompt.position(), (Position{0, LineIndex(1)}));
  EXPECT_EQ(b.line(prompt.row()).id(), prompt.line());

  t.term.resize(4, 4);  // "hell" goes to the scrollback
  EXPECT_EQ(controller.selectedText(), "world foo");
  EXPECT_EQ(f.position(), (Position{0, LineIndex(3)}));
  EXPECT_EQ(TerminalFixture::text(b, f.row()), "foo");
  EXPECT_EQ(b.line(f.row()).id(), f.line());
  EXPECT_EQ(TerminalFixture::text(b, prompt.row()), "$");
}

TEST(Reflow, KeepsTheIdsOfLinesThatStayWhole) {
  TerminalFixture t(10, 3);
  t.feed("short\r\n0123456789ab");
  const Buffer& b = t.term.mainBuffer();
  // The long text takes two rows here; longId belongs to the first of them, and the joined line
  // keeps it.
  const LineId shortId = b.line(LineIndex(0)).id(), longId = b.line(LineIndex(1)).id();
  t.term.resize(20, 3);
  EXPECT_EQ(b.line(LineIndex(0)).id(), shortId);
  EXPECT_EQ(b.line(LineIndex(1)).id(), longId);
  EXPECT_NE(b.line(LineIndex(2)).id(), longId);
}

}  // namespace
}  // namespace ostrel::term

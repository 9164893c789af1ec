// Buffers, lines and anchors: scrollback as a ring, anchors that follow their
// line, trimmed length and text ranges, soft-wrap flags, resizing.
#include <gtest/gtest.h>

#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;

std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

TEST(Anchor, FollowsItsLineIntoTheScrollback) {
  TerminalFixture t(20, 4, 100);
  t.feed("prompt$ ls");
  const Buffer& main = t.term.mainBuffer();
  Anchor a = main.createAnchor(t.term.cursor().line, 8);
  EXPECT_EQ(a.position(), (Position{8, LineIndex(0)}));
  EXPECT_EQ(a.line(), main.line(LineIndex(0)).id());

  t.feed("\r\n" + lines(1, 10));  // the prompt line scrolls into the scrollback
  ASSERT_TRUE(a.attached());
  EXPECT_EQ(a.row(), LineIndex(0));
  EXPECT_EQ(TerminalFixture::text(main, a.row()), "prompt$ ls");
  EXPECT_EQ(main.line(a.row()).id(), a.line());
  EXPECT_EQ(a.column(), 8);
}

TEST(Anchor, DetachesWhenTheScrollbackIsTrimmed) {
  TerminalFixture t(20, 3, 5);
  t.feed("first\r\n");
  Anchor first = t.term.mainBuffer().createAnchor(LineIndex(0), 0);
  Anchor second = t.term.mainBuffer().createAnchor(LineIndex(1), 0);
  t.feed(lines(1, 6));  // 5 lines of scrollback: "first" is the oldest, still there
  EXPECT_EQ(t.term.mainBuffer().lineCount(), 8);
  ASSERT_TRUE(first.attached());
  EXPECT_EQ(TerminalFixture::text(t.term.mainBuffer(), first.row()), "first");
  const LineIndex before = second.row();
  t.feed("line 7\r\n");  // one more pushes "first" out
  EXPECT_FALSE(first.attached());
  EXPECT_EQ(first.row(), LineIndex(-1));
  EXPECT_EQ(second.row(), before - 1);
  EXPECT_EQ(TerminalFixture::text(t.term.mainBuffer(), second.row()), "line 1");
}

TEST(Anchor, MovesWithInsertedAndDeletedLinesAndDetachesWithItsLine) {
  TerminalFixture t(20, 6, 100);
  t.feed("r0\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5");
  const Buffer& b = t.term.buffer();
  Anchor r2 = b.createAnchor(b.lineIndex(ScreenRow(2)), 1);
  Anchor r4 = b.createAnchor(b.lineIndex(ScreenRow(4)), 1);
  t.feed("\x1b[2;1H\x1b[2L");  // insert two lines at row 1
  EXPECT_EQ(b.screenRow(r2.row()), ScreenRow(4));
  EXPECT_EQ(t.row(4), "r2");
  EXPECT_FALSE(r4.attached());  // pushed off the bottom
  t.feed("\x1b[1;1H\x1b[3M");   // delete rows 0-2: not into the scrollback
  EXPECT_EQ(b.screenRow(r2.row()), ScreenRow(1));
  EXPECT_EQ(b.scrollbackCount(), 0);
  t.feed("\x1b[2;1H\x1b[M");  // delete r2's own line
  EXPECT_FALSE(r2.attached());
}

// Scrolling below every anchor leaves them alone; an anchor that inserted
// lines pushed further down than any other was must still move afterwards.
TEST(Anchor, KeepsMovingAfterInsertedLinesPushedItPastTheOthers) {
  TerminalFixture t(20, 6, 100);
  t.feed("r0\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5");
  const Buffer& b = t.term.buffer();
  Anchor r1 = b.createAnchor(b.lineIndex(ScreenRow(1)), 0);
  t.feed("\x1b[4;6r\x1b[6;1H\n\n");  // a region below the anchor scrolls
  EXPECT_EQ(b.screenRow(r1.row()), ScreenRow(1));
  t.feed("\x1b[r\x1b[1;1H\x1b[3L");  // pushed from row 1 to row 4
  EXPECT_EQ(b.screenRow(r1.row()), ScreenRow(4));
  t.feed("\x1b[4;1H\x1b[L");  // and on to row 5
  EXPECT_EQ(b.screenRow(r1.row()), ScreenRow(5));
  EXPECT_EQ(t.row(5), "r1");
  t.feed("\x1b[6;1H\x1b[M");  // its own line deleted
  EXPECT_FALSE(r1.attached());
}

TEST(Anchor, FollowsScrollRegionsAndDisposal) {
  TerminalFixture t(20, 6, 100);
  t.feed("r0\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5");
  const Buffer& b = t.term.buffer();
  Anchor top = b.createAnchor(b.lineIndex(ScreenRow(0)), 0);
  Anchor r1 = b.createAnchor(b.lineIndex(ScreenRow(1)), 0);
  Anchor r3 = b.createAnchor(b.lineIndex(ScreenRow(3)), 0);
  Anchor copy = r3;
  t.feed("\x1b[2;5r\x1b[5;1H\n");  // region rows 1-4 scroll up by one
  EXPECT_EQ(b.screenRow(top.row()), ScreenRow(0));
  EXPECT_FALSE(r1.attached());  // left the region at its top: gone, not scrollback
  EXPECT_EQ(b.screenRow(r3.row()), ScreenRow(2));
  t.feed("\x1b[2;1H\x1bM");  // reverse index at the region top scrolls down
  EXPECT_EQ(b.screenRow(r3.row()), ScreenRow(3));
  EXPECT_EQ(b.scrollbackCount(), 0);
  copy.dispose();
  EXPECT_FALSE(r3.attached());  // copies share one anchor
}

TEST(Anchor, SurvivesClearScreenAndDiesWithClearScrollbackAndTheTerminal) {
  Anchor a;
  EXPECT_FALSE(a.attached());
  {
    TerminalFixture t(20, 4, 100);
    t.feed("keep me\r\nmore");
    a = t.term.mainBuffer().createAnchor(LineIndex(0), 2);
    t.feed("\x1b[2J");  // the screen moves into the scrollback
    ASSERT_TRUE(a.attached());
    EXPECT_EQ(TerminalFixture::text(t.term.mainBuffer(), a.row()), "keep me");
    EXPECT_EQ(t.screen(), std::vector<std::string>(4, ""));
    t.feed("\x1b[3J");
    EXPECT_FALSE(a.attached());
    a = t.term.mainBuffer().createAnchor(t.term.mainBuffer().lineIndex(ScreenRow(1)), 0);
    EXPECT_TRUE(a.attached());
  }
  EXPECT_FALSE(a.attached());
}

// The buffer is a ring: wherever its end falls among the screen's rows,
// scrolling inside a region (line feeds, reverse index, inserted and deleted
// lines, SU and SD) leaves the screen a roomy scrollback leaves.
TEST(ScrollRegion, ScrollsTheSameWhereverTheRingWraps) {
  // Region rows 1-4: up by a line feed, down by a reverse index, a line
  // inserted and one deleted, SU and SD.
  const std::string edits = "\x1b[2;5r\x1b[5;1H\n\x1b[2;1H\x1bM\x1b[3;1H\x1b[L\x1b[2;1H\x1b[M\x1b[S\x1b[T\x1b[2;1Hx";
  for (int filled = 0; filled < 40; ++filled) {
    SCOPED_TRACE(filled);
    // A ring still growing wraps too, once its scrollback was cleared.
    TerminalFixture ring(10, 6, 3), roomy(10, 6, 100), cleared(10, 6, 100);
    std::string text;
    for (int i = 0; i < filled; ++i) text += "f" + std::to_string(i) + "\r\n";
    text += "a\r\nb\r\nc\r\nd\r\ne\r\nf";
    ring.feed(text).feed(edits);
    roomy.feed(text).feed(edits);
    cleared.feed(text).feed("\x1b[3J\x1b[2J\x1b[H").feed(text).feed(edits);
    EXPECT_EQ(ring.screen(), roomy.screen());
    EXPECT_EQ(cleared.screen(), roomy.screen());
    EXPECT_EQ(roomy.screen(), (std::vector<std::string>{"a", "x", "c", "d", "", "f"}));
  }
}

TEST(Line, TrimmedLengthAndTextRangesCountWideCharacters) {
  TerminalFixture t(12, 2);
  t.feed(
      "ab\xE4\xB8\xAD"
      "c  \x1b[31m \x1b[0m");  // a b 中 c, two spaces, one red space
  const Line& line = t.term.buffer().screenLine(ScreenRow(0));
  EXPECT_EQ(line.trimmedLength(12), 8);  // written spaces count
  EXPECT_EQ(line.trimmedLength(3), 3);   // the wide character is cut by the width
  EXPECT_EQ(line.trimmedLength(0), 0);
  EXPECT_EQ(line.text(0, 12), U"ab\u4E2Dc   ");
  EXPECT_EQ(line.text(0, 3), U"ab");  // only half of 中 in range
  EXPECT_EQ(line.text(2, 4), U"\u4E2D");
  EXPECT_EQ(line.text(3, 5), U"c");  // starting on the placeholder
  EXPECT_EQ(line.cell(2).width(), 2);
  EXPECT_EQ(line.cell(3).width(), 0);
  EXPECT_EQ(line.cell(3).codePoint(), 0u);
  EXPECT_EQ(line.cell(11).codePoint(), 0u);  // never written
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(1)).trimmedLength(12), 0);
}

TEST(Line, BlankTailsAreNotStored) {
  TerminalFixture t(200, 3);
  t.feed("short\x1b[K");
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(0)).storedCells(), 5);
  t.feed("\r\n" + std::string(150, 'x') + "\r\x1b[10C\x1b[K");
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(1)).storedCells(), 10);
  t.feed("\x1b[44m\x1b[K");  // a coloured erase must be kept
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(1)).storedCells(), 200);
}

// Overwriting a character kept the cell after it, which made a row whose text
// was later erased look written: a smaller screen then pushed a line into
// the scrollback instead of dropping that blank row.
TEST(Line, OverwritingStoresNoBlankTail) {
  TerminalFixture t(10, 4, 100);
  t.feed("top\x1b[3;1Hz\x1b[3;1H1");
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(2)).storedCells(), 1);
  t.feed("\x1b[3;1H\x1b[X\x1b[2;1H");
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(2)).storedCells(), 0);
  t.term.resize(10, 2);
  EXPECT_EQ(t.term.mainBuffer().scrollbackCount(), 0);
  EXPECT_EQ(t.screen(), (std::vector<std::string>{"top", ""}));
}

TEST(WrapFlag, MarksSoftWrappedContinuationsOnly) {
  TerminalFixture t(10, 6);
  t.feed("0123456789abcdefghijXYZ\r\n");  // wraps twice
  t.feed("0123456789\r\nnext");           // exactly full, then a hard break
  const Buffer& b = t.term.buffer();
  std::vector<bool> wrapped;
  for (ScreenRow r(0); r < ScreenRow(6); ++r) wrapped.push_back(b.screenLine(r).wrapped());
  EXPECT_EQ(wrapped, (std::vector<bool>{false, true, true, false, false, false}));
  t.feed("\x1b[2;1H\x1b[2K");  // erasing a whole line ends the continuation
  EXPECT_FALSE(b.screenLine(ScreenRow(1)).wrapped());
}

TEST(WrapFlag, SurvivesScrollingIntoTheScrollback) {
  TerminalFixture t(10, 2, 10);
  t.feed("0123456789abc\r\nx\r\ny\r\n");
  const Buffer& b = t.term.mainBuffer();
  ASSERT_EQ(b.lineCount(), 5);
  EXPECT_FALSE(b.line(LineIndex(0)).wrapped());
  EXPECT_TRUE(b.line(LineIndex(1)).wrapped());
  EXPECT_EQ(TerminalFixture::text(b, LineIndex(1)), "abc");
}

TEST(Resize, PullsFromAndPushesToTheScrollbackAroundTheCursor) {
  TerminalFixture t(10, 4, 100);
  t.feed(lines(1, 6) + "prompt");  // 7 lines: 3 in the scrollback
  Anchor prompt = t.term.mainBuffer().createAnchor(t.term.cursor().line, 0);
  TerminalSize seen;
  t.term.onResize([&](const TerminalSize& s) { seen = s; });

  t.term.resize(10, 6, 100, 120);
  EXPECT_EQ(seen.columns, 10);
  EXPECT_EQ(seen.rows, 6);
  EXPECT_EQ(seen.pixelWidth, 100);
  EXPECT_EQ(t.row(0), "line 2");  // two lines came back from the scrollback
  EXPECT_EQ(t.cursor(), std::make_pair(5, 6));
  EXPECT_EQ(TerminalFixture::text(t.term.mainBuffer(), prompt.row()), "prompt");

  t.feed("\x1b[1;1H");
  t.term.resize(10, 3);  // no blank rows at the bottom: the top rows go to the scrollback
  EXPECT_EQ(t.row(0), "line 5");
  EXPECT_EQ(t.cursor().first, 0);
  EXPECT_TRUE(prompt.attached());

  t.term.resize(0, -5);
  EXPECT_EQ(t.term.columns(), 1);
  EXPECT_EQ(t.term.rows(), 1);
  EXPECT_EQ(seen.columns, 1);
  EXPECT_EQ(seen.rows, 1);
}

TEST(Resize, DropsBlankRowsBelowTheCursorFirst) {
  TerminalFixture t(10, 6, 100);
  t.feed("a\r\nb");
  t.term.resize(10, 3);
  EXPECT_EQ(t.screen(), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(t.term.mainBuffer().scrollbackCount(), 0);
  t.term.resize(4, 3);
  t.feed("\x1b[1;1H123456");
  EXPECT_EQ(t.screen(), (std::vector<std::string>{"1234", "56", ""}));
}

// The ring takes room as the scrollback fills; what it keeps must not depend
// on when it grew: after a clear (its head inside the ring), a resize or a
// re-wrap (each lays it anew at its exact size).
TEST(Scrollback, KeepsTheNewestLinesInOrderWhileItsRingGrows) {
  enum class Then { nothing, clearScrollback, taller, wider };
  struct Case {
    const char* name;
    int before;  // lines fed first
    Then then;
    int after;  // lines fed next
    int kept;   // lines of text in the buffer at the end
  };
  // 10 columns, 4 rows, 40 lines of scrollback; the cursor ends on a blank row.
  const Case cases[] = {
      {"below the limit", 30, Then::nothing, 0, 30},
      {"past the limit", 100, Then::nothing, 0, 43},
      {"after a clear", 20, Then::clearScrollback, 30, 33},
      {"after a clear, past the limit", 20, Then::clearScrollback, 100, 43},
      {"after a taller screen", 20, Then::taller, 30, 47},
      {"after a re-wrap", 20, Then::wider, 30, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture t(10, 4, 40);
    t.feed(lines(1, c.before));
    if (c.then == Then::clearScrollback) t.feed("\x1b[3J");
    if (c.then == Then::taller) t.term.resize(10, 8);
    if (c.then == Then::wider) t.term.resize(20, 4);
    t.feed(lines(c.before + 1, c.before + c.after));
    const Buffer& b = t.term.mainBuffer();
    EXPECT_EQ(b.brokenInvariant(), nullptr);
    std::vector<std::string> texts;
    for (LineIndex i(0); i < b.endLine(); ++i) texts.push_back(TerminalFixture::text(b, i));
    while (!texts.empty() && texts.back().empty()) texts.pop_back();
    ASSERT_EQ(int(texts.size()), c.kept);
    const int last = c.before + c.after;
    for (int k = 0; k < c.kept; ++k) EXPECT_EQ(texts[size_t(k)], "line " + std::to_string(last - c.kept + 1 + k));
  }
}

}  // namespace
}  // namespace ostrel::term

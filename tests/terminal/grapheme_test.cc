// Grapheme clusters in the model: each kind of cluster as a row of a table
// (the cells it takes, the text read back, what overwriting its lead or its
// placeholder leaves), then the places where a cluster meets the edge of the
// screen, insert mode and the editing sequences that move cells.
#include <gtest/gtest.h>

#include "terminal/controller.h"
#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;

// The widths of the cells up to the cursor, as digits: "20" is one wide
// character, "11" two narrow ones.
std::string widths(const TerminalFixture& t) {
  std::string out;
  for (Column c = 0; c < t.term.cursor().column; ++c) out += char('0' + t.cell(0, c).width());
  return out;
}

TEST(GraphemeClusters, EachKindTakesItsCellsAndReadsBackWhole) {
  struct Case {
    const char* name;
    const char* text;   // one cluster
    const char* cells;  // widths of the cells it takes
  };
  const Case cases[] = {
      {"combining mark", "e\u0301", "1"},
      {"two combining marks", "a\u0300\u0323", "1"},
      {"mark on a wide character", "\u4E2D\u0308", "20"},
      {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "20"},
      {"ZWJ sequence after a text-default emoji", "\u2764\uFE0F\u200D\U0001F525", "20"},
      {"kiss with skin tones", "\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC",
       "20"},
      {"flag", "\U0001F1E9\U0001F1EA", "20"},
      {"tag flag", "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", "20"},
      {"VS16 widens a text-default emoji", "\u2764\uFE0F", "20"},
      {"VS16 widens a keycap", "#\uFE0F\u20E3", "20"},
      {"VS15 keeps a text-default emoji narrow", "\u2764\uFE0E", "1"},
      {"VS15 keeps an emoji wide", "\U0001F600\uFE0E", "20"},
      {"skin tone", "\U0001F44D\U0001F3FD", "20"},
      {"Hangul jamo", "\u1100\u1161\u11A8", "20"},
      {"spacing mark", "\u0915\u093F", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture t(8, 2);
    t.feed(c.text);
    EXPECT_EQ(widths(t), c.cells);
    const Line& line = t.term.buffer().screenLine(ScreenRow(0));
    EXPECT_EQ(t.row(0), c.text);
    std::string utf8;
    line.appendUtf8(utf8, 0, 8);
    EXPECT_EQ(utf8, c.text);
    TerminalController controller(t.term);
    controller.select({0, LineIndex(0)}, {0, LineIndex(0)});  // the lead cell alone copies the whole cluster
    EXPECT_EQ(controller.selectedText(), c.text);

    const bool wide = c.cells[0] == '2';
    if (wide) {
      controller.select({1, LineIndex(0)}, {1, LineIndex(0)});  // so does its placeholder
      EXPECT_EQ(controller.selectedText(), c.text);
    }
    for (const char* other : {"X", "\u0436"}) {  // the ASCII printer and the other one
      SCOPED_TRACE(other);
      TerminalFixture lead(8, 2);
      lead.feed(c.text).feed("\r").feed(other);
      EXPECT_EQ(lead.row(0), other);
      lead.feed("\r\x1b[C\u0301");  // a later mark starts afresh
      EXPECT_EQ(lead.row(0), std::string(other) + "\u0301");
      if (!wide) continue;
      TerminalFixture half(8, 2);
      half.feed(c.text).feed("\r\x1b[C").feed(other);
      EXPECT_EQ(half.row(0), std::string(" ") + other);
      EXPECT_TRUE(half.cell(0, 0).empty());
    }
  }
}

TEST(GraphemeClusters, WhereRulesBreakTheTextIntoCharacters) {
  struct Case {
    const char* name;
    const char* text;
    const char* cells;
  };
  const Case cases[] = {
      {"a third regional indicator starts a new flag", "\U0001F1E9\U0001F1EA\U0001F1EB", "201"},
      {"a skin tone after a letter", "x\U0001F3FD", "120"},
      {"an emoji after ZWJ on a letter", "a\u200D\U0001F600", "120"},
      {"no cluster wider than two cells", "\u0915\u093F\u093E", "201"},
      {"a spacing mark after a wide character", "\u4E2D\u093F", "201"},
      {"VS16 on a letter", "a\uFE0Fb", "11"},
      {"a mark with nothing before it", "\u0301x", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture t(8, 2);
    t.feed(c.text);
    EXPECT_EQ(widths(t), c.cells);
  }
}

TEST(GraphemeClusters, AtTheRightMarginAWideningNeedsRoom) {
  TerminalFixture t(4, 4);
  t.feed("abc\u2764\uFE0F");  // the heart in the last column stays one cell
  EXPECT_EQ(t.row(0), "abc\u2764\uFE0F");
  EXPECT_EQ(t.cell(0, 3).width(), 1);
  EXPECT_TRUE(t.term.wrapPending());
  t.feed("\r\nab\u2764\uFE0F");  // in the last two columns it widens and the wrap waits
  EXPECT_EQ(t.cell(1, 2).width(), 2);
  EXPECT_TRUE(t.term.wrapPending());
  t.feed("\r\nabc\U0001F1E9\U0001F1EA");  // a flag's second half cannot join: it wraps, as in tmux
  EXPECT_EQ(t.row(2), "abc\U0001F1E9");
  EXPECT_EQ(t.row(3), "\U0001F1EA");
  EXPECT_EQ(t.cursor(), std::make_pair(3, 1));
}

TEST(GraphemeClusters, WideningInInsertModePushesTheLineRight) {
  TerminalFixture t(8, 2);
  t.feed("abc\r\x1b[4h\u2764\uFE0F\x1b[4l");
  EXPECT_EQ(t.row(0),
            "\u2764\uFE0F"
            "abc");
  EXPECT_EQ(t.cursor(), std::make_pair(0, 2));
}

TEST(GraphemeClusters, InsertingAndDeletingCellsMovesClustersWhole) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  TerminalFixture t(10, 2);
  t.feed("a" + family + "e\u0301\r\x1b[2@");
  EXPECT_EQ(t.row(0), "  a" + family + "e\u0301");
  t.feed("\x1b[3P");
  EXPECT_EQ(t.row(0), family + "e\u0301");
  t.feed("\x1b[9@");  // pushed past the right margin: gone with its cells
  EXPECT_EQ(t.row(0), "");
  EXPECT_TRUE(t.term.buffer().screenLine(ScreenRow(0)).combining(9).empty());
}

TEST(GraphemeClusters, ACellKeepsAtMostSixteenCodePointsAfterItsFirst) {
  TerminalFixture t(8, 2);
  std::string marks;
  for (int i = 0; i < 20; ++i) marks += "\u0301";
  t.feed("a" + marks + "\U0001F468");
  for (int i = 0; i < 20; ++i) t.feed("\u200D\U0001F468");
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(0)).combining(0).size(), size_t(Line::maxCombining));
  // A family that no longer fits goes on in cells of its own.
  EXPECT_EQ(t.cell(0, 1).width(), 2);
  EXPECT_EQ(t.term.buffer().screenLine(ScreenRow(0)).combining(1).size(), size_t(Line::maxCombining));
  EXPECT_EQ(t.cell(0, 3).codePoint(), U'\U0001F468');
}

}  // namespace
}  // namespace ostrel::term

// Selection and highlights on top of the buffers.
#include <gtest/gtest.h>

#include "terminal/controller.h"
#include "terminal_fixture.h"

namespace ostrel::term {
namespace {

using testing::TerminalFixture;

// The 10-column screen turns this input into four rows: "first", the digits, "abc" as their
// soft-wrapped continuation, and the wide text. One selection therefore crosses both a hard break
// and a soft one.
TEST(Selection, ExtractsTextJoiningSoftWrappedRows) {
  TerminalFixture t(10, 5);
  t.feed("first   \r\n0123456789abc\r\n\xE4\xB8\xAD\xE6\x96\x87 wide");
  TerminalController controller(t.term);
  int changes = 0;
  controller.onChange([&] { ++changes; });
  EXPECT_EQ(controller.selection(), std::nullopt);

  // Both end cells are included in either order: the later cell, column 1 of row 2, becomes the
  // exclusive end column 2. The blanks written after "first" are dropped, and no newline joins
  // rows 1 and 2.
  controller.select({1, LineIndex(2)}, {1, LineIndex(0)});  // from "irst" to "ab", given backwards
  ASSERT_TRUE(controller.selection());
  EXPECT_EQ(controller.selection()->start, (Position{1, LineIndex(0)}));
  EXPECT_EQ(controller.selection()->end, (Position{2, LineIndex(2)}));
  EXPECT_EQ(controller.selectedText(), "irst\n0123456789ab");
  EXPECT_TRUE(controller.isSelected({5, LineIndex(1)}));
  EXPECT_FALSE(controller.isSelected({2, LineIndex(2)}));

  // The text fills nine cells, two for each wide character, so the blank tenth cell adds nothing.
  controller.select({0, LineIndex(3)}, {9, LineIndex(3)});
  EXPECT_EQ(controller.selectedText(), "\u4E2D\u6587 wide");
  EXPECT_EQ(changes, 2);
}

TEST(Selection, StaysOnItsTextAndEndsWithItsBuffer) {
  TerminalFixture t(10, 3, 100);
  t.feed("pick me\r\n");
  TerminalController controller(t.term);
  controller.select({0, LineIndex(0)}, {3, LineIndex(0)});
  // Five lines now exist, three on screen and two in the scrollback. Nothing was trimmed, so the
  // selected line keeps index 0.
  t.feed("a\r\nb\r\nc\r\n");
  EXPECT_EQ(controller.selectedText(), "pick");
  EXPECT_EQ(controller.selection()->start.row, LineIndex(0));
  t.feed("\x1b[?1049h");
  EXPECT_EQ(controller.selection(), std::nullopt);  // another buffer is shown
  t.feed("\x1b[?1049l");
  controller.clearSelection();
  EXPECT_EQ(controller.selection(), std::nullopt);
  EXPECT_EQ(controller.selectedText(), "");
}

TEST(Highlight, ListsLiveRangesUntilDisposedOrScrolledAway) {
  TerminalFixture t(10, 2, 2);
  t.feed("find me\r\n");
  TerminalController controller(t.term);
  const Buffer& b = t.term.mainBuffer();
  // A highlight's end is the position of its end anchor, here column 4, with no cell added as
  // select does.
  Highlight h = controller.highlight(b.createAnchor(LineIndex(0), 0), b.createAnchor(LineIndex(0), 4), 0xAAEFBC53);
  Highlight other = controller.highlight(b.createAnchor(LineIndex(0), 5), b.createAnchor(LineIndex(0), 7), 0xFF000000);
  ASSERT_EQ(controller.highlights().size(), 2u);
  EXPECT_EQ(controller.highlights()[0].range.end, (Position{4, LineIndex(0)}));
  EXPECT_EQ(controller.highlights()[0].argb, 0xAAEFBC53u);
  other.dispose();
  EXPECT_FALSE(other.live());
  ASSERT_EQ(controller.highlights().size(), 1u);
  // The buffer holds at most 2 + 2 lines. This feed makes five with the blank cursor row, so "find
  // me" drops out and its anchors detach, which ends the highlight.
  t.feed("1\r\n2\r\n3\r\n");  // the line leaves the two-line scrollback
  EXPECT_FALSE(h.live());
  EXPECT_TRUE(controller.highlights().empty());
}

}  // namespace
}  // namespace ostrel::term

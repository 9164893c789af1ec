// The painting hook: which cells of the drawn rows get which colour.
#include <gtest/gtest.h>

#include <vector>

#include "core/shell_syntax/shell_token_colors.h"
#include "highlight_fixture.h"

namespace ostrel {
namespace {

using testing::HighlightFixture;
using Columns = std::vector<int>;
constexpr uint32_t host = CommandHighlighting::hostColor;

// Half-open like a loop bound: range(5, 11) gives columns 5 to 10, the six cells of "web-01"
// behind "user@".
Columns range(int from, int to) {
  Columns c;
  for (int i = from; i < to; ++i) c.push_back(i);
  return c;
}

// Nothing has been typed for the first answer, so its host colour comes from the prompt at the
// cursor alone. Typing then starts a tracked command, and the host stays painted although text now
// follows the prompt.
TEST(DesktopVisible, HostAloneThenTheCommandAsItIsTyped) {
  HighlightFixture f;
  f.out("user@web-01:~$ ");
  VisibleColors v = f.visible();
  // Rows without any colour are left out of the answer. A row that is present has one value for
  // each of the 80 columns, not just for the painted cells.
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(f.paintedColumns(v, term::LineIndex(0)), range(5, 11));  // only web-01
  EXPECT_EQ(v.at(term::LineIndex(0)).size(), 80u);
  EXPECT_EQ(v.at(term::LineIndex(0))[5], host);

  f.type("l").out("ls -la $HOME");
  v = f.visible();
  EXPECT_EQ(f.paintedColumns(v, term::LineIndex(0), host), range(5, 11));
  // The prompt takes columns 0 to 14, so "ls" stands at 15 and 16, "-la" at 18 to 20 and "$HOME"
  // at 22 to 26. The blanks at 17 and 21 stay unpainted.
  EXPECT_EQ(f.paintedColumns(v, term::LineIndex(0), shellColor::command), range(15, 17));
  EXPECT_EQ(f.paintedColumns(v, term::LineIndex(0), shellColor::option), range(18, 21));
  EXPECT_EQ(f.paintedColumns(v, term::LineIndex(0), shellColor::variable), range(22, 27));
}

TEST(DesktopVisible, HostNamesInPrompts) {
  struct Case {
    const char* prompt;
    Columns hostColumns;
  };
  const std::vector<Case> cases = {
      {"[user@web-01 ~]# ", range(6, 12)}, {"(venv) user@web-01:~/src$ ", range(12, 18)},
      {"user@web-01$ ", range(5, 11)},     {"user@web-01\xE2\x9D\xAF ", {}},  // the host runs straight into ❯
      {"~/src \xE2\x9D\xAF ", {}},         {"user@web-01:~$ ls", {}},  // not a prompt standing alone at the cursor
  };
  // No key is pressed here, so no command is tracked and only the prompt at the cursor can bring a
  // host colour.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    HighlightFixture f;
    f.out(c.prompt);
    EXPECT_EQ(f.paintedColumns(f.visible(), term::LineIndex(0), host), c.hostColumns);
  }
}

TEST(DesktopVisible, RememberedCommandsOnlyWhileTheirTextAndPromptStand) {
  HighlightFixture f;
  f.out("user@web-01:~$ ").type("l").out("ls").key("enter").out("\r\nfile\r\nuser@web-01:~$ ");
  EXPECT_EQ(f.paintedColumns(f.visible(), term::LineIndex(0), shellColor::command), range(15, 17));
  EXPECT_EQ(f.paintedColumns(f.visible(), term::LineIndex(2), host), range(5, 11));  // the new prompt at the cursor

  HighlightFixture rewritten;
  rewritten.out("user@web-01:~$ ").type("l").out("ls").key("enter").out("\r\n");
  // Cursor addresses count from 1: column 16 is cell 15, where "ls" began. The second move parks
  // the cursor on an empty row, so no prompt at the cursor adds a host colour.
  rewritten.out("\x1b[1;16Hrm\x1b[3;1H");  // the shell rewrote the line
  EXPECT_TRUE(rewritten.visible().empty());

  HighlightFixture prompted;
  prompted.out("user@web-01:~$ ").type("l").out("ls").key("enter").out("\r\n");
  prompted.out("\x1b[1;1HUSER\x1b[3;1H");  // the prompt in front changed
  EXPECT_TRUE(prompted.visible().empty());
}

// The command takes 25 cells: "echo", a blank and the quote with four letters on row 1, ten
// letters on row 2, four letters and the closing quote on row 3.
TEST(DesktopVisible, OnlyThePaintedRowsOfAWrappedCommand) {
  HighlightFixture f(10, 6);
  f.out("user@h:~$ ").type("e");         // the prompt fills row 0
  f.out("echo \"aaaaaaaaaaaaaaaaaa\"");  // rows 1 to 3
  const VisibleColors all = f.colors().desktopVisible(term::LineIndex(0), term::LineIndex(5));
  EXPECT_EQ(f.paintedColumns(all, term::LineIndex(0), host), range(5, 6));
  EXPECT_EQ(f.paintedColumns(all, term::LineIndex(1)), (Columns{0, 1, 2, 3, 5, 6, 7, 8, 9}));
  EXPECT_EQ(f.paintedColumns(all, term::LineIndex(3)), range(0, 5));

  // Both bounds are inclusive, so this asks for row 2 alone. Its cells are string-coloured only
  // because of the quote opened on row 1, above the asked range.
  const VisibleColors part = f.colors().desktopVisible(term::LineIndex(2), term::LineIndex(2));
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(f.paintedColumns(part, term::LineIndex(2), shellColor::string), range(0, 10));
  EXPECT_TRUE(f.colors().desktopVisible(term::LineIndex(4), term::LineIndex(5)).empty());
}

TEST(DesktopVisible, WideAndAstralCharactersKeepTheirCells) {
  HighlightFixture f;
  f.out("user@web-01:~$ ").type("e").out("echo \"\xE4\xB8\xAD\xF0\x9F\x98\x80\" ls");
  // Only the first cell of a wide character carries the colour, which is why 22 and 24 are
  // missing.
  const VisibleColors v = f.visible();
  // echo 15-18, the string "中😀" at 20 (quote), 21 (中, two cells), 23 (😀, two cells), 25 (quote).
  EXPECT_EQ(f.paintedColumns(v, term::LineIndex(0), shellColor::string), (Columns{20, 21, 23, 25}));
}

TEST(DesktopVisible, AGraphemeClusterIsOneCharacterInOneCell) {
  HighlightFixture f;
  f.out("user@web-01:~$ ").type("e").out("echo \"\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301\" ls");
  // Five code points joined by U+200D share one colour value at 21, and the combining accent takes
  // no column, so the closing quote lands at 24.
  const VisibleColors v = f.visible();
  // The quote at 20, the family at 21 (two cells), e with its accent at 23, the quote at 24.
  EXPECT_EQ(f.paintedColumns(v, term::LineIndex(0), shellColor::string), (Columns{20, 21, 23, 24}));
}

TEST(DesktopVisible, CellsTheRemoteSideStyledKeepTheirLook) {
  HighlightFixture f;
  // A shell that colours the typed command itself (zsh-syntax-highlighting).
  f.out("user@web-01:~$ ").type("l").out("\x1b[32mls\x1b[0m -l");
  const VisibleColors v = f.visible();
  const term::Line& line = f.main().line(term::LineIndex(0));
  // The answer still names a colour for the cell the shell drew green; highlightOverride is what
  // declines to apply it.
  ASSERT_EQ(v.at(term::LineIndex(0))[15], shellColor::command);
  EXPECT_FALSE(highlightOverride(line.cell(15), v.at(term::LineIndex(0))[15]));
  const auto option = highlightOverride(line.cell(18), v.at(term::LineIndex(0))[18]);
  ASSERT_TRUE(option);
  EXPECT_EQ(*option, term::Color::rgb(0x56, 0x9C, 0xD6));
  // Zero means no highlight, so even a cell with default colours gets no override.
  EXPECT_FALSE(highlightOverride(line.cell(19), 0));
}

}  // namespace
}  // namespace ostrel

// Command tracking on a real terminal model: recorded bash and zsh sessions
// and hand-made streams for the prompts, keys, redraws and markers that a
// session meets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell_syntax/shell_token_colors.h"
#include "highlight_fixture.h"

namespace ostrel {
namespace {

using testing::HighlightFixture;
using testing::loadStream;
using Texts = std::vector<std::string>;
using term::Position;

TEST(CommandTracking, BashLsAndEnter) {
  HighlightFixture f(loadStream("bash-ls.stream"));
  f.playActions(1);  // "l", before its echo arrives
  auto current = f.colors().current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->start, (Position{15, term::LineIndex(0)}));  // just after "user@web-01:~$ "
  EXPECT_FALSE(current->submitted);
  f.playOutput();
  f.playActions(2);  // "s" and Enter
  ASSERT_TRUE(f.colors().current());
  EXPECT_TRUE(f.colors().current()->submitted);
  EXPECT_TRUE(f.colors().history().empty());

  f.playAll();
  EXPECT_EQ(f.historyTexts(), Texts{"ls"});
  EXPECT_EQ(f.colors().history()[0].colors, (std::vector<uint32_t>{shellColor::command, shellColor::command}));
  EXPECT_FALSE(f.colors().current());
  EXPECT_FALSE(f.colors().recovering());
}

TEST(CommandTracking, PromptFamilies) {
  struct Case {
    const char* prompt;
    int startColumn;  // -1: typing must not start tracking
  };
  const std::vector<Case> cases = {
      {"user@host:~$ ", 13},
      {"(venv) user@host:~/src$ ", 24},
      {"[user@host dir]# ", 17},
      {"~/src \xE2\x9D\xAF ", 8},
      {"PS C:\\Users\\me> ", 16},
      {"C:\\> ", 5},
      {"mysql> ", 7},
      {"$ ", 2},
      {"sh-5.2# ", 8},
      {"\x1b[1;32muser@host\x1b[0m:\x1b[34m~\x1b[0m$ ", 13},  // colours do not matter
      {"user@host:~$", -1},                                   // no space after the prompt character
      {">>> ", -1},
      {"mysql>", -1},
      {"user@host:~$ ls", -1},  // something already stands after the prompt
      {"Password: ", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    HighlightFixture f;
    f.out("some output\r\n").out(c.prompt).type("x");
    const auto current = f.colors().current();
    if (c.startColumn < 0) {
      EXPECT_FALSE(current);
      continue;
    }
    ASSERT_TRUE(current);
    EXPECT_EQ(current->start, (Position{c.startColumn, term::LineIndex(1)}));
  }
}

TEST(CommandTracking, OnlyHistoryKeysStartTrackingAmongEscapeSequences) {
  const std::vector<std::pair<const char*, bool>> keys = {
      {"left", false},   {"right", false}, {"home", false}, {"end", false},  {"f5", false},
      {"escape", false}, {"up", true},     {"down", true},  {"enter", true}, {"ctrl+c", true},
  };
  for (const auto& [key, starts] : keys) {
    SCOPED_TRACE(key);
    HighlightFixture f;
    f.out("user@host:~$ ").key(key);
    EXPECT_EQ(f.colors().current().has_value(), starts);
  }
  HighlightFixture f;
  f.out("user@host:~$ \x1b[?1h").key("up");  // the application form of Up
  EXPECT_EQ(f.sent, "\x1bOA");
  EXPECT_TRUE(f.colors().current());
}

TEST(CommandTracking, BashCtrlLRecoversTheRedrawnPrompt) {
  HighlightFixture f(loadStream("bash-clear.stream"));
  f.playActions(3);  // l, s, Enter
  f.playActions(8);  // "echo hel" typed on the second prompt
  f.playOutput();
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->start, (Position{15, term::LineIndex(2)}));
  f.playActions(1);  // Ctrl+L
  f.playOutput();    // the screen is cleared (into the scrollback) and the prompt redrawn with the text
  const term::LineIndex top = f.main().lineIndex(term::ScreenRow(0));
  EXPECT_EQ(top, term::LineIndex(3));
  const auto current = f.colors().current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->start, (Position{15, top}));
  EXPECT_EQ(current->text, "echo hel");
  EXPECT_FALSE(current->submitted);
  EXPECT_FALSE(f.colors().recovering());
  // The unsubmitted command is still readable behind its prompt in the
  // scrollback, so it is remembered.
  EXPECT_EQ(f.historyTexts(), (Texts{"ls", "echo hel"}));
  f.playAll();
  EXPECT_EQ(f.historyTexts(), (Texts{"ls", "echo hel", "echo hello"}));
  EXPECT_FALSE(f.colors().current());
}

TEST(CommandTracking, ZshSessionWithCtrlL) {
  HighlightFixture f(loadStream("zsh-session.stream"));
  f.playActions(7);  // ls -la and Enter
  f.playActions(7);  // "echo hi"
  f.playOutput();
  EXPECT_EQ(f.historyTexts(), Texts{"ls -la"});
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->text, "echo hi");
  f.playActions(1);  // Ctrl+L
  f.playOutput();
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->start, (Position{15, f.main().lineIndex(term::ScreenRow(0))}));
  f.playAll();
  EXPECT_EQ(f.historyTexts(), (Texts{"ls -la", "echo hi", "echo hi!"}));
  EXPECT_FALSE(f.colors().current());
}

TEST(CommandTracking, ClearedHalfCommandIsDroppedAndItsPromptFoundAgain) {
  // A screen cleared in place (as in the alternate-screen-less clear of a
  // shell that erases line by line): the half-typed text cannot be read
  // behind its prompt any more, so it is dropped, and the prompt redrawn
  // further up is picked up although text already stands after it.
  HighlightFixture f;
  std::vector<term::Anchor> anchors;
  f.colors().onAnchorCreated([&](const term::Anchor& a) { anchors.push_back(a); });
  f.out("out\r\nout\r\nuser@host:~$ ").type("e").out("echo hel");
  f.out("\x1b[H\x1b[J\x1b[Huser@host:~$ echo hel");
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->start, (Position{13, term::LineIndex(0)}));
  EXPECT_EQ(f.colors().historySize(), 0u);
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_FALSE(anchors[0].attached());  // the dropped command's start was disposed
  EXPECT_TRUE(anchors[1].attached());
}

TEST(CommandTracking, ZshArrowUpAndCtrlC) {
  HighlightFixture f(loadStream("zsh-arrow.stream"));
  f.playActions(7);  // cd src, Enter
  f.playOutput();
  f.playActions(1);  // Up at the fresh "~/src ❯ " prompt
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->start.value().column, 8);
  f.playAll();  // the recalled command, then Ctrl+C
  EXPECT_EQ(f.historyTexts(), (Texts{"cd src", "cd src"}));
  EXPECT_FALSE(f.colors().recovering());  // Ctrl+C submitted it: nothing to recover
}

TEST(CommandTracking, CommandSoftWrappedOverThreeRows) {
  HighlightFixture f(loadStream("bash-wrap.stream"));
  f.playActions(15);  // typed in pieces over three rows
  f.playOutput();
  EXPECT_TRUE(f.main().line(term::LineIndex(2)).wrapped());
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->text, "echo word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11");
  f.playAll();
  EXPECT_EQ(f.historyTexts(), Texts{"echo word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11"});
}

TEST(CommandTracking, AResizeRewrapsTheCommandAndItIsStillFound) {
  const testing::ShellStream stream = loadStream("bash-wrap.stream");
  HighlightFixture f(stream);
  f.playActions(15);
  f.playOutput();
  const std::string typed = "echo word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11";
  term::Terminal& model = f.terminal().model();
  for (int columns : {stream.columns * 3, 17, stream.columns}) {
    SCOPED_TRACE(columns);
    model.resize(columns, stream.rows);
    const auto current = f.colors().current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text, typed);
  }
  f.playAll();
  EXPECT_EQ(f.historyTexts(), Texts{typed});
  model.resize(stream.columns * 2, stream.rows);
  EXPECT_EQ(f.historyTexts(), Texts{typed});
  const auto finished = f.colors().history().at(0);
  ASSERT_TRUE(finished.start);
  EXPECT_EQ(f.paintedColumns(f.visible(), finished.start->row, shellColor::command).front(), finished.start->column);
}

TEST(CommandTracking, LogicalLinesAreBoundedAt128Rows) {
  // Ten columns: "$ " leaves 8 cells on the first row, then 10 per row.
  for (const auto& [rows, kept] : std::vector<std::pair<int, bool>>{{128, true}, {129, false}}) {
    SCOPED_TRACE(rows);
    HighlightFixture f(10, 5);
    f.out("$ ").type("x");
    f.out(std::string(size_t(8 + (rows - 1) * 10), 'x'));
    if (kept) {
      EXPECT_EQ(f.colors().current().value().text.value().size(), size_t(8 + (rows - 1) * 10));
    }
    f.key("enter").out("\r\n$ ");
    EXPECT_EQ(f.colors().historySize(), kept ? 1u : 0u);
  }
}

TEST(CommandTracking, FullScreenProgramFinishesTheCommand) {
  HighlightFixture f;
  f.out("user@host:~$ ").type("v").out("v").type("i").out("i");
  f.out("\x1b[?1049h\x1b[H\x1b[2Jeditor");
  EXPECT_FALSE(f.colors().current());
  EXPECT_FALSE(f.colors().recovering());
  EXPECT_EQ(f.historyTexts(), Texts{"vi"});
  f.type("i");  // keys typed into the program start nothing
  EXPECT_FALSE(f.colors().current());
  EXPECT_TRUE(f.visible().empty());
  f.out("\x1b[?1049l");
  EXPECT_EQ(f.paintedColumns(f.visible(), term::LineIndex(0), shellColor::command), (std::vector<int>{13, 14}));
}

TEST(CommandTracking, BashLessAndBack) {
  HighlightFixture f(loadStream("bash-less.stream"));
  f.playActions(2);  // "less notes.txt", Enter
  f.playOutput();
  EXPECT_TRUE(f.terminal().model().usingAltBuffer());
  EXPECT_TRUE(f.visible().empty());
  EXPECT_EQ(f.historyTexts(), Texts{"less notes.txt"});
  f.playAll();  // q
  EXPECT_FALSE(f.terminal().model().usingAltBuffer());
  EXPECT_EQ(f.paintedColumns(f.visible(), term::LineIndex(0), shellColor::command), (std::vector<int>{15, 16, 17, 18}));
}

TEST(CommandTracking, The257thCommandEvictsTheOldestAndItsAnchors) {
  HighlightFixture f;
  std::vector<term::Anchor> anchors;
  f.colors().onAnchorCreated([&](const term::Anchor& a) { anchors.push_back(a); });
  for (int i = 1; i <= 257; ++i) {
    const std::string command = "c" + std::to_string(i);
    f.out("$ ").type(command).out(command).key("enter").out("\r\n");
  }
  const Texts texts = f.historyTexts();
  ASSERT_EQ(texts.size(), 256u);
  EXPECT_EQ(texts.front(), "c2");
  EXPECT_EQ(texts.back(), "c257");
  const auto attached =
      std::count_if(anchors.begin(), anchors.end(), [](const term::Anchor& a) { return a.attached(); });
  EXPECT_EQ(attached, 2 * 256);  // start and end of each remembered command, nothing more
  f.colors().reset();
  EXPECT_EQ(std::count_if(anchors.begin(), anchors.end(), [](const term::Anchor& a) { return a.attached(); }), 0);
}

TEST(CommandTracking, ShellIntegrationMarkers) {
  HighlightFixture f;
  // B starts a command at the cursor although ">>> " is no prompt; C ends
  // it at the cursor.
  f.out("weird>>> \x1b]133;B\x07").type("e");
  auto current = f.colors().current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->start, (Position{9, term::LineIndex(0)}));
  EXPECT_TRUE(current->fromMarker);
  f.out("echo hi there\x1b[6D\x1b]133;C\x07\r\n");
  EXPECT_EQ(f.historyTexts(), Texts{"echo hi"});
  EXPECT_TRUE(f.colors().shellIntegration());

  // No heuristics any more: typing at a real prompt starts nothing.
  f.out("user@host:~$ ").type("l");
  EXPECT_FALSE(f.colors().current());
  f.out("\r\n\x1b]633;A\x07user@host:~$ \x1b]633;B\x07ls\x1b]633;D\x07");
  EXPECT_EQ(f.historyTexts(), (Texts{"echo hi", "ls"}));

  // Only a reset (reconnect) leaves the mode.
  f.colors().reset();
  EXPECT_FALSE(f.colors().shellIntegration());
  EXPECT_EQ(f.colors().historySize(), 0u);
  f.out("\r\nuser@host:~$ ").type("l");
  EXPECT_TRUE(f.colors().current());
}

TEST(CommandTracking, OtherOscStringsOnlyCancelRecovery) {
  struct Case {
    const char* osc;
    bool recovering;
  };
  const std::vector<Case> cases = {
      {"\x1b]7;file://host/tmp\x07", true},
      {"\x1b]133\x07", true},
      {"\x1b]133;X\x07", false},
      {"\x1b]633;E;ls\x07", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osc + 1);
    HighlightFixture f;
    f.out("\r\n\r\nuser@host:~$ ").type("e").out("ec");
    f.out("\x1b[H\x1b[2J");  // cleared without a redraw: the prompt is awaited
    ASSERT_TRUE(f.colors().recovering());
    f.out(c.osc);
    EXPECT_EQ(f.colors().recovering(), c.recovering);
    EXPECT_FALSE(f.colors().shellIntegration());
    EXPECT_FALSE(f.colors().current());
  }
}

TEST(CommandTracking, RecoveryGivesUpAfter64Attempts) {
  HighlightFixture f;
  f.out("\r\n\r\nuser@host:~$ ").type("e").out("e");
  f.out("\x1b[H\x1b[2J");  // the first attempt
  for (int i = 2; i < 63; ++i) f.out("x");
  f.type("y");  // input events count as attempts too
  EXPECT_TRUE(f.colors().recovering());
  f.out("z");
  EXPECT_FALSE(f.colors().recovering());
  f.out("\r\nuser@host:~$ e");  // too late: the redrawn prompt is not picked up
  EXPECT_FALSE(f.colors().current());
}

TEST(CommandTracking, RedrawnLineThatStaysReadableIsRemembered) {
  // Completion lists move the cursor away without Enter: the command stays
  // readable behind the same prompt, goes to history, and the prompt that
  // bash prints again below picks tracking up again.
  HighlightFixture f;
  f.out("user@host:~$ ").type("l").out("ls no");
  f.out("\r\nnotes.txt  notebook\r\nuser@host:~$ ls no");
  EXPECT_EQ(f.historyTexts(), Texts{"ls no"});
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->start, (Position{13, term::LineIndex(2)}));
  EXPECT_EQ(f.colors().current()->text, "ls no");
}

TEST(CommandTracking, PromptEndingInTheLastColumn) {
  // The prompt fills its row: the command starts at the screen width and
  // its text begins on the wrapped row below.
  HighlightFixture f(13, 4);
  f.out("user@host:~$ ").type("l");
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->start, (Position{13, term::LineIndex(0)}));
  f.out("ls -l").key("enter").out("\r\n");
  EXPECT_EQ(f.historyTexts(), Texts{"ls -l"});
}

}  // namespace
}  // namespace ostrel

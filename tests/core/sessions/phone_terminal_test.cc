// The session terminal's input rules: keys, typed text, reviewed pastes, and
// its wiring to the command highlighting.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "tests/core/command_highlighting/highlight_fixture.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using testing::HighlightFixture;
using Answer = std::optional<bool>;

// A terminal whose paste confirmations wait until the test answers them.
struct PasteFixture : HighlightFixture {
  // Each confirmation request records its text and returns a task that stays pending, so a test
  // can act while the paste is waiting.
  PasteFixture() {
    terminal().onConfirmPaste([this](const std::string& text) {
      asked.push_back(text);
      answers.emplace_back();
      return answers.back().task();
    });
  }
  // Answers the oldest request, which must exist. Draining the loop then lets the waiting paste
  // finish, so callers can check what was sent straight afterwards. An empty Answer means that no
  // choice was made.
  void answer(Answer a) {
    answers.front().complete(a);
    answers.pop_front();
    test::drain();
  }

  std::vector<std::string> asked;
  std::deque<Completer<Answer>> answers;
};

TEST(PhoneTerminal, KeysAndShortcutsGoThroughTheOutputPath) {
  HighlightFixture f;
  EXPECT_TRUE(f.terminal().keyInput(term::Key::enter, false, false, false));
  EXPECT_TRUE(f.terminal().keyInput(term::Key::x, true, false, false));
  // The key is reported as not handled and adds nothing to the expected bytes below.
  EXPECT_FALSE(f.terminal().keyInput(term::Key::space, false, false, false));  // left to text input
  f.terminal().sendShortcut(term::Key::c, true);
  f.terminal().sendShortcut(term::Key::l, true);
  f.terminal().sendShortcut(term::Key::up);
  // Turns on application cursor keys, after which the same up key sends ESC O A instead of ESC [
  // A.
  f.out("\x1b[?1h");
  f.terminal().sendShortcut(term::Key::up);
  EXPECT_EQ(f.sent, "\r\x1bX\x03\x0c\x1b[A\x1bOA");
}

TEST(PhoneTerminal, HighlightingSeesInputBeforeTheShellDoes) {
  PhoneTerminal terminal;
  std::vector<bool> trackedWhenSent;
  // The handler samples the tracking state at the moment of sending. If the text were sent before
  // the highlighting saw it, the sample would be false.
  terminal.onOutput(
      [&](std::string_view) { trackedWhenSent.push_back(terminal.commandColors().current().has_value()); });
  terminal.write("user@host:~$ ");
  terminal.textInput("l");
  EXPECT_EQ(trackedWhenSent, std::vector<bool>{true});

  terminal.write("\x1b]133;A\x07");  // the emulator's OSC handler is the highlighting's
  EXPECT_TRUE(terminal.commandColors().shellIntegration());
  terminal.resetHighlighting();
  EXPECT_FALSE(terminal.commandColors().shellIntegration());

  terminal.onOutput({});  // offline: keys go nowhere
  terminal.textInput("s");
  EXPECT_EQ(trackedWhenSent.size(), 1u);
}

TEST(PhoneTerminal, TypedTextIsSentUnlessItHoldsALineBreak) {
  PasteFixture f;
  f.type("ls -l \x1b\xC3\xA9");
  EXPECT_EQ(f.sent, "ls -l \x1b\xC3\xA9");  // typed text goes out as it is
  f.sent.clear();
  // The carriage return is turned into a line feed before the question is asked, and nothing is
  // sent until the answer.
  f.type("echo a\rb");  // an input method's line break: the paste path
  EXPECT_TRUE(f.sent.empty());
  ASSERT_EQ(f.asked, std::vector<std::string>{"echo a\nb"});
  f.answer(true);
  EXPECT_EQ(f.sent, "echo a\nb");
}

// Cleaning comes first, and a question is asked only if a line break remains. Removing ESC alone
// leaves the visible rest of its sequence, so ESC [31m becomes [31m. U+0085 and U+009B go, but
// U+00A0 stays.
TEST(PhoneTerminal, PasteCleaning) {
  struct Case {
    const char* name;
    std::string text;
    std::string cleaned;  // empty: nothing sent, nothing asked
    bool asks;
  };
  const std::vector<Case> cases = {
      {"single line goes out at once", "ls -la", "ls -la", false},
      {"CR LF and lone CR become LF", "a\r\nb\rc", "a\nb\nc", true},
      {"CR CR LF is two line breaks", "a\r\r\nb", "a\n\nb", true},
      {"controls go, tab stays", "a\x1b[31m\tb\x07\x7f\xC2\x85\xC2\x9b\xC2\xA0", "a[31m\tb\xC2\xA0", false},
      {"only control characters", "\x1b\x01\x08\x7f\xC2\x9f", "", false},
      {"the empty text", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteFixture f;
    f.terminal().paste(c.text);
    EXPECT_EQ(f.asked.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      // The text shown for confirmation is the same cleaned text that is sent afterwards.
      EXPECT_EQ(f.asked[0], c.cleaned);
      f.answer(true);
    }
    EXPECT_EQ(f.sent, c.cleaned);
    EXPECT_FALSE(f.terminal().reviewing());
  }
}

// With mode 2004 on, single lines are wrapped in the paste markers as well as confirmed multi-line
// text. Turning the mode off returns to plain text.
TEST(PhoneTerminal, BracketedPasteWhenTheShellAskedForIt) {
  PasteFixture f;
  f.out("\x1b[?2004h");
  f.terminal().paste("a\r\nb\rc");
  f.answer(true);
  f.terminal().paste("one line");
  EXPECT_EQ(f.sent, "\x1b[200~a\nb\nc\x1b[201~\x1b[200~one line\x1b[201~");
  f.sent.clear();
  f.out("\x1b[?2004l");
  f.terminal().paste("plain");
  EXPECT_EQ(f.sent, "plain");
}

// Only an explicit yes sends the text. Advancing the revision between question and answer makes
// even a yes stale, so text reviewed for one connection does not reach the next. Reviewing ends in
// every case.
TEST(PhoneTerminal, ConfirmationOutcomes) {
  struct Case {
    const char* name;
    Answer answer;
    bool reconnect;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"confirmed", true, false, true},
      {"declined", false, false, false},
      {"no answer", std::nullopt, false, false},
      {"confirmed after a reconnect", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteFixture f;
    f.terminal().paste("a\nb");
    EXPECT_TRUE(f.terminal().reviewing());
    if (c.reconnect) f.terminal().advanceRevision();
    f.answer(c.answer);
    EXPECT_FALSE(f.terminal().reviewing());
    EXPECT_EQ(f.sent, c.sent ? "a\nb" : "");
  }
}

TEST(PhoneTerminal, ASecondPasteWhileOneWaitsIsIgnored) {
  PasteFixture f;
  f.terminal().paste("first\nsecond");
  f.terminal().paste("other\nlines");
  f.terminal().paste("single");  // ignored too, not queued
  EXPECT_EQ(f.asked.size(), 1u);
  f.answer(true);
  EXPECT_EQ(f.sent, "first\nsecond");
  // Once the waiting paste is answered, new pastes are accepted again.
  f.terminal().paste("single");
  EXPECT_EQ(f.sent, "first\nsecondsingle");
}

TEST(PhoneTerminal, PastesWithoutAShellOrAConfirmationAreDropped) {
  PasteFixture f;
  f.terminal().onOutput({});
  f.terminal().paste("single");
  f.terminal().paste("two\nlines");
  // The question is still asked without an output handler; the confirmed text then has nowhere to
  // go and is dropped.
  f.answer(true);
  EXPECT_TRUE(f.sent.empty());

  // With no way to ask, multi-line text is dropped rather than sent unconfirmed, and the terminal
  // is not left in the reviewing state.
  HighlightFixture g;
  g.terminal().onConfirmPaste({});
  g.terminal().paste("two\nlines");
  EXPECT_TRUE(g.sent.empty());
  EXPECT_FALSE(g.terminal().reviewing());
}

TEST(PhoneTerminal, AFailingConfirmationPassesItsErrorOn) {
  PasteFixture f;
  // reviewAndPaste hands back the task, which lets the test see the error. Reviewing must end on
  // this path too, or later pastes would be ignored.
  const Task<void> pasting = f.terminal().reviewAndPaste("a\nb");
  f.answers.front().fail(std::make_exception_ptr(std::runtime_error("dialog failed")));
  test::drain();
  ASSERT_TRUE(pasting.ready());
  EXPECT_THROW(pasting.get(), std::runtime_error);
  EXPECT_FALSE(f.terminal().reviewing());
  EXPECT_TRUE(f.sent.empty());
}

TEST(PhoneTerminal, AConfirmationArrivingAfterTheTerminalIsGoneIsHarmless) {
  Completer<Answer> answer;
  // Both the completer and the task are declared outside the block, so they outlive the terminal.
  // The ready task is only a placeholder until the real one is assigned.
  Task<void> pasting = readyTask();
  {
    PhoneTerminal terminal;
    terminal.onOutput([](std::string_view) { ADD_FAILURE() << "sent after the terminal was gone"; });
    terminal.onConfirmPaste([&](const std::string&) { return answer.task(); });
    pasting = terminal.reviewAndPaste("a\nb");
  }
  // The answer arrives after the terminal has been destroyed; the task must still finish, without
  // calling the output handler.
  answer.complete(true);
  test::drain();
  EXPECT_TRUE(pasting.ready());
}

TEST(PhoneTerminal, APasteAtAFreshPromptStartsTracking) {
  HighlightFixture f(testing::loadStream("bash-paste.stream"));
  f.playActions(1);  // the bracketed paste, confirmed
  EXPECT_EQ(f.sent, "\x1b[200~echo one\necho two\x1b[201~");
  ASSERT_TRUE(f.colors().current());
  EXPECT_EQ(f.colors().current()->start, (term::Position{15, term::LineIndex(0)}));
  f.playAll();  // Enter
  // The paste held two commands, but at this point only the first is in the history.
  EXPECT_EQ(f.historyTexts(), std::vector<std::string>{"echo one"});
}

}  // namespace
}  // namespace ostrel

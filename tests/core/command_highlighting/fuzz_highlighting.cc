// Fuzz target for the command highlighting on a session terminal: random
// remote output (prompts, redraws, markers, the alternate screen, resets)
// interleaved with random user input (keys, typed text, pastes), resizes and
// repaints. After every call: no crash, at most 256 remembered commands, no
// anchor attached unless it belongs to a tracked command, bounded work, and
// a painting answer that stays inside the asked rows and the screen width.
// LLVMFuzzerTestOneInput is the libFuzzer entry point; without libFuzzer,
// main() runs a bounded, deterministic random corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.h"
#include "core/sessions/phone_terminal.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel;

// How much of the highlighting the corpus reached.
size_t callsTracking = 0;
size_t commandsRemembered = 0;
size_t paintedRows = 0;

using ostrel::fuzz::check;

// clang-format off
const std::vector<std::string> output = {
    "user@host:~$ ", "$ ", "[user@web-01 src]# ", "(venv) me@box:~/p$ ", "~/src \xE2\x9D\xAF ", "PS C:\\Users\\me> ",
    "mysql> ", "\x1b[01;32muser@web-01\x1b[00m:\x1b[01;34m~\x1b[00m$ ", "\r\n", "\r", "\n", "\b", "\x1b[K",
    "\x1b[H\x1b[2J", "\x1b[3J", "\x1b[A", "\x1b[5D", "\x1b[2;4H", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?2004h",
    "\x1b[?1h", "\x1b]133;A\x07", "\x1b]133;B\x07", "\x1b]133;C\x07", "\x1b]133;D;0\x07", "\x1b]633;E;ls\x07",
    "\x1b]133\x07", "\x1b]7;file:///tmp\x07", "\x1b" "c", "\x1b[2;5r", "\x1b[r", "\x1b[L", "\x1b[M", "\x1b[2P",
    "ls -la | grep \"x$HOME\" > out 2>&1", "echo ", "\xE4\xB8\xAD\xF0\x9F\x98\x80", "\x1b[31mred\x1b[0m", "# note",
};
// clang-format on
const std::vector<std::string> typed = {"l",  "s",    " ",      "echo hi", "$HOME", "'q",
                                        "\"", "x\ry", "a\r\nb", "\x03",    "\x7f"};

struct Harness {
  Harness(int columns, int rows) {
    terminal.model().resize(columns, rows);
    terminal.onOutput([](std::string_view) {});
    terminal.onConfirmPaste([](const std::string&) { return readyTask(std::optional<bool>(true)); });
    terminal.commandColors().onAnchorCreated([this](const term::Anchor& a) { anchors.push_back(a); });
  }

  // Work one call may do: a few prefixes and reads, each within its bound,
  // plus the rows of the logical lines walked.
  size_t workBound() const {
    const size_t rowsWalked = size_t(CommandHighlighting::maxLogicalRows + 1) * size_t(terminal.model().columns() + 2);
    return 8 * (CommandHighlighting::maxPrefixUnits + size_t(CommandHighlighting::maxReadCells) + rowsWalked);
  }

  void checkAfterCall(bool repaint = false) {
    const CommandHighlighting& colors = terminal.commandColors();
    check(colors.historySize() <= CommandHighlighting::maxHistory, "at most 256 remembered commands");
    check(colors.lastWork() <= (repaint ? CommandHighlighting::maxHistory + 1 : 1) * workBound(),
          "bounded work per call");

    // Every attached anchor the highlighting ever made belongs to a command
    // it still tracks.
    std::erase_if(anchors, [](const term::Anchor& a) { return !a.attached(); });
    size_t tracked = 0;
    if (const auto current = colors.current(); current && current->start) ++tracked;
    for (const auto& c : colors.history()) tracked += size_t(c.start.has_value()) + size_t(c.end.has_value());
    check(anchors.size() == tracked, "no anchor outlives its command");
    if (colors.current()) ++callsTracking;
    commandsRemembered = std::max(commandsRemembered, colors.historySize());
  }

  void repaint(int first, int last) {
    const term::Buffer& b = terminal.model().buffer();
    first = std::clamp(first, 0, b.lineCount() - 1);
    last = std::clamp(last, first, b.lineCount() - 1);
    const VisibleColors answer = terminal.commandColors().desktopVisible(term::LineIndex(first), term::LineIndex(last));
    paintedRows += answer.size();
    for (const auto& [row, values] : answer) {
      check(row >= term::LineIndex(first) && row <= term::LineIndex(last), "painted rows lie in the asked range");
      check(values.size() == size_t(b.columns()), "one value per column");
      check(std::any_of(values.begin(), values.end(), [](uint32_t v) { return v != 0; }), "only rows with a colour");
    }
    checkAfterCall(true);
  }

  PhoneTerminal terminal;
  std::vector<term::Anchor> anchors;
};

// A plain shell run never resets the highlighting and sends no
// shell-integration markers, so a long one fills the history.
void runOne(Harness& h, const uint8_t* data, size_t size, bool plainShell = false) {
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const uint8_t op = next();
    const uint8_t arg = next();
    if (op < 70) {
      const std::string& text = output[arg % output.size()];
      if (plainShell && (text.starts_with("\x1b]133") || text.starts_with("\x1b]633"))) continue;
      h.terminal.write(text);
    } else if (op < 85) {
      const size_t length = std::min<size_t>(size - i, 1 + arg % 64);
      h.terminal.write(std::string_view(reinterpret_cast<const char*>(data + i), length));
      i += length;
    } else if (op < 95) {
      h.terminal.write(std::string(size_t(arg) * 7, char('a' + arg % 26)));
    } else if (op < 130) {
      h.terminal.textInput(typed[arg % typed.size()]);
    } else if (op < 150) {
      const uint8_t mods = next();
      h.terminal.keyInput(term::Key(arg % (uint8_t(term::Key::z) + 1)), mods & 1, mods & 2, mods & 4);
    } else if (op < 158) {
      h.terminal.paste(typed[arg % typed.size()] + "\n" + output[arg % output.size()]);
    } else if (op < 170) {
      h.repaint(int(arg) * 3, int(arg) * 3 + next());
      continue;
    } else if (op < 178) {
      h.terminal.model().resize(1 + arg % 90, 1 + next() % 30);
    } else if (op < 181) {
      if (plainShell) continue;
      h.terminal.resetHighlighting();
      h.terminal.write(
          "\x1b"
          "c");
    } else if (op < 184) {
      h.terminal.advanceRevision();
    } else if (op < 200) {
      if (plainShell) continue;
      h.terminal.commandColors().shellMarker(arg % 2 ? "133" : "633", {std::string(1, char('A' + arg % 5))});
    } else {
      // The common shape of a session: a prompt, a typed command and its
      // echo, often Enter and the next line.
      const std::string& command = typed[arg % typed.size()];
      h.terminal.write(output[arg % 8]);
      h.checkAfterCall();
      h.terminal.textInput(command);
      h.checkAfterCall();
      h.terminal.write(command);
      if (arg & 0x80) {
        h.checkAfterCall();
        h.terminal.keyInput(term::Key::enter, false, false, false);
        h.checkAfterCall();
        h.terminal.write("\r\nout\r\n");
      }
    }
    h.checkAfterCall();
  }
  const term::Buffer& b = h.terminal.model().buffer();
  h.repaint(0, b.lineCount() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("highlighting-fuzz-failure.bin", data, size);
  Harness h(size > 0 ? 1 + data[0] % 100 : 80, size > 1 ? 1 + data[1] % 30 : 24);
  runOne(h, data, size);
  return 0;
}

#ifndef OSTREL_LIBFUZZER
// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20240612;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  const int rounds = 2000;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> input(16 + rng() % 600);
    for (uint8_t& b : input) b = uint8_t(rng());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  // One long session, mostly prompts and commands, so that the history
  // fills up and its oldest commands are evicted.
  std::vector<uint8_t> session(60000);
  for (uint8_t& b : session) b = rng() % 3 == 0 ? uint8_t(200 + rng() % 56) : uint8_t(rng());
  ostrel::fuzz::running("highlighting-fuzz-failure.bin", session.data(), session.size());
  Harness h(80, 24);
  runOne(h, session.data(), session.size(), true);
  check(commandsRemembered == CommandHighlighting::maxHistory, "the long session filled the history");

  std::printf("%d inputs passed; %zu calls while tracking, up to %zu remembered commands, %zu painted rows\n", rounds,
              callsTracking, commandsRemembered, paintedRows);
  return 0;
}
#endif

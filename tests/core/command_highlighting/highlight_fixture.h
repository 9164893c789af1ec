// A PhoneTerminal wired as the session book wires it, with helpers to play
// recorded shell streams (see record-streams.py for their format) and to
// read what the command highlighting tracks and paints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_highlighting/command_highlighting.h"
#include "core/sessions/phone_terminal.h"

namespace ostrel::testing {

struct StreamEvent {
  enum Kind { out, text, key, paste } kind;
  std::string data;  // bytes for out, text and paste; the key name for key
};

struct ShellStream {
  int columns = 80;
  int rows = 24;
  std::vector<StreamEvent> events;
};

// Loads a stream from tests/core/command_highlighting/streams/; fails the test when the
// file is missing or malformed.
ShellStream loadStream(const std::string& name);

class HighlightFixture {
 public:
  explicit HighlightFixture(int columns = 80, int rows = 24);
  explicit HighlightFixture(const ShellStream& stream);

  PhoneTerminal& terminal() { return *terminal_; }
  CommandHighlighting& colors() { return terminal_->commandColors(); }
  const term::Buffer& main() const { return terminal_->model().mainBuffer(); }

  // Remote output and user input.
  HighlightFixture& out(std::string_view bytes) {
    terminal_->write(bytes);
    return *this;
  }
  HighlightFixture& type(std::string_view text) {
    terminal_->textInput(text);
    return *this;
  }
  // "enter", "up", "down", "left", "right", "home", "end", "f5", "escape",
  // "ctrl+c", "ctrl+l".
  HighlightFixture& key(std::string_view name);

  // Plays the stream on until n more user actions were made; stops right
  // after the last of them, before the output that answers it.
  void playActions(size_t n);
  // Plays the output that follows, up to the next user action.
  void playOutput();
  void playAll() { playActions(size_t(-1)); }

  // The texts of the remembered commands as the screen shows them now.
  std::vector<std::string> historyTexts() const;
  // Line `row` of the main buffer as displayed, trailing blanks removed.
  std::string rowText(term::LineIndex row) const;
  term::LineIndex cursorRow() const;

  // The painting hook over every row of the main buffer.
  VisibleColors visible() const;
  // Columns of `row` painted with `color` (all non-zero ones when 0).
  std::vector<int> paintedColumns(const VisibleColors& colors, term::LineIndex row, uint32_t color = 0) const;

  std::string sent;  // everything the terminal sent to the "shell"

 private:
  std::unique_ptr<PhoneTerminal> terminal_;
  ShellStream stream_;
  size_t next_ = 0;
};

}  // namespace ostrel::testing

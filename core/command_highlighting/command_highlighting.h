// CommandHighlighting: finds the command lines the user types at a remote
// shell's prompt in the terminal's own text, without help from the server,
// and answers their syntax colours for painting.
//
// Data model: `current` is the command being typed (an anchor on its first
// cell, just after the prompt, and the hash of the prompt text in front of
// it); `history` holds up to 256 finished commands, oldest first, each with
// an anchor after its text, the hash of that text and its colours, computed
// once. All rows are line indexes of the main buffer; anchors follow their
// lines while the buffer scrolls and detach when a line leaves it. A command
// starts when the first key is sent at a recognised prompt, or at an OSC 133
// / 633 "B" marker; once such a marker was seen the heuristics stay off until
// reset(). A command left without Enter (the shell redrew its line) leaves its
// prompt hash behind, looked for again on the next 64 screen changes and
// input events. Every anchor of a dropped command is disposed.
//
// Every walk over the buffer is bounded: 128 rows per logical line, 8192
// visited cells per read, 8192 code units per prompt prefix.
//
// Main thread only; the terminal must outlive this object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shell_syntax/shell_token_colors.h"
#include "terminal/anchor.h"
#include "terminal/cell.h"
#include "terminal/terminal.h"

namespace ostrel {

// The painting hook's answer: main-buffer row -> one colour per screen
// column (0 = no override). Only rows with at least one colour are present.
using VisibleColors = std::map<term::LineIndex, std::vector<uint32_t>>;

// What a view draws a cell in when the answer gave it `value`: the colour
// only for plain text (default colours, no attributes); text the remote side
// styled itself keeps its own look.
std::optional<term::Color> highlightOverride(const term::Cell& cell, uint32_t value);

class CommandHighlighting {
 public:
  static constexpr int maxLogicalRows = 128;
  static constexpr int maxReadCells = 8192;
  static constexpr size_t maxPrefixUnits = 8192;
  static constexpr size_t maxHistory = 256;
  static constexpr int recoveryAttempts = 64;
  static constexpr uint32_t hostColor = directColor(0x6DDF86);

  explicit CommandHighlighting(const term::Terminal& terminal);
  ~CommandHighlighting();
  CommandHighlighting(const CommandHighlighting&) = delete;
  CommandHighlighting& operator=(const CommandHighlighting&) = delete;

  // Data about to be sent to the remote side (keys, key sequences, pastes).
  void beforeInput(std::string_view data);
  // After each piece of remote output was written into the emulator.
  void screenChanged();
  // The emulator's handler for OSC strings it does not handle itself.
  void shellMarker(std::string_view code, const std::vector<std::string>& args);
  // Forgets everything, shell-integration mode included (before ESC c on a
  // reconnect).
  void reset();

  // The painting hook, called on every repaint with the first and last
  // buffer row to draw (both included, within the current buffer).
  VisibleColors desktopVisible(term::LineIndex firstRow, term::LineIndex lastRow) const;

  // Read-only views of the state, for views and tests.
  struct CommandState {
    std::optional<term::Position> start;  // none once detached
    std::optional<term::Position> end;    // finished commands, while attached
    bool submitted = false;
    bool fromMarker = false;          // started by a shell-integration marker
    std::optional<std::string> text;  // as the screen shows it now (UTF-8)
    std::vector<uint32_t> colors;     // stored colours of a finished command
  };
  std::optional<CommandState> current() const;
  std::vector<CommandState> history() const;
  size_t historySize() const { return history_.size(); }
  bool shellIntegration() const { return shellIntegration_; }
  bool recovering() const { return pendingPrompt_.has_value(); }

  // Tells fn about every anchor this object creates, so a test can check
  // that none outlives its command.
  void onAnchorCreated(std::function<void(const term::Anchor&)> fn) { anchorCreated_ = std::move(fn); }
  // Cells and rows the last public call walked (a measure of its work).
  size_t lastWork() const { return work_; }

 private:
  struct Command {
    Command(term::Anchor startAnchor, std::optional<size_t> prompt)
        : start(std::move(startAnchor)), promptHash(prompt) {}
    term::Anchor start;
    std::optional<size_t> promptHash;  // none when started by a marker
    std::optional<term::Anchor> end;
    bool submitted = false;
    size_t textHash = 0;
    std::optional<std::vector<uint32_t>> colors;
    void dispose();
  };
  // A cell that contributed to a read: its row, column and index in the text.
  struct CellSlot {
    term::LineIndex row;
    term::Column column;
    size_t index;
  };
  struct CellSink {
    term::LineIndex firstRow;
    term::LineIndex lastRow;
    std::vector<CellSlot>& cells;
  };

  const term::Buffer& buffer() const { return terminal_.mainBuffer(); }
  // The cursor on the main buffer; its column is the screen width while a
  // wrap is pending after the last column.
  term::Position cursor() const;
  term::Anchor anchorAt(term::Position position);
  term::LineIndex firstRow(term::LineIndex row) const;
  std::u16string prefix(term::LineIndex row, term::Column column) const;
  bool prefixMatches(const Command& command) const;
  std::optional<term::Position> logicalEnd(const Command& command) const;
  std::optional<std::u16string> read(term::Position start, term::Position end, const CellSink* sink = nullptr) const;
  void markPrompt(std::optional<size_t> redrawnPrompt = std::nullopt);
  void recoverPrompt();
  void finish(bool atCursor = false);
  CommandState stateOf(const Command& command) const;

  // desktop_visible.cc
  void paint(const Command& command, term::LineIndex firstRow, term::LineIndex lastRow, VisibleColors& out) const;
  void paintHost(term::LineIndex row, term::Column column, term::LineIndex firstRow, term::LineIndex lastRow,
                 VisibleColors& out) const;

  const term::Terminal& terminal_;
  std::deque<Command> history_;
  std::optional<Command> current_;
  bool shellIntegration_ = false;
  std::optional<size_t> pendingPrompt_;
  int recoveryBudget_ = 0;
  std::function<void(const term::Anchor&)> anchorCreated_;
  mutable size_t work_ = 0;
};

}  // namespace ostrel

/*
 * Turns terminal text into command records: markPrompt() or a "B" marker opens current_, and
 * finish() either moves it into history_ with its text hash and colours or drops it. beforeInput()
 * has to run before the echo arrives, because a new prompt is accepted only while it ends exactly
 * at the cursor. screenChanged() runs after output is written and decides whether the open command
 * still stands where it was. The buffer walks share work_, which the three event handlers set to
 * zero and the helpers add to.
 */
#include "core/command_highlighting/command_highlighting.h"

#include <algorithm>
#include <utility>

#include "core/command_highlighting/prompt_patterns.h"
#include "core/text/utf16.h"

namespace ostrel {

namespace {

// paint() compares its own std::hash of the screen text with the stored textHash, so a different
// hash here would leave finished commands uncoloured.
size_t hashText(std::u16string_view text) { return std::hash<std::u16string_view>{}(text); }

void appendCodePoint(std::u16string& out, char32_t cp) {
  if (cp > 0xFFFF) {
    // U+1F600 becomes 0xF600 here; its top bits 0x3D give 0xD83D and its low ten bits 0x200 give
    // 0xDE00.
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 + (cp >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(char16_t(cp));
  }
}

// Also true for empty text, so finish() drops a command with nothing typed.
bool onlySpace(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t u) { return isTrimSpace(u); });
}

bool isMarker(std::string_view code) { return code == "133" || code == "633"; }

// The escape sequences that may start a command: Up and Down recall history
// at a fresh prompt, and a bracketed paste. Other keys only move or edit.
bool startsCommand(std::string_view data) {
  // The arrows must be the whole of data, in either cursor-key mode; a paste is matched by its
  // prefix because the pasted text follows it.
  return data == "\x1b[A" || data == "\x1bOA" || data == "\x1b[B" || data == "\x1bOB" || data.starts_with("\x1b[200~");
}

}  // namespace

void CommandHighlighting::Command::dispose() {
  start.dispose();
  if (end) end->dispose();
}

CommandHighlighting::CommandHighlighting(const term::Terminal& terminal) : terminal_(terminal) {}

CommandHighlighting::~CommandHighlighting() { reset(); }

// ---- walks over the main buffer ----

term::Position CommandHighlighting::cursor() const {
  const term::Cursor c = terminal_.cursor();
  const term::Buffer& b = buffer();
  // Readers take the cells left of a column, so on an 80-column screen a pending wrap gives 80 and
  // the cell in column 79 is still included.
  return {terminal_.wrapPending() ? b.columns() : c.column, b.lineIndex(c.screenRow)};
}

term::Anchor CommandHighlighting::anchorAt(term::Position position) {
  term::Anchor anchor = buffer().createAnchor(position.row, position.column);
  if (anchorCreated_) anchorCreated_(anchor);
  return anchor;
}

// Climbs over wrapped rows to where the logical line begins, at most 128 steps; on a longer line
// the result is itself a continuation row.
term::LineIndex CommandHighlighting::firstRow(term::LineIndex row) const {
  const term::Buffer& b = buffer();
  term::LineIndex r = row;
  while (r > term::LineIndex(0) && row - r < maxLogicalRows && b.line(r).wrapped()) --r;
  work_ += size_t(row - r) + 1;
  return r;
}

// Text of the logical line in front of the given cell, with empty cells skipped. A missing row or
// an overlong prefix gives an empty string rather than a cut one.
std::u16string CommandHighlighting::prefix(term::LineIndex row, term::Column column) const {
  const term::Buffer& b = buffer();
  std::u16string out;
  if (!b.hasLine(row)) return out;
  const int width = b.columns();
  for (term::LineIndex r = firstRow(row); r <= row; ++r) {
    const term::Line& line = b.line(r);
    const int to = std::min(r == row ? column : width, width);
    const int stored = std::min(to, line.storedCells());
    work_ += size_t(std::max(stored, 0)) + 1;
    for (term::Column j = 0; j < stored; ++j) {
      const term::Cell cell = line.cell(j);
      if (cell.empty()) continue;
      if (cell.width() == 2 && j + 1 >= to) continue;  // only half of it lies in the range
      appendCodePoint(out, cell.codePoint());
      if (out.size() > maxPrefixUnits) return {};
    }
  }
  return out;
}

bool CommandHighlighting::prefixMatches(const Command& command) const {
  // Commands opened by a marker carry no hash and count as matching.
  if (!command.promptHash) return true;
  const term::Position start = command.start.position();
  if (start.row < term::LineIndex(0)) return false;
  return hashText(prefix(start.row, start.column)) == *command.promptHash;
}

std::optional<term::Position> CommandHighlighting::logicalEnd(const Command& command) const {
  const term::Buffer& b = buffer();
  const term::LineIndex start = command.start.row();
  // The row must still hold the very line the anchor was set on; an index alone could now name
  // another line.
  if (!b.hasLine(start) || b.line(start).id() != command.start.line()) return std::nullopt;
  term::LineIndex r = start;
  while (r < b.lastLine() && b.line(r + 1).wrapped()) {
    // finish() drops a command that has no end, so one spanning more than 128 rows never reaches
    // the history.
    if ((r + 1) - start >= maxLogicalRows) return std::nullopt;
    ++r;
  }
  work_ += size_t(r - start) + 1;
  return term::Position{b.line(r).trimmedLength(b.columns()), r};
}

std::optional<std::u16string> CommandHighlighting::read(term::Position start, term::Position end,
                                                        const CellSink* sink) const {
  const term::Buffer& b = buffer();
  if (end.before(start) || end.row - start.row >= maxLogicalRows) return std::nullopt;
  if (start.row < term::LineIndex(0) || end.row >= b.endLine()) return std::nullopt;
  const int width = b.columns();
  std::u16string text;
  int visited = 0;
  for (term::LineIndex r = start.row; r <= end.row; ++r) {
    const term::Line& line = b.line(r);
    if (r > start.row && !line.wrapped()) return std::nullopt;  // the range leaves the logical line
    const bool endRow = r == end.row;
    const int limit = std::min(width, endRow ? end.column : width);
    const int stored = line.storedCells();
    const int before = visited;
    for (term::Column j = r == start.row ? start.column : 0; j < limit; ++j) {
      if (j >= stored) {
        // The blank tail: the end row stops at its first empty cell, other
        // rows visit the rest of their cells without adding anything.
        visited += endRow ? 1 : limit - j;
        if (visited > maxReadCells) return std::nullopt;
        break;
      }
      if (++visited > maxReadCells) return std::nullopt;
      const term::Cell cell = line.cell(j);
      if (!cell.empty()) {
        // The index is taken before the append, so it names the character's first code unit: for
        // "a", a two-cell U+1F600 and "b" the slots hold columns 0, 1, 3 and indexes 0, 1, 3.
        if (sink && r >= sink->firstRow && r <= sink->lastRow) sink->cells.push_back({r, j, text.size()});
        appendCodePoint(text, cell.codePoint());
        // The second half of a wide character is stepped over, so it is neither read nor counted
        // as visited.
        if (cell.width() == 2) ++j;
      } else if (endRow) {
        break;
      }
    }
    work_ += size_t(visited - before) + 1;
  }
  return text;
}

// ---- tracking ----

void CommandHighlighting::markPrompt(std::optional<size_t> redrawnPrompt) {
  const term::Buffer& b = buffer();
  const term::Position at = cursor();
  const std::u16string t = prefix(at.row, at.column);
  const std::optional<Match> m = promptMatch(t);
  if (!m) return;
  const size_t promptEnd = m->end();
  const size_t h = hashText(std::u16string_view(t).substr(0, promptEnd));
  // A fresh prompt must reach the cursor with nothing after it. A redrawn one may have command
  // text behind it, but must hash to the prompt that was lost.
  if (redrawnPrompt ? h != *redrawnPrompt : promptEnd != t.size()) return;

  // The cell that holds the prompt's last character: the command starts
  // just after it (at the screen width when the prompt fills its row).
  const int width = b.columns();
  // Counts down code units over the same non-empty cells prefix() read. For the prompt "$ " it
  // starts at 2, "$" leaves 1, and the space in column 1 matches, so the command starts in column
  // 2.
  long remaining = long(promptEnd);
  for (term::LineIndex r = firstRow(at.row); r <= at.row; ++r) {
    const term::Line& line = b.line(r);
    const int stored = std::min({r == at.row ? at.column : width, width, line.storedCells()});
    work_ += size_t(std::max(stored, 0)) + 1;
    for (term::Column j = 0; j < stored; ++j) {
      const term::Cell cell = line.cell(j);
      if (cell.empty()) continue;
      const long units = cell.codePoint() > 0xFFFF ? 2 : 1;
      if (remaining == units) {
        const term::Column column = std::min(j + std::max(cell.width(), 1), width);
        current_ = Command{anchorAt({column, r}), h};
        return;
      }
      remaining -= units;
      // Drops below zero when the prompt would end inside a surrogate pair; no command is opened
      // then.
      if (remaining <= 0) return;
    }
  }
}

// Each miss uses up one attempt, including the one screenChanged() makes right after setting the
// budget; the 64th miss gives the prompt up.
void CommandHighlighting::recoverPrompt() {
  if (!pendingPrompt_) return;
  markPrompt(*pendingPrompt_);
  if (current_) {
    pendingPrompt_.reset();
  } else if (--recoveryBudget_ <= 0) {
    pendingPrompt_.reset();
  }
}

void CommandHighlighting::finish(bool atCursor) {
  if (!current_) return;
  // Taken out of current_ first, so every path below either hands the anchors to history_ or
  // disposes them.
  Command c = std::move(*current_);
  current_.reset();
  std::optional<term::Position> e = logicalEnd(c);
  if (e && prefixMatches(c)) {
    const term::Position start = c.start.position();
    if (atCursor) {
      // The command ends where the cursor stands, when that is inside it.
      const term::Position at = cursor();
      // A cursor left of the start on the start row also passes; read() then refuses the reversed
      // range and the command is dropped.
      if (at.row >= start.row && at.row <= e->row && at.before(*e)) e = at;
    }
    const std::optional<std::u16string> text = read(start, *e);
    if (text && !onlySpace(*text)) {
      c.end = anchorAt(*e);
      c.textHash = hashText(*text);
      c.colors = shellTokenColors(*text);
      history_.push_back(std::move(c));
      if (history_.size() > maxHistory) {
        // Popping alone would not release the anchors explicitly, so the oldest entry is disposed
        // first.
        history_.front().dispose();
        history_.pop_front();
      }
      return;
    }
  }
  c.dispose();
}

void CommandHighlighting::beforeInput(std::string_view data) {
  work_ = 0;
  if (terminal_.usingAltBuffer() || shellIntegration_ || data.empty()) return;
  if (data[0] == '\x1b' && !startsCommand(data)) return;
  if (!current_) {
    // The lost prompt is tried first because it tolerates text already behind it; the plain search
    // does not.
    recoverPrompt();
    if (!current_) markPrompt();
  }
  // A carriage return counts anywhere in data, as in "ls\r", but Ctrl+C only on its own. The
  // command is merely flagged here; screenChanged() finishes it once the cursor leaves its line.
  if (data.find('\r') != std::string_view::npos || data == "\x03") {
    pendingPrompt_.reset();
    if (current_) current_->submitted = true;
  }
}

void CommandHighlighting::screenChanged() {
  work_ = 0;
  if (terminal_.usingAltBuffer()) {
    pendingPrompt_.reset();
    finish();
    return;
  }
  if (!current_) {
    recoverPrompt();
    return;
  }
  const std::optional<term::Position> e = logicalEnd(*current_);
  const term::Position at = cursor();
  const term::LineIndex startRow = current_->start.row();
  // Still being edited: the cursor is on one of the command's rows and the prompt in front is
  // unchanged.
  if (e && startRow <= at.row && at.row <= e->row && prefixMatches(*current_)) return;

  // The cursor left the command line, or its prompt changed: a command left
  // without Enter or Ctrl+C was redrawn by the shell, so its prompt is
  // looked for again.
  const std::optional<size_t> promptHash = current_->promptHash;
  // Both values are copied out before finish(), which empties current_.
  const bool submitted = current_->submitted;
  finish();
  if (promptHash && !submitted && !shellIntegration_) {
    pendingPrompt_ = promptHash;
    recoveryBudget_ = recoveryAttempts;
    recoverPrompt();
  }
}

void CommandHighlighting::shellMarker(std::string_view code, const std::vector<std::string>& args) {
  work_ = 0;
  if (terminal_.usingAltBuffer() || !isMarker(code) || args.empty()) return;
  pendingPrompt_.reset();
  const std::string& kind = args[0];
  if (kind == "A" || kind == "C" || kind == "D") {
    // "C" arrives when the command's output is about to start, so the cursor may mark the end of
    // the text; for "A" and "D" the whole logical line is taken.
    finish(kind == "C");
    shellIntegration_ = true;
  } else if (kind == "B") {
    // An open command is closed before current_ is overwritten, or its anchor would be lost
    // without being disposed.
    finish();
    shellIntegration_ = true;
    current_ = Command{anchorAt(cursor()), std::nullopt};
  }
}

void CommandHighlighting::reset() {
  // Anchors are disposed before their owners are cleared, since nothing could reach them
  // afterwards.
  if (current_) current_->dispose();
  current_.reset();
  for (Command& c : history_) c.dispose();
  history_.clear();
  shellIntegration_ = false;
  pendingPrompt_.reset();
  recoveryBudget_ = 0;
}

// ---- inspection ----

CommandHighlighting::CommandState CommandHighlighting::stateOf(const Command& command) const {
  CommandState state;
  if (command.start.attached()) state.start = command.start.position();
  if (command.end && command.end->attached()) state.end = command.end->position();
  state.submitted = command.submitted;
  state.fromMarker = !command.promptHash;
  // An open command's end is worked out afresh; a finished one whose end anchor has detached gets
  // no text.
  const std::optional<term::Position> end = command.end ? state.end : logicalEnd(command);
  if (state.start && end) {
    if (auto text = read(*state.start, *end)) state.text = toUtf8(*text);
  }
  if (command.colors) state.colors = *command.colors;
  return state;
}

std::optional<CommandHighlighting::CommandState> CommandHighlighting::current() const {
  if (!current_) return std::nullopt;
  return stateOf(*current_);
}

// Reads each command's text from the buffer again, adding to work_ without zeroing it, as
// current() does too.
std::vector<CommandHighlighting::CommandState> CommandHighlighting::history() const {
  std::vector<CommandState> states;
  states.reserve(history_.size());
  for (const Command& c : history_) states.push_back(stateOf(c));
  return states;
}

}  // namespace ostrel

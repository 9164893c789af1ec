// The painting hook: the colours of the tracked commands (and the host name
// of the prompt in front of each) for the rows a repaint draws. Commands
// outside the drawn rows cost two anchor checks; finished commands reuse
// their stored colours, and only if the screen still shows the text that was
// typed behind the same prompt.
#include <algorithm>

#include "core/command_highlighting/command_highlighting.h"
#include "core/command_highlighting/prompt_patterns.h"

namespace ostrel {

namespace {

void put(VisibleColors& out, term::LineIndex row, term::Column column, int width, uint32_t value) {
  std::vector<uint32_t>& colors = out[row];
  if (colors.empty()) colors.assign(size_t(width), 0);
  if (column >= 0 && column < width) colors[size_t(column)] = value;
}

}  // namespace

std::optional<term::Color> highlightOverride(const term::Cell& cell, uint32_t value) {
  if (value == 0 || !cell.plain()) return std::nullopt;
  const uint32_t rgb = directColorRgb(value);
  return term::Color::rgb(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}

VisibleColors CommandHighlighting::desktopVisible(term::LineIndex firstRow, term::LineIndex lastRow) const {
  work_ = 0;
  VisibleColors out;
  if (terminal_.usingAltBuffer()) return out;
  for (const Command& c : history_) paint(c, firstRow, lastRow, out);
  if (current_) {
    paint(*current_, firstRow, lastRow, out);
  } else if (!shellIntegration_) {
    // A prompt that stands alone at the cursor gets its host coloured
    // before anything is typed.
    const term::Position at = cursor();
    paintHost(at.row, at.column, firstRow, lastRow, out);
  }
  return out;
}

void CommandHighlighting::paint(const Command& command, term::LineIndex firstRow, term::LineIndex lastRow,
                                VisibleColors& out) const {
  if (!command.start.attached() || command.start.row() > lastRow) return;
  std::optional<term::Position> end;
  if (!command.end) {
    end = logicalEnd(command);
  } else if (command.end->attached()) {
    end = command.end->position();
  }
  if (!end || end->row < firstRow) return;
  if (!prefixMatches(command)) return;

  std::vector<CellSlot> cells;
  const CellSink sink{firstRow, lastRow, cells};
  const term::Position start = command.start.position();
  const std::optional<std::u16string> text = read(start, *end, &sink);
  if (!text) return;
  if (command.end && std::hash<std::u16string_view>{}(*text) != command.textHash) return;
  std::vector<uint32_t> fresh;
  if (!command.colors) fresh = shellTokenColors(*text);
  const std::vector<uint32_t>& colors = command.colors ? *command.colors : fresh;
  if (colors.size() != text->size()) return;

  paintHost(start.row, start.column, firstRow, lastRow, out);
  const int width = buffer().columns();
  for (const CellSlot& cell : cells) {
    // A wide character takes the colour of its first code unit.
    if (const uint32_t v = colors[cell.index]; v != 0) put(out, cell.row, cell.column, width, v);
  }
}

void CommandHighlighting::paintHost(term::LineIndex row, term::Column column, term::LineIndex firstRow,
                                    term::LineIndex lastRow, VisibleColors& out) const {
  if (row < firstRow) return;
  const term::LineIndex first = this->firstRow(row);
  if (first > lastRow) return;
  const std::u16string t = prefix(row, column);
  const std::optional<Match> prompt = promptMatch(t);
  if (!prompt || prompt->end() != t.size()) return;
  const std::optional<Match> host = promptHostMatch(t);
  if (!host) return;
  const size_t hostEnd = host->end(1);
  const size_t hostStart = hostEnd - host->group(1).size();

  const term::Buffer& b = buffer();
  const int width = b.columns();
  size_t count = 0;
  for (term::LineIndex r = first; r <= row; ++r) {
    const term::Line& line = b.line(r);
    const int stored = std::min({r == row ? column : width, width, line.storedCells()});
    work_ += size_t(std::max(stored, 0)) + 1;
    for (term::Column j = 0; j < stored; ++j) {
      const term::Cell cell = line.cell(j);
      if (cell.empty()) continue;
      if (count >= hostEnd) return;
      if (count >= hostStart && r >= firstRow && r <= lastRow) put(out, r, j, width, hostColor);
      count += cell.codePoint() > 0xFFFF ? 2 : 1;
    }
  }
}

}  // namespace ostrel

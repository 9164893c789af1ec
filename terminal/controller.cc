/*
 * Tracks a user's selection and coloured highlights over a terminal's buffers, holding both as
 * pairs of anchors. select() records the buffer along with its anchors, and the selection queries
 * go through selection(), which yields a range only while that buffer is current and both anchors
 * are attached. A highlight's state is shared by the caller's handle and the controller's list, so
 * dispose() only marks it dead and the list drops it at the next pruning.
 */
#include "terminal/controller.h"

#include <algorithm>

namespace ostrel::term {
namespace {

void trimTrailingSpaces(std::string& text, size_t from) {
  size_t end = text.size();
  while (end > from && text[end - 1] == ' ') --end;
  text.resize(end);
}

}  // namespace

void Highlight::dispose() {
  if (!state_) return;
  state_->live = false;
  state_->from.dispose();
  state_->to.dispose();
}

bool Highlight::live() const { return state_ && state_->live && state_->from.attached() && state_->to.attached(); }

void TerminalController::select(Position a, Position b) {
  if (b.before(a)) std::swap(a, b);
  const Buffer& buffer = terminal_.buffer();
  a.row = std::clamp(a.row, LineIndex(0), buffer.lastLine());
  b.row = std::clamp(b.row, LineIndex(0), buffer.lastLine());
  selectionStart_.dispose();
  selectionEnd_.dispose();
  selectionBuffer_ = &buffer;
  a.column = std::clamp(a.column, 0, buffer.columns());
  // The + 1 turns the included last cell into an excluded end: with 80 columns, column 79 gives
  // 80. An end that lands on a placeholder means b was on a wide lead, so it moves on once more
  // below: lead 4, end 5, then 6.
  b.column = std::clamp(b.column + 1, 0, buffer.columns());
  // A wide character (a cluster of two cells) is selected whole or not at all.
  if (a.column > 0 && buffer.line(a.row).cell(a.column).width() == 0) --a.column;
  if (b.column < buffer.columns() && buffer.line(b.row).cell(b.column).width() == 0) ++b.column;
  selectionStart_ = buffer.createAnchor(a.row, a.column);
  selectionEnd_ = buffer.createAnchor(b.row, b.column);
  notify();
}

void TerminalController::clearSelection() {
  if (!selectionBuffer_) return;
  selectionStart_.dispose();
  selectionEnd_.dispose();
  selectionBuffer_ = nullptr;
  notify();
}

std::optional<CellRange> TerminalController::selection() const {
  // A null selectionBuffer_ never equals a buffer's address, so this also covers having no
  // selection. Nothing is cleared here, so the range is found again if its buffer becomes current
  // while the anchors are still attached.
  if (selectionBuffer_ != &terminal_.buffer()) return std::nullopt;
  if (!selectionStart_.attached() || !selectionEnd_.attached()) return std::nullopt;
  return CellRange{selectionStart_.position(), selectionEnd_.position()};
}

bool TerminalController::isSelected(Position cell) const {
  const auto range = selection();
  return range && !cell.before(range->start) && cell.before(range->end);
}

std::string TerminalController::selectedText() const {
  const auto range = selection();
  return range ? textOf(terminal_.buffer(), *range) : std::string();
}

std::string TerminalController::textOf(const Buffer& buffer, CellRange range) {
  std::string out;
  const LineIndex last = std::min(range.end.row, buffer.lastLine());
  for (LineIndex row = std::max(range.start.row, LineIndex(0)); row <= last; ++row) {
    const Column from = row == range.start.row ? range.start.column : 0;
    const Column to = row == range.end.row ? range.end.column : buffer.columns();
    const size_t lineStart = out.size();
    buffer.line(row).appendDisplay(out, from, std::min(to, buffer.columns()));
    // Spaces at the end of a row that wraps belong to the text and stay. lineStart keeps the trim
    // from reaching into rows already written.
    const bool continues = row < last && buffer.line(row + 1).wrapped();
    if (!continues) trimTrailingSpaces(out, lineStart);
    if (row < last && !continues) out.push_back('\n');
  }
  return out;
}

Highlight TerminalController::highlight(const Anchor& from, const Anchor& to, uint32_t argb) {
  // Pruning here too keeps dead entries from piling up when highlights() is not called.
  std::erase_if(highlights_, [](const auto& h) { return !h->live || !h->from.attached() || !h->to.attached(); });
  auto state = std::make_shared<detail::HighlightState>(detail::HighlightState{from, to, argb, true});
  highlights_.push_back(state);
  notify();
  return Highlight(std::move(state));
}

std::vector<HighlightRange> TerminalController::highlights() const {
  std::vector<HighlightRange> out;
  std::erase_if(highlights_, [](const auto& h) { return !h->live || !h->from.attached() || !h->to.attached(); });
  for (const auto& h : highlights_) out.push_back({{h->from.position(), h->to.position()}, h->argb});
  return out;
}

}  // namespace ostrel::term

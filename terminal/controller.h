// The terminal controller: what the user marks on top of a terminal's
// buffers without changing them. A selection is a range of cells of the
// buffer that was current when it was made, held by two anchors so it stays
// on its text while output scrolls; it disappears when the buffer switches or
// its text leaves the buffer. Highlights are coloured ranges between two
// anchors (find results, for instance), kept until their handle disposes
// them or their lines leave the buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/anchor.h"
#include "terminal/terminal.h"

namespace ostrel::term {

// A range of cells in reading order: from `start` up to, not including, `end`.
struct CellRange {
  Position start;
  Position end;
};

struct HighlightRange {
  CellRange range;
  uint32_t argb = 0;
};

namespace detail {
struct HighlightState {
  Anchor from;
  Anchor to;
  uint32_t argb = 0;
  bool live = true;
};
}  // namespace detail

// Handle on one highlight; copies share it.
class Highlight {
 public:
  Highlight() = default;
  void dispose();
  bool live() const;

 private:
  friend class TerminalController;
  explicit Highlight(std::shared_ptr<detail::HighlightState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::HighlightState> state_;
};

class TerminalController {
 public:
  // The terminal must outlive the controller.
  explicit TerminalController(const Terminal& terminal) : terminal_(terminal) {}

  // Selects the cells from a to b of the current buffer, both included, in
  // whichever order they are given (rows are line indexes).
  void select(Position a, Position b);
  void clearSelection();
  // The selected cells (end excluded), or none.
  std::optional<CellRange> selection() const;
  bool isSelected(Position cell) const;
  // The selected text: rows joined with "\n" except where the next row is a
  // soft-wrapped continuation; trailing blanks of each hard line removed.
  std::string selectedText() const;

  // A highlight from anchor `from` up to (not including) anchor `to`.
  Highlight highlight(const Anchor& from, const Anchor& to, uint32_t argb);
  // The highlights still shown, oldest first.
  std::vector<HighlightRange> highlights() const;

  // Called after the selection or the highlights changed.
  void onChange(std::function<void()> fn) { changed_ = std::move(fn); }

  // The text of a range of `buffer` as selectedText() forms it.
  static std::string textOf(const Buffer& buffer, CellRange range);

 private:
  void notify() {
    if (changed_) changed_();
  }

  const Terminal& terminal_;
  const Buffer* selectionBuffer_ = nullptr;
  Anchor selectionStart_;
  Anchor selectionEnd_;
  mutable std::vector<std::shared_ptr<detail::HighlightState>> highlights_;
  std::function<void()> changed_;
};

}  // namespace ostrel::term

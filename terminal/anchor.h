// A cell anchor marks a column on one line of a buffer and stays with that
// line while the buffer scrolls, lines are inserted or deleted around it, or
// its line moves into the scrollback. The anchor keeps the line's absolute
// number (lines ever dropped from the top + its index); the buffer shifts
// that number when lines move inside the screen and detaches the anchor when
// its line leaves the buffer. When a new width re-wraps the lines, the
// anchor moves with its character, and line() names the row it moved to.
// A handle is cheap to copy: copies share one anchor.
#pragma once

#include <cstdint>
#include <memory>

#include "terminal/line.h"

namespace ostrel::term {

// A cell position: column and line index in a buffer.
struct Position {
  Column column = 0;
  LineIndex row;
  constexpr bool operator==(const Position&) const = default;
  // Reading order: rows first, then columns.
  constexpr bool before(const Position& other) const {
    return row < other.row || (row == other.row && column < other.column);
  }
};

namespace detail {
struct AnchorTable;
struct AnchorState {
  AbsoluteLine absolute;
  Column column = 0;
  LineId line = 0;
  bool attached = false;
  std::weak_ptr<const AnchorTable> table;
};
}  // namespace detail

class Anchor {
 public:
  // A default anchor is detached.
  Anchor() = default;

  Column column() const { return state_ ? state_->column : 0; }
  // The id of the line it is on (see Line::id).
  LineId line() const { return state_ ? state_->line : 0; }
  // The line's present index in its buffer, or -1 once detached.
  LineIndex row() const;
  // False once the line left the buffer, the buffer is gone, or after dispose().
  bool attached() const { return row() >= LineIndex(0); }
  Position position() const { return {column(), row()}; }
  // Detaches this anchor (and every copy of the handle).
  void dispose();

 private:
  friend class Buffer;
  explicit Anchor(std::shared_ptr<detail::AnchorState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::AnchorState> state_;
};

}  // namespace ostrel::term

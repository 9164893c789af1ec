// A buffer is a ring of lines: the scrollback (oldest first) followed by the
// rows of the screen. The ring (slots_) grows with the scrollback, by
// doubling, up to capacity = scrollback limit + rows lines, so a tab that
// printed little holds little; line index i lives in slot (head_ + i) mod
// the ring's size. Scrolling the whole
// screen up turns the top screen line into the newest scrollback line by
// moving no line at all; when the ring is full, the oldest line's slot is
// reused as the new bottom line, so a scrolled line costs O(1). A line that
// enters the scrollback moves into a block of its own size; blocks circulate
// through a small pool, so steady scrolling rarely allocates. Scrolling
// inside a region moves only the line handles of that region. The alternate
// buffer is the same ring with no scrollback.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "terminal/anchor.h"
#include "terminal/line.h"

namespace ostrel::term {

namespace detail {
struct AnchorTable {
  int64_t dropped = 0;  // lines ever removed from the top of the buffer
  std::vector<std::shared_ptr<AnchorState>> live;
  // No attached anchor lies below this line: a screen that scrolls below
  // every anchor (a flood under old prompts) need not look at them.
  AbsoluteLine highest{-1};
};
}  // namespace detail

class Buffer {
 public:
  // columns and rows must be at least 1.
  Buffer(int columns, int rows, int scrollbackLimit);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int scrollbackLimit() const { return limit_; }
  // Scrollback lines plus screen rows.
  int lineCount() const { return count_; }
  int scrollbackCount() const { return count_ - rows_; }
  // Lines ever removed from the top. A place that must survive the trimming
  // of the scrollback is kept as an AbsoluteLine (or an Anchor).
  int64_t droppedLines() const { return table_->dropped; }
  LineIndex lineIndex(ScreenRow row) const { return LineIndex(count_ - rows_ + row.value()); }
  ScreenRow screenRow(LineIndex index) const { return ScreenRow(index.value() - (count_ - rows_)); }
  AbsoluteLine absoluteLine(LineIndex index) const { return AbsoluteLine(table_->dropped + index.value()); }
  // Negative once the line was dropped from the top.
  LineIndex lineIndex(AbsoluteLine line) const { return LineIndex(int(line.value() - table_->dropped)); }
  // The newest line, the one just past it and the one past the bottom row.
  LineIndex lastLine() const { return LineIndex(count_ - 1); }
  LineIndex endLine() const { return LineIndex(count_); }
  ScreenRow endRow() const { return ScreenRow(rows_); }
  bool hasLine(LineIndex index) const { return index >= LineIndex(0) && index < endLine(); }

  // index in [0, lineCount()).
  const Line& line(LineIndex index) const { return slots_[slot(index)]; }
  const Line& screenLine(ScreenRow row) const { return line(lineIndex(row)); }

  // An anchor at column on line `index` (which must exist). Creating one
  // does not change the buffer's contents, hence const.
  Anchor createAnchor(LineIndex index, Column column) const;

  // The first invariant this buffer or one of its lines breaks, or null
  // (invariants.h).
  const char* brokenInvariant() const;

  // Mutation, for the terminal.
  Line& screenLine(ScreenRow row) { return slots_[slot(lineIndex(row))]; }
  // Rows [top, bottom] move up by count. With `toScrollback`, top at 0 and
  // bottom at the last row, the lines scrolled out go to the scrollback;
  // otherwise they leave the buffer. New rows at the bottom are filled with
  // `blank`.
  void scrollUp(ScreenRow top, ScreenRow bottom, int count, Cell blank, bool toScrollback = true);
  // Rows [top, bottom] move down by count; the bottom ones leave the buffer.
  void scrollDown(ScreenRow top, ScreenRow bottom, int count, Cell blank);
  void clearScrollback();
  // New size; cursorRow follows its line (rows are pulled from or pushed to
  // the scrollback as the screen grows or shrinks, blank rows below the
  // cursor go first).
  void resize(int columns, int rows, ScreenRow& cursorRow);
  // Re-wraps every logical line (a row and the soft-wrapped rows after it)
  // to `columns` (reflow.cc). The cursor, `marks` and the anchors move with
  // their characters (their rows are line indexes); a column past the text
  // stays that far past its end, within the row. The cursor's column is the
  // width when it stands just after text that fills its row. The screen's
  // bottom stays on the cursor's content: blank rows below the cursor absorb
  // a longer text before lines go to the scrollback, and without blank rows
  // a shorter text pulls lines back from it.
  void reflow(int columns, Position& cursor, std::initializer_list<Position*> marks = {});

 private:
  int slot(LineIndex index) const {
    int s = head_ + index.value();
    return s >= ring_ ? s - ring_ : s;
  }
  Line& at(LineIndex index) { return slots_[slot(index)]; }
  void freshLine(Line& line, Cell blank);
  void dropOldest(int count);
  // A full ring that may hold more lines doubles.
  void grow();
  void pushBottom(Cell blank);
  // Lines [from, from + count) move to [to, to + count), a run of adjacent
  // slots at a time: front first when moving up (to < from), back first
  // when moving down.
  void moveLines(LineIndex from, LineIndex to, int count);
  // Lines [first, last] of the screen left the buffer: their anchors detach.
  void detachRows(ScreenRow first, ScreenRow last);
  // Anchors on rows [first, last] move by delta rows.
  void shiftRows(ScreenRow first, ScreenRow last, int delta);
  void pruneAnchors() const;

  std::vector<Line> slots_;
  std::vector<Line> scratch_;
  CellPool pool_;
  std::shared_ptr<detail::AnchorTable> table_;
  mutable size_t pruneAt_ = 64;
  LineId nextId_ = 1;
  int columns_;
  int rows_;
  int limit_;
  int capacity_;
  int ring_;  // slots_.size(), between count_ and capacity_
  int head_ = 0;
  int count_ = 0;
};

}  // namespace ostrel::term

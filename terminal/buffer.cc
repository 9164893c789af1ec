/*
 * Moves lines through the ring while keeping each anchor's absolute number true to its line. A
 * line's absolute number is the dropped count plus its index, so trimming the top only raises the
 * count and leaves the anchors alone, whereas moves inside the screen must detach and renumber
 * them. Scrolling either pushes a new bottom line or rotates lines within a region, reusing the
 * storage of those that leave. Resizing settles which lines stay, then lays the ring out again
 * from slot 0.
 */
#include "terminal/buffer.h"

#include <algorithm>
#include <utility>

namespace ostrel::term {

// Trimming leaves the anchor's state untouched, so it is noticed here: with absolute 105, a
// dropped count of 100 gives row 5 and one of 106 gives -1.
LineIndex Anchor::row() const {
  if (!state_ || !state_->attached) return LineIndex(-1);
  auto table = state_->table.lock();
  if (!table) return LineIndex(-1);
  const int64_t row = state_->absolute.value() - table->dropped;
  return LineIndex(row < 0 ? -1 : int(row));
}

void Anchor::dispose() {
  if (state_) state_->attached = false;
}

// The ring starts with just the screen's slots: 24 rows and a limit of 1000 give 24 slots and a
// capacity of 1024.
Buffer::Buffer(int columns, int rows, int scrollbackLimit)
    : table_(std::make_shared<detail::AnchorTable>()),
      columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      limit_(std::max(scrollbackLimit, 0)),
      capacity_(limit_ + rows_),
      ring_(rows_) {
  slots_.resize(size_t(ring_));
  count_ = rows_;
  for (LineIndex i(0); i < endLine(); ++i) at(i).reset(nextId_++);
}

Buffer::~Buffer() {
  for (auto& a : table_->live) a->attached = false;
}

Anchor Buffer::createAnchor(LineIndex index, Column column) const {
  auto state = std::make_shared<detail::AnchorState>();
  state->absolute = absoluteLine(index);
  state->column = column;
  state->line = line(index).id();
  state->attached = true;
  state->table = table_;
  if (table_->live.size() >= pruneAt_) pruneAnchors();
  table_->highest = std::max(table_->highest, state->absolute);
  table_->live.push_back(state);
  return Anchor(std::move(state));
}

void Buffer::pruneAnchors() const {
  const AbsoluteLine oldest = absoluteLine(LineIndex(0));
  std::erase_if(table_->live, [&](const auto& a) {
    // Trimmed lines do not detach their anchors when they go, so that is caught up on here.
    if (a->attached && a->absolute < oldest) a->attached = false;
    // Nobody holds a handle any more: the anchor can never be asked again.
    return !a->attached || a.use_count() == 1;
  });
  // Waiting for the list to double keeps the average cost per new anchor small: 100 survivors put
  // the next pass at 200.
  pruneAt_ = std::max<size_t>(64, table_->live.size() * 2);
}

void Buffer::detachRows(ScreenRow first, ScreenRow last) {
  const AbsoluteLine lo = absoluteLine(lineIndex(first)), hi = absoluteLine(lineIndex(last));
  if (table_->live.empty() || lo > table_->highest) return;
  for (auto& a : table_->live) {
    if (a->absolute >= lo && a->absolute <= hi) a->attached = false;
  }
}

void Buffer::shiftRows(ScreenRow first, ScreenRow last, int delta) {
  const AbsoluteLine lo = absoluteLine(lineIndex(first)), hi = absoluteLine(lineIndex(last));
  if (table_->live.empty() || lo > table_->highest) return;
  for (auto& a : table_->live) {
    if (a->attached && a->absolute >= lo && a->absolute <= hi) a->absolute += delta;
  }
  // The bound is raised but not lowered when anchors move up or detach; being too high only costs
  // a needless scan.
  if (delta > 0) table_->highest = std::max(table_->highest, hi + delta);
}

void Buffer::freshLine(Line& line, Cell blank) {
  line.reset(nextId_++);
  line.reserveFromPool(pool_, columns_);
  if (blank != Cell()) line.erase(0, columns_, blank);
}

void Buffer::dropOldest(int count) {
  count = std::min(count, count_);
  // A count equal to the ring's size wraps back to the same head, so dropping a full ring is valid
  // too.
  head_ = slot(LineIndex(count));
  count_ -= count;
  table_->dropped += count;
}

void Buffer::grow() {
  std::vector<Line> more(size_t(std::min(capacity_, 2 * ring_)));
  for (LineIndex i(0); i < endLine(); ++i) more[size_t(i.value())] = std::move(at(i));
  slots_ = std::move(more);
  ring_ = int(slots_.size());
  head_ = 0;
}

void Buffer::pushBottom(Cell blank) {
  if (count_ == capacity_) {
    dropOldest(1);
  } else if (count_ == ring_) {
    grow();
  }
  // This must precede the increment of count_, after which row 0 names the following line.
  if (limit_ > 0) {
    // The screen's top line becomes scrollback; it will not grow again.
    screenLine(ScreenRow(0)).shrinkToFit(pool_);
  }
  ++count_;
  freshLine(screenLine(endRow() - 1), blank);
}

void Buffer::scrollUp(ScreenRow top, ScreenRow bottom, int count, Cell blank, bool toScrollback) {
  if (top > bottom || count <= 0) return;
  const int height = bottom - top + 1;
  count = std::min(count, height);
  if (toScrollback && top == ScreenRow(0) && bottom == endRow() - 1 && limit_ > 0) {
    for (int i = 0; i < count; ++i) pushBottom(blank);
    return;
  }
  // Detaching comes before shifting, or the anchors moved onto these rows would be detached as
  // well. For rows 2 to 6 and a count of 2, rows 2 and 3 detach, 4 to 6 become 2 to 4, and 5 and 6
  // are fresh.
  detachRows(top, top + count - 1);
  shiftRows(top + count, bottom, -count);
  const LineIndex first = lineIndex(top);
  scratch_.clear();
  for (int i = 0; i < count; ++i) scratch_.push_back(std::move(at(first + i)));
  moveLines(first + count, first, height - count);
  for (int i = 0; i < count; ++i) {
    Line& line = at(first + height - count + i);
    line = std::move(scratch_[size_t(i)]);
    freshLine(line, blank);
  }
}

void Buffer::moveLines(LineIndex from, LineIndex to, int count) {
  const auto slotAt = slots_.begin();
  if (to < from) {
    while (count > 0) {
      const int source = slot(from), target = slot(to);
      // A run ends where either range meets the ring's end. With 10 slots, moving 5 lines from
      // slot 8 to slot 6 takes runs of 2, 2 and 1.
      const int run = std::min({count, ring_ - source, ring_ - target});
      std::move(slotAt + source, slotAt + source + run, slotAt + target);
      from += run;
      to += run;
      count -= run;
    }
    return;
  }
  while (count > 0) {
    // The last slots of both ranges, and how many lie before them unbroken.
    const int source = slot(from + count - 1), target = slot(to + count - 1);
    const int run = std::min({count, source + 1, target + 1});
    std::move_backward(slotAt + source + 1 - run, slotAt + source + 1, slotAt + target + 1);
    count -= run;
  }
}

void Buffer::scrollDown(ScreenRow top, ScreenRow bottom, int count, Cell blank) {
  if (top > bottom || count <= 0) return;
  const int height = bottom - top + 1;
  count = std::min(count, height);
  // The mirror of scrollUp: for rows 2 to 6 and a count of 2, rows 5 and 6 detach, 2 to 4 become 4
  // to 6, and the removed lines' storage returns as rows 2 and 3.
  detachRows(bottom - count + 1, bottom);
  shiftRows(top, bottom - count, count);
  const LineIndex first = lineIndex(top);
  scratch_.clear();
  for (int i = 0; i < count; ++i) scratch_.push_back(std::move(at(first + height - count + i)));
  moveLines(first, first + count, height - count);
  for (int i = 0; i < count; ++i) {
    Line& line = at(first + i);
    line = std::move(scratch_[size_t(i)]);
    freshLine(line, blank);
  }
}

void Buffer::clearScrollback() { dropOldest(scrollbackCount()); }

void Buffer::resize(int columns, int rows, ScreenRow& cursorRow) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  columns_ = columns;

  if (rows < rows_) {
    // Blank rows under the cursor go first, then the top rows scroll away.
    while (rows_ > rows && cursorRow < endRow() - 1 && screenLine(endRow() - 1).storedCells() == 0) {
      // A later bottom line will get this same absolute number, so an anchor left attached would
      // jump to it.
      detachRows(endRow() - 1, endRow() - 1);
      --count_;
      --rows_;
    }
    // Lowering rows_ alone turns top rows into scrollback. Going from 24 rows to 20 with the
    // cursor on row 21 and two blank rows below, the loop removes 2, then 2 scroll away and the
    // cursor lands on row 19.
    cursorRow -= rows_ - rows;
    rows_ = rows;
  } else if (rows > rows_) {
    const int pulled = std::min(rows - rows_, scrollbackCount());
    rows_ += pulled;
    cursorRow += pulled;
  }
  // The cursor's own row may have scrolled away when text stood below it, leaving a negative row.
  cursorRow = std::clamp(cursorRow, ScreenRow(0), ScreenRow(rows - 1));

  // Re-lay the ring for the new capacity, oldest line first.
  const int added = rows - rows_;
  // With a limit of 100 and 124 lines, shrinking from 24 to 20 rows without blank ones keeps 120
  // and drops the 4 oldest.
  const int keep = std::min(count_, limit_ + rows - std::max(added, 0));
  dropOldest(count_ - keep);
  std::vector<Line> fresh(size_t(count_ + std::max(added, 0)));
  for (LineIndex i(0); i < endLine(); ++i) fresh[size_t(i.value())] = std::move(at(i));
  slots_ = std::move(fresh);
  capacity_ = limit_ + rows;
  ring_ = int(slots_.size());
  head_ = 0;
  rows_ = rows;
  // Rows the scrollback could not supply are added blank at the bottom; count_ serves as the slot
  // number because head_ is now 0.
  for (int i = 0; i < added; ++i) slots_[size_t(count_++)].reset(nextId_++);
  // Scrollback lines keep what a narrower screen hid; screen lines are
  // edited, so they hold no cell past the width.
  for (ScreenRow r(0); r < endRow(); ++r) screenLine(r).truncateTo(columns_);
}

}  // namespace ostrel::term

/*
 * Stores and edits one row of cells. Only the first size_ cells are kept and blanks after them are
 * implied, so edits end by trimming default cells off the tail. Combining marks and extras live in
 * side tables keyed by column, with a flag in the cell saying whether an entry counts, so any edit
 * that moves cells has to move those entries by the same amount. Cell blocks grow to the screen
 * width, shrink to fit later, and pass through a CellPool for reuse.
 */
#include "terminal/line.h"

#include <algorithm>
#include <cstring>

namespace ostrel::term {

// The ranges choose one to four bytes, with six bits in each byte after the first. U+20AC takes
// three: 0xE2, 0x82, 0xAC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// The cell's flag decides, since the list may still hold marks of an overwritten cell. The view
// points into the list, so it must not be kept across a change to the marks.
std::u32string_view Line::combining(Column column) const {
  if (column >= size_ || !cells_[column].hasCombining() || !marks_) return {};
  for (const auto& m : *marks_) {
    if (m.column == column) return m.marks;
  }
  return {};
}

CellExtras Line::extras(Column column) const {
  // The cast makes a negative column a huge number, so one comparison rejects both ends.
  if (unsigned(column) >= size_ || !cells_[column].hasExtras() || !extras_) return {};
  const auto at =
      std::lower_bound(extras_->begin(), extras_->end(), column, [](const Extra& e, Column c) { return e.column < c; });
  return at != extras_->end() && at->column == column ? at->extras : CellExtras();
}

void Line::setExtras(Column from, Column to, CellExtras extras) {
  to = std::min<int>(to, size_);
  if (from >= to) return;
  for (Column c = from; c < to; ++c) cells_[c].markExtras(!extras.empty());
  if (extras.empty() && !extras_) return;
  dropExtras(from, to);
  if (extras.empty()) return;
  if (!extras_) extras_ = std::make_unique<std::vector<Extra>>();
  const auto at =
      std::lower_bound(extras_->begin(), extras_->end(), from, [](const Extra& e, Column c) { return e.column < c; });
  const size_t index = size_t(at - extras_->begin());
  // The whole run is inserted at once, so later entries move a single time, and then gets its
  // columns: from 3 to 6 adds entries for 3, 4 and 5. The table stays sorted because the old
  // entries of that range are already gone.
  extras_->insert(at, size_t(to - from), Extra{0, extras});
  for (Column c = from; c < to; ++c) (*extras_)[index + size_t(c - from)].column = uint16_t(c);
}

void Line::dropExtras(Column from, Column to) {
  if (!extras_) return;
  std::erase_if(*extras_, [&](const Extra& e) { return e.column >= from && e.column < to; });
}

// Entries of removed cells must be dropped before a shift to the left, or two entries could end up
// on one column.
void Line::shiftExtras(Column from, int delta, int width) {
  if (!extras_) return;
  for (Extra& e : *extras_) {
    if (e.column >= from) e.column = uint16_t(e.column + delta);
  }
  std::erase_if(*extras_, [&](const Extra& e) { return e.column >= width; });
}

int Line::trimmedLength(int width) const {
  for (int c = std::min<int>(width, size_) - 1; c >= 0; --c) {
    const Cell cell = cells_[c];
    // A wide lead in column 4 as the last character gives 4 + 2 = 6. The outer min cuts the result
    // when its second cell lies beyond width.
    if (!cell.empty()) return std::min(width, c + std::max(cell.width(), 1));
  }
  return 0;
}

std::u32string Line::text(Column from, Column to, bool withCombining) const {
  std::u32string out;
  to = std::min<int>(to, size_);
  for (Column c = std::max(from, 0); c < to; ++c) {
    const Cell cell = cells_[c];
    if (cell.empty()) continue;
    // A wide character whose second cell falls outside the range is left out.
    if (cell.width() == 2 && c + 1 >= to) break;
    out.push_back(cell.codePoint());
    if (withCombining && cell.hasCombining()) out.append(combining(c));
  }
  return out;
}

void Line::appendUtf8(std::string& out, Column from, Column to, bool withCombining) const {
  // The qualifier is needed because the member function of the same name hides the free one.
  for (char32_t cp : text(from, to, withCombining)) term::appendUtf8(out, cp);
}

// Unlike text(), this writes a space for each empty cell, so columns keep their places. The range
// is not cut to size_, which is why it reads through cell(). Width is tested first so that a
// placeholder adds no space.
void Line::appendDisplay(std::string& out, Column from, Column to) const {
  for (Column c = std::max(from, 0); c < to; ++c) {
    const Cell cell = this->cell(c);
    if (cell.width() == 0) continue;
    if (cell.empty()) {
      out.push_back(' ');
      continue;
    }
    term::appendUtf8(out, cell.codePoint());
    if (cell.hasCombining()) {
      for (char32_t mark : combining(c)) term::appendUtf8(out, mark);
    }
  }
}

// The block and its capacity are kept for reuse; old cells remain in it beyond size_.
void Line::reset(LineId id) {
  id_ = id;
  size_ = 0;
  wrapped_ = false;
  marks_.reset();
  extras_.reset();
}

// Expects end to be at least size_, because it sets size_ to end. The new cells are filled
// explicitly, as a reused block may hold old contents.
void Line::grow(Column end, int width) {
  if (end > capacity_) {
    // Only screen lines grow, and they tend to fill up: take the whole width
    // at once. shrinkToFit trims the block when the line scrolls away.
    const int want = CellPool::roundUp(std::max(end, width));
    auto fresh = std::make_unique_for_overwrite<Cell[]>(size_t(want));
    if (size_ > 0) std::memcpy(static_cast<void*>(fresh.get()), cells_.get(), sizeof(Cell) * size_);
    cells_ = std::move(fresh);
    capacity_ = uint16_t(want);
  }
  std::fill(cells_.get() + size_, cells_.get() + end, Cell());
  size_ = uint16_t(end);
}

void Line::trimBlankTail() {
  while (size_ > 0 && cells_[size_ - 1] == Cell()) --size_;
}

void Line::dropMarks(Column from, Column to) {
  if (!marks_) return;
  std::erase_if(*marks_, [&](const Mark& m) { return m.column >= from && m.column < to; });
}

void Line::shiftMarks(Column from, int by, int width) {
  if (!marks_) return;
  std::erase_if(*marks_, [&](Mark& m) {
    if (m.column < from) return false;
    const int moved = m.column + by;
    if (moved < 0 || moved >= width) return true;
    m.column = uint16_t(moved);
    return false;
  });
}

// A default blank needs no storage, so erasing through the end just shortens the line: with 10
// stored cells, erasing 6 to 80 leaves at most 6. Any other blank must be stored, so the line
// first grows to reach it.
void Line::erase(Column from, Column to, Cell blank) {
  if (from >= to) return;
  dropMarks(from, to);
  dropExtras(from, to);
  if (blank == Cell()) {
    if (from >= size_) return;
    if (to >= size_) {
      size_ = uint16_t(from);
      trimBlankTail();
      return;
    }
  } else if (to > size_) {
    grow(to, to);
  }
  std::fill(cells_.get() + from, cells_.get() + std::min<int>(to, size_), blank);
}

void Line::insertCells(Column at, int count, int width, Cell blank) {
  if (at >= width) return;
  count = std::min(count, width - at);
  if (at >= size_ && blank == Cell()) return;
  shiftMarks(at, count, width);
  shiftExtras(at, count, width);
  // Counts the cells that move and still fit. With width 80, 80 stored cells and 5 inserted at 10,
  // it is 75 - 10 = 65. It must be computed before grow() changes size_.
  const int keep = std::max(0, std::min<int>(size_, width - count) - at);
  const int end = blank == Cell() ? std::min(width, std::max<int>(size_, at) + count) : width;
  if (end > size_) grow(end, width);
  std::memmove(static_cast<void*>(cells_.get() + at + count), cells_.get() + at, sizeof(Cell) * size_t(keep));
  std::fill(cells_.get() + at, cells_.get() + at + count, blank);
  if (size_ > width) size_ = uint16_t(width);
  trimBlankTail();
}

// Side table entries of the deleted cells are dropped before the rest shift left, so columns do
// not collide.
void Line::deleteCells(Column at, int count, int width, Cell blank) {
  if (at >= width) return;
  count = std::min(count, width - at);
  dropMarks(at, at + count);
  shiftMarks(at + count, -count, width);
  dropExtras(at, at + count);
  shiftExtras(at + count, -count, width);
  // Blanks enter at the right edge, so a blank that needs storing requires the full width first;
  // otherwise it would land right after the last stored cell.
  if (blank != Cell() && size_ < width) grow(width, width);
  if (at < size_) {
    // With 10 stored cells and 2 deleted at 3, five cells move to 3..7, and 8 and 9 become blank.
    const int moved = std::max(0, size_ - at - count);
    std::memmove(static_cast<void*>(cells_.get() + at), cells_.get() + at + count, sizeof(Cell) * size_t(moved));
    std::fill(cells_.get() + at + moved, cells_.get() + size_, blank);
  }
  trimBlankTail();
}

// A mark for an empty or unstored cell is ignored, as are marks beyond maxCombining.
void Line::addCombining(Column column, char32_t mark) {
  if (column >= size_ || cells_[column].empty()) return;
  if (!marks_) marks_ = std::make_unique<std::vector<Mark>>();
  Cell& cell = cells_[column];
  if (!cell.hasCombining()) {
    // Stale marks of an overwritten cell may still be listed.
    dropMarks(column, column + 1);
    cell.markCombining();
  }
  for (auto& m : *marks_) {
    if (m.column == column) {
      if (m.marks.size() < size_t(maxCombining)) m.marks.push_back(mark);
      return;
    }
  }
  marks_->push_back(Mark{uint16_t(column), std::u32string(1, mark)});
}

// The source must be a different line: memcpy needs separate memory, and the loops insert into
// this line's tables while walking the source's. Columns are rebased, so with from 80 and at 0,
// column 85 becomes 5.
void Line::copyCells(const Line& source, Column from, Column to, Column at, int capacity) {
  to = std::min<int>(to, source.size_);
  if (from >= to) return;
  const int count = to - from;
  Cell* cells = cellsUpTo(at + count, capacity);
  std::memcpy(static_cast<void*>(cells + at), source.cells_.get() + from, sizeof(Cell) * size_t(count));
  // A piece cut from inside a run of blanks ends in blanks.
  trimBlankTail();
  dropMarks(at, at + count);
  if (source.extras_) {
    dropExtras(at, at + count);
    for (const Extra& e : *source.extras_) {
      if (e.column < from || e.column >= to) continue;
      if (!extras_) extras_ = std::make_unique<std::vector<Extra>>();
      const Column column = at + e.column - from;
      const auto place = std::lower_bound(extras_->begin(), extras_->end(), column,
                                          [](const Extra& x, Column c) { return x.column < c; });
      extras_->insert(place, Extra{uint16_t(column), e.extras});
    }
  }
  if (!source.marks_) return;
  for (const Mark& m : *source.marks_) {
    // Stale marks of overwritten cells are listed without the flag.
    if (m.column < from || m.column >= to || !source.cells_[m.column].hasCombining()) continue;
    if (!marks_) marks_ = std::make_unique<std::vector<Mark>>();
    marks_->push_back(Mark{uint16_t(at + m.column - from), m.marks});
  }
}

void Line::truncateTo(int width) {
  if (size_ > width) {
    size_ = uint16_t(width);
    // A wide character cut in half would leave a lead without its placeholder.
    if (size_ > 0 && cells_[size_ - 1].width() == 2) cells_[size_ - 1] = Cell();
    // The upper bound is excluded, but size_ fits 16 bits, so a stored cell's column is at most
    // 0xFFFE.
    dropMarks(width, 0xFFFF);
    dropExtras(width, 0xFFFF);
    trimBlankTail();
  }
}

// Only an exact capacity matches. The block comes back with its old cells, so the caller must
// overwrite them before use.
std::unique_ptr<Cell[]> CellPool::take(int capacity) {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].capacity == capacity) {
      auto block = std::move(blocks_[i].cells);
      blocks_[i] = std::move(blocks_.back());
      blocks_.pop_back();
      return block;
    }
  }
  return nullptr;
}

void CellPool::give(std::unique_ptr<Cell[]> block, int capacity) {
  // A block whose capacity is not a multiple of granule is freed on return instead of kept.
  if (!block || capacity % granule != 0) return;
  if (blocks_.size() >= maxBlocks) blocks_.erase(blocks_.begin());  // the oldest goes
  blocks_.push_back(Block{std::move(block), capacity});
}

void Line::shrinkToFit(CellPool& pool) {
  const int fit = CellPool::roundUp(size_);
  if (capacity_ <= fit) return;
  std::unique_ptr<Cell[]> fresh;
  if (size_ > 0) {
    fresh = pool.take(fit);
    if (!fresh) fresh = std::make_unique_for_overwrite<Cell[]>(size_t(fit));
    std::memcpy(static_cast<void*>(fresh.get()), cells_.get(), sizeof(Cell) * size_);
  }
  // The old block is given away only after its cells are copied. An empty line ends with no block
  // and capacity 0, which keeps the pointer and capacity in step.
  pool.give(std::move(cells_), capacity_);
  cells_ = std::move(fresh);
  capacity_ = uint16_t(size_ > 0 ? fit : 0);
}

void Line::reserveFromPool(CellPool& pool, int width) {
  width = CellPool::roundUp(width);
  // Only an empty line may swap blocks, since nothing is copied. Without a pooled block the line
  // stays as it is, and grow() allocates when needed.
  if (size_ != 0 || capacity_ >= width) return;
  auto block = pool.take(width);
  if (!block) return;
  pool.give(std::move(cells_), capacity_);
  cells_ = std::move(block);
  capacity_ = uint16_t(width);
}

}  // namespace ostrel::term

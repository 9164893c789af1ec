// Erasing, inserting and deleting cells and lines, and the scroll region.
#include <algorithm>

#include "terminal/terminal.h"

namespace ostrel::term {
namespace {

// Widens [from, to) so that no wide character is cut in half.
void widenToCharacters(const Line& line, Column& from, Column& to, int columns) {
  if (from > 0 && from < columns && line.cell(from).width() == 0) --from;
  if (to < columns && to > 0 && line.cell(to).width() == 0) ++to;
}

}  // namespace

// With a wrap pending, erasing to the end of the line touches nothing (as in
// tmux and VTE), while ECH, ICH and DCH end the wrap and work on the last
// column (as in xterm and VTE).

void Terminal::eraseInLine(int mode) {
  Column from = 0, to = columns_;
  if (mode == 0 && pendingWrap_) return;
  if (mode == 0) from = x_;
  else if (mode == 1) to = x_ + 1;
  else if (mode != 2) return;
  Line& ln = line(y_);
  widenToCharacters(ln, from, to, columns_);
  ln.erase(from, std::min(to, columns_), blank());
  if (from == 0) ln.setWrapped(false);
  damage(y_);
}

void Terminal::eraseInDisplay(int mode) {
  auto eraseRow = [&](int row) {
    line(row).erase(0, columns_, blank());
    line(row).setWrapped(false);
    damage(row);
  };
  switch (mode) {
    case 0:
      eraseInLine(0);
      for (int r = y_ + 1; r < rows_; ++r) eraseRow(r);
      break;
    case 1:
      for (int r = 0; r < y_; ++r) eraseRow(r);
      eraseInLine(1);
      break;
    case 2: {
      if (current_ == main_.get() && main_->scrollbackLimit() > 0) {
        // Like tmux and VTE: what was on the screen moves into the
        // scrollback instead of being lost.
        int last = rows_ - 1;
        while (last >= 0 && line(last).storedCells() == 0) --last;
        current_->scrollUp(ScreenRow(0), ScreenRow(rows_ - 1), last + 1, blank());
        damageAll();
      }
      for (int r = 0; r < rows_; ++r) eraseRow(r);
      break;
    }
    case 3:
      current_->clearScrollback();
      damageAll();
      break;
    default: break;
  }
}

void Terminal::eraseChars(int count) {
  pendingWrap_ = false;
  Column from = x_, to = std::min(columns_, x_ + std::max(count, 1));
  Line& ln = line(y_);
  widenToCharacters(ln, from, to, columns_);
  ln.erase(from, std::min(to, columns_), blank());
  damage(y_);
}

void Terminal::insertChars(int count) {
  pendingWrap_ = false;
  Line& ln = line(y_);
  Column from = x_, to = x_;
  widenToCharacters(ln, from, to, columns_);
  if (from < x_) ln.erase(from, x_ + 1, Cell());
  ln.insertCells(x_, std::max(count, 1), columns_, blank());
  if (ln.cell(columns_ - 1).width() == 2) ln.erase(columns_ - 1, columns_, blank());
  damage(y_);
}

void Terminal::deleteChars(int count) {
  pendingWrap_ = false;
  Line& ln = line(y_);
  count = std::max(count, 1);
  Column from = x_, to = std::min(columns_, x_ + count);
  widenToCharacters(ln, from, to, columns_);
  if (from < x_) ln.erase(from, x_ + 1, Cell());
  if (to > x_ + count) ln.erase(x_ + count, to, Cell());
  ln.deleteCells(x_, count, columns_, blank());
  damage(y_);
}

void Terminal::insertLines(int count) {
  if (y_ < top_ || y_ > bottom_) return;
  current_->scrollDown(ScreenRow(y_), ScreenRow(bottom_), std::max(count, 1), blank());
  x_ = 0;
  pendingWrap_ = false;
  damageAll();
}

void Terminal::deleteLines(int count) {
  if (y_ < top_ || y_ > bottom_) return;
  current_->scrollUp(ScreenRow(y_), ScreenRow(bottom_), std::max(count, 1), blank(), false);
  x_ = 0;
  pendingWrap_ = false;
  damageAll();
}

void Terminal::setScrollRegion(int top, int bottom) {
  top = std::max(top, 1);
  bottom = bottom == 0 ? rows_ : std::min(bottom, rows_);
  if (top >= bottom) return;
  top_ = top - 1;
  bottom_ = bottom - 1;
  moveToOrigin(0, 0);
}

void Terminal::alignmentTest() {
  top_ = 0;
  bottom_ = rows_ - 1;
  modes_.origin = false;
  for (int r = 0; r < rows_; ++r) {
    Line& ln = line(r);
    Cell* cells = ln.cellsUpTo(columns_, columns_);
    std::fill(cells, cells + columns_, Pen().cell('E', 1));
    ln.setWrapped(false);
  }
  moveTo(0, 0);
  damageAll();
}

void Terminal::repeatLast(int count) {
  if (lastPrinted_ == 0) return;
  count = std::min(std::max(count, 1), columns_ * rows_);
  const char32_t cp = lastPrinted_;
  for (int i = 0; i < count; ++i) printCell(cp);
}

}  // namespace ostrel::term

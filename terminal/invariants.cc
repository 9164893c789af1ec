/*
 * Checks the terminal model from the outside in: the terminal's check runs the one of both its
 * buffers, and a buffer's check runs the one of each line it holds. Each returns the text of the
 * first broken rule, or null, and passes an inner result up unchanged. The order of the tests
 * matters, since the early ones establish the sizes and pointers that later ones rely on to read
 * cells and lines.
 */
#include "terminal/invariants.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "terminal/terminal.h"

namespace ostrel::term {

void invariantBroken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

const char* Line::brokenInvariant() const {
  if (size_ > capacity_) return "line: stored cells within the block";
  if (capacity_ > 0 && !cells_) return "line: a block behind its capacity";
  // Only a default Cell counts as blank here; a tail erased with some other blank cell is stored
  // and allowed. Code that shortens or fills a line must therefore trim afterwards.
  if (size_ > 0 && cells_[size_ - 1] == Cell()) return "line: no blank tail stored";
  for (int c = 0; c < size_; ++c) {
    const Cell cell = cells_[c];
    // The bound is tested before the neighbour is read, so a lead in the last stored cell is
    // reported without reading past size_.
    if (cell.width() == 2 && (c + 1 >= size_ || cells_[c + 1].width() != 0))
      return "line: wide lead has its placeholder";
    if (cell.width() == 0 && (c == 0 || cells_[c - 1].width() != 2)) return "line: placeholder has its wide lead";
    if (cell.hasCombining() && combining(c).empty()) return "line: combining flag has its marks";
    if (cell.hasExtras() && extras(c).empty()) return "line: extras flag has its extras";
  }
  // Printing over a cell leaves its marks and extras listed (the cell's flag
  // is what counts), so an entry may sit on a cell without the flag; a
  // flagged cell must find its own, hence one entry per column.
  if (marks_) {
    // The marks list is in no particular order, so a sorted copy of its columns brings duplicates
    // side by side. Extras are kept sorted, because they are looked up by binary search, so
    // comparing neighbours is enough for them.
    std::vector<uint16_t> columns;
    for (const Mark& m : *marks_) {
      if (m.marks.empty() || m.marks.size() > size_t(maxCombining)) return "line: marks within their bound";
      if (m.column >= size_) return "line: marks within the stored cells";
      columns.push_back(m.column);
    }
    std::sort(columns.begin(), columns.end());
    if (std::adjacent_find(columns.begin(), columns.end()) != columns.end()) return "line: one marks entry per column";
  }
  if (extras_) {
    for (size_t i = 0; i < extras_->size(); ++i) {
      const Extra& e = (*extras_)[i];
      if (i > 0 && (*extras_)[i - 1].column >= e.column) return "line: extras sorted, one per column";
      if (e.column >= size_) return "line: extras within the stored cells";
      if (e.extras.empty()) return "line: no empty extras stored";
    }
  }
  return nullptr;
}

const char* Buffer::brokenInvariant() const {
  if (rows_ < 1 || columns_ < 1 || limit_ < 0) return "buffer: a size of at least one cell";
  if (capacity_ != limit_ + rows_) return "buffer: capacity of scrollback and screen";
  // The ring may be smaller than the capacity. With a limit of 1000 and 24 rows the capacity is
  // 1024, yet a ring of 100 slots holding 60 lines passes.
  if (slots_.size() != size_t(ring_) || ring_ < count_ || ring_ > capacity_)
    return "buffer: ring holds the lines, within the capacity";
  if (head_ < 0 || head_ >= ring_) return "buffer: ring head inside the ring";
  if (count_ < rows_ || count_ > capacity_) return "buffer: line count between the rows and the capacity";
  if (scrollbackCount() > limit_) return "buffer: scrollback within its limit";
  std::vector<LineId> ids;
  ids.reserve(size_t(count_));
  for (LineIndex i(0); i < endLine(); ++i) {
    const Line& l = line(i);
    if (const char* broken = l.brokenInvariant()) return broken;
    // Id 0 is never valid for a line, and nextId_ is the first id not yet given out.
    if (l.id() == 0 || l.id() >= nextId_) return "buffer: line ids given out by the buffer";
    ids.push_back(l.id());
    // Only lines on the screen are held to the current width; scrollback lines may store more
    // cells.
    if (screenRow(i) >= ScreenRow(0) && l.storedCells() > columns_) return "buffer: screen lines within the width";
  }
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return "buffer: line ids unique";
  for (const auto& a : table_->live) {
    const LineIndex index = lineIndex(a->absolute);
    if (!a->attached || index < LineIndex(0)) continue;  // detached, or detaches when next asked
    if (index >= endLine()) return "buffer: anchors on existing lines";
    if (a->absolute > table_->highest) return "buffer: anchors at or above the highest line noted";
    // The index alone is not enough: the line's id shows whether the anchor still sits on the line
    // it was made for.
    if (line(index).id() != a->line) return "buffer: anchors on their own line";
  }
  return nullptr;
}

const char* Terminal::brokenInvariant() const {
  // Both buffers are checked, whichever is current, so each must keep the terminal's size at all
  // times.
  for (const Buffer* b : {main_.get(), alt_.get()}) {
    if (b->columns() != columns_ || b->rows() != rows_) return "terminal: buffers have the terminal's size";
    if (const char* broken = b->brokenInvariant()) return broken;
  }
  if (alt_->scrollbackCount() != 0) return "terminal: no alternate scrollback";
  if (x_ < 0 || x_ >= columns_ || y_ < 0 || y_ >= rows_) return "terminal: cursor on the screen";
  // Both margins are included in the region, so top_ == bottom_ is a valid region of one row.
  if (top_ < 0 || top_ > bottom_ || bottom_ >= rows_) return "terminal: scroll region on the screen";
  for (const SavedCursor& s : saved_) {
    if (s.x < 0 || s.x >= columns_ || s.y < 0 || s.y >= rows_) return "terminal: saved cursors on the screen";
  }
  if (damage_.size() != size_t(rows_) || tabStops_.size() != size_t(columns_))
    return "terminal: a damage flag per row, a tab stop per column";
  if (links_.size() > LinkTable::maxLinks) return "terminal: link table within its bound";
  return nullptr;
}

}  // namespace ostrel::term

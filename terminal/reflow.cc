// Re-wrapping a buffer's logical lines to a new width. A logical line is
// read as a run of cells: every row but the last gives its whole width (less
// the empty last cell left where a wide character did not fit and moved to
// the next row), the last row gives its text; the run is then cut into rows
// of the new width the way printing it there would have cut it. A row that
// is a whole logical line and still fits moves as it is, so widening mostly
// moves line handles.
#include <algorithm>
#include <utility>
#include <vector>

#include "terminal/buffer.h"

namespace ostrel::term {
namespace {

// Something that follows its character: the cursor, a mark, the top of the
// screen or an anchor. The position is read as a cell of its logical line
// (or a number of cells past the end of the line's text), then put back as
// a line index and column.
struct Marker {
  LineIndex line;
  Column column;
  Position* position = nullptr;
  detail::AnchorState* anchor = nullptr;
  bool cursor = false;
  int offset = 0;
  int pastEnd = 0;
};

// A padding cell: empty, and not the second half of a wide character.
bool isPadding(Cell cell) { return cell.empty() && cell.width() == 1; }

}  // namespace

void Buffer::reflow(int columns, Position& cursor, std::initializer_list<Position*> marks) {
  columns = std::max(columns, 1);
  if (columns == columns_) return;
  const int oldColumns = columns_;

  // Blank rows at the bottom, below the cursor, are room for a longer text.
  int freeRows = 0;
  for (ScreenRow r = rows_ - 1; r > screenRow(cursor.row); --r) {
    if (screenLine(r).storedCells() != 0 || screenLine(r).wrapped()) break;
    ++freeRows;
  }

  std::vector<Marker> markers;
  markers.reserve(table_->live.size() + marks.size() + 2);
  markers.push_back({cursor.row, cursor.column, &cursor, nullptr, true});
  for (Position* p : marks) markers.push_back({p->row, p->column, p});
  Position top{0, lineIndex(0)};
  markers.push_back({top.row, 0, &top});
  for (const auto& a : table_->live) {
    const int64_t row = a->absolute - table_->dropped;
    if (a->attached && row >= 0 && row < count_) markers.push_back({LineIndex(row), a->column, nullptr, a.get()});
  }
  for (Marker& m : markers) m.line = std::clamp(m.line, 0, count_ - 1);
  std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.line < b.line; });

  std::vector<Line> out;
  out.reserve(size_t(count_) + size_t(count_) / 2);
  std::vector<int> starts;  // logical offset of each new row of one line
  size_t next = 0;
  for (LineIndex first = 0; first < count_;) {
    LineIndex end = first + 1;
    while (end < count_ && at(end).wrapped()) ++end;
    const size_t markersBegin = next;
    while (next < markers.size() && markers[next].line < end) ++next;
    const Line& last = at(end - 1);
    const int text = last.trimmedLength(oldColumns);

    if (end == first + 1 && text <= columns) {
      for (size_t k = markersBegin; k < next; ++k) {
        Marker& m = markers[k];
        m.line = LineIndex(out.size());
        m.pastEnd = std::max(0, m.column - text);
      }
      out.push_back(std::move(at(first)));
      out.back().truncateTo(columns);
      first = end;
      continue;
    }

    // Cells each old row gives to the run.
    auto cellsOf = [&](LineIndex r) {
      if (r == end - 1) return text;
      const Line& ln = at(r);
      const bool padded = isPadding(ln.cell(oldColumns - 1)) && at(r + 1).cell(0).width() == 2;
      return padded ? oldColumns - 1 : oldColumns;
    };
    int total = 0;
    for (LineIndex r = first; r < end; ++r) {
      const int cells = cellsOf(r);
      for (size_t k = markersBegin; k < next; ++k) {
        Marker& m = markers[k];
        if (m.line != r) continue;
        m.offset = total + std::min(m.column, cells);
        if (r == end - 1) m.pastEnd = std::max(0, m.column - cells);
      }
      total += cells;
    }
    // Blanks after the text keep their colour as far as the last row has room.
    const int tail = std::max(0, std::min(last.storedCells(), oldColumns) - text);

    const size_t outFirst = out.size();
    starts.clear();
    int x = columns, pos = 0;
    auto newRow = [&] {
      const size_t k = out.size() - outFirst;
      out.emplace_back();
      Line& row = out.back();
      row.reset(k < size_t(end - first) ? at(first + LineIndex(k)).id() : nextId_++);
      row.setWrapped(k > 0 || at(first).wrapped());
      starts.push_back(pos);
      x = 0;
    };
    for (LineIndex r = first; r < end; ++r) {
      const Line& src = at(r);
      const int cells = cellsOf(r);
      for (int c = 0; c < cells;) {
        if (x == columns) newRow();
        int chunk = std::min(cells - c, columns - x);
        bool full = false;
        if (chunk == columns - x && src.cell(c + chunk - 1).width() == 2) {
          if (chunk == 1 && x == 0) {
            // A wide character can never fit one column.
            c += 2;
            pos += 2;
            continue;
          }
          --chunk;
          full = true;
        }
        const int capacity = std::min(columns, total + tail - starts.back());
        out.back().copyCells(src, c, c + chunk, x, capacity);
        x = full ? columns : x + chunk;
        c += chunk;
        pos += chunk;
      }
    }
    if (starts.empty()) newRow();
    if (tail > 0 && x < columns) {
      const int n = std::min(tail, columns - x);
      out.back().copyCells(last, text, text + n, x, x + n);
    }

    for (size_t k = markersBegin; k < next; ++k) {
      Marker& m = markers[k];
      const size_t row = size_t(std::upper_bound(starts.begin(), starts.end(), m.offset) - starts.begin()) - 1;
      m.line = LineIndex(outFirst + row);
      m.column = m.offset - starts[row] + m.pastEnd;
    }
    first = end;
  }

  for (Marker& m : markers) {
    m.column = std::min(m.column, columns);
    // The cursor stands on a cell unless it is just after the text.
    if (m.cursor && m.pastEnd > 0) m.column = std::min(m.column, columns - 1);
    if (m.position) *m.position = {m.column, m.line};
  }

  // The screen's new top: the bottom stays on the content; blank rows below
  // the cursor keep the top on its text while they last.
  const int contentEnd = int(out.size()) - freeRows;
  int screenTop = contentEnd - rows_;
  if (freeRows > 0) screenTop = std::max(screenTop, top.row);
  screenTop = std::max(screenTop, 0);
  const int wanted = screenTop + rows_;
  if (int(out.size()) > wanted) out.resize(size_t(wanted));  // only blank rows go
  while (int(out.size()) < wanted) {
    out.emplace_back();
    out.back().reset(nextId_++);
  }
  // A cursor whose text went into the scrollback stays on the screen.
  cursor.row = std::max(cursor.row, screenTop);
  const int excess = std::max(0, wanted - capacity_);

  for (const Marker& m : markers) {
    if (m.anchor) {
      if (m.line >= wanted) {
        m.anchor->attached = false;
        continue;
      }
      m.anchor->absolute = table_->dropped + m.line;
      m.anchor->column = m.column;
      m.anchor->line = out[size_t(m.line)].id();
    } else if (m.position != &top) {
      m.position->row = std::clamp(m.position->row, 0, wanted - 1) - excess;
    }
  }
  cursor.row = std::clamp(cursor.row, 0, wanted - 1 - excess);
  table_->dropped += excess;
  out.erase(out.begin(), out.begin() + excess);
  count_ = int(out.size());
  out.resize(size_t(capacity_));
  slots_ = std::move(out);
  head_ = 0;
  columns_ = columns;
  // Lines that became scrollback will not grow again.
  for (LineIndex i = 0; i < scrollbackCount(); ++i) at(i).shrinkToFit(pool_);
}

}  // namespace ostrel::term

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
  for (ScreenRow r = endRow() - 1; r > screenRow(cursor.row); --r) {
    if (screenLine(r).storedCells() != 0 || screenLine(r).wrapped()) break;
    ++freeRows;
  }

  std::vector<Marker> markers;
  markers.reserve(table_->live.size() + marks.size() + 2);
  markers.push_back({cursor.row, cursor.column, &cursor, nullptr, true});
  for (Position* p : marks) markers.push_back({p->row, p->column, p});
  Position top{0, lineIndex(ScreenRow(0))};
  markers.push_back({top.row, 0, &top});
  for (const auto& a : table_->live) {
    const LineIndex row = lineIndex(a->absolute);
    if (a->attached && hasLine(row)) markers.push_back({row, a->column, nullptr, a.get()});
  }
  for (Marker& m : markers) m.line = std::clamp(m.line, LineIndex(0), lastLine());
  std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.line < b.line; });

  auto endOf = [&](LineIndex first) {
    LineIndex end = first + 1;
    while (end < endLine() && at(end).wrapped()) ++end;
    return end;
  };
  // Cells old row r of the logical line ending before `end` gives to the run.
  auto cellsOf = [&](LineIndex r, LineIndex end, int text) {
    if (r == end - 1) return text;
    const bool padded = isPadding(at(r).cell(oldColumns - 1)) && at(r + 1).cell(0).width() == 2;
    return padded ? oldColumns - 1 : oldColumns;
  };
  // Cuts a logical line into rows of the new width: newRow(offset) for each
  // row, piece(source, from, to, x) for each piece of a source row. Only the
  // last cell of each piece is looked at, so counting rows is cheap. Returns
  // the number of rows and the column after the last piece.
  auto cut = [&](LineIndex first, LineIndex end, int text, auto&& newRow, auto&& piece) {
    int x = columns, pos = 0, made = 0;
    for (LineIndex r = first; r < end; ++r) {
      const Line& src = at(r);
      const int cells = cellsOf(r, end, text);
      for (int c = 0; c < cells;) {
        if (x == columns) {
          newRow(pos);
          ++made;
          x = 0;
        }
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
        piece(src, c, c + chunk, x);
        x = full ? columns : x + chunk;
        c += chunk;
        pos += chunk;
      }
    }
    if (made == 0) {
      newRow(0);
      made = 1;
      x = 0;
    }
    return std::pair{made, x};
  };
  auto fitsWhole = [&](LineIndex first, LineIndex end, int text) { return end == first + 1 && text <= columns; };

  // Rows each logical line becomes: the rows that would leave the scrollback
  // at once need not be made.
  std::vector<int> rowCounts;
  int total = 0;
  for (LineIndex first(0); first < endLine();) {
    const LineIndex end = endOf(first);
    const int text = at(end - 1).trimmedLength(oldColumns);
    const int n = fitsWhole(first, end, text) ? 1
                                              : cut(
                                                    first, end, text, [](int) {}, [](const Line&, int, int, int) {})
                                                    .first;
    rowCounts.push_back(n);
    total += n;
    first = end;
  }
  const int surelyDropped = std::max(0, total - freeRows - capacity_);

  std::vector<Line> out;
  out.reserve(size_t(std::min(total, capacity_)));
  std::vector<int> starts;  // logical offset of each new row of one line
  int skipped = 0;          // rows not made, before out[0]
  size_t next = 0, paragraph = 0;
  for (LineIndex first(0); first < endLine(); ++paragraph) {
    const LineIndex end = endOf(first);
    const size_t markersBegin = next;
    while (next < markers.size() && markers[next].line < end) ++next;
    const Line& last = at(end - 1);
    const int text = last.trimmedLength(oldColumns);
    const int made = rowCounts[paragraph];
    const int here = skipped + int(out.size());

    if (here + made <= surelyDropped) {
      for (size_t k = markersBegin; k < next; ++k) markers[k].line = LineIndex(here);
      skipped += made;
    } else if (fitsWhole(first, end, text)) {
      for (size_t k = markersBegin; k < next; ++k) {
        Marker& m = markers[k];
        m.line = LineIndex(here);
        m.pastEnd = std::max(0, m.column - text);
      }
      out.push_back(std::move(at(first)));
      out.back().truncateTo(columns);
    } else {
      int length = 0;
      for (LineIndex r = first; r < end; ++r) {
        const int cells = cellsOf(r, end, text);
        for (size_t k = markersBegin; k < next; ++k) {
          Marker& m = markers[k];
          if (m.line != r) continue;
          m.offset = length + std::min(m.column, cells);
          if (r == end - 1) m.pastEnd = std::max(0, m.column - cells);
        }
        length += cells;
      }
      // Blanks after the text keep their colour as far as the last row has room.
      const int tail = std::max(0, std::min(last.storedCells(), oldColumns) - text);
      const size_t outFirst = out.size();
      starts.clear();
      auto newRow = [&](int offset) {
        const size_t k = out.size() - outFirst;
        out.emplace_back();
        Line& row = out.back();
        row.reset(k < size_t(end - first) ? at(first + int(k)).id() : nextId_++);
        row.setWrapped(k > 0 || at(first).wrapped());
        starts.push_back(offset);
      };
      auto piece = [&](const Line& src, Column from, Column to, Column x) {
        out.back().copyCells(src, from, to, x, std::min(columns, length + tail - starts.back()));
      };
      const int x = cut(first, end, text, newRow, piece).second;
      if (tail > 0 && x < columns) {
        const int n = std::min(tail, columns - x);
        out.back().copyCells(last, text, text + n, x, x + n);
      }
      for (size_t k = markersBegin; k < next; ++k) {
        Marker& m = markers[k];
        const size_t row = size_t(std::upper_bound(starts.begin(), starts.end(), m.offset) - starts.begin()) - 1;
        m.line = LineIndex(here + int(row));
        m.column = m.offset - starts[row] + m.pastEnd;
      }
    }
    // The old rows are done with: their memory serves the rows still to come.
    for (LineIndex r = first; r < end; ++r) at(r) = Line();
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
  const int contentEnd = total - freeRows;
  int screenTop = contentEnd - rows_;
  if (freeRows > 0) screenTop = std::max(screenTop, top.row.value());
  screenTop = std::max(screenTop, 0);
  const int wanted = screenTop + rows_;
  if (total > wanted) out.resize(size_t(wanted - skipped));  // only blank rows go
  while (skipped + int(out.size()) < wanted) {
    out.emplace_back();
    out.back().reset(nextId_++);
  }
  // A cursor whose text went into the scrollback stays on the screen.
  cursor.row = std::max(cursor.row, LineIndex(screenTop));
  const int excess = std::max(0, wanted - capacity_);

  for (const Marker& m : markers) {
    if (m.anchor) {
      if (m.line < LineIndex(excess) || m.line >= LineIndex(wanted)) {
        m.anchor->attached = false;
        continue;
      }
      m.anchor->absolute = absoluteLine(m.line);
      table_->highest = std::max(table_->highest, m.anchor->absolute);
      m.anchor->column = m.column;
      m.anchor->line = out[size_t(m.line.value() - skipped)].id();
    } else if (m.position != &top) {
      m.position->row = std::clamp(m.position->row, LineIndex(excess), LineIndex(wanted - 1)) - excess;
    }
  }
  table_->dropped += excess;
  out.erase(out.begin(), out.begin() + (excess - skipped));
  count_ = int(out.size());
  slots_ = std::move(out);
  ring_ = count_;
  head_ = 0;
  columns_ = columns;
  // Lines that became scrollback will not grow again.
  for (LineIndex i(0); i < lineIndex(ScreenRow(0)); ++i) at(i).shrinkToFit(pool_);
}

}  // namespace ostrel::term

// A line of a buffer: its cells, a soft-wrap flag and a stable identity. A
// line has as many cells as its buffer has columns, but only the cells up to
// the last one that differs from a default blank are stored (size_ <=
// capacity_); every column past size_ reads as a blank cell with default
// colours, so the blank tail of a line costs nothing. The rest of a grapheme
// cluster (combining marks, the code points after the first of an emoji
// sequence or a flag) is rare and lives out of line, keyed by column; it
// moves with its cell when cells are inserted or deleted. So do the extras
// (underline colour, hyperlink) of the cells whose extras flag is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "terminal/cell.h"

namespace ostrel::term {

// Identifies one line for as long as it is in its buffer; a line that leaves
// the buffer and a line that is created later never share an id.
using LineId = uint64_t;

// A hyperlink of a buffer's link table (hyperlinks.h); 0 is none.
using LinkId = uint32_t;

// What a cell holds besides its character, colours and attributes.
struct CellExtras {
  Color underlineColor;  // default: the text colour
  LinkId link = 0;

  constexpr bool empty() const { return underlineColor.isDefault() && link == 0; }
  constexpr bool operator==(const CellExtras&) const = default;
};

// Blocks of cells that lines of one buffer pass to each other, so that a
// scrolling screen reuses memory instead of allocating a block per line.
// Block capacities are multiples of 8 cells; the pool keeps a bounded number.
class CellPool {
 public:
  static constexpr int granule = 8;
  static int roundUp(int cells) { return (cells + granule - 1) / granule * granule; }

  // A block of exactly `capacity` cells (a multiple of 8), or null.
  std::unique_ptr<Cell[]> take(int capacity);
  void give(std::unique_ptr<Cell[]> block, int capacity);

 private:
  static constexpr size_t maxBlocks = 64;
  struct Block {
    std::unique_ptr<Cell[]> cells;
    int capacity;
  };
  std::vector<Block> blocks_;
  size_t evict_ = 0;  // the place of the block that goes next when the pool is full
};

class Line {
 public:
  // At most this many code points follow the first one of a cell (a family
  // emoji with skin tones needs ten); zero-width ones beyond are dropped.
  static constexpr int maxCombining = 16;

  Line() = default;
  Line(Line&&) noexcept = default;
  Line& operator=(Line&&) noexcept = default;

  LineId id() const { return id_; }
  // True when this line is the soft-wrapped continuation of the line above.
  bool wrapped() const { return wrapped_; }
  // Number of cells held in memory (the rest are default blanks).
  int storedCells() const { return size_; }
  // The first invariant this line breaks, or null (invariants.h).
  const char* brokenInvariant() const;

  Cell cell(Column column) const { return unsigned(column) < size_ ? cells_[column] : Cell(); }
  // The code points after the first of the cell at column: combining marks
  // and the rest of its grapheme cluster (empty when none).
  std::u32string_view combining(Column column) const;
  // The extras of the cell at column (empty when none).
  CellExtras extras(Column column) const;

  // The column just after the last non-empty cell among the first `width`
  // cells (a wide character counts with both its cells); 0 when none.
  int trimmedLength(int width) const;
  // Code points of the non-empty cells in [from, to), one per cell; a wide
  // character only when both its cells lie in the range. With
  // `withCombining`, each character is followed by its combining marks.
  std::u32string text(Column from, Column to, bool withCombining = false) const;
  // The same as UTF-8, appended to out.
  void appendUtf8(std::string& out, Column from, Column to, bool withCombining = true) const;
  // What the screen shows in [from, to) as UTF-8: empty cells as spaces,
  // a wide character once, combining marks after their character.
  void appendDisplay(std::string& out, Column from, Column to) const;

  // Mutation, for the buffer and the terminal.
  void reset(LineId id);
  void setWrapped(bool wrapped) { wrapped_ = wrapped; }
  // Makes columns [0, end) addressable (end <= width) and returns the cells.
  Cell* cellsUpTo(Column end, int width) {
    if (end > size_) grow(end, width);
    return cells_.get();
  }
  // Columns [from, to) become `blank`; a default blank tail is released.
  void erase(Column from, Column to, Cell blank);
  // Shift cells right from `at`, dropping those pushed past `width`.
  void insertCells(Column at, int count, int width, Cell blank);
  // Shift cells left into `at`, filling the end of the line with `blank`.
  void deleteCells(Column at, int count, int width, Cell blank);
  void addCombining(Column column, char32_t mark);
  // Cells [from, to) of `source` become columns [at, at + to - from) of this
  // line, with everything attached to them (combining marks, extras). Columns past
  // the source's stored cells stay blank. A line that must grow takes a
  // block of `capacity` cells.
  void copyCells(const Line& source, Column from, Column to, Column at, int capacity);
  // Gives the stored cells [from, to) these extras (none when empty).
  void setExtras(Column from, Column to, CellExtras extras);
  void truncateTo(int width);
  // Moves the cells into a block of their own size (rounded up to 8 cells)
  // when the line holds less than it could; the old block goes to the pool.
  void shrinkToFit(CellPool& pool);
  // An empty line whose block cannot hold `width` cells swaps it for one
  // from the pool, when the pool has one.
  void reserveFromPool(CellPool& pool, int width);

 private:
  struct Mark {
    uint16_t column;
    std::u32string marks;
  };
  void grow(Column end, int width);
  void trimBlankTail();
  void dropMarks(Column from, Column to);
  struct Extra {
    uint16_t column;
    CellExtras extras;
  };
  void dropExtras(Column from, Column to);
  // Extras of columns >= from move by delta; those landing outside [from, width) go.
  void shiftExtras(Column from, int delta, int width);
  // Marks at columns >= from move by `by` columns; those leaving the line go.
  void shiftMarks(Column from, int by, int width);

  std::unique_ptr<Cell[]> cells_;
  std::unique_ptr<std::vector<Mark>> marks_;
  std::unique_ptr<std::vector<Extra>> extras_;  // sorted by column
  LineId id_ = 0;
  uint16_t size_ = 0;
  uint16_t capacity_ = 0;
  bool wrapped_ = false;
};

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace ostrel::term

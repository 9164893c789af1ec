// How one row of the terminal looks, cell by cell: the colours, font and
// lines each cell is drawn with once the palette, inverse against reverse
// video, dim, the command colours, the hovered link, the selection and the
// highlights are applied. Nothing here draws (and nothing needs GTK): the
// view paints what it is told, so the colours can be tested as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command_highlighting/command_highlighting.h"
#include "terminal/anchor.h"
#include "terminal/cell.h"
#include "terminal/controller.h"
#include "terminal/line.h"
#include "terminal/palette.h"

namespace ostrel {

// The link under the pointer: an OSC 8 link (all of its cells) or a web
// address found in the text (the cells from start up to end).
struct LinkHover {
  term::LinkId link = 0;
  term::Position start, end;
  std::string url;

  bool covers(term::LineIndex row, term::Column column, term::LinkId cellLink) const {
    if (link != 0) return cellLink == link;
    const term::Position at{column, row};
    return !at.before(start) && at.before(end);
  }
  bool operator==(const LinkHover&) const = default;
};

// Colours are 0xAARRGGBB and opaque unless said otherwise.
inline uint32_t opaque(uint32_t rgb) { return 0xFF000000 | rgb; }

// A colour of the model as the palette has it; the default is `fallback` (0xRRGGBB).
uint32_t resolveColor(term::Color color, const term::Palette& palette, uint32_t fallback);

struct CellStyle {
  uint32_t fg = 0;  // the text's, and that of strike-through and overline
  uint32_t bg = 0;
  uint32_t lineColor = 0;  // of the underline: its own colour, else the text's
  term::UnderlineStyle underline = term::UnderlineStyle::none;
  int variant = 0;  // the font: 1 bold, 2 italic, 3 both
  bool overline = false;
  bool strike = false;
  bool invisible = false;  // neither text nor lines

  // Cells with the same lines drawn under, over and through them.
  bool sameLines(const CellStyle& o) const {
    return fg == o.fg && lineColor == o.lineColor && underline == o.underline && overline == o.overline &&
           strike == o.strike && invisible == o.invisible;
  }
  bool operator==(const CellStyle&) const = default;
};

// A translucent colour laid over the background of cells [from, to), under the text.
struct RowShade {
  term::Column from = 0, to = 0;
  uint32_t argb = 0;
  bool operator==(const RowShade&) const = default;
};

// Everything beyond its own cells that decides how a row looks.
struct RowContext {
  const term::Palette& palette;
  bool reverseVideo = false;           // DECSCNM
  const VisibleColors& commandColors;  // see highlightOverride
  const std::optional<LinkHover>& hover;
  const std::vector<term::HighlightRange>& highlights;
  const std::optional<term::CellRange>& selection;
  uint32_t selectionColor = 0;
};

struct RowStyle {
  std::vector<CellStyle> cells;  // one per column
  std::vector<RowShade> shades;  // in the order laid on: the highlights, then the selection
};

// The looks of `line`, line `index` of the buffer shown, `columns` wide.
// `out` is filled anew; its storage is reused from row to row.
void resolveRow(const term::Line& line, term::LineIndex index, int columns, const RowContext& context, RowStyle& out);

}  // namespace ostrel

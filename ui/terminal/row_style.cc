/*
 * Turns one buffer line and its surroundings into plain colours and line styles. resolveRow
 * settles each cell in a fixed order (palette colours, inverse, dim, command colour, then lines),
 * and later steps work on what earlier ones left. After the cells it cuts the highlights and the
 * selection down to column spans of this row.
 */
#include "ui/terminal/row_style.h"

#include <utility>

namespace ostrel {
namespace {

using term::Cell;
using term::Color;

// Half way between two opaque colours, for dim text.
uint32_t halfway(uint32_t a, uint32_t b) {
  uint32_t out = 0xFF000000;
  for (int shift : {0, 8, 16}) {
    // Each channel is averaged on its own and rounded down: 0xFF and 0x00 give 0x7F.
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= ((x + y) / 2) << shift;
  }
  return out;
}

}  // namespace

uint32_t resolveColor(Color color, const term::Palette& palette, uint32_t fallback) {
  switch (color.kind()) {
    case Color::paletteKind: return opaque(palette.indexed[color.index()]);
    case Color::rgbKind: return 0xFF000000 | color.rgbValue();
    default: return fallback | 0xFF000000;
  }
}

void resolveRow(const term::Line& line, term::LineIndex index, int columns, const RowContext& context, RowStyle& out) {
  const term::Palette& palette = context.palette;
  const auto found = context.commandColors.find(index);
  const std::vector<uint32_t>* overrides = found == context.commandColors.end() ? nullptr : &found->second;
  const std::optional<LinkHover>& hover = context.hover;

  out.cells.resize(size_t(columns));
  for (int c = 0; c < columns; ++c) {
    const Cell cell = line.cell(c);
    CellStyle& s = out.cells[size_t(c)];
    const uint8_t attrs = cell.attrs();
    s.fg = resolveColor(cell.fg(), palette, palette.foreground);
    s.bg = resolveColor(cell.bg(), palette, palette.background);
    // Either one alone swaps the colours; an inverse cell on a reversed screen keeps them as they
    // were.
    if (bool(attrs & term::attrInverse) != context.reverseVideo) std::swap(s.fg, s.bg);
    // Must follow the swap: done before it, the halved colour would become the background of an
    // inverse cell instead of its text.
    if (attrs & term::attrDim) s.fg = halfway(s.fg, s.bg);
    // A command colour is the colour the character is drawn in, also on a
    // screen in reverse video.
    if (overrides && size_t(c) < overrides->size()) {
      if (auto color = highlightOverride(cell, (*overrides)[size_t(c)]))
        s.fg = resolveColor(*color, palette, palette.foreground);
    }
    s.variant = ((attrs & term::attrBold) ? 1 : 0) | ((attrs & term::attrItalic) ? 2 : 0);
    s.strike = attrs & term::attrStrike;
    s.invisible = attrs & term::attrInvisible;
    s.underline = cell.underlineStyle();
    s.overline = cell.overline();
    // Taken after dim and the command colour, so an underline without a colour of its own matches
    // the text as drawn.
    s.lineColor = s.fg;
    const term::CellExtras extras = cell.hasExtras() ? line.extras(c) : term::CellExtras();
    if (!extras.underlineColor.isDefault())
      s.lineColor = resolveColor(extras.underlineColor, palette, palette.foreground);
    // The link under the pointer is underlined, all of its cells.
    if (s.underline == term::UnderlineStyle::none && hover && hover->covers(index, c, extras.link))
      s.underline = term::UnderlineStyle::single;
  }

  out.shades.clear();
  // Clips a range to this row. A range from row 3, column 5 to row 5, column 2 shades [5, columns)
  // on row 3, [0, columns) on row 4 and [0, 2) on row 5; an empty span is dropped.
  auto shade = [&](const term::CellRange& range, uint32_t argb) {
    if (index < range.start.row || index > range.end.row) return;
    const int from = index == range.start.row ? range.start.column : 0;
    const int to = index == range.end.row ? range.end.column : columns;
    if (to > from) out.shades.push_back({from, to, argb});
  };
  for (const term::HighlightRange& h : context.highlights) shade(h.range, h.argb);
  if (context.selection) shade(*context.selection, context.selectionColor);
}

}  // namespace ostrel

// Printing, cursor movement, scrolling and sizing. Sequence dispatch lives in
// terminal_dispatch.cc, editing in terminal_edit.cc, modes and reports in
// terminal_modes.cc.
#include "terminal/terminal.h"

#include <algorithm>
#include <optional>

#include "terminal/char_width.h"
#include "terminal/grapheme.h"
#include "terminal/invariants.h"

namespace ostrel::term {
namespace {

// DEC special graphics for '_' (0x5F) through '~' (0x7E).
constexpr char32_t decGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

}  // namespace

Terminal::Terminal(int columns, int rows, int scrollbackLimit)
    : main_(std::make_unique<Buffer>(std::clamp(columns, 1, maxSize), std::clamp(rows, 1, maxSize), scrollbackLimit)),
      alt_(std::make_unique<Buffer>(main_->columns(), main_->rows(), 0)),
      current_(main_.get()),
      parser_(*this),
      columns_(main_->columns()),
      rows_(main_->rows()),
      bottom_(rows_ - 1),
      damage_(size_t(rows_), 1) {
  resetTabs();
}

Terminal::~Terminal() = default;

void Terminal::write(std::string_view bytes) {
  parser_.feed(bytes.data(), bytes.size());
  OSTREL_CHECK_INVARIANTS(*this);
}

void Terminal::sendOutput(std::string_view bytes) {
  if (output_ && !bytes.empty()) output_(bytes);
}

std::string Terminal::encodeKey(Key key, KeyMods mods) const {
  return term::encodeKey(key, mods, modes_, usingAltBuffer());
}

bool Terminal::keyInput(Key key, KeyMods mods) {
  const std::string bytes = encodeKey(key, mods);
  if (bytes.empty()) return false;
  sendOutput(bytes);
  return true;
}

void Terminal::clearDamage() {
  std::fill(damage_.begin(), damage_.end(), 0);
  anyDamage_ = false;
}

void Terminal::damageAll() {
  std::fill(damage_.begin(), damage_.end(), 1);
  anyDamage_ = true;
}

// ---- printing ----

void Terminal::chooseFastPrinter() { fastPrint_ = !modes_.insert && g_[gl_] == Charset::ascii; }

void Terminal::wrapIfPending() {
  if (!pendingWrap_) return;
  pendingWrap_ = false;
  if (!modes_.autoWrap) return;
  lineFeed();
  x_ = 0;
  line(y_).setWrapped(true);
}

// Writing `width` cells at x must not leave half of a wide character behind.
// Erasing (rather than growing the line to reach the cells) keeps a blank
// tail unstored.
void Terminal::clearWideAt(Line& ln, Column x, int width) {
  if (x >= ln.storedCells()) return;
  if (x > 0 && ln.cell(x).width() == 0) ln.erase(x - 1, x, Cell());
  const Column after = x + width;
  if (ln.cell(after).width() == 0 && after < ln.storedCells()) ln.erase(after, after + 1, Cell());
}

void Terminal::printAscii(const char* text, size_t length) {
  if (!fastPrint_) {
    for (size_t i = 0; i < length; ++i) printCell(char32_t(uint8_t(text[i])));
    return;
  }
  lastPrinted_ = char32_t(uint8_t(text[length - 1]));
  const uint32_t style = pen_.contentBits(0, 1);
  const uint32_t fg = pen_.fgBits(), bg = pen_.bg.bits();
  while (length > 0) {
    wrapIfPending();
    const int n = int(std::min<size_t>(length, size_t(columns_ - x_)));
    Line& ln = line(y_);
    clearWideAt(ln, x_, n);
    Cell* cells = ln.cellsUpTo(x_ + n, columns_) + x_;
    for (int i = 0; i < n; ++i) cells[i] = Cell(style | uint8_t(text[i]), fg, bg);
    if (!modes_.autoWrap && length > size_t(n)) {
      // Without auto-wrap the surplus overwrites the last column in turn.
      cells[n - 1] = Cell(style | uint8_t(text[length - 1]), fg, bg);
      length = size_t(n);
    }
    applyExtras(ln, x_, x_ + n);
    damage(y_);
    text += n;
    length -= size_t(n);
    x_ += n;
    if (x_ >= columns_) {
      x_ = columns_ - 1;
      pendingWrap_ = modes_.autoWrap;
    }
  }
}

void Terminal::printText(const char32_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) printCell(text[i]);
}

void Terminal::printCell(char32_t cp) {
  if (cp >= 0x5F && cp <= 0x7E && g_[gl_] == Charset::decGraphics) cp = decGraphics[cp - 0x5F];
  const int width = cp < 0x300 ? 1 : charWidth(cp);
  if (cp >= 0x300 && mayJoinCluster(cp, width) && joinCluster(cp, width)) return;
  wrapIfPending();
  if (width == 2 && x_ == columns_ - 1) {
    if (columns_ < 2 || !modes_.autoWrap) return;  // it can never fit
    // Like tmux, leave the last column empty and wrap the whole character.
    pendingWrap_ = true;
    wrapIfPending();
  }
  Line& ln = line(y_);
  if (modes_.insert) {
    // Inserting inside a wide character would split it: it goes first.
    if (x_ > 0 && ln.cell(x_).width() == 0) ln.erase(x_ - 1, x_ + 1, Cell());
    ln.insertCells(x_, width, columns_, Cell());
    const Cell last = ln.cell(columns_ - 1);
    if (last.width() == 2) ln.erase(columns_ - 1, columns_, Cell());
  }
  clearWideAt(ln, x_, width);
  Cell* cells = ln.cellsUpTo(x_ + width, columns_);
  cells[x_] = pen_.cell(cp, width);
  if (width == 2) cells[x_ + 1] = pen_.cell(0, 0);
  applyExtras(ln, x_, x_ + width);
  lastPrinted_ = cp;
  damage(y_);
  x_ += width;
  if (x_ >= columns_) {
    x_ = columns_ - 1;
    pendingWrap_ = modes_.autoWrap;
  }
}

bool Terminal::joinCluster(char32_t cp, int width) {
  // The character before the cursor; at a pending wrap, the one under it.
  Column col = pendingWrap_ ? x_ : x_ - 1;
  Line& ln = line(y_);
  if (col > 0 && ln.cell(col).width() == 0) --col;
  const Cell lead = col >= 0 ? ln.cell(col) : Cell();
  if (lead.empty()) return width == 0;
  const std::u32string_view rest = ln.combining(col);
  const std::optional<int> joined = joinedWidth(lead.codePoint(), rest, lead.width(), cp, width);
  if (!joined) return false;
  // Widening takes the cell after the lead, which the cursor stands on.
  bool widens = *joined > lead.width();
  if (widens && (pendingWrap_ || col != x_ - 1 || col + 1 >= columns_)) {
    // No room: a zero-width code point still joins, the rest wrap as usual.
    if (width != 0) return false;
    widens = false;
  }
  if (rest.size() >= size_t(Line::maxCombining)) return width == 0;
  ln.addCombining(col, cp);
  if (widens) {
    if (modes_.insert) {
      ln.insertCells(col + 1, 1, columns_, Cell());
      if (ln.cell(columns_ - 1).width() == 2) ln.erase(columns_ - 1, columns_, Cell());
    }
    clearWideAt(ln, col + 1, 1);
    Cell* cells = ln.cellsUpTo(col + 2, columns_);
    const uint32_t style = lead.contentBits() & ~(Cell::codePointMask | Cell::combiningBit | (3u << Cell::widthShift));
    cells[col].setContentBits((cells[col].contentBits() & ~(3u << Cell::widthShift)) |
                              (Cell::widthCode(2) << Cell::widthShift));
    cells[col + 1] = Cell(style | (Cell::widthCode(0) << Cell::widthShift), lead.fg().bits(), lead.bg().bits());
    x_ = col + 2;
    if (x_ >= columns_) {
      x_ = columns_ - 1;
      pendingWrap_ = modes_.autoWrap;
    }
  }
  damage(y_);
  return true;
}

// ---- controls and cursor ----

void Terminal::execute(uint8_t control) {
  switch (control) {
    case 0x07:
      if (bell_) bell_();
      break;
    case 0x08:
      // As xterm and VTE: from the last column even with a wrap pending.
      pendingWrap_ = false;
      if (x_ > 0) --x_;
      break;
    case 0x09: tab(1); break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      lineFeed();
      if (modes_.newLine) carriageReturn();
      break;
    case 0x0D: carriageReturn(); break;
    case 0x0E:
      gl_ = 1;
      chooseFastPrinter();
      break;
    case 0x0F:
      gl_ = 0;
      chooseFastPrinter();
      break;
    default: break;
  }
}

void Terminal::carriageReturn() {
  x_ = 0;
  pendingWrap_ = false;
}

// Line feed and reverse index end a pending wrap, as in xterm and VTE
// (tmux keeps it): the next character goes into the last column.
void Terminal::lineFeed() {
  pendingWrap_ = false;
  if (y_ == bottom_) {
    scrollUp(1);
  } else if (y_ < rows_ - 1) {
    ++y_;
  }
}

void Terminal::reverseIndex() {
  pendingWrap_ = false;
  if (y_ == top_) {
    scrollDown(1);
  } else if (y_ > 0) {
    --y_;
  }
}

void Terminal::scrollUp(int count) {
  current_->scrollUp(ScreenRow(top_), ScreenRow(bottom_), count, blank());
  damageAll();
}

void Terminal::scrollDown(int count) {
  current_->scrollDown(ScreenRow(top_), ScreenRow(bottom_), count, blank());
  damageAll();
}

void Terminal::moveTo(Column x, int y) {
  x_ = std::clamp(x, 0, columns_ - 1);
  y_ = std::clamp(y, 0, rows_ - 1);
  pendingWrap_ = false;
}

// Absolute addressing: relative to the scroll region in origin mode.
void Terminal::moveToOrigin(Column x, int y) {
  if (modes_.origin) {
    moveTo(x, std::clamp(y + top_, top_, bottom_));
  } else {
    moveTo(x, y);
  }
}

void Terminal::tab(int count) {
  if (pendingWrap_) return;
  while (count-- > 0 && x_ < columns_ - 1) {
    ++x_;
    while (x_ < columns_ - 1 && !tabStops_[size_t(x_)]) ++x_;
  }
}

void Terminal::backTab(int count) {
  pendingWrap_ = false;
  while (count-- > 0 && x_ > 0) {
    --x_;
    while (x_ > 0 && !tabStops_[size_t(x_)]) --x_;
  }
}

void Terminal::resetTabs() {
  tabStops_.assign(size_t(columns_), 0);
  for (int c = 8; c < columns_; c += 8) tabStops_[size_t(c)] = 1;
}

// ---- size ----

void Terminal::resize(int columns, int rows, int pixelWidth, int pixelHeight) {
  columns = std::clamp(columns, 1, maxSize);
  rows = std::clamp(rows, 1, maxSize);
  pixelWidth = std::max(pixelWidth, 0);
  pixelHeight = std::max(pixelHeight, 0);
  const bool sizeChanged = columns != columns_ || rows != rows_;
  if (!sizeChanged && pixelWidth == pixelWidth_ && pixelHeight == pixelHeight_) return;
  if (sizeChanged) {
    const bool wrapPending = columns != columns_ && reflowMain(columns);
    SavedCursor& other = saved_[usingAltBuffer() ? 0 : 1];
    ScreenRow otherRow(other.y);
    Buffer& inactive = usingAltBuffer() ? *main_ : *alt_;
    inactive.resize(columns, rows, otherRow);
    other.y = otherRow.value();
    ScreenRow cursorRow(y_);
    current_->resize(columns, rows, cursorRow);
    y_ = cursorRow.value();
    SavedCursor& mine = saved_[usingAltBuffer() ? 1 : 0];
    for (SavedCursor* s : {&mine, &other}) {
      s->x = std::min(s->x, columns - 1);
      s->y = std::min(s->y, rows - 1);
    }
    const int oldColumns = columns_;
    columns_ = columns;
    rows_ = rows;
    x_ = std::min(x_, columns_ - 1);
    pendingWrap_ = wrapPending;
    top_ = 0;
    bottom_ = rows_ - 1;
    tabStops_.resize(size_t(columns_), 0);
    for (int c = (oldColumns + 7) / 8 * 8; c < columns_; c += 8) tabStops_[size_t(c)] = 1;
    damage_.assign(size_t(rows_), 1);
    anyDamage_ = true;
  }
  pixelWidth_ = pixelWidth;
  pixelHeight_ = pixelHeight;
  OSTREL_CHECK_INVARIANTS(*this);
  if (resized_) resized_(TerminalSize{columns_, rows_, pixelWidth_, pixelHeight_});
}

// The main screen's text is re-wrapped to the new width. The alternate
// screen belongs to a full-screen program, which redraws it for the new size.
// True when the cursor ends just after text that fills its row.
bool Terminal::reflowMain(int columns) {
  Buffer& b = *main_;
  // The screen row of a line after the reflow, kept on the screen.
  auto onScreen = [&](LineIndex index) { return std::clamp(b.screenRow(index), ScreenRow(0), b.endRow() - 1).value(); };
  SavedCursor& saved = saved_[0];
  Position savedAt{saved.x, b.lineIndex(ScreenRow(saved.y))};
  if (usingAltBuffer()) {
    b.reflow(columns, savedAt);
    saved.x = std::min(savedAt.column, columns - 1);
    saved.y = onScreen(savedAt.row);
    return false;
  }
  // A pending wrap stands just after the last column's character.
  Position at{x_ + (pendingWrap_ ? 1 : 0), b.lineIndex(ScreenRow(y_))};
  b.reflow(columns, at, {&savedAt});
  saved.x = std::min(savedAt.column, columns - 1);
  saved.y = onScreen(savedAt.row);
  y_ = onScreen(at.row);
  x_ = std::min(at.column, columns - 1);
  return at.column >= columns && modes_.autoWrap;
}

void Terminal::reset() {
  parser_.reset();
  if (usingAltBuffer()) switchToMain();
  modes_ = Modes();
  pen_ = Pen();
  link_ = 0;
  g_[0] = g_[1] = Charset::ascii;
  gl_ = 0;
  chooseFastPrinter();
  saved_[0] = saved_[1] = SavedCursor();
  top_ = 0;
  bottom_ = rows_ - 1;
  resetTabs();
  lastPrinted_ = 0;
  colors_ = defaultColors_;
  eraseInDisplay(2);
  moveTo(0, 0);
  damageAll();
}

}  // namespace ostrel::term

#include "ui/terminal/terminal_view.h"

#include "terminal/links.h"
#include "ui/clipboard.h"
#include "ui/common.h"
#include "ui/terminal/emoji_presentation.h"
#include "ui/terminal/glyph_cache.h"
#include "ui/terminal/key_mapping.h"
#include "ui/terminal/model_watch.h"
#include "ui/terminal/row_pictures.h"
#include "ui/terminal/row_style.h"
#include "ui/terminal/terminal_accessible.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace ostrel {
namespace {

using term::Cell;

constexpr int kWheelLines = 3;

struct Rgba {
  double r, g, b, a;
};

Rgba channels(uint32_t argb) {
  return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, (argb >> 24) / 255.0};
}

// The theme as the model's default colours, which programs may change.
term::Palette paletteOf(const TerminalTheme& theme) {
  term::Palette p;
  for (int i = 0; i < 256; ++i) p.indexed[size_t(i)] = indexedColor(theme, i) & 0xFFFFFF;
  p.foreground = theme.foreground & 0xFFFFFF;
  p.background = theme.background & 0xFFFFFF;
  p.cursor = theme.cursor & 0xFFFFFF;
  return p;
}

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
  const Rgba c = channels(argb);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
}

}  // namespace

TerminalTextStyle TerminalTextStyle::standard() {
  // The emoji font is not among the text fallbacks: Pango would take it
  // for every character it has a glyph for, digits and '#' included, and
  // draw them in its own grey.
  return {{"IBM Plex Mono", "Menlo", "Monaco", "Consolas", "Liberation Mono", "Courier New", "Noto Sans Mono CJK SC",
           "Noto Sans Mono CJK TC", "Noto Sans Mono CJK KR", "Noto Sans Mono CJK JP", "Noto Sans Mono CJK HK",
           "Noto Sans Symbols", "monospace", "sans-serif"},
          {"Noto Color Emoji"},
          14,
          1.34};
}

struct TerminalView::Frame {
  const term::Buffer& buffer;
  int top;
  std::optional<term::CellRange> selection;
  std::vector<term::HighlightRange> highlights;
  VisibleColors colors;
  bool reverse;
  GlyphCache& glyphCache;
  const std::optional<LinkHover>& hover;
  const term::Palette& palette;
  RowStyle style{};  // scratch space for one row at a time
  std::vector<cairo_glyph_t> glyphs{};
  std::vector<PlacedBox> boxes{};
  std::u32string cluster{};
  std::vector<uint32_t> key{};
  std::optional<size_t> paletteKey{};  // the palette's hash, for the row cache
};

TerminalView::TerminalView(PhoneTerminal& terminal, term::TerminalController& controller, const TerminalTheme& theme,
                           TerminalTextStyle style, TerminalInsets insets)
    : Glib::ObjectBase("OstrelTerminalView"),  // a class of its own, for its accessible
      terminal_(terminal),
      controller_(controller),
      theme_(theme),
      style_(std::move(style)),
      insets_(insets) {
  installTerminalAccessible(*this);
  set_can_focus(true);
  set_focus_on_click(true);
  add_events(Gdk::KEY_PRESS_MASK | Gdk::KEY_RELEASE_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK |
             Gdk::FOCUS_CHANGE_MASK);

  // Our own Pango context: the widget's follows the desktop's font settings,
  // and the grid needs whole-pixel advances (hinted metrics) to stay aligned.
  pango_ = Glib::wrap(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_->gobj(), options);
  cairo_font_options_destroy(options);
  layout_ = Pango::Layout::create(pango_);
  terminal_.model().setDefaultColors(paletteOf(theme_));
  measureFont();
  adjustment_->signal_value_changed().connect(sigc::mem_fun(*this, &TerminalView::adjustmentMoved));

  im_ = gtk_im_multicontext_new();
  g_object_set(im_, "input-purpose", GTK_INPUT_PURPOSE_TERMINAL, "input-hints",
               GtkInputHints(GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI), nullptr);
  g_signal_connect(im_, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer self) {
                     static_cast<TerminalView*>(self)->commitText(text);
                   }),
                   this);
  g_signal_connect(
      im_, "preedit-changed",
      G_CALLBACK(+[](GtkIMContext*, gpointer self) { static_cast<TerminalView*>(self)->preeditChanged(); }), this);
}

void TerminalView::on_unmap() {
  rowCache_.reset();  // a hidden view keeps no pictures
  Gtk::DrawingArea::on_unmap();
}

TerminalView::~TerminalView() {
  blinkTimer_.disconnect();
  holdWake_.disconnect();
  g_signal_handlers_disconnect_by_data(im_, this);
  g_object_unref(im_);
}

void TerminalView::setFontSize(double size) {
  if (size == style_.fontSize) return;
  style_.fontSize = size;
  measureFont();
  queue_resize();
  fitModel();
  queue_draw();
}

void TerminalView::setColorProvider(ColorProvider provider) {
  provider_ = std::move(provider);
  queue_draw();
}

void TerminalView::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  if (readOnly) gtk_im_context_reset(im_);
}

void TerminalView::measureFont() {
  std::string families, emojiFamilies;
  for (const std::string& family : style_.families) families += (families.empty() ? "" : ",") + family;
  for (const std::string& family : style_.emojiFamilies) emojiFamilies += family + ",";
  for (int i = 0; i < 4; ++i) {
    Pango::FontDescription& font = fonts_[i];
    font = Pango::FontDescription();
    font.set_family(families);
    font.set_absolute_size(style_.fontSize * PANGO_SCALE);
    font.set_weight((i & 1) ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
    font.set_style((i & 2) ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL);
  }
  // Without an emoji font installed, emoji come from whichever text font has them.
  emojiFont_ = fonts_[0];
  emojiFont_.set_family(emojiFamilies + families);
  GlyphCache::forget(pango_->gobj());
  rowCache_.reset();
  layout_->set_font_description(fonts_[0]);
  layout_->set_text("MMMMMMMMMM");
  int width = 0, height = 0;
  layout_->get_pixel_size(width, height);
  cellWidth_ = std::max(1.0, std::round(width / 10.0));
  lineHeight_ = std::max(1.0, std::ceil(style_.fontSize * style_.lineHeightFactor));
  // Text sits in the middle of its line; the baseline is where the layout puts it.
  const double textTop = std::floor((lineHeight_ - height) / 2);
  baseline_ = textTop + layout_->get_baseline() / double(PANGO_SCALE);
  // Lines through and under the text follow the text font alone: the
  // metrics of the whole family list take the lowest underline of them all
  // (an emoji font's lies in the next row).
  const Glib::RefPtr<Pango::Font> primary = pango_->load_font(fonts_[0]);
  const Pango::FontMetrics metrics = primary ? primary->get_metrics() : pango_->get_metrics(fonts_[0]);
  auto pixels = [](int units) { return units / double(PANGO_SCALE); };
  underlineThickness_ = std::max(1.0, std::round(pixels(metrics.get_underline_thickness())));
  strikeThickness_ = std::max(1.0, std::round(pixels(metrics.get_strikethrough_thickness())));
  // Kept inside the line, whatever a font claims.
  const double below = lineHeight_ - baseline_ - underlineThickness_;
  underlineOffset_ = std::clamp(-pixels(metrics.get_underline_position()), 1.0, std::max(1.0, below));
  strikeOffset_ = pixels(metrics.get_strikethrough_position());
  if (strikeOffset_ <= 0 || strikeOffset_ >= baseline_) strikeOffset_ = std::round(style_.fontSize * 0.3);
}

void TerminalView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = insets_.left + insets_.right + int(2 * cellWidth_);
  natural = insets_.left + insets_.right + int(80 * cellWidth_);
}

void TerminalView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = insets_.top + insets_.bottom + int(lineHeight_);
  natural = insets_.top + insets_.bottom + int(24 * lineHeight_);
}

void TerminalView::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  fitModel();
}

void TerminalView::fitModel() {
  const int width = get_allocated_width() - insets_.left - insets_.right;
  const int height = get_allocated_height() - insets_.top - insets_.bottom;
  const int columns = std::max(1, int(width / cellWidth_));
  const int rows = std::max(1, int(height / lineHeight_));
  term::Terminal& model = terminal_.model();
  const bool cellsChanged = columns != model.columns() || rows != model.rows();
  // Also with the same cells: a new font size changes the pixel sizes reported.
  model.resize(columns, rows, int(columns * cellWidth_), int(rows * lineHeight_));
  if (cellsChanged) queue_draw();
  syncAdjustment();
}

void TerminalView::syncAdjustment() {
  const term::Terminal& model = terminal_.model();
  const double upper = model.buffer().lineCount() * lineHeight_;
  const double page = model.rows() * lineHeight_;
  const double value = topLine() * lineHeight_;
  if (adjustment_->get_upper() == upper && adjustment_->get_page_size() == page && adjustment_->get_value() == value &&
      adjustment_->get_step_increment() == lineHeight_)
    return;
  syncing_ = true;
  adjustment_->configure(value, 0, upper, lineHeight_, std::max(lineHeight_, page - lineHeight_), page);
  syncing_ = false;
}

void TerminalView::adjustmentMoved() {
  if (syncing_) return;
  const int line = int(std::lround(adjustment_->get_value() / lineHeight_));
  scrollTo(terminal_.model().buffer().scrollbackCount() - line);
  // Snap the bar back onto the line actually shown.
  syncAdjustment();
}

void TerminalView::on_realize() {
  Gtk::DrawingArea::on_realize();
  get_window()->set_cursor(Gdk::Cursor::create(get_display(), "text"));
  gtk_im_context_set_client_window(im_, get_window()->gobj());
  // A change asks for one frame; onTick turns it into invalid rows and stops.
  watchModel(
      G_OBJECT(gobj()),
      [this] {
        const term::Terminal& model = terminal_.model();
        const term::Cursor cursor = model.cursor();
        return !tick_ && !holdingPaint() &&
               (model.anyDamage() || cursor.column != lastCursor_.column || cursor.screenRow != lastCursor_.screenRow ||
                model.modes().cursorVisible != lastCursorShown_ || cursorStyle() != lastCursorStyle_);
      },
      [this] { tick_ = add_tick_callback(sigc::mem_fun(*this, &TerminalView::onTick)); });
}

void TerminalView::on_unrealize() {
  unwatchModel(G_OBJECT(gobj()));
  blinkTimer_.disconnect();
  holdWake_.disconnect();
  if (tick_) remove_tick_callback(tick_);
  tick_ = 0;
  gtk_im_context_set_client_window(im_, nullptr);
  Gtk::DrawingArea::on_unrealize();
}

void TerminalView::on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) {
  Gtk::DrawingArea::on_screen_changed(previous);
  measureFont();
  queue_resize();
}

// Output only marks rows in the model; in the next frame the marked rows
// become invalid areas, so long output costs one repaint per frame at most,
// and a typed character is painted at once when the screen was still.
bool TerminalView::onTick(const Glib::RefPtr<Gdk::FrameClock>&) {
  tick_ = 0;  // returning false ends this callback; the watch asks again
  if (holdingPaint()) return false;
  syncAdjustment();
  term::Terminal& model = terminal_.model();
  const term::Cursor cursor = model.cursor();
  const bool cursorShown = model.modes().cursorVisible;
  const bool cursorMoved = cursor.column != lastCursor_.column || cursor.screenRow != lastCursor_.screenRow ||
                           cursorShown != lastCursorShown_ || cursorStyle() != lastCursorStyle_;
  if (!model.anyDamage() && !cursorMoved) return false;
  terminalAccessibleFrame(*this);
  if (model.anyDamage() && pointer_) updateHover();  // the text under the pointer may have changed
  if (scrollOffset() > 0) {
    queue_draw();
  } else {
    for (int row = 0; row < model.rows(); ++row) {
      if (model.rowDamaged(term::ScreenRow(row))) queueRow(row);
    }
    if (cursorMoved) {
      queueRow(lastCursor_.screenRow.value());
      queueRow(cursor.screenRow.value());
    }
  }
  model.clearDamage();
  lastCursor_ = cursor;
  lastCursorShown_ = cursorShown;
  lastCursorStyle_ = cursorStyle();
  if (cursorMoved) {
    placeInputMethod();
    updateBlink();
  }
  return false;
}

// Painting waits while a program draws a frame between the set and the
// reset of mode 2026, so a full-screen program never shows half of one; the
// model takes every byte meanwhile. A program that never ends its update is
// painted anyway once the limit has passed, as foot and kitty do.
bool TerminalView::holdingPaint() {
  const term::Terminal& model = terminal_.model();
  if (!model.modes().synchronizedOutput) {
    holdSince_.reset();
    return false;
  }
  const gint64 now = g_get_monotonic_time();
  if (!holdSince_ || holdUpdate_ != model.synchronizedUpdates()) {
    holdSince_ = now;
    holdUpdate_ = model.synchronizedUpdates();
    // Nothing else need wake the main loop when the limit runs out.
    holdWake_.disconnect();
    holdWake_ = Glib::signal_timeout().connect([] { return false; }, guint(std::max<int64_t>(1, syncLimit_.count())));
  }
  return now - *holdSince_ < gint64(syncLimit_.count()) * 1000;
}

int TerminalView::cursorStyle() const {
  const term::Modes& modes = terminal_.model().modes();
  return int(modes.cursorShape) * 2 + (modes.cursorBlink ? 1 : 0);
}

// A program's blinking cursor blinks as GTK's settings say (on, the cycle,
// and stopping, shown, after the timeout without the cursor moving), and
// only while the view has the focus, so an unfocused cursor is always seen.
void TerminalView::updateBlink() {
  bool blinks = true;
  int cycle = 1200, timeout = 10;
  if (const Glib::RefPtr<Gtk::Settings> settings = get_settings()) {
    blinks = settings->property_gtk_cursor_blink().get_value();
    cycle = settings->property_gtk_cursor_blink_time().get_value();
    timeout = settings->property_gtk_cursor_blink_timeout().get_value();
  }
  const bool wanted = blinks && focused_ && terminal_.model().modes().cursorBlink;
  blinkTimer_.disconnect();
  if (blinkHidden_) queueRow(terminal_.model().cursor().screenRow.value());
  blinkHidden_ = false;
  if (!wanted) return;
  const gint64 until = g_get_monotonic_time() + gint64(std::max(1, timeout)) * G_USEC_PER_SEC;
  blinkTimer_ = Glib::signal_timeout().connect(
      [this, until] {
        if (!blinkHidden_ && g_get_monotonic_time() > until) return false;
        blinkHidden_ = !blinkHidden_;
        queueRow(terminal_.model().cursor().screenRow.value());
        return true;
      },
      guint(std::max(100, cycle / 2)));
}

void TerminalView::queueRow(int screenRow) {
  if (screenRow < 0 || screenRow >= terminal_.model().rows()) return;
  const int y = insets_.top + int(screenRow * lineHeight_);
  queue_draw_area(0, y, get_allocated_width(), int(std::ceil(lineHeight_)) + 1);
}

int TerminalView::topLine() const {
  const term::Buffer& buffer = terminal_.model().buffer();
  const int bottom = buffer.scrollbackCount();
  if (!scrolledTop_ || terminal_.model().usingAltBuffer()) return bottom;
  // Once its line left the scrollback, the oldest line is the top.
  return std::clamp(scrolledTop_->row().value(), 0, bottom);
}

int TerminalView::scrollOffset() const { return terminal_.model().buffer().scrollbackCount() - topLine(); }

void TerminalView::scrollTo(int linesBack) {
  const term::Buffer& buffer = terminal_.model().buffer();
  linesBack = std::clamp(linesBack, 0, buffer.scrollbackCount());
  if (linesBack == scrollOffset()) return;
  if (scrolledTop_) scrolledTop_->dispose();
  if (linesBack == 0) {
    scrolledTop_.reset();
  } else {
    scrolledTop_ = buffer.createAnchor(term::LineIndex(buffer.scrollbackCount() - linesBack), 0);
  }
  queue_draw();
  syncAdjustment();
  if (pointer_) updateHover();
}

term::Position TerminalView::cellAt(double x, double y) const {
  const term::Terminal& model = terminal_.model();
  const int column = std::clamp(int(std::floor((x - insets_.left) / cellWidth_)), 0, model.columns() - 1);
  const int row = std::clamp(int(std::floor((y - insets_.top) / lineHeight_)), 0, model.rows() - 1);
  return {column, term::LineIndex(topLine() + row)};
}

bool TerminalView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cr->get_clip_extents(x1, y1, x2, y2);
  setColor(cr, opaque(terminal_.model().colors().background));
  cr->paint();

  const term::Terminal& model = terminal_.model();
  const term::Buffer& buffer = model.buffer();
  // Only the rows inside the invalid rectangles: a changed prompt line and
  // the cursor's old row must not cost the rows between them.
  std::vector<char> wanted(size_t(model.rows()), 0);
  int first = model.rows(), last = -1;
  cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr->cobj());
  // 2: the row lies wholly inside one rectangle, so it can be kept as drawn.
  const double rowWidth = insets_.left + std::ceil(model.columns() * cellWidth_) + insets_.right;
  auto want = [&](double left, double top, double right, double bottom, bool exact) {
    const int a = std::max(0, int(std::floor((top - insets_.top) / lineHeight_)));
    const int b = std::min(model.rows() - 1, int(std::ceil((bottom - insets_.top) / lineHeight_)) - 1);
    for (int row = a; row <= b; ++row) {
      const double rowTop = insets_.top + row * lineHeight_;
      const bool whole =
          exact && left <= 0 && right >= rowWidth && top <= rowTop && bottom >= rowTop + std::ceil(lineHeight_);
      wanted[size_t(row)] = std::max(wanted[size_t(row)], char(whole ? 2 : 1));
    }
    if (a <= b) first = std::min(first, a), last = std::max(last, b);
  };
  if (rects->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < rects->num_rectangles; ++i) {
      const cairo_rectangle_t& r = rects->rectangles[i];
      want(r.x, r.y, r.x + r.width, r.y + r.height, true);
    }
  } else {
    want(x1, y1, x2, y2, false);
  }
  cairo_rectangle_list_destroy(rects);
  if (first > last) return true;
  if (rowCache_) rowCache_->beginPaint();

  Frame frame{buffer,
              topLine(),
              controller_.selection(),
              controller_.highlights(),
              {},
              model.modes().reverseVideo,
              GlyphCache::of(pango_->gobj(), {layout_->gobj(),
                                              {fonts_[0].gobj(), fonts_[1].gobj(), fonts_[2].gobj(), fonts_[3].gobj()},
                                              emojiFont_.gobj(),
                                              cellWidth_}),
              hover_,
              model.colors()};
  if (provider_) {
    const int lastLine = buffer.lineCount() - 1;
    frame.colors = provider_(term::LineIndex(std::clamp(frame.top + first, 0, lastLine)),
                             term::LineIndex(std::clamp(frame.top + last, 0, lastLine)));
  }
  for (int row = first; row <= last; ++row) {
    if (wanted[size_t(row)]) drawCachedRow(cr, frame, row, wanted[size_t(row)] == 2);
  }
  drawCursor(cr, frame);
  drawPreedit(cr);
  return true;
}

void TerminalView::drawCachedRow(const Cairo::RefPtr<Cairo::Context>& cr, Frame& frame, int screenRow, bool whole) {
  const term::LineIndex index(frame.top + screenRow);
  if (index >= frame.buffer.endLine()) return;
  const term::Line& line = frame.buffer.line(index);
  const int columns = frame.buffer.columns();

  // The key holds everything drawRow reads for the row: whatever it comes
  // to draw from must be added here too.
  std::vector<uint32_t>& key = frame.key;
  key.clear();
  if (!frame.paletteKey) {
    frame.paletteKey = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(&frame.palette), sizeof(term::Palette)));
  }
  key.push_back(uint32_t(columns));
  key.push_back(frame.reverse);
  key.insert(key.end(), {uint32_t(*frame.paletteKey), uint32_t(uint64_t(*frame.paletteKey) >> 32)});
  for (int c = 0; c < columns; ++c) {
    const Cell cell = line.cell(c);
    // The whole words: underline style, overline and the extras flag sit beside the colours.
    key.insert(key.end(), {cell.contentBits(), cell.fgWord(), cell.bgWord()});
    if (cell.hasCombining()) {  // the flag in the cell says a count follows
      const std::u32string_view marks = line.combining(c);
      key.push_back(uint32_t(marks.size()));
      key.insert(key.end(), marks.begin(), marks.end());
    }
    if (cell.hasExtras()) {  // so does the extras flag: the underline colour and whether it is the hovered link
      const term::CellExtras extras = line.extras(c);
      key.push_back(extras.underlineColor.bits());
      key.push_back(frame.hover && frame.hover->covers(index, c, extras.link));
    }
  }
  // A web address under the pointer is underlined without any extras.
  if (frame.hover && frame.hover->link == 0 && index >= frame.hover->start.row && index <= frame.hover->end.row) {
    key.insert(key.end(), {uint32_t(frame.hover->start.row.value()), uint32_t(frame.hover->start.column),
                           uint32_t(frame.hover->end.row.value()), uint32_t(frame.hover->end.column)});
  }
  const auto found = frame.colors.find(index);
  if (found == frame.colors.end()) {
    key.push_back(0);
  } else {
    key.push_back(uint32_t(found->second.size()) + 1);
    key.insert(key.end(), found->second.begin(), found->second.end());
  }
  auto shaded = [&](const term::CellRange& range, uint32_t argb) {
    if (index < range.start.row || index > range.end.row) return;
    key.insert(key.end(), {uint32_t(index == range.start.row ? range.start.column : 0),
                           uint32_t(index == range.end.row ? range.end.column : columns), argb});
  };
  for (const term::HighlightRange& h : frame.highlights) shaded(h.range, h.argb);
  if (frame.selection) shaded(*frame.selection, theme_.selection);
  const size_t hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(uint32_t)));

  // What the row is drawn on: the group GTK may have pushed, not the window's surface.
  const Cairo::RefPtr<Cairo::Surface> target = cr->get_group_target();
  // The side margins belong to the row, for ink beyond the first and last cells.
  const int width = insets_.left + int(std::ceil(columns * cellWidth_)) + insets_.right;
  const int height = int(std::ceil(lineHeight_));
  if (!rowCache_ || !rowCache_->fits(target, width, height))
    rowCache_ = std::make_unique<RowPictures>(target, width, height);
  const double top = insets_.top + screenRow * lineHeight_;
  if (rowCache_->show(cr, key, hash, top)) return;

  // Drawn in place, as it costs no more than drawing it elsewhere, and then
  // copied from there when all of it was drawn. Kept for about a screen's
  // worth of rows.
  drawRow(cr, frame, screenRow);
  if (whole) rowCache_->keep(cr, key, hash, top, size_t(frame.buffer.rows()) * 3 / 2 + 2);
}

void TerminalView::drawRow(const Cairo::RefPtr<Cairo::Context>& cr, Frame& frame, int screenRow) {
  const term::LineIndex index(frame.top + screenRow);
  if (index >= frame.buffer.endLine()) return;
  const term::Line& line = frame.buffer.line(index);
  const double top = insets_.top + screenRow * lineHeight_;
  const RowContext context{frame.palette,    frame.reverse,   frame.colors,    frame.hover,
                           frame.highlights, frame.selection, theme_.selection};
  resolveRow(line, index, frame.buffer.columns(), context, frame.style);
  drawBackgrounds(cr, frame, top);
  drawText(cr, frame, line, top);
  drawLines(cr, frame.style.cells, top);
}

void TerminalView::drawBackgrounds(const Cairo::RefPtr<Cairo::Context>& cr, const Frame& frame, double top) {
  // One rectangle per run of equal colour.
  const std::vector<CellStyle>& styles = frame.style.cells;
  const int columns = int(styles.size());
  const uint32_t plainBg = opaque(frame.palette.background);
  for (int c = 0; c < columns;) {
    int end = c + 1;
    while (end < columns && styles[size_t(end)].bg == styles[size_t(c)].bg) ++end;
    if (styles[size_t(c)].bg != plainBg) {
      setColor(cr, styles[size_t(c)].bg);
      cr->rectangle(insets_.left + c * cellWidth_, top, (end - c) * cellWidth_, lineHeight_);
      cr->fill();
    }
    c = end;
  }
  // Selection and highlights lie over the background, under the text.
  for (const RowShade& shade : frame.style.shades) {
    setColor(cr, shade.argb);
    cr->rectangle(insets_.left + shade.from * cellWidth_, top, (shade.to - shade.from) * cellWidth_, lineHeight_);
    cr->fill();
  }
}

void TerminalView::drawText(const Cairo::RefPtr<Cairo::Context>& cr, Frame& frame, const term::Line& line, double top) {
  // The glyphs of a run of cells with one colour and one font go to cairo in
  // one call, each glyph centred on its cells; so do the boxes standing for
  // missing glyphs. Combining sequences go through a layout of their own.
  const std::vector<CellStyle>& styles = frame.style.cells;
  const int columns = int(styles.size());
  const double baseline = top + baseline_;
  std::vector<cairo_glyph_t>& glyphs = frame.glyphs;
  glyphs.clear();
  std::vector<PlacedBox>& boxes = frame.boxes;
  boxes.clear();
  cairo_scaled_font_t* runFont = nullptr;  // none while gathering boxes
  uint32_t runColor = 0;
  auto flush = [&] {
    if (!glyphs.empty()) {
      setColor(cr, runColor);
      cairo_set_scaled_font(cr->cobj(), runFont);
      cairo_show_glyphs(cr->cobj(), glyphs.data(), int(glyphs.size()));
      glyphs.clear();
    }
    if (!boxes.empty()) {
      // Two lines of digits fill the box; a digit stands about 0.72 of its size.
      const double digitSize = std::max(4.0, std::floor((lineHeight_ - 6) / 2 / 0.72));
      const HexDigits& hex = frame.glyphCache.hexDigits(digitSize);
      setColor(cr, runColor);
      drawBoxes(cr->cobj(), boxes, hex, top, lineHeight_, glyphs);
      boxes.clear();
    }
  };
  for (int c = 0; c < columns;) {
    const Cell cell = line.cell(c);
    const CellStyle& s = styles[size_t(c)];
    if (cell.empty() || cell.codePoint() == ' ' || s.invisible) {
      ++c;
      continue;
    }
    const int width = std::max(1, cell.width());
    const int variant = s.variant;
    const Glyph* glyph = cell.hasCombining() ? nullptr : &frame.glyphCache.get(variant, cell.codePoint(), width);
    const double x = insets_.left + c * cellWidth_;
    if (glyph && (glyph->shrunk || glyph->emoji) && glyph->font) {
      // Drawn alone from its picture, which also keeps a shrunk glyph in its
      // cells without a clip that would split every run.
      flush();
      double scale = 1, unused = 1;
      cairo_surface_get_device_scale(cr->get_group_target()->cobj(), &scale, &unused);
      const GlyphPicture& picture =
          frame.glyphCache.picture(*glyph, variant, cell.codePoint(), width, lineHeight_, baseline_, scale);
      if (picture.coloured) {
        cr->set_source(picture.image, x, top);
        cr->rectangle(x, top, width * cellWidth_, lineHeight_);
        cr->fill();
      } else {
        setColor(cr, s.fg);
        cr->mask(picture.image, x, top);
      }
    } else if (glyph && (glyph->font || glyph->missing)) {
      if (glyph->font != runFont || s.fg != runColor) {
        flush();
        runFont = glyph->font;
        runColor = s.fg;
      }
      if (glyph->font) {
        glyphs.push_back({glyph->index, x + glyph->dx, baseline});
      } else {
        boxes.push_back({cell.codePoint(), x, width * cellWidth_});
      }
    } else if (cell.hasCombining()) {
      flush();
      frame.cluster.assign(1, cell.codePoint());
      frame.cluster += line.combining(c);
      setColor(cr, s.fg);
      const ClusterGlyphs& shaped = frame.glyphCache.cluster(variant, frame.cluster, width);
      if (shaped.throughLayout) {
        drawThroughLayout(cr, frame.cluster, variant, x, top, width);
      } else {
        drawCluster(cr->cobj(), shaped, x, top, width * cellWidth_, lineHeight_, baseline, frame.glyphs);
      }
    } else {
      flush();
      setColor(cr, s.fg);
      drawThroughLayout(cr, std::u32string(1, cell.codePoint()), variant, x, top, width);
    }
    c += width;
  }
  flush();
}

void TerminalView::drawLines(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<CellStyle>& styles,
                             double top) {
  // Lines under, over and through the text follow the grid, spaces
  // included, one run of cells with the same lines at a time.
  const int columns = int(styles.size());
  const double baseline = top + baseline_;
  for (int c = 0; c < columns;) {
    const CellStyle& s = styles[size_t(c)];
    const bool lines = s.underline != term::UnderlineStyle::none || s.overline || s.strike;
    if (!lines || s.invisible) {
      ++c;
      continue;
    }
    int end = c + 1;
    while (end < columns && styles[size_t(end)].sameLines(s)) ++end;
    const double x = insets_.left + c * cellWidth_, w = (end - c) * cellWidth_;
    setColor(cr, s.fg);
    if (s.strike) cr->rectangle(x, std::round(baseline - strikeOffset_), w, strikeThickness_);
    if (s.overline) cr->rectangle(x, top, w, underlineThickness_);
    cr->fill();
    if (s.underline != term::UnderlineStyle::none) {
      setColor(cr, s.lineColor);
      drawUnderline(cr, s.underline, x, w, top);
    }
    c = end;
  }
}

void TerminalView::drawUnderline(const Cairo::RefPtr<Cairo::Context>& cr, term::UnderlineStyle style, double x,
                                 double width, double top) {
  const double t = underlineThickness_;
  const double bottom = top + lineHeight_;  // nothing reaches into the next row
  double y = std::round(top + baseline_ + underlineOffset_);
  switch (style) {
    case term::UnderlineStyle::none: return;
    case term::UnderlineStyle::single:
      cr->rectangle(x, std::min(y, bottom - t), width, t);
      cr->fill();
      return;
    case term::UnderlineStyle::double_: {
      // Two lines a line's thickness apart, moved up together when the second would leave the row.
      y = std::min(y, bottom - 3 * t);
      cr->rectangle(x, y, width, t);
      cr->rectangle(x, y + 2 * t, width, t);
      cr->fill();
      return;
    }
    case term::UnderlineStyle::curly: {
      // One wave per cell, starting on the grid, so runs drawn apart join up.
      // The curve's control points lie 2 amplitudes out; the curve itself reaches 1.5.
      const double amplitude = std::max(1.0, t);
      const double middle = std::min(y + t / 2, bottom - 1.5 * amplitude - t / 2);
      cr->save();
      cr->rectangle(x, top, width, lineHeight_);
      cr->clip();
      cr->set_line_width(t);
      const double period = cellWidth_;
      cr->move_to(x, middle);
      for (double at = x; at < x + width; at += period) {
        cr->curve_to(at + period / 4, middle - 2 * amplitude, at + period / 4, middle - 2 * amplitude, at + period / 2,
                     middle);
        cr->curve_to(at + 3 * period / 4, middle + 2 * amplitude, at + 3 * period / 4, middle + 2 * amplitude,
                     at + period, middle);
      }
      cr->stroke();
      cr->restore();
      return;
    }
    case term::UnderlineStyle::dotted:
    case term::UnderlineStyle::dashed: {
      const bool dotted = style == term::UnderlineStyle::dotted;
      const double on = dotted ? t : std::max(2 * t, std::round(cellWidth_ / 2)), off = dotted ? t : on / 2 + t;
      // The pattern is laid on the grid from the row's left edge, so runs drawn apart match.
      const std::vector<double> dashes{on, off};
      cr->save();
      cr->set_line_width(t);
      cr->set_line_cap(Cairo::LINE_CAP_BUTT);
      cr->set_dash(dashes, std::fmod(x - insets_.left, on + off));
      const double middle = std::min(y, bottom - t) + t / 2;
      cr->move_to(x, middle);
      cr->line_to(x + width, middle);
      cr->stroke();
      cr->restore();
      return;
    }
  }
}

void TerminalView::drawCursor(const Cairo::RefPtr<Cairo::Context>& cr, const Frame& frame) {
  const term::Terminal& model = terminal_.model();
  if (!model.modes().cursorVisible || !preedit_.empty()) return;
  const term::Cursor cursor = model.cursor();
  const int screenRow = cursor.line.value() - frame.top;
  if (screenRow < 0 || screenRow >= model.rows()) return;
  const term::Line& line = frame.buffer.line(cursor.line);
  Cell cell = line.cell(cursor.column);
  int column = cursor.column;
  if (cell.width() == 0 && column > 0) cell = line.cell(--column);  // on a wide character's second half
  const int width = std::max(1, cell.width());
  const double x = insets_.left + column * cellWidth_;
  const double top = insets_.top + screenRow * lineHeight_;
  // Drawn whether focused or not, so the cursor is always easy to find; a
  // blinking one only blinks while focused.
  if (blinkHidden_) return;
  setColor(cr, opaque(frame.palette.cursor));
  switch (model.modes().cursorShape) {
    case term::CursorShape::underline: {
      const double thickness = std::max(2.0, std::round(lineHeight_ / 10));
      cr->rectangle(x, top + lineHeight_ - thickness, width * cellWidth_, thickness);
      cr->fill();
      return;
    }
    case term::CursorShape::bar:
      cr->rectangle(x, top, std::max(2.0, std::round(cellWidth_ / 8)), lineHeight_);
      cr->fill();
      return;
    case term::CursorShape::block: break;
  }
  cr->rectangle(x, top, width * cellWidth_, lineHeight_);
  cr->fill();
  if (cell.empty() || cell.codePoint() == ' ') return;
  std::u32string text(1, cell.codePoint());
  if (cell.hasCombining()) text += line.combining(column);
  const uint8_t attrs = cell.attrs();
  const int variant = ((attrs & term::attrBold) ? 1 : 0) | ((attrs & term::attrItalic) ? 2 : 0);
  setColor(cr, opaque(frame.palette.background));
  const ClusterGlyphs* shaped = cell.hasCombining() ? &frame.glyphCache.cluster(variant, text, width) : nullptr;
  if (shaped && !shaped->throughLayout) {
    std::vector<cairo_glyph_t> scratch;
    drawCluster(cr->cobj(), *shaped, x, top, width * cellWidth_, lineHeight_, top + baseline_, scratch);
  } else {
    drawThroughLayout(cr, text, variant, x, top, width);
  }
}

void TerminalView::drawThroughLayout(const Cairo::RefPtr<Cairo::Context>& cr, std::u32string_view text, int variant,
                                     double x, double top, int cells) {
  layout_->set_font_description(drawnAsEmoji(text.front(), text.substr(1)) ? emojiFont_ : fonts_[variant]);
  setLayoutText(layout_->gobj(), text);
  int w = 0, h = 0;
  layout_->get_pixel_size(w, h);
  const double room = cells * cellWidth_;
  const double layoutTop = top + baseline_ - layout_->get_baseline() / double(PANGO_SCALE);
  if (w <= room) {
    cr->move_to(x + std::round((room - w) / 2), layoutTop);
    pango_cairo_show_layout(cr->cobj(), layout_->gobj());
    return;
  }
  // Too wide for its cells: smaller, its ink at the same height, clipped.
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout_->gobj(), &ink, &logical);
  const double scale = room / w, middle = ink.y + ink.height / 2.0;
  cr->save();
  cr->rectangle(x, top, room, lineHeight_);
  cr->clip();
  cr->translate(x, layoutTop + middle);
  cr->scale(scale, scale);
  cr->move_to(0, -middle);
  pango_cairo_show_layout(cr->cobj(), layout_->gobj());
  cr->restore();
}

void TerminalView::drawPreedit(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (preedit_.empty() || scrollOffset() > 0) return;
  const term::Cursor cursor = terminal_.model().cursor();
  const double x = insets_.left + cursor.column * cellWidth_;
  const double top = insets_.top + cursor.screenRow.value() * lineHeight_;
  layout_->set_font_description(fonts_[0]);
  layout_->set_text(preedit_);
  int w = 0, h = 0;
  layout_->get_pixel_size(w, h);
  const term::Palette& colors = terminal_.model().colors();
  setColor(cr, opaque(colors.background));
  cr->rectangle(x, top, w, lineHeight_);
  cr->fill();
  setColor(cr, opaque(colors.foreground));
  cr->move_to(x, top + baseline_ - layout_->get_baseline() / double(PANGO_SCALE));
  pango_cairo_show_layout(cr->cobj(), layout_->gobj());
  cr->rectangle(x, std::round(top + baseline_ + underlineOffset_), w, underlineThickness_);
  cr->fill();
}

void TerminalView::placeInputMethod() {
  const term::Cursor cursor = terminal_.model().cursor();
  GdkRectangle area{insets_.left + int(cursor.column * cellWidth_),
                    insets_.top + int(cursor.screenRow.value() * lineHeight_), int(cellWidth_), int(lineHeight_)};
  gtk_im_context_set_cursor_location(im_, &area);
}

void TerminalView::commitText(const char* text) {
  if (readOnly_ || !text || !*text) return;
  scrollTo(0);
  terminal_.textInput(text);
}

void TerminalView::preeditChanged() {
  char* text = nullptr;
  gtk_im_context_get_preedit_string(im_, &text, nullptr, nullptr);
  preedit_ = text ? text : "";
  g_free(text);
  queueRow(terminal_.model().cursor().screenRow.value());
}

bool TerminalView::on_key_press_event(GdkEventKey* event) {
  if (keyHandler_ && keyHandler_(event)) return true;
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool ctrl = mods & GDK_CONTROL_MASK, shift = mods & GDK_SHIFT_MASK, alt = mods & GDK_MOD1_MASK;
  const bool meta = mods & (GDK_SUPER_MASK | GDK_META_MASK);
  const guint lower = gdk_keyval_to_lower(shortcutKeyval(event));
  if (((ctrl && shift && !alt) || (meta && !ctrl && !alt)) && lower == GDK_KEY_c) {
    copySelection();
    return true;
  }
  if (shift && !ctrl && !alt && (event->keyval == GDK_KEY_Page_Up || event->keyval == GDK_KEY_Page_Down)) {
    const int page = std::max(1, terminal_.model().rows() - 1);
    scrollTo(scrollOffset() + (event->keyval == GDK_KEY_Page_Up ? page : -page));
    return true;
  }
  if (readOnly_) return Gtk::DrawingArea::on_key_press_event(event);
  // The input method sees keys first so that composing (fcitx, IBus, dead
  // keys) works; it lets through what it does not want.
  if (gtk_im_context_filter_keypress(im_, event)) return true;
  // With Ctrl or Alt a letter key means its Latin letter whatever the layout.
  if (const std::optional<term::Key> key = keyOf((ctrl || alt) ? shortcutKeyval(event) : event->keyval)) {
    if (terminal_.keyInput(*key, alt, ctrl, shift)) {
      scrollTo(0);
      return true;
    }
  }
  return Gtk::DrawingArea::on_key_press_event(event);
}

bool TerminalView::on_key_release_event(GdkEventKey* event) {
  if (keyHandler_ && keyHandler_(event)) return true;
  if (!readOnly_ && gtk_im_context_filter_keypress(im_, event)) return true;
  return Gtk::DrawingArea::on_key_release_event(event);
}

void TerminalView::sendFocus(bool focused) {
  const std::string report = terminal_.model().encodeFocus(focused);
  if (!readOnly_ && !report.empty()) terminal_.model().sendOutput(report);
}

bool TerminalView::on_focus_in_event(GdkEventFocus* event) {
  gtk_im_context_focus_in(im_);
  sendFocus(true);
  focused_ = true;
  updateBlink();
  queueRow(terminal_.model().cursor().screenRow.value());
  return Gtk::DrawingArea::on_focus_in_event(event);
}

bool TerminalView::on_focus_out_event(GdkEventFocus* event) {
  gtk_im_context_focus_out(im_);
  sendFocus(false);
  focused_ = false;
  updateBlink();
  queueRow(terminal_.model().cursor().screenRow.value());
  return Gtk::DrawingArea::on_focus_out_event(event);
}

bool TerminalView::reportMouse(GdkEventType type, guint button, double x, double y, guint state) {
  term::Terminal& model = terminal_.model();
  // Shift keeps the mouse for selecting even while the program wants it.
  if (readOnly_ || model.modes().mouse == term::MouseTracking::none || (state & GDK_SHIFT_MASK)) return false;
  term::MouseEvent event;
  switch (button) {
    case 0: event.button = term::MouseButton::none; break;
    case GDK_BUTTON_PRIMARY: event.button = term::MouseButton::left; break;
    case GDK_BUTTON_MIDDLE: event.button = term::MouseButton::middle; break;
    case GDK_BUTTON_SECONDARY: event.button = term::MouseButton::right; break;
    case 4: event.button = term::MouseButton::wheelUp; break;
    case 5: event.button = term::MouseButton::wheelDown; break;
    default: return false;
  }
  event.action = type == GDK_BUTTON_RELEASE  ? term::MouseAction::release
                 : type == GDK_MOTION_NOTIFY ? term::MouseAction::motion
                                             : term::MouseAction::press;
  event.column = std::clamp(int(std::floor((x - insets_.left) / cellWidth_)), 0, model.columns() - 1);
  event.row = term::ScreenRow(std::clamp(int(std::floor((y - insets_.top) / lineHeight_)), 0, model.rows() - 1));
  event.mods = {bool(state & GDK_MOD1_MASK), bool(state & GDK_CONTROL_MASK), false};
  if (event.action == term::MouseAction::motion) {
    if (event.column == lastReported_.column && event.row == lastReported_.row) return true;
    lastReported_ = {event.column, event.row};
  }
  const std::string report = model.encodeMouse(event);
  if (!report.empty()) model.sendOutput(report);
  return true;
}

bool TerminalView::on_button_press_event(GdkEventButton* event) {
  grab_focus();
  // Ctrl+click opens a link, even while the program takes the mouse.
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS && (event->state & GDK_CONTROL_MASK)) {
    if (std::optional<LinkHover> link = linkAt(cellAt(event->x, event->y))) {
      (void)openLink(link->url);
      return true;
    }
  }
  if (reportMouse(GDK_BUTTON_PRESS, event->button, event->x, event->y, event->state)) {
    if (event->type == GDK_BUTTON_PRESS) reportedButton_ = event->button;
    return true;
  }
  if (event->button == GDK_BUTTON_MIDDLE && event->type == GDK_BUTTON_PRESS) {
    pastePrimary();
    return true;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  const term::Position at = cellAt(event->x, event->y);
  if (event->type == GDK_2BUTTON_PRESS) {
    selectWord(at);
    offerPrimary();
  } else if (event->type == GDK_3BUTTON_PRESS) {
    selectLine(at);
    offerPrimary();
  } else {
    dragStart_ = at;
    dragged_ = false;
  }
  return true;
}

bool TerminalView::on_motion_notify_event(GdkEventMotion* event) {
  pointer_ = {event->x, event->y};
  updateHover();
  const term::MouseTracking tracking = terminal_.model().modes().mouse;
  if (reportedButton_ && tracking != term::MouseTracking::clicks) {
    return reportMouse(GDK_MOTION_NOTIFY, reportedButton_, event->x, event->y, event->state & ~GDK_SHIFT_MASK);
  }
  if (!dragStart_ && !reportedButton_ && tracking == term::MouseTracking::motion) {
    return reportMouse(GDK_MOTION_NOTIFY, 0, event->x, event->y, event->state);
  }
  if (!dragStart_ || !(event->state & GDK_BUTTON1_MASK)) return false;
  const term::Position here = cellAt(event->x, event->y);
  if (!dragged_ && here == *dragStart_) return true;
  dragged_ = true;
  controller_.select(*dragStart_, here);
  queue_draw();
  return true;
}

bool TerminalView::on_button_release_event(GdkEventButton* event) {
  if (reportedButton_ == event->button) {
    reportedButton_ = 0;
    reportMouse(GDK_BUTTON_RELEASE, event->button, event->x, event->y, event->state & ~GDK_SHIFT_MASK);
    return true;
  }
  if (event->button != GDK_BUTTON_PRIMARY || !dragStart_) return false;
  if (!dragged_ && controller_.selection()) {
    controller_.clearSelection();
    queue_draw();
  }
  if (dragged_) offerPrimary();
  dragStart_.reset();
  return true;
}

bool TerminalView::on_leave_notify_event(GdkEventCrossing* event) {
  // A grab (a button held while dragging) is not leaving.
  if (event->mode == GDK_CROSSING_NORMAL) {
    pointer_.reset();
    updateHover();
  }
  return Gtk::DrawingArea::on_leave_notify_event(event);
}

std::optional<LinkHover> TerminalView::linkAt(term::Position at) const {
  const term::Terminal& model = terminal_.model();
  const term::Buffer& buffer = model.buffer();
  if (!buffer.hasLine(at.row)) return std::nullopt;
  const term::Line& line = buffer.line(at.row);
  if (line.cell(at.column).width() == 0 && at.column > 0) --at.column;
  if (const term::LinkId id = line.extras(at.column).link) {
    const term::LinkTable::Link* link = model.links().find(id);
    if (link && term::openableUrl(link->uri)) return LinkHover{id, {}, {}, link->uri};
    return std::nullopt;  // a link's text is not read for an address of its own
  }
  std::optional<term::FoundUrl> found = term::urlAt(buffer, at);
  if (!found || !term::openableUrl(found->url)) return std::nullopt;
  return LinkHover{0, found->start, found->end, std::move(found->url)};
}

void TerminalView::updateHover() {
  std::optional<LinkHover> now;
  if (pointer_) now = linkAt(cellAt(pointer_->first, pointer_->second));
  if (now == hover_) return;
  const bool cursorChanged = bool(now) != bool(hover_);
  hover_ = std::move(now);
  if (cursorChanged && get_window())
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), hover_ ? "pointer" : "text"));
  queue_draw();
}

Task<void> TerminalView::openLink(std::string url) {
  const LifetimeWatch alive = lifetime_.watch();
  if (!get_toplevel() || !get_toplevel()->get_is_toplevel()) co_return;
  // The text of a link can say anything; the dialog shows where it goes.
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* address = Gtk::make_managed<Gtk::Label>(url);
  address->set_xalign(0);
  address->set_selectable(true);
  address->set_line_wrap(true);
  address->set_line_wrap_mode(Pango::WRAP_CHAR);
  address->get_style_context()->add_class("paste-review");
  const bool mail = url.size() >= 7 && g_ascii_strncasecmp(url.c_str(), "mailto:", 7) == 0;
  auto* note =
      Gtk::make_managed<Gtk::Label>(mail ? "The link opens in your mail program." : "The link opens in your browser.");
  note->set_xalign(0);
  note->set_line_wrap(true);
  note->set_margin_top(12);
  note->get_style_context()->add_class("dialog-body");
  content->pack_start(*address, Gtk::PACK_SHRINK);
  content->pack_start(*note, Gtk::PACK_SHRINK);
  content->show_all();
  Task<bool> asking = confirm(*this, "Open link?", *content, "Open link");
  const bool open = co_await asking;
  if (!open || !alive.alive() || !urlOpener_) co_return;
  bool opened = false;
  try {
    Task<bool> opening = urlOpener_->open(url);
    opened = co_await opening;
  } catch (const std::exception&) {
    opened = false;
  }
  if (!opened && alive.alive()) message(*this, "Could not open the link.");
}

void TerminalView::offerPrimary() {
  if (controller_.selection()) Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->set_text(controller_.selectedText());
}

void TerminalView::pastePrimary() {
  if (readOnly_) return;
  [](TerminalView& view, LifetimeWatch alive) -> Task<void> {
    Task<std::optional<std::string>> reading = clipboardText(GDK_SELECTION_PRIMARY);
    const std::optional<std::string> text = co_await reading;
    // The text goes through the terminal's paste review like any paste.
    if (alive.alive() && text && !text->empty() && !view.readOnly_) view.terminal_.paste(*text);
  }(*this, lifetime_.watch());
}

namespace {

bool wordCell(const Cell& cell) {
  const char32_t cp = cell.codePoint();
  if (cp == 0 || cp == ' ') return false;
  if (cp >= 0x80) return true;
  return std::isalnum(int(cp)) || std::strchr("-_.,/~:@%+#?=&", int(cp)) != nullptr;
}

}  // namespace

void TerminalView::selectWord(term::Position at) {
  const term::Buffer& buffer = terminal_.model().buffer();
  const term::Line& line = buffer.line(at.row);
  if (line.cell(at.column).width() == 0 && at.column > 0) --at.column;
  if (!wordCell(line.cell(at.column))) {
    controller_.select(at, at);
  } else {
    int from = at.column, to = at.column;
    while (from > 0 && (wordCell(line.cell(from - 1)) || line.cell(from - 1).width() == 0)) --from;
    while (to + 1 < buffer.columns() && (wordCell(line.cell(to + 1)) || line.cell(to + 1).width() == 0)) ++to;
    controller_.select({from, at.row}, {to, at.row});
  }
  dragStart_.reset();
  queue_draw();
}

void TerminalView::selectLine(term::Position at) {
  // The whole logical line: soft-wrapped rows belong to the row they continue.
  const term::Buffer& buffer = terminal_.model().buffer();
  term::LineIndex first = at.row, last = at.row;
  while (first > term::LineIndex(0) && buffer.line(first).wrapped()) --first;
  while (last < buffer.lastLine() && buffer.line(last + 1).wrapped()) ++last;
  controller_.select({0, first}, {buffer.columns() - 1, last});
  dragStart_.reset();
  queue_draw();
}

bool TerminalView::on_scroll_event(GdkEventScroll* event) {
  double lines = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: lines = -kWheelLines; break;
    case GDK_SCROLL_DOWN: lines = kWheelLines; break;
    case GDK_SCROLL_SMOOTH:
      scrollRemainder_ += event->delta_y * kWheelLines;
      lines = std::trunc(scrollRemainder_);
      scrollRemainder_ -= lines;
      break;
    default: return false;
  }
  if (lines == 0) return true;
  term::Terminal& model = terminal_.model();
  if (model.modes().mouse != term::MouseTracking::none && !(event->state & GDK_SHIFT_MASK) && !readOnly_) {
    for (int i = 0; i < int(std::abs(lines)); ++i)
      reportMouse(GDK_BUTTON_PRESS, lines < 0 ? 4 : 5, event->x, event->y, event->state);
    return true;
  }
  if (model.usingAltBuffer()) {
    // A full-screen program has no scrollback here; with alternate scroll
    // (mode 1007, on unless the program turns it off) the wheel sends arrow
    // keys, in application form under DECCKM, so less and man scroll.
    if (!readOnly_ && model.modes().alternateScroll) {
      for (int i = 0; i < int(std::abs(lines)); ++i)
        terminal_.keyInput(lines < 0 ? term::Key::up : term::Key::down, false, false, false);
    }
    return true;
  }
  scrollTo(scrollOffset() - int(lines));
  return true;
}

bool TerminalView::copySelection() {
  if (!controller_.selection()) return false;
  Gtk::Clipboard::get()->set_text(controller_.selectedText());
  return true;
}

}  // namespace ostrel

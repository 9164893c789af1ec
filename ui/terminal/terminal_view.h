// TerminalView: the widget that shows a PhoneTerminal's emulator model. It
// draws the cells itself with Cairo and Pango (no terminal widget library),
// repaints only the rows the model marked as changed, at most once per frame,
// and sends keys, typed text (through an input method) and selections back to
// the terminal. Main thread only; the terminal and the controller must
// outlive the view.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/command_highlighting/command_highlighting.h"
#include "core/ports/url_opener.h"
#include "core/sessions/phone_terminal.h"
#include "terminal/controller.h"
#include "ui/terminal/row_style.h"
#include "ui/terminal_colors.h"

namespace ostrel {

class RowPictures;

// How terminal text is set: text families in fallback order, the emoji
// families, size in pixels and the line height as a multiple of the size.
// The emoji families draw only what is shown as emoji (emoji_presentation.h);
// the rest comes from the text families, and underline and strike-through
// follow the first text family found.
struct TerminalTextStyle {
  std::vector<std::string> families;
  std::vector<std::string> emojiFamilies;
  double fontSize = 14;
  double lineHeightFactor = 1.34;

  // "IBM Plex Mono" with its fallbacks, "Noto Color Emoji", size 14, factor 1.34.
  static TerminalTextStyle standard();
};

// Space kept free around the text grid, in pixels.
struct TerminalInsets {
  int left = 20;
  int top = 20;
  int right = 14;
  int bottom = 12;
};

class TerminalView : public Gtk::DrawingArea {
 public:
  // Main-buffer row -> one colour value per column; see highlightOverride.
  using ColorProvider = std::function<VisibleColors(term::LineIndex firstRow, term::LineIndex lastRow)>;

  TerminalView(PhoneTerminal& terminal, term::TerminalController& controller,
               const TerminalTheme& theme = kOstrelTerminalTheme,
               TerminalTextStyle style = TerminalTextStyle::standard(), TerminalInsets insets = {});
  ~TerminalView() override;

  void setFontSize(double size);
  // Asked once per repaint for the rows drawn; none to draw the model's own colours.
  void setColorProvider(ColorProvider provider);
  // While read-only no key or typed text reaches the terminal (copy still works).
  void setReadOnly(bool readOnly);
  bool readOnly() const { return readOnly_; }
  // What the view shows and selects (for its accessible).
  const term::Terminal& model() const { return terminal_.model(); }
  term::TerminalController& controller() { return controller_; }

  double cellWidth() const { return cellWidth_; }
  double lineHeight() const { return lineHeight_; }
  const TerminalInsets& insets() const { return insets_; }

  // Lines scrolled back from the bottom (0 = following the output).
  int scrollOffset() const;
  void scrollTo(int linesBack);
  // The scroll position in pixels, for a scroll bar and for whoever keeps
  // it: value = top line x line height, upper = line count x line height,
  // page = the screen. Setting the value scrolls to the nearest whole line.
  // Brought up to date with the model first, as output may have arrived
  // since the last frame.
  const Glib::RefPtr<Gtk::Adjustment>& vadjustment() {
    syncAdjustment();
    return adjustment_;
  }

  // Sees every key press and release before the terminal does; answering
  // true consumes the event.
  void setKeyHandler(std::function<bool(GdkEventKey*)> handler) { keyHandler_ = std::move(handler); }

  // The cell under a point of the widget (clamped to the grid), as a line
  // index of the current buffer.
  term::Position cellAt(double x, double y) const;

  // Links are opened (Ctrl+click, after the user confirmed the address) through this opener.
  void setUrlOpener(std::shared_ptr<UrlOpener> opener) { urlOpener_ = std::move(opener); }
  // The openable link at a cell: an OSC 8 link, else a web address in the text.
  std::optional<LinkHover> linkAt(term::Position at) const;
  const std::optional<LinkHover>& hoveredLink() const { return hover_; }
  // How long painting waits for a program to finish a synchronized update
  // (DEC mode 2026) before it paints what there is; 150 ms unless set.
  void setSynchronizedLimit(std::chrono::milliseconds limit) { syncLimit_ = limit; }
  // True while painting waits for the end of a synchronized update.
  bool holdingPaint();

  // Puts the selected text on the clipboard; false when nothing is selected.
  bool copySelection();
  // Redraws everything (after the selection or highlights changed).
  void redraw() { queue_draw(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_realize() override;
  void on_unrealize() override;
  void on_unmap() override;
  void on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_key_release_event(GdkEventKey* event) override;
  bool on_focus_in_event(GdkEventFocus* event) override;
  bool on_focus_out_event(GdkEventFocus* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_scroll_event(GdkEventScroll* event) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  struct Frame;

  void measureFont();
  void fitModel();
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
  void queueRow(int screenRow);
  int topLine() const;
  void followScrollback();
  // A row as drawn before when nothing it shows changed (a scrolled screen
  // keeps most of its rows), else drawn by drawRow and kept when `whole`
  // (all of it inside the area being drawn).
  void drawCachedRow(const Cairo::RefPtr<Cairo::Context>& cr, Frame& frame, int screenRow, bool whole);
  // A row in three passes over its resolved looks (row_style.h):
  // backgrounds and shading, text, then the lines under, over and through it.
  void drawRow(const Cairo::RefPtr<Cairo::Context>& cr, Frame& frame, int screenRow);
  void drawBackgrounds(const Cairo::RefPtr<Cairo::Context>& cr, const Frame& frame, double top);
  void drawText(const Cairo::RefPtr<Cairo::Context>& cr, Frame& frame, const term::Line& line, double top);
  void drawLines(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<CellStyle>& styles, double top);
  void drawUnderline(const Cairo::RefPtr<Cairo::Context>& cr, term::UnderlineStyle style, double x, double width,
                     double top);
  void drawCursor(const Cairo::RefPtr<Cairo::Context>& cr, const Frame& frame);
  // The shape and blinking a program chose, as one number to compare.
  int cursorStyle() const;
  // Starts, restarts (the cursor shows at once) or stops the blinking.
  void updateBlink();
  void drawPreedit(const Cairo::RefPtr<Cairo::Context>& cr);
  // One character and its marks set through the layout, centred on its
  // cells, or shrunk to them when wider; the colour is the caller's.
  void drawThroughLayout(const Cairo::RefPtr<Cairo::Context>& cr, std::u32string_view text, int variant, double x,
                         double top, int cells);
  void placeInputMethod();
  void commitText(const char* text);
  // Sends a mouse report when the program asked for them; true when the
  // event went to the program instead of the view.
  bool reportMouse(GdkEventType type, guint button, double x, double y, guint state);
  void sendFocus(bool focused);
  void selectWord(term::Position at);
  void selectLine(term::Position at);
  void preeditChanged();
  void syncAdjustment();
  void adjustmentMoved();
  // The finished selection becomes the PRIMARY selection, as X terminals do.
  void offerPrimary();
  // The link under the last pointer position, underlined and with a hand cursor.
  void updateHover();
  Task<void> openLink(std::string url);
  void pastePrimary();

  PhoneTerminal& terminal_;
  term::TerminalController& controller_;
  const TerminalTheme theme_;
  TerminalTextStyle style_;
  TerminalInsets insets_;
  ColorProvider provider_;
  std::function<bool(GdkEventKey*)> keyHandler_;
  bool readOnly_ = false;
  Glib::RefPtr<Gtk::Adjustment> adjustment_ = Gtk::Adjustment::create(0, 0, 0);
  bool syncing_ = false;

  Glib::RefPtr<Pango::Context> pango_;
  Glib::RefPtr<Pango::Layout> layout_;
  Pango::FontDescription fonts_[4];   // regular, bold, italic, bold italic
  Pango::FontDescription emojiFont_;  // the emoji families, then the text ones
  double cellWidth_ = 8;
  double lineHeight_ = 19;
  double baseline_ = 14;
  double underlineOffset_ = 2;  // below the baseline
  double underlineThickness_ = 1;
  double strikeOffset_ = 4;  // above the baseline
  double strikeThickness_ = 1;

  // Where the view stays while scrolled back: an anchor on its top line, so
  // it keeps showing the same text while output arrives and when a resize
  // re-wraps it.
  std::optional<term::Anchor> scrolledTop_;
  term::Cursor lastCursor_;
  bool lastCursorShown_ = false;
  int lastCursorStyle_ = 0;
  guint tick_ = 0;
  bool focused_ = false;
  bool blinkHidden_ = false;
  sigc::connection blinkTimer_;
  std::chrono::milliseconds syncLimit_{150};
  std::optional<gint64> holdSince_;  // monotonic microseconds
  unsigned holdUpdate_ = 0;
  sigc::connection holdWake_;
  std::unique_ptr<RowPictures> rowCache_;

  GtkIMContext* im_ = nullptr;  // owned
  std::string preedit_;
  double scrollRemainder_ = 0;

  Lifetime lifetime_;
  std::optional<term::Position> dragStart_;
  bool dragged_ = false;
  guint reportedButton_ = 0;  // held button whose press went to the program
  // The cell of the last motion report.
  struct ReportedCell {
    term::Column column = -1;
    term::ScreenRow row{-1};
  } lastReported_;
  std::shared_ptr<UrlOpener> urlOpener_ = platformUrlOpener();
  std::optional<std::pair<double, double>> pointer_;  // while over the view
  std::optional<LinkHover> hover_;
};

}  // namespace ostrel

// The terminal model: an xterm-256color emulator fed with the remote side's
// bytes. It owns a main buffer (with scrollback) and an alternate buffer
// (without), the cursor (shared by both), the pen, the scroll region, tab
// stops, character sets and modes, and records per screen row whether it
// changed since the view last cleared the damage. Everything it sends back
// (answers to status requests, encoded keys) goes through the output
// callback. It never reads the clipboard, runs programs or touches files on
// behalf of the remote side: OSC strings it does not handle itself go to the
// OSC handler, which must not do so either.
//
// Not thread-safe: one thread (the UI thread) owns a Terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/buffer.h"
#include "terminal/cell.h"
#include "terminal/hyperlinks.h"
#include "terminal/key_encoder.h"
#include "terminal/modes.h"
#include "terminal/mouse_encoder.h"
#include "terminal/palette.h"
#include "terminal/parser.h"

namespace ostrel::term {

struct Cursor {
  Column column = 0;
  ScreenRow screenRow;
  LineIndex line;  // in the current buffer
};

struct TerminalSize {
  int columns = 0;
  int rows = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
};

// What OSC 52 asked to put on the clipboard: the decoded text and which
// selections it goes to.
struct ClipboardWrite {
  bool clipboard = false;
  bool primary = false;
  std::string text;
};

class Terminal : private ParserSink {
 public:
  static constexpr int defaultColumns = 80;
  static constexpr int defaultRows = 24;
  static constexpr int defaultScrollback = 10000;
  // Sizes are clamped to 1..maxSize.
  static constexpr int maxSize = 4096;
  // The longest text OSC 52 may put on the clipboard; a longer one is ignored.
  static constexpr size_t maxClipboardBytes = 1 << 20;

  explicit Terminal(int columns = defaultColumns, int rows = defaultRows, int scrollbackLimit = defaultScrollback);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Feeds output of the remote side. Any bytes; a character split between
  // two calls is kept whole.
  void write(std::string_view bytes);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Clamps the size to at least 1 by 1, resizes both buffers and calls the
  // resize callback when anything changed (pixel sizes 0 when unknown). A new
  // width re-wraps the main buffer's lines (the cursor, the saved cursor and
  // anchors follow their text); the alternate screen is only cut or padded.
  void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

  // The buffer shown now: the alternate one while a full-screen program runs.
  const Buffer& buffer() const { return *current_; }
  const Buffer& mainBuffer() const { return *main_; }
  const Buffer& altBuffer() const { return *alt_; }
  bool usingAltBuffer() const { return current_ == alt_.get(); }

  Cursor cursor() const { return {x_, ScreenRow(y_), current_->lineIndex(ScreenRow(y_))}; }
  // True after a character went into the last column: the cursor stays on
  // that column and the next character wraps first.
  bool wrapPending() const { return pendingWrap_; }
  const Modes& modes() const { return modes_; }
  // What the next printed character is styled with.
  const Pen& pen() const { return pen_; }
  // The hyperlinks that cells point to (Line::extras), and the one the next
  // printed character belongs to (0 for none).
  const LinkTable& links() const { return links_; }
  LinkId currentLink() const { return link_; }
  // How many times synchronized output (DEC mode 2026) began: a view holding
  // its painting restarts its time limit when this changes.
  unsigned synchronizedUpdates() const { return synchronizedUpdates_; }

  // The colours in effect and the defaults that resets restore. Colours the
  // program has not changed follow new defaults.
  const Palette& colors() const { return colors_; }
  void setDefaultColors(const Palette& colors);
  const std::string& title() const { return title_; }

  // Damage: screen rows changed since clearDamage(). Scrolling marks every row.
  bool rowDamaged(ScreenRow row) const { return damage_[size_t(row.value())] != 0; }
  bool anyDamage() const { return anyDamage_; }
  void clearDamage();

  // Input from the user, sent through the output callback.
  // Encodes one key press; false (and nothing sent) when no rule matches.
  bool keyInput(Key key, KeyMods mods);
  std::string encodeKey(Key key, KeyMods mods) const;
  std::string encodeMouse(const MouseEvent& event) const { return term::encodeMouse(event, modes_); }
  std::string encodeFocus(bool focused) const { return term::encodeFocus(focused, modes_); }
  // Sends bytes to the remote side (does nothing without an output callback).
  void sendOutput(std::string_view bytes);

  // The first invariant the model breaks, or null (invariants.h).
  const char* brokenInvariant() const;

  // Full reset, as ESC c: modes, pen, tabs and screen; the scrollback stays.
  void reset();

  // Callbacks; pass an empty function to remove one.
  void onOutput(std::function<void(std::string_view)> fn) { output_ = std::move(fn); }
  void onResize(std::function<void(const TerminalSize&)> fn) { resized_ = std::move(fn); }
  void onTitle(std::function<void(std::string_view)> fn) { titled_ = std::move(fn); }
  void onBell(std::function<void()> fn) { bell_ = std::move(fn); }
  // OSC 52 writes; reads of the clipboard are never answered.
  void onClipboard(std::function<void(const ClipboardWrite&)> fn) { clipboard_ = std::move(fn); }
  // OSC strings other than the titles 0 and 2 and those answered here
  // (colours 4, 10-12, 104, 110-112, clipboard 52): the code (text before the
  // first ';') and the remaining ';'-separated parameters.
  void onOsc(std::function<void(std::string_view code, const std::vector<std::string>& args)> fn) {
    osc_ = std::move(fn);
  }

 private:
  enum class Charset : uint8_t { ascii, decGraphics };
  struct SavedCursor {
    Column x = 0;
    int y = 0;
    Pen pen;
    bool origin = false;
    Charset g[2] = {Charset::ascii, Charset::ascii};
    int gl = 0;
  };

  // ParserSink
  void printAscii(const char* text, size_t length) override;
  void printText(const char32_t* text, size_t length) override;
  void execute(uint8_t control) override;
  void escDispatch(uint32_t intermediates, uint8_t final) override;
  void csiDispatch(const Params& params, uint8_t marker, uint32_t intermediates, uint8_t final) override;
  void oscDispatch(std::string_view text) override;
  // OSC 8: "params;URI" opens a link, an empty URI ends it (terminal_links.cc).
  void hyperlink(std::string_view paramsAndUri);
  void dcsDispatch(const Params& params, uint8_t marker, uint32_t intermediates, uint8_t final,
                   std::string_view data) override;

  // Printing (terminal.cc)
  void printCell(char32_t cp);
  // Prints the characters at the start of text that printCell would print
  // as cells of their own, a row at a time; returns how many it took (it
  // stops where a character may join a cluster or needs printCell's care).
  size_t printRun(const char32_t* text, size_t length);
  // Adds cp to the character before the cursor when it continues that
  // grapheme cluster; true when cp was used up (joined, or a mark with
  // nothing to join).
  bool joinCluster(char32_t cp, int width);
  void wrapIfPending();
  void chooseFastPrinter();
  void clearWideAt(Line& line, Column x, int width);
  // Cells just printed in [from, to) take the pen's underline colour and the open link.
  void applyExtras(Line& line, Column from, Column to) {
    if (!pen_.underlineColor.isDefault() || link_ != 0) line.setExtras(from, to, {pen_.underlineColor, link_});
  }

  // Cursor and scrolling (terminal.cc). The escape sequences' arithmetic
  // works on screen rows only, so the private rows (y_, top_, bottom_) are
  // plain numbers that become ScreenRow where they reach the buffer.
  void lineFeed();
  void reverseIndex();
  void carriageReturn();
  void moveTo(Column x, int y);
  void moveToOrigin(Column x, int y);
  void scrollUp(int count);
  void scrollDown(int count);
  void tab(int count);
  void backTab(int count);
  void damage(int row) {
    damage_[size_t(row)] = 1;
    anyDamage_ = true;
  }
  void damageAll();
  bool reflowMain(int columns);
  Cell blank() const { return pen_.blank(); }
  Line& line(int row) { return current_->screenLine(ScreenRow(row)); }

  // Editing (terminal_edit.cc)
  void eraseInDisplay(int mode);
  void eraseInLine(int mode);
  void eraseChars(int count);
  void insertChars(int count);
  void deleteChars(int count);
  void insertLines(int count);
  void deleteLines(int count);
  void setScrollRegion(int top, int bottom);
  void alignmentTest();
  void repeatLast(int count);

  // Modes, state and reports (terminal_modes.cc)
  void setMode(const Params& params, bool privateMode, bool on);
  void setPrivateMode(int mode, bool on);
  void switchToAlt(bool clear);
  void switchToMain();
  void saveCursor();
  void restoreCursor();
  void softReset();
  void resetTabs();
  void selectGraphicRendition(const Params& params);
  void reportStatus(const Params& params, uint8_t marker);
  void reportMode(int mode, uint8_t marker);
  void reply(const std::string& text) { sendOutput(text); }
  int modeState(int mode, bool privateMode) const;
  void changeColumnMode(bool wide);

  // Queries and colours (terminal_reports.cc)
  bool reportingOsc(std::string_view code, std::string_view rest);
  void colorOsc(int first, std::string_view rest);
  void paletteOsc(std::string_view rest);
  void resetColors(int code, std::string_view rest);
  void setClipboard(std::string_view rest);
  void reportWindow(int what);
  void reportVersion();
  void reportStatusString(std::string_view request);
  std::string sgrReport() const;
  void endLikeRequest(std::string& reply) const;

  std::unique_ptr<Buffer> main_;
  std::unique_ptr<Buffer> alt_;
  Buffer* current_;
  Parser parser_;
  Modes modes_;
  Pen pen_;
  int columns_;
  int rows_;
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  Column x_ = 0;
  int y_ = 0;
  bool pendingWrap_ = false;
  bool fastPrint_ = true;
  int top_ = 0;
  int bottom_;
  Charset g_[2] = {Charset::ascii, Charset::ascii};
  int gl_ = 0;
  char32_t lastPrinted_ = 0;
  SavedCursor saved_[2];  // main, alternate
  std::vector<uint8_t> tabStops_;
  std::vector<uint8_t> damage_;
  bool anyDamage_ = true;
  std::string title_;
  LinkTable links_;
  LinkId link_ = 0;
  Palette defaultColors_;
  Palette colors_;
  unsigned synchronizedUpdates_ = 0;

  std::function<void(std::string_view)> output_;
  std::function<void(const TerminalSize&)> resized_;
  std::function<void(std::string_view)> titled_;
  std::function<void()> bell_;
  std::function<void(std::string_view, const std::vector<std::string>&)> osc_;
  std::function<void(const ClipboardWrite&)> clipboard_;
};

}  // namespace ostrel::term

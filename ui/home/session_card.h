// A card for one open session tab: its status (a coloured dot and a word),
// the host's title and address, its environment, and the footer "Open
// terminal". The art form (the Hosts page) adds the server illustration
// while the card is wide enough and the text small enough; the preview form
// (the Sessions page) adds a two-line live view of the shell. The whole card
// is one button running the tap callback. Main thread only.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/notifier.h"
#include "core/sessions/session_tab.h"
#include "ui/appearance.h"
#include "ui/text_scale.h"

namespace ostrel {

class ServerArt;

struct StatusLook {
  const char* label;
  Argb dot;
};
// "Connecting" amber, "Connected" green, "Disconnected" grey.
StatusLook statusLook(SessionStatus status);

// What the shell preview shows, as plain data: the line above the cursor
// (trailing white space removed; none when the cursor is on the buffer's
// first line or that line is blank) and the cursor line split at the cursor.
// The mark is a block when nothing follows the cursor, else the first
// user-perceived character after it (marked) drawn inverted; there is no
// mark unless the tab is online and the cursor visible (mode 25).
struct ShellPreviewLines {
  enum class Mark { none, block, inverted };

  std::optional<std::string> above;
  std::string before;
  Mark mark = Mark::none;
  std::string marked;
  std::string after;

  bool operator==(const ShellPreviewLines&) const = default;
};
ShellPreviewLines shellPreviewLines(const term::Terminal& terminal, bool online);

// The dark box with the preview, at least 64 high, in the monospaced font
// and the preview's green. It follows the terminal's change notification,
// coalescing a burst of output into one repaint.
class ShellPreview : public Gtk::DrawingArea {
 public:
  static constexpr Argb kGreen = 0xFF73EAC0;
  static constexpr int kMinHeight = 64;

  explicit ShellPreview(std::shared_ptr<SessionTab> tab);
  ~ShellPreview() override;

  // Re-reads the terminal and the tab's status now.
  void refresh();
  const ShellPreviewLines& lines() const { return lines_; }
  // Where the block mark was last drawn (width 0 when it was not).
  Gdk::Rectangle blockArea() const { return block_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  int contentHeight() const;

  std::shared_ptr<SessionTab> tab_;
  ShellPreviewLines lines_;
  Subscription terminalChanges_;
  sigc::connection pending_;
  Gdk::Rectangle block_;
};

class SessionCard : public Gtk::Box {
 public:
  // The illustration needs this much width and a text scale below kArtScale.
  static constexpr int kArtMinWidth = 275;
  static constexpr double kArtScale = 1.55;

  SessionCard(std::shared_ptr<SessionTab> tab, std::function<void()> onTap, bool artForm);
  ~SessionCard() override;

  // Re-reads the tab (status, host) after the session book changed.
  void sync();

  const std::shared_ptr<SessionTab>& tab() const { return tab_; }
  Gtk::Button& button() { return button_; }
  // Null in the art form.
  ShellPreview* preview() { return preview_; }
  // Whether the illustration is shown now.
  bool illustrated() const;
  // At most this many lines for the address.
  int addressLines() const { return address_.get_lines(); }

 private:
  void fitArt();

  std::shared_ptr<SessionTab> tab_;
  std::function<void()> onTap_;
  bool artForm_;
  Gtk::Button button_;
  Gtk::DrawingArea dot_;
  Gtk::Label status_;
  Gtk::Label title_;
  Gtk::Label address_;
  Gtk::Box envSlot_{Gtk::ORIENTATION_HORIZONTAL, 0};
  std::string environment_;
  ServerArt* art_ = nullptr;
  ShellPreview* preview_ = nullptr;
  int width_ = 0;
  TextScaleWatch scaleWatch_;
  sigc::connection fitting_;
};

// The cards of the open tabs in book order. Cards are kept per tab, so a
// change of the book re-reads them instead of building them anew; the list
// hides itself while there are none.
class SessionCardList : public Gtk::Box {
 public:
  SessionCardList(bool artForm, std::function<void(const std::shared_ptr<SessionTab>&)> onOpen);

  void sync(const std::vector<std::shared_ptr<SessionTab>>& tabs);
  std::vector<SessionCard*> cards() const;

 private:
  bool artForm_;
  std::function<void(const std::shared_ptr<SessionTab>&)> onOpen_;
  std::map<std::string, std::unique_ptr<SessionCard>> cards_;  // by tab id
  std::vector<std::string> order_;
};

}  // namespace ostrel

// The header of the terminal page for the selected session: a back button,
// the connection's info (host name, environment chip, status and shell
// note), the "SFTP" and "New shell" actions and the session menu. Both adapt
// to their width; every breakpoint is given at text scale 1 and scales with
// the user's text size. Main thread only.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "ui/terminal/session_menu.h"
#include "ui/text_scale.h"

namespace ostrel {

// The note on the kind of shell of an online tab: "Reattached to tmux",
// "New tmux session" or "New shell"; none before a shell is known or while
// not online.
std::optional<std::string> shellNote(const SessionTab& tab);
// Whether the note is worth showing in the status line: not for a fresh
// shell on the tab's first connection.
bool shellNoteWorthShowing(const SessionTab& tab);

// The filled dot before the status word.
class StatusDot : public Gtk::DrawingArea {
 public:
  StatusDot();
  void set(std::uint32_t argb, int diameter);
  int diameter() const { return diameter_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::uint32_t argb_ = 0;
  int diameter_ = 9;
};

// Title, environment chip and status in one line; below 390 (narrow) the
// chip and status go to a second line in smaller type, and below 191 (tiny)
// only the dot is drawn, carrying the status text for assistive technologies.
class DesktopConnectionInfo : public Gtk::Box {
 public:
  static constexpr double kNarrowBelow = 390;
  static constexpr double kTinyBelow = 191;
  static constexpr double kNoteFrom = 700;

  explicit DesktopConnectionInfo(std::shared_ptr<SessionTab> tab);

  bool narrow() const { return narrow_; }
  bool tiny() const { return tiny_; }
  // The status line as drawn now ("" while tiny).
  std::string statusLine() const;
  std::string statusTooltip() const { return tooltip_; }
  StatusDot& dot() { return dot_; }
  Gtk::Label& title() { return title_; }
  Gtk::Label& chip() { return chip_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void arrange(int width);

  std::shared_ptr<SessionTab> tab_;
  std::string word_;
  std::string tooltip_;
  bool arranged_ = false;
  bool narrow_ = false;
  bool tiny_ = false;
  bool withNote_ = false;
  Gtk::Box line1_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box line2_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label title_;
  Gtk::Label chip_;
  Gtk::Box status_{Gtk::ORIENTATION_HORIZONTAL};
  StatusDot dot_;
  Gtk::Label statusText_;
  TextScaleWatch scaleWatch_{[this] { queue_resize(); }};
};

class DesktopConnectionHeader : public Gtk::Box {
 public:
  static constexpr int kHeight = 52;
  static constexpr double kCompactBelow = 720;

  // context: the page that the header's actions are anchored to.
  DesktopConnectionHeader(Gtk::Widget& context, SessionBook& book, Workspace& workspace,
                          std::shared_ptr<SessionTab> tab);

  bool compact() const { return compact_; }
  Gtk::Button& back() { return back_; }
  Gtk::Button& files() { return files_.button; }
  Gtk::Button& newShell() { return newShell_.button; }
  SessionMenu& menu() { return menu_; }
  DesktopConnectionInfo& info() { return info_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Action {
    Gtk::Button button;
    Gtk::Box content{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box gap;
    Gtk::Label label;
    std::string tooltip;
  };
  void makeAction(Action& action, Gtk::Widget& glyph, const std::string& label, const std::string& tooltip,
                  const std::string& key);
  void setCompact(bool compact);

  bool compact_ = false;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button back_;
  Gtk::Box backGap_;
  DesktopConnectionInfo info_;
  Action files_;
  Gtk::Separator* divider_;
  Action newShell_;
  Gtk::Box menuSlot_{Gtk::ORIENTATION_HORIZONTAL};
  SessionMenu menu_;
  Gtk::Box endGap_;
  TextScaleWatch scaleWatch_{[this] { queue_resize(); }};
};

}  // namespace ostrel

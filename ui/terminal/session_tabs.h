// The strip of session tabs over the terminal: one tab per open session,
// exactly 178 wide, "<position> · <name>" with a close button, scrolling
// sideways when they do not fit. The strip keeps its scroll position while
// its tabs are rebuilt from the session book, and brings the selected tab
// into view when it first shows and whenever the selection moves. Main
// thread only.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "core/sessions/session_book.h"

namespace ostrel {

class DesktopTabs : public Gtk::Box {
 public:
  static constexpr int kTabWidth = 178;
  static constexpr int kHeight = 47;
  static constexpr std::uint32_t kUnderline = 0xFFFC5325;
  static constexpr double kUnderlineHeight = 2.5;

  DesktopTabs();
  ~DesktopTabs() override;

  // Rebuilds the tabs when anything they show changed; reveals the selected
  // tab on the first build and when the selection moved.
  void update(SessionBook& book);
  Glib::RefPtr<Gtk::Adjustment> scroll() { return scroller_.get_hadjustment(); }
  // The tab name of a session: its host's label, or the host name.
  static std::string nameOf(const SessionTab& tab);

 protected:
  void on_map() override;

 private:
  void rebuild(SessionBook& book);
  void revealActive();
  void scheduleReveal();
  void reveal();

  Gtk::ScrolledWindow scroller_;
  Gtk::Viewport* viewport_ = nullptr;
  std::unique_ptr<Gtk::Box> row_;
  std::string shown_;
  std::string selectedId_;
  int selectedIndex_ = -1;
  bool built_ = false;
  bool revealWanted_ = false;
  sigc::connection afterFrame_;
};

}  // namespace ostrel

// TerminalPane: one session tab's terminal as the user looks at it. The
// terminal view with its scroll bar, the find bar above it while searching,
// and the tools bar below. The pane owns what is local to looking: search in
// the scrollback, the tools, the shortcuts that are not terminal input, pinch
// zoom, focus, and the confirmation of multi-line pastes. Scroll position and
// zoom are kept in the tab, so a new pane for the same tab comes back where
// the old one was. Main thread only.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/notifier.h"
#include "core/search/scrollback_search.h"
#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "terminal/controller.h"
#include "ui/terminal/desktop_terminal_chrome.h"
#include "ui/terminal/terminal_tools.h"
#include "ui/terminal/terminal_view.h"

namespace ostrel {

class TerminalPane : public Gtk::Box {
 public:
  static constexpr uint32_t kMatchColor = 0xAAEFBC53;
  static constexpr double kMinFontSize = 10;
  static constexpr double kMaxFontSize = 28;

  // defaultFontSize: the size used while the tab has no zoomed size of its
  // own; active: this tab is the selected (the only visible) one.
  TerminalPane(SessionBook& book, std::shared_ptr<SessionTab> tab, Workspace& workspace, double defaultFontSize,
               bool active);
  ~TerminalPane() override;

  void setActive(bool active);
  void setDefaultFontSize(double size);

  // Runs one tool; nothing unless active, and only the tools usable offline
  // while the session is not online.
  void useTool(TerminalTool tool);
  // Sends one key as the terminal would for a real key press, then jumps to
  // the bottom and focuses the terminal.
  void sendShortcut(term::Key key, bool ctrl = false);
  Task<void> paste();
  Task<void> copy();
  void search(const std::string& query);
  // Highlights the current match and scrolls it to the middle of the view.
  void reveal();
  // The font size in effect: the tab's zoomed size, else the default.
  double size() const;

  const std::shared_ptr<SessionTab>& tab() const { return tab_; }
  bool searching() const { return searching_; }
  const std::vector<ScrollbackMatch>& matches() const { return matches_; }
  int matchIndex() const { return matchIndex_; }
  TerminalView& view() { return view_; }
  DesktopTools& tools() { return tools_; }
  Gtk::Entry& searchField() { return findBar().field; }

 protected:
  void on_map() override;

 private:
  void update();
  // Made when first opened: most tabs never search, and the bar is a
  // fifth of a pane's widgets.
  struct FindBar {
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Entry field;
    Gtk::Label counter;
    Gtk::Button previous, next, close;
  };
  FindBar& findBar();
  void openFind();
  void closeFind();
  void step(int delta);
  bool onKey(GdkEventKey* event);
  bool onTouch(GdkEventTouch* event);
  void pinch();
  void onScrolled();
  void restoreScroll();
  void focusAfterFrame();
  void refocusWhenDone(Task<void> step);
  void refocusTerminal();
  bool pageIsCurrent();
  bool online() const { return tab_->status == SessionStatus::online; }
  Task<std::optional<bool>> confirmPaste(std::string text);
  void remoteCopy(const term::ClipboardWrite& write);

  SessionBook& book_;
  std::shared_ptr<SessionTab> tab_;
  Workspace& workspace_;
  double defaultFontSize_;
  bool active_;

  std::unique_ptr<FindBar> find_;
  Gtk::Box body_{Gtk::ORIENTATION_HORIZONTAL};
  TerminalView view_;
  Gtk::Scrollbar scrollbar_;
  DesktopTools tools_;

  bool searching_ = false;
  int matchIndex_ = 0;
  std::vector<ScrollbackMatch> matches_;
  std::optional<term::Highlight> highlight_;

  std::map<const void*, std::pair<double, double>> pointers_;
  std::optional<double> pinchStart_;
  double pinchBase_ = 14;

  bool providerInstalled_ = false;
  bool scrollRestored_ = false;
  bool followAtStart_;
  sigc::connection afterPaint_;
  Subscription bookChanges_;
  Subscription workspaceChanges_;
  Lifetime lifetime_;
};

}  // namespace ostrel

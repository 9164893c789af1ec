// The page of the open sessions: the selected session's header, the tab
// strip, the connection banner while the session is not online, and one
// terminal pane per tab of which only the selected one shows. Without a
// selected session it is a plain "Sessions" page. It holds no state of its
// own: it finds the Scope above it once placed, and follows the session book
// and the workspace there. Panes live as long as their tab stays open, so
// switching tabs keeps scroll, zoom and search. Main thread only.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <string>

#include "core/notifier.h"
#include "ui/app_bar.h"
#include "ui/terminal/connection_banner.h"
#include "ui/terminal/connection_header.h"
#include "ui/terminal/session_tabs.h"
#include "ui/terminal/terminal_pane.h"

namespace ostrel {

class Scope;

class TerminalScreen : public Gtk::Box {
 public:
  TerminalScreen();
  ~TerminalScreen() override;

  // What the page shows now; null when it does not show one.
  DesktopConnectionHeader* header() { return header_.get(); }
  ConnectionBanner* banner() { return banner_.get(); }
  TerminalPane* pane(const std::string& tabId);
  DesktopTabs& tabs() { return tabs_; }

 protected:
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void attach();
  void follow();
  void rebuild();
  void syncHeader(SessionBook& book, Workspace& workspace, const std::shared_ptr<SessionTab>& selected);
  void syncBanner(SessionBook& book, const std::shared_ptr<SessionTab>& selected);
  void syncPanes(SessionBook& book, Workspace& workspace, const std::shared_ptr<SessionTab>& selected);

  Scope* scope_ = nullptr;
  Subscription scopeChanges_;
  Subscription bookChanges_;
  Subscription workspaceChanges_;

  Gtk::Box empty_{Gtk::ORIENTATION_VERTICAL};
  AppBar emptyBar_{"Sessions", true};
  Gtk::Label emptyText_{"No open sessions"};
  Gtk::Box headerSlot_{Gtk::ORIENTATION_VERTICAL};
  DesktopTabs tabs_;
  Gtk::Box bannerSlot_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Stack panes_;
  std::unique_ptr<DesktopConnectionHeader> header_;
  std::string headerShows_;
  // What the banner was built for: it shows no live state of its own.
  struct BannerShows {
    std::shared_ptr<SessionTab> tab;
    SessionStatus status = SessionStatus::online;
    std::exception_ptr failure;
    std::string authority;
    bool operator==(const BannerShows&) const = default;
  };
  std::unique_ptr<ConnectionBanner> banner_;
  BannerShows bannerShows_;
  std::map<std::string, std::unique_ptr<TerminalPane>> paneByTab_;
};

}  // namespace ostrel

// The home screen, the navigator's first page: four destinations (Hosts,
// Sessions, Snippets, Settings) in a stack that keeps each page alive with
// its own scroll position, switched by a bottom navigation bar on narrow
// windows and a navigation rail on wide ones. It reads the Workspace and the
// SessionBook of its Scope and follows their changes, the window's size and
// the user's text scale. Ctrl+N (or Meta+N) opens quick connect.
// Main thread only.
#pragma once

#include <gtkmm.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/models/records.h"
#include "core/notifier.h"
#include "core/sessions/session_tab.h"
#include "ui/home/hosts_page.h"
#include "ui/scope.h"
#include "ui/text_scale.h"

namespace ostrel {

// Adds a session tab for host to the book of context's Scope (it starts
// connecting) and opens it. Does nothing without a session book.
void newConnection(Gtk::Widget& context, const Host& host);
// Selects tab in the book and pushes the terminal screen.
void openTab(Gtk::Widget& context, const std::shared_ptr<SessionTab>& tab);

class Home : public Gtk::EventBox {
 public:
  enum Page { hosts = 0, sessions = 1, snippets = 2, settings = 3 };
  static constexpr std::array<const char*, 4> kTitles{"Hosts", "Sessions", "Snippets", "Settings"};

  // Breakpoints of the window's width (and height for the compact header).
  static constexpr int kWide = 740;
  static constexpr int kExtended = 950;
  static constexpr int kTwoColumns = 1120;
  static constexpr int kCompactHeight = 450;
  static constexpr int kFrameMaxWidth = 1160;
  static constexpr int kRailWidth = 80;
  static constexpr int kExtendedRailWidth = 256;

  Home();
  ~Home() override;

  int index() const { return index_; }
  void select(int index);
  // Opens the quick-connect dialog and connects to the host it yields while
  // this screen is still shown.
  Task<void> quick();

  bool wide() const { return wide_; }
  bool extended() const { return extended_; }
  bool compact() const { return compact_; }
  HostsPage& hostsPage() { return hostsPage_; }
  Gtk::Widget& sessionsPage() { return sessionsScroll_; }
  // The navigation shown now: the rail when wide, else the bottom bar.
  Gtk::Widget& rail() { return railScroll_; }
  Gtk::Widget& bottomBar() { return bar_; }
  // The destination buttons of the navigation shown now.
  std::vector<Gtk::RadioButton*> destinations() const { return destinations_; }
  Gtk::Label& title() { return title_; }
  Gtk::Button& newSnippetButton() { return newSnippet_; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_map() override;

 private:
  void rebuild();
  void layout(int width, int height, bool force = false);
  void buildNavigation();
  void syncHeader();
  void syncSessions();
  void scheduleLayout();

  // A column no wider than its cap, centred in the width it gets.
  class WidthCap : public Gtk::Box {
   public:
    explicit WidthCap(int cap) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), cap_(cap) {}

   protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

   private:
    int cap_;
  };

  int index_ = hosts;
  bool wide_ = false, extended_ = false, compact_ = false, twoColumns_ = false;
  bool laidOut_ = false;
  int width_ = 0, height_ = 0;
  sigc::connection layoutPending_;

  ScopeFollower scope_{*this, [this] { rebuild(); }, ScopeFollower::Book::follow};
  TextScaleWatch scaleWatch_;

  Gtk::Box outer_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::ScrolledWindow railScroll_;
  Gtk::Box rail_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Separator divider_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box centre_{Gtk::ORIENTATION_VERTICAL, 0};
  WidthCap frame_{kFrameMaxWidth};
  Gtk::Box header_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box brandRow_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Box titleRow_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label title_;
  Gtk::Button newSnippet_;
  Gtk::Stack stack_;
  HostsPage hostsPage_;
  Gtk::ScrolledWindow sessionsScroll_;
  Gtk::Box sessionsContent_{Gtk::ORIENTATION_VERTICAL, 12};
  SessionCardList sessionCards_{false, [this](const std::shared_ptr<SessionTab>& tab) { openTab(*this, tab); }};
  Gtk::Widget* noSessions_ = nullptr;
  Gtk::Button sessionsQuick_;
  Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL, 0};
  std::vector<Gtk::RadioButton*> destinations_;
  Lifetime lifetime_;
};

}  // namespace ostrel

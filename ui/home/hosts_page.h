// The Hosts page of the home screen, one scrolling list: the action buttons
// ("Quick Connect", "Add Server"), the running sessions as art-form cards,
// and the saved servers with their search field and grouped list. Cards are
// kept per tab and tiles per host, so the page follows the session book and
// the workspace by updating what changed; a search keystroke only shows and
// hides tiles and headings. "Import from SSH config" under the heading of
// the saved servers adds hosts from the user's OpenSSH files, only when the
// user asks and only those the user chooses. Main thread only.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/models/records.h"
#include "core/sessions/session_tab.h"
#include "ui/home/host_search.h"
#include "ui/home/host_tile.h"
#include "ui/home/session_card.h"

namespace ostrel {

// A panel with an icon, a title and a line of text: what a list shows when
// it has nothing to list. Gtk::manage'd.
Gtk::Widget& emptyPanel(const char* iconName, const std::string& title, const std::string& text);

// How the two action buttons stand.
enum class ActionLayout { fixedRow, sharedRow, column };

// An icon and a label that gives way (ellipsized) when the width runs out,
// asking for a given natural width without making it its minimum: the
// window can always shrink past the layout that uses it.
class ActionButton : public Gtk::Button {
 public:
  ActionButton(const std::string& label, const char* iconName);
  void setNaturalWidth(int width);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  int natural_ = -1;
};

// Two widgets side by side sharing the row's width (less the gap) in a
// fixed proportion, whatever they would ask for.
class SharedRow : public Gtk::Box {
 public:
  SharedRow(Gtk::Widget& first, Gtk::Widget& second, double firstShare, int gap);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Gtk::Widget& first_;
  Gtk::Widget& second_;
  double share_;
  int gap_;
};

class HostsPage : public Gtk::ScrolledWindow {
 public:
  static constexpr int kRowMinWidth = 310;
  static constexpr double kRowMaxScale = 1.25;
  static constexpr int kQuickWidth = 205, kAddWidth = 150;
  // The margins of the home screen's pages, left and right.
  static constexpr int kNarrowPadding = 16, kWidePadding = 24;

  static constexpr const char* kImportLabel = "Import from SSH config";
  static constexpr const char* kImportUnreadable = "Could not read the SSH config.";

  explicit HostsPage(std::function<void()> quick);

  // width: the width the page's content has (inside its margins).
  void setLayout(bool wide, bool twoColumns, int width);
  void syncHosts(const std::vector<Host>& hosts);
  void syncSessions(const std::vector<std::shared_ptr<SessionTab>>& tabs);

  Gtk::Entry& search() { return search_; }
  Gtk::Button& quickButton() { return quick_; }
  Gtk::Button& addButton() { return add_; }
  Gtk::Button& importButton() { return import_; }
  ActionLayout actionLayout() const { return actionLayout_; }
  bool twoColumns() const { return twoColumns_; }
  // The tiles in list order, shown or not.
  std::vector<HostTile*> tiles() const { return tileAt_; }
  std::vector<SessionCard*> cards() const;

 private:
  void applyQuery();
  void arrangeActions(ActionLayout layout);
  void arrangeColumns(bool two);
  HostTile::Actions tileActions();
  Task<void> removeHost(Host host);
  // The import from ~/.ssh/config and known_hosts, one at a time.
  Task<void> importFromSshConfig();
  Task<void> importSteps();
  Task<void> saving(Task<void> write);

  std::function<void()> quickAction_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 0};
  ActionButton quick_{"Quick Connect", "utilities-terminal-symbolic"};
  ActionButton add_{"Add Server", "list-add-symbolic"};
  Gtk::Box actionsSlot_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box columnsSlot_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box sessionsPart_{Gtk::ORIENTATION_VERTICAL, 0};
  SessionCardList cardsBox_;
  Gtk::Widget* noSessions_ = nullptr;
  Gtk::Box serversPart_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Button import_{kImportLabel};
  bool importing_ = false;
  Gtk::Entry search_;
  Gtk::Widget* noServers_ = nullptr;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label noMatches_{kNoMatches};

  ActionLayout actionLayout_ = ActionLayout::column;
  bool actionsArranged_ = false;
  bool twoColumns_ = false;
  bool columnsArranged_ = false;

  std::string query_;
  std::vector<Host> hosts_;
  // Tiles by host id and occurrence (a merged document may repeat an id).
  std::map<std::string, std::unique_ptr<HostTile>> tiles_;
  std::vector<HostTile*> tileAt_;  // by index in hosts_
  struct Heading {
    Gtk::Label* label;
    std::vector<std::size_t> hosts;
  };
  std::vector<Heading> headings_;
  Lifetime lifetime_;
};

}  // namespace ostrel

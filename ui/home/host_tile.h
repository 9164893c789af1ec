// A saved server on the home screen: a card whose body connects (a new
// session every time) and whose menu button ("Server actions") edits,
// duplicates, (un)favourites or deletes it. A tile is kept per host id and
// updated in place when the host changes, so a long list is not rebuilt.
// Main thread only.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "core/models/records.h"

namespace ostrel {

class HostTile : public Gtk::Box {
 public:
  // Each runs with the host as the tile shows it then.
  struct Actions {
    std::function<void(const Host&)> open, edit, duplicate, toggleFavorite, remove;
  };

  static constexpr const char* kMenuTooltip = "Server actions";

  HostTile(const Host& host, Actions actions);

  void update(const Host& host);
  const Host& host() const { return host_; }

  Gtk::Button& button() { return button_; }
  Gtk::MenuButton& menuButton() { return menuButton_; }
  Gtk::Menu& menu() { return *menu_; }
  // The menu's entry labelled text, or null.
  Gtk::MenuItem* menuItem(const std::string& text);

 private:
  Host host_;
  Actions actions_;
  Gtk::Button button_;
  Gtk::Label title_;
  Gtk::Label address_;
  Gtk::MenuButton menuButton_;
  Gtk::Menu* menu_;
  Gtk::MenuItem* favorite_ = nullptr;
};

}  // namespace ostrel

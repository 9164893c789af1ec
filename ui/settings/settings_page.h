// The settings section of the home screen.
#pragma once

#include <gtkmm.h>

namespace ostrel {

class SettingsPage : public Gtk::Box {
 public:
  SettingsPage();
};

}  // namespace ostrel

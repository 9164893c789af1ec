// The settings section of the home screen. For now it holds the "Security"
// section: rows that open the key manager and the trusted hosts as pages
// of their own. Main thread only.
#pragma once

#include <gtkmm.h>

#include <string>

namespace ostrel {

class SettingsPage : public Gtk::ScrolledWindow {
 public:
  SettingsPage();

 private:
  // Pushes a full-screen page titled title showing body (Gtk::manage'd);
  // does nothing outside a navigator.
  void page(const std::string& title, Gtk::Widget& body);
};

}  // namespace ostrel

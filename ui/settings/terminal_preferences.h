// The terminal preferences page (font size, command highlighting, the link
// to the keyboard row) and the keyboard row page. Both edit the workspace's
// Preferences, persist each change at once and follow the workspace's
// notifications; open terminals follow the same notifications. Main thread
// only.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <string>

#include "core/notifier.h"
#include "ui/scope.h"

namespace ostrel {

class Workspace;

// The keyboard row: one chip per key label, then the chosen keys in order,
// each with "Move earlier" and "Move later".
class KeyRowSettings : public Gtk::Box {
 public:
  static constexpr const char* kIntro = "Choose keys and arrange them in the order you use them.";

  KeyRowSettings();

 private:
  void sync();
  void toggled(const std::string& label, bool selected);
  void move(std::size_t index, int by);

  ScopeFollower follower_{*this, [this] { sync(); }};
  bool syncing_ = false;
  std::map<std::string, Gtk::ToggleButton*> chips_;
  Gtk::Box orderSlot_{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<Gtk::Widget> order_;
};

// Pushes the "Terminal preferences" page above context.
void openTerminalPreferences(Gtk::Widget& context);

// " pt" after the font size rounded to a whole number.
std::string fontSizeText(double size);

// Persists the workspace; tells the user when the disk did not take it.
void persistFrom(Gtk::Widget& context, Workspace& workspace);

}  // namespace ostrel

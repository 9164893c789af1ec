// Parts of the terminal page are rebuilt from the session book when what
// they show changes. An old part may still be handling the event that
// caused the change, so it goes only afterwards. The keyboard focus must
// survive a rebuild: before it note the name of the focused control inside
// the area, afterwards give the focus to the new control of that name.
// Controls that matter carry a stable name made by focusName (widgets
// without one have their type's name).
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

namespace ostrel {

// "focus:" + key, the name of a control whose focus survives rebuilds.
inline std::string focusName(const std::string& key) { return "focus:" + key; }

class RebuildFocus {
 public:
  // Notes the focused widget's name when the focus is inside area.
  explicit RebuildFocus(Gtk::Widget& area);
  // Focuses the widget under area carrying the noted name, if there is one.
  void restore();

 private:
  Gtk::Widget& area_;
  std::string name_;
};

// Destroys a part taken out of the page once the current event is handled:
// its own button may be the one whose click changed the session book.
void retireAfterEvent(std::unique_ptr<Gtk::Widget> widget);

}  // namespace ostrel

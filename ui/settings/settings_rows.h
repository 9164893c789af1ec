// The rows the settings pages are made of, and the one way they open their
// sub-pages. Main thread only.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "core/async/task.h"

namespace ostrel {

// A value shown in monospace at the end of a row.
class ValueLabel : public Gtk::Label {
 public:
  explicit ValueLabel(const std::string& text);
};

// A tappable row: an optional leading icon, a title (and an optional
// subtitle), an optional trailing widget and a chevron. Runs action when activated. Its
// accessible name is the title.
class LinkRow : public Gtk::Button {
 public:
  // Without a chevron for a row that opens a dialog rather than a page.
  LinkRow(const char* iconName, const std::string& title, std::function<void()> action,
          const std::string& subtitle = "", Gtk::Widget* trailing = nullptr, bool chevron = true);

  const std::string& title() const { return title_; }

 private:
  std::string title_;
};

// A row that is not tappable: title (and subtitle) on the left, trailing (a
// Gtk::manage'd widget, may be null) at the end.
Gtk::Widget& plainRow(const std::string& title, Gtk::Widget* trailing, const std::string& subtitle = "");

// Pushes a full-screen page titled title with body (Gtk::manage'd) on the
// navigator above context; completes when that page is closed (at once when
// there is no navigator).
Task<void> pushPage(Gtk::Widget& context, const std::string& title, Gtk::Widget& body);

// body in a vertical scroller with the page margins.
Gtk::Widget& scrolledPage(Gtk::Widget& body);

}  // namespace ostrel

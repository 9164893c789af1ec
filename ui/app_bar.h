// A page's top bar: the title on the left and, on a page pushed over
// another, a back button that pops it (Alt+Left does the same). Main thread
// only.
#pragma once

#include <gtkmm.h>

#include <string>

namespace ostrel {

class AppBar : public Gtk::Box {
 public:
  explicit AppBar(const std::string& title, bool back = false);

  Gtk::Button* backButton() { return back_; }

 private:
  Gtk::Label title_;
  Gtk::Button* back_ = nullptr;
};

// A page pushed on the navigator: its app bar over content (a Gtk::manage'd
// widget the page takes over). Alt+Left anywhere in it goes back.
class PushedPage : public Gtk::Box {
 public:
  PushedPage(const std::string& title, Gtk::Widget& content);

  AppBar& bar() { return bar_; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  AppBar bar_;
};

}  // namespace ostrel

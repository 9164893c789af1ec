// A page's top bar: the title on the left and, on a page pushed over
// another, a back button that pops it (Alt+Left does the same). Main thread
// only.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace ostrel {

class AppBar : public Gtk::Box {
 public:
  explicit AppBar(const std::string& title, bool back = false);

  Gtk::Button* backButton() { return back_; }

  // A second line under the title, small, monospaced and grey.
  void setSubtitle(const std::string& text);
  // A control (Gtk::manage'd) at the end of the bar.
  void addAction(Gtk::Widget& action);
  // Asked before going back; returning false keeps the page.
  void setBackGuard(std::function<bool()> guard) { backGuard_ = std::move(guard); }
  // Pops the page the bar is on, unless the guard keeps it.
  void goBack();

 private:
  Gtk::Box titles_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label title_;
  Gtk::Label* subtitle_ = nullptr;
  Gtk::Button* back_ = nullptr;
  std::function<bool()> backGuard_;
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

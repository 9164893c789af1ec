// The page navigator: a stack of pages of which only the top one shows.
// Pages are Gtk::manage'd widgets; a popped page is destroyed. A
// NavigatorKey finds the navigator that is mounted now, if any, so code that
// runs outside any view (the connection prompts) can reach the window.
// Main thread only.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <vector>

namespace ostrel {

class Navigator;

class NavigatorKey {
 public:
  // The navigator holding this key, or null once it is gone.
  Navigator* navigator() const { return navigator_; }

 private:
  friend class Navigator;
  Navigator* navigator_ = nullptr;
};

class Navigator : public Gtk::Stack {
 public:
  static constexpr unsigned kTransitionMs = 200;

  // first: the page at the bottom of the stack, which is never popped.
  Navigator(std::shared_ptr<NavigatorKey> key, Gtk::Widget& first);
  ~Navigator() override;

  // Shows page on top of the others and moves the keyboard focus to its
  // first control.
  void push(Gtk::Widget& page);
  // Removes the top page unless it is the first one, moving the keyboard
  // focus to the first control of the page below; returns whether it did.
  bool pop();
  bool canPop() const { return pages_.size() > 1; }
  std::size_t depth() const { return pages_.size(); }
  Gtk::Widget& top() const { return *pages_.back(); }

  // The nearest navigator above context (crossing from a dialog to the
  // window it stands over), or null.
  static Navigator* of(Gtk::Widget& context);

 private:
  std::shared_ptr<NavigatorKey> key_;
  std::vector<Gtk::Widget*> pages_;
};

}  // namespace ostrel

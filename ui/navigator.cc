#include "ui/navigator.h"

#include <memory>

#include "ui/common.h"

namespace ostrel {

Navigator::Navigator(std::shared_ptr<NavigatorKey> key, Gtk::Widget& first) : key_(std::move(key)) {
  get_style_context()->add_class("navigator");
  set_transition_duration(kTransitionMs);
  set_hhomogeneous(true);
  set_vhomogeneous(true);
  key_->navigator_ = this;
  pages_.push_back(&first);
  add(first);
  first.show();
}

Navigator::~Navigator() {
  if (key_->navigator_ == this) key_->navigator_ = nullptr;
}

void Navigator::push(Gtk::Widget& page) {
  pages_.push_back(&page);
  add(page);
  page.show();
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT);
  set_visible_child(page);
  // The keyboard follows the user to the new page instead of staying on a
  // widget of the hidden one.
  page.child_focus(Gtk::DIR_TAB_FORWARD);
}

bool Navigator::pop() {
  if (!canPop()) return false;
  Gtk::Widget* leaving = pages_.back();
  pages_.pop_back();
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_RIGHT);
  set_visible_child(*pages_.back());
  // The transition keeps its own picture of the leaving page, so it can go
  // at once. gtkmm keeps a removed managed widget alive: ours to delete.
  remove(*leaving);
  std::unique_ptr<Gtk::Widget> released(leaving);
  pages_.back()->child_focus(Gtk::DIR_TAB_FORWARD);
  return true;
}

Navigator* Navigator::of(Gtk::Widget& context) { return nearestAbove<Navigator>(context); }

}  // namespace ostrel

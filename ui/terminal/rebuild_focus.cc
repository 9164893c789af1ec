/*
 * Carries the keyboard focus across a rebuild and delays the destruction of replaced widgets. The
 * constructor must run while the old controls are still in the area, and restore once the new ones
 * are; only a name passes between the two, so the old widget may be gone by then.
 */
#include "ui/terminal/rebuild_focus.h"

#include <vector>

namespace ostrel {

namespace {

Gtk::Widget* focusedWidget(Gtk::Widget& area) {
  auto* window = dynamic_cast<Gtk::Window*>(area.get_toplevel());
  if (!window || !window->get_is_toplevel()) return nullptr;
  return window->get_focus();
}

Gtk::Widget* named(Gtk::Widget& root, const std::string& name) {
  std::vector<Gtk::Widget*> queue{&root};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (queue[i]->get_name() == name) return queue[i];
    if (auto* container = dynamic_cast<Gtk::Container*>(queue[i])) {
      for (Gtk::Widget* child : container->get_children()) queue.push_back(child);
    }
  }
  return nullptr;
}

}  // namespace

RebuildFocus::RebuildFocus(Gtk::Widget& area) : area_(area) {
  Gtk::Widget* focus = focusedWidget(area);
  if (!focus || !(focus == &area || focus->is_ancestor(area))) return;
  const std::string name = focus->get_name();
  // focusName("") is the bare prefix "focus:", so a widget with any other name is not noted and
  // restore then does nothing.
  if (name.starts_with(focusName(""))) name_ = name;
}

void RebuildFocus::restore() {
  if (name_.empty()) return;
  if (Gtk::Widget* again = named(area_, name_); again && again->get_can_focus()) again->grab_focus();
}

void retireAfterEvent(std::unique_ptr<Gtk::Widget> widget) {
  // The handler does nothing but own the widget: once it has run, its slot is dropped and the
  // widget with it. The shared_ptr is there because a slot must be copyable.
  Glib::signal_idle().connect_once([kept = std::shared_ptr<Gtk::Widget>(std::move(widget))] {});
}

}  // namespace ostrel

/*
 * Holds one child, limits its width and centres it horizontally in the space given.
 * Height-for-width requests and allocation both take the width from childWidth, so the child is
 * measured at the width it will get. A missing or hidden child asks for no space.
 */
#include "ui/width_clamp.h"

#include <algorithm>

namespace ostrel {

WidthClamp::WidthClamp(int maxWidth) : maxWidth_(maxWidth) { set_has_window(false); }

Gtk::SizeRequestMode WidthClamp::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void WidthClamp::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const Gtk::Widget* child = get_child(); child && child->get_visible()) {
    child->get_preferred_width(minimum, natural);
    // The minimum wins over maxWidth_, because GTK expects a natural size no smaller than the
    // minimum.
    natural = std::max(minimum, std::min(natural, maxWidth_));
  }
}

void WidthClamp::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const Gtk::Widget* child = get_child(); child && child->get_visible()) {
    child->get_preferred_height_for_width(childWidth(width), minimum, natural);
  }
}

void WidthClamp::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const Gtk::Widget* child = get_child(); child && child->get_visible()) {
    child->get_preferred_height(minimum, natural);
  }
}

void WidthClamp::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void WidthClamp::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  Gtk::Widget* child = get_child();
  if (!child || !child->get_visible()) return;
  const int width = childWidth(allocation.get_width());
  // With no window of its own, the child's position starts from the allocation's x and y, not from
  // 0.
  Gtk::Allocation inner(allocation.get_x() + (allocation.get_width() - width) / 2, allocation.get_y(), width,
                        allocation.get_height());
  child->size_allocate(inner);
}

int WidthClamp::childWidth(int available) const {
  int minimum = 0, natural = 0;
  if (const Gtk::Widget* child = get_child()) child->get_preferred_width(minimum, natural);
  // With maxWidth_ 600 and a child minimum of 700, 1000 available gives 700, and 650 gives 650:
  // the minimum may exceed the limit but not the space.
  return std::max(std::min(available, maxWidth_), std::min(minimum, available));
}

}  // namespace ostrel

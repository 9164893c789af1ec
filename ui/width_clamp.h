// A container that lays out its one child centred, at most maxWidth wide:
// a page's column keeps a readable width in a wide window. Main thread only.
#pragma once

#include <gtkmm.h>

namespace ostrel {

class WidthClamp : public Gtk::Bin {
 public:
  explicit WidthClamp(int maxWidth);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  int childWidth(int available) const;

  int maxWidth_;
};

}  // namespace ostrel

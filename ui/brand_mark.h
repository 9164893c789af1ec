// A provisional brand mark: a rounded tile with a stroked "O", drawn at a
// square size. The artwork proper replaces it.
#pragma once

#include <gtkmm.h>

namespace ostrel {

class BrandMark : public Gtk::DrawingArea {
 public:
  explicit BrandMark(int size);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  int size_;
};

}  // namespace ostrel

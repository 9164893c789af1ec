// Pictures of terminal rows drawn before, each under everything its pixels
// depend on, so a row that shows the same thing again (after a scroll, an
// expose or a selection elsewhere) is one copy instead of its cells drawn
// anew. Made like the surface drawn on, for rows of one size.
#pragma once

#include <cairomm/cairomm.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

class RowPictures {
 public:
  RowPictures(const Cairo::RefPtr<Cairo::Surface>& target, int width, int height);

  // Whether pictures made for `target` and rows of this size can be drawn on it.
  bool fits(const Cairo::RefPtr<Cairo::Surface>& target, int width, int height) const;
  // A new paint: the pictures it does not show are the first to go.
  void beginPaint() { ++paint_; }
  // Paints the row kept under `key` (whose hash is `hash`) at `top`; false when none is kept.
  bool show(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<uint32_t>& key, size_t hash, double top);
  // After a row was drawn whole on `cr` at `top`: keeps a copy of it under
  // `key` (taken) when it was drawn lately before too, as output that
  // replaces the whole screen every frame would pay for copies it never
  // uses. At most `room` rows are kept.
  void keep(const Cairo::RefPtr<Cairo::Context>& cr, std::vector<uint32_t>& key, size_t hash, double top, size_t room);

 private:
  struct Entry {
    std::vector<uint32_t> key;
    size_t hash = 0;
    Cairo::RefPtr<Cairo::Surface> picture;
    uint64_t used = 0;  // the paint that last showed it
  };
  std::vector<Entry> entries_;
  std::vector<size_t> seen_;  // hashes of rows drawn lately but not kept
  size_t nextSeen_ = 0;
  cairo_surface_type_t type_;
  cairo_device_t* device_;  // compared only
  int width_, height_;
  uint64_t paint_ = 0;
};

}  // namespace ostrel

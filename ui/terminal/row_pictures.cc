/*
 * Keeps copies of drawn rows and paints them back when the same key comes again. A row is first
 * tried with show; when that answers false it is drawn and handed to keep, which only notes its
 * hash the first time and copies its pixels if the hash is still noted when the row comes again.
 * Both stamp an entry with the current paint, and keep replaces the entry with the oldest stamp.
 */
#include "ui/terminal/row_pictures.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

RowPictures::RowPictures(const Cairo::RefPtr<Cairo::Surface>& target, int width, int height)
    : type_(cairo_surface_get_type(target->cobj())),
      device_(cairo_surface_get_device(target->cobj())),
      width_(width),
      height_(height) {}

bool RowPictures::fits(const Cairo::RefPtr<Cairo::Surface>& target, int width, int height) const {
  return type_ == cairo_surface_get_type(target->cobj()) && device_ == cairo_surface_get_device(target->cobj()) &&
         width_ == width && height_ == height;
}

bool RowPictures::show(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<uint32_t>& key, size_t hash,
                       double top) {
  for (Entry& e : entries_) {
    // Comparing the hash first is cheap, but different keys can share a hash, so the key decides.
    if (e.hash == hash && e.key == key) {
      e.used = paint_;
      cr->save();
      cr->set_operator(Cairo::OPERATOR_SOURCE);  // rows are opaque
      cr->set_source(e.picture, 0, top);
      cr->rectangle(0, top, width_, height_);
      cr->fill();
      cr->restore();
      return true;
    }
  }
  return false;
}

void RowPictures::keep(const Cairo::RefPtr<Cairo::Context>& cr, std::vector<uint32_t>& key, size_t hash, double top,
                       size_t room) {
  // What the row was drawn on: the group GTK may have pushed, not the window's surface.
  const Cairo::RefPtr<Cairo::Surface> target = cr->get_group_target();
  double dx = 0, dy = top;
  cr->user_to_device(dx, dy);
  if (dx != std::round(dx) || dy != std::round(dy)) return;  // only whole pixels copy exactly
  if (std::find(seen_.begin(), seen_.end(), hash) == seen_.end()) {
    if (seen_.size() < room) {
      seen_.push_back(hash);
    } else {
      // A full list is overwritten in a ring: with a room of 3, slots 0, 1, 2 and then 0 again.
      seen_[nextSeen_++ % room] = hash;
    }
    return;
  }
  Entry* entry = nullptr;
  if (entries_.size() < room) {
    entry = &entries_.emplace_back();
  } else {
    entry = &*std::min_element(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return a.used < b.used; });
  }
  if (!entry->picture) {
    entry->picture = Cairo::Surface::create(target, Cairo::CONTENT_COLOR_ALPHA, width_, height_);
    if (entry->picture->get_status() != CAIRO_STATUS_SUCCESS) {
      entry->picture.clear();
      entry->key.clear();
      return;
    }
  }
  // A swap, not a copy: afterwards the caller's vector holds whatever key this entry had before.
  entry->key.swap(key);
  entry->hash = hash;
  entry->used = paint_;
  const Cairo::RefPtr<Cairo::Context> copy = Cairo::Context::create(entry->picture);
  copy->set_operator(Cairo::OPERATOR_SOURCE);
  // Shifts the target so that the row's corner lands on the picture's (0, 0): a row at device y 40
  // is moved up by 40.
  copy->set_source(target, -dx, -dy);
  copy->paint();
}

}  // namespace ostrel

/*
 * Builds the lock screen's widgets and draws its fingerprint icon with cairo. The cover does no
 * unlocking of its own: a click is passed on through signalUnlock, and the owner reports back with
 * setAuthenticating and setMessage.
 */
#include "ui/lock_cover.h"

#include <cmath>

#include "ui/appearance.h"

namespace ostrel {

// size is in logical pixels and scale multiplies the real ones: 18 at scale 2 gives a 36 by 36
// surface that still measures 18, on which one grid unit is 0.75 logical pixels.
Cairo::RefPtr<Cairo::ImageSurface> fingerprintIcon(int size, int scale, std::uint32_t color) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, size * scale, size * scale);
  cairo_surface_set_device_scale(surface->cobj(), scale, scale);
  auto cr = Cairo::Context::create(surface);
  // Drawn on a 24 unit grid: nested open arcs around a centre, their ends
  // staggered like the ridges of a fingertip.
  cr->scale(size / 24.0, size / 24.0);
  setSourceArgb(cr, color);
  cr->set_line_width(1.7);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  struct Ridge {
    double radius, from, to;
  };
  // Cairo's angles run clockwise on screen, with 270 degrees at the top. The outer arc from 200 to
  // 340 is thus a cap open at the bottom, and an end above 360, such as 385, carries an arc past
  // the right-hand side.
  constexpr double deg = M_PI / 180;
  constexpr Ridge ridges[] = {
      {9.5, 200 * deg, 340 * deg},
      {7.0, 185 * deg, 385 * deg},
      {4.5, 160 * deg, 400 * deg},
      {2.0, 150 * deg, 390 * deg},
  };
  for (const Ridge& ridge : ridges) {
    cr->begin_new_path();
    cr->arc(12, 13.5, ridge.radius, ridge.from, ridge.to);
    cr->stroke();
  }
  cr->begin_new_path();
  cr->move_to(12, 13.5);
  cr->line_to(12, 19.5);
  cr->stroke();
  return surface;
}

LockCover::LockCover() {
  get_style_context()->add_class("lock-cover");
  set_visible_window(true);
  set_above_child(false);
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  message_.get_style_context()->add_class("lock-message");
  message_.set_justify(Gtk::JUSTIFY_CENTER);
  message_.set_line_wrap(true);
  message_.set_max_width_chars(60);
  // Keeps a show_all on the window from revealing the empty label; setMessage alone decides
  // whether it shows.
  message_.set_no_show_all(true);

  // Drawn at twice the size, so it stays crisp on a doubled screen too.
  auto* icon = Gtk::manage(new Gtk::Image());
  icon->set(fingerprintIcon(18, 2, palette::kOnAccent));
  unlock_.set_label(kUnlockLabel);
  unlock_.set_image(*icon);
  unlock_.set_always_show_image(true);
  unlock_.set_image_position(Gtk::POS_LEFT);
  unlock_.get_style_context()->add_class("filled");
  unlock_.set_halign(Gtk::ALIGN_CENTER);
  unlock_.signal_clicked().connect([this] { unlockRequested_.emit(); });

  column_.pack_start(brand_, Gtk::PACK_SHRINK);
  column_.pack_start(message_, Gtk::PACK_SHRINK);
  column_.pack_start(unlock_, Gtk::PACK_SHRINK);
  add(column_);
}

void LockCover::setMessage(const std::optional<std::string>& message) {
  message_.set_text(message.value_or(""));
  message_.set_visible(message.has_value());
}

void LockCover::setAuthenticating(bool authenticating) { unlock_.set_sensitive(!authenticating); }

}  // namespace ostrel

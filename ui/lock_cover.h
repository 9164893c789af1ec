// The app lock's cover: an opaque layer that fills the window and shows, in
// its centre, the brand lockup, the last unlock failure (if any) and the
// "Unlock Ostrel" button with a fingerprint icon.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

#include "ui/brand_art.h"

namespace ostrel {

class LockCover : public Gtk::EventBox {
 public:
  static constexpr double kBrandWidth = 150;
  static constexpr const char* kUnlockLabel = "Unlock Ostrel";

  LockCover();

  void setMessage(const std::optional<std::string>& message);
  // The button is enabled only while no unlock request runs.
  void setAuthenticating(bool authenticating);
  Gtk::Button& unlockButton() { return unlock_; }
  sigc::signal<void()>& signalUnlock() { return unlockRequested_; }

 private:
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 22};
  Brand brand_{kBrandWidth};
  Gtk::Label message_;
  Gtk::Button unlock_;
  sigc::signal<void()> unlockRequested_;
};

// A fingerprint icon drawn in color at size (logical pixels) for the given
// screen scale.
Cairo::RefPtr<Cairo::ImageSurface> fingerprintIcon(int size, int scale, std::uint32_t color);

}  // namespace ostrel

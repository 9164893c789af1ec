// The user's text scale: the desktop's font resolution (GTK's
// "gtk-xft-dpi", which GNOME's text-scaling-factor sets) relative to 96 dpi.
// Layout breakpoints that follow the user's text size are multiplied by it,
// so larger text switches to the compact layouts earlier. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace ostrel {

// The scale of the default screen's settings now: 1 at 96 dpi (or when the
// desktop sets none), 2 at 192.
double textScale();
// A breakpoint given at text scale 1, at the current scale.
inline double scaledBreakpoint(double breakpoint) { return breakpoint * textScale(); }

// Calls its listener after every change of the scale, as the desktop makes
// it, for as long as it lives.
class TextScaleWatch {
 public:
  explicit TextScaleWatch(std::function<void()> listener);
  TextScaleWatch(const TextScaleWatch&) = delete;
  TextScaleWatch& operator=(const TextScaleWatch&) = delete;
  ~TextScaleWatch();

 private:
  std::function<void()> listener_;
  GtkSettings* settings_ = nullptr;  // the default screen's, which outlives us
  gulong handler_ = 0;
};

}  // namespace ostrel

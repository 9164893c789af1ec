/*
 * Reads GTK's font resolution as a factor of 96 dpi and passes on changes of it.
 */
#include "ui/text_scale.h"

namespace ostrel {

namespace {

constexpr double kBaseDpi = 96.0;

}  // namespace

double textScale() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return 1.0;
  gint dpi = -1;  // in 1024ths of a dot per inch; -1: the desktop sets none
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  if (dpi <= 0) return 1.0;
  // A setting of 122880 is 120 dpi, a scale of 1.25.
  return dpi / 1024.0 / kBaseDpi;
}

TextScaleWatch::TextScaleWatch(std::function<void()> listener)
    : listener_(std::move(listener)), settings_(gtk_settings_get_default()) {
  if (!settings_) return;
  // Swapped, so the handler gets `this` as its first argument.
  handler_ = g_signal_connect_swapped(settings_, "notify::gtk-xft-dpi",
                                      G_CALLBACK(+[](TextScaleWatch* self) { self->listener_(); }), this);
}

TextScaleWatch::~TextScaleWatch() {
  // The settings object outlives the watch and would otherwise call a destroyed listener.
  if (handler_) g_signal_handler_disconnect(settings_, handler_);
}

}  // namespace ostrel

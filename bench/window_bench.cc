#include "window_bench.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ostrel::bench {

void runUntil(const std::function<bool()>& done, double timeoutSeconds, const char* what) {
  bool late = false;
  const guint guard = g_timeout_add(guint(timeoutSeconds * 1000), +[](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  if (late) {
    std::fprintf(stderr, "timed out waiting for %s\n", what);
    std::exit(1);
  }
  g_source_remove(guard);
}

void runFor(double secondsToWait) {
  bool over = false;
  g_timeout_add(guint(secondsToWait * 1000), +[](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &over);
  runUntil([&] { return over; });
}

double Samples::quantile(double q) const {
  std::vector<double> v = values;
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
  return v[i];
}

void useScreenFontOptions() {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  gdk_screen_set_font_options(gdk_screen_get_default(), options);
  cairo_font_options_destroy(options);
}

}  // namespace ostrel::bench

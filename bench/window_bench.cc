/*
 * Lets straight-line benchmark code wait on GLib's default main loop, and gives VTE matching fonts
 * and colours. StreamFeed writes part of its stream per loop turn from an idle source, so it
 * advances only while something such as runUntil iterates the loop. The callbacks hold raw
 * pointers to stack flags or to the feed, so each source must end before its target does.
 */
#include "window_bench.h"

#include <gtk/gtk.h>

#include <cstdint>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/sessions/phone_terminal.h"
#include "ui/terminal_colors.h"

namespace ostrel::bench {

// The guard timeout also wakes a loop that is blocked with nothing else to do. Once it has fired
// the wait counts as failed, even if done turned true in the same turn.
void runUntil(const std::function<bool()>& done, double timeoutSeconds, const char* what) {
  bool late = false;
  const guint guard = g_timeout_add(
      guint(timeoutSeconds * 1000),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  if (late) {
    std::fprintf(stderr, "timed out waiting for %s\n", what);
    std::exit(1);
  }
  // The guard is still pending here and would otherwise write to late after this frame is gone.
  g_source_remove(guard);
}

// The wait uses runUntil's default limit, so a pause of 60 seconds or more risks ending the
// program.
void runFor(double secondsToWait) {
  bool over = false;
  g_timeout_add(
      guint(secondsToWait * 1000),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  runUntil([&] { return over; });
}

double Samples::quantile(double q) const {
  std::vector<double> v = values;
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  // Adding 0.5 rounds to the nearest index: five samples at q = 0.9 give 3.6 + 0.5, so index 4,
  // the largest.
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

namespace {

// Alpha is the top byte: 0xFF804000 gives red 0.502, green 0.251, blue 0 and alpha 1.
GdkRGBA rgba(std::uint32_t argb) {
  return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, (argb >> 24) / 255.0};
}

}  // namespace

void styleVteLikeOurs(VteTerminal* vte, double pixelSize) {
  PangoFontDescription* font = pango_font_description_from_string("IBM Plex Mono");
  pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
  vte_terminal_set_font(vte, font);
  pango_font_description_free(font);
  vte_terminal_set_cursor_blink_mode(vte, VTE_CURSOR_BLINK_OFF);
  const TerminalTheme& theme = kOstrelTerminalTheme;
  GdkRGBA palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = rgba(theme.ansi[std::size_t(i)]);
  const GdkRGBA fg = rgba(theme.foreground), bg = rgba(theme.background), cursor = rgba(theme.cursor);
  vte_terminal_set_colors(vte, &fg, &bg, palette, 16);
  vte_terminal_set_color_cursor(vte, &cursor);
}

StreamFeed::StreamFeed(PhoneTerminal& terminal, const std::string& stream, std::function<void()> taken)
    : terminal_(terminal), stream_(stream), taken_(std::move(taken)) {
  source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, +[](gpointer self) { return static_cast<StreamFeed*>(self)->feedSome(); }, this,
      nullptr);
}

StreamFeed::~StreamFeed() {
  if (source_) g_source_remove(source_);
}

// The clock is read after each piece, so a turn writes at least one piece if any remain and can
// overrun 3 ms by part of a piece.
gboolean StreamFeed::feedSome() {
  constexpr size_t piece = 64 * 1024;
  const auto start = Clock::now();
  while (at_ < stream_.size()) {
    const size_t n = std::min(piece, stream_.size() - at_);
    terminal_.write(std::string_view(stream_.data() + at_, n));
    at_ += n;
    const auto now = Clock::now();
    if (now - start > std::chrono::milliseconds(3)) {
      writeSeconds_ += seconds(start, now);
      return G_SOURCE_CONTINUE;
    }
  }
  writeSeconds_ += seconds(start, Clock::now());
  // Returning G_SOURCE_REMOVE ends the source, so the id is cleared to keep the destructor from
  // removing it again. The time is added first, so taken_ can read the full total.
  source_ = 0;
  taken_();
  return G_SOURCE_REMOVE;
}

}  // namespace ostrel::bench

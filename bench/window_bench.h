// What the benchmarks that put widgets in real windows share: driving the
// main loop until something happened, sample quantiles, the screen's font
// options that both our view and VTE then render with, and a stream fed to
// our terminal as a session feeds it.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <vte/vte.h>

namespace ostrel {
class PhoneTerminal;
}

namespace ostrel::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Runs the main loop (sleeping while nothing is ready) until done says so;
// after timeoutSeconds it prints what it waited for and ends the program.
void runUntil(const std::function<bool()>& done, double timeoutSeconds = 60, const char* what = "the widget");
void runFor(double secondsToWait);

struct Samples {
  std::vector<double> values;
  void add(const Samples& more) { values.insert(values.end(), more.values.begin(), more.values.end()); }
  // The nearest-rank quantile; 0 when there are no samples.
  double quantile(double q) const;
};

// Hinted metrics, slight hinting, greyscale antialiasing on the default
// screen: the options our view sets on its own context, so that VTE (which
// reads the screen's) renders alike.
void useScreenFontOptions();

// Gives a VTE terminal our font at pixelSize, our theme's colours and a
// steady cursor, so both sides draw the same picture.
void styleVteLikeOurs(VteTerminal* vte, double pixelSize);

// Feeds stream to terminal the way a session delivers output: 64 KiB pieces
// through PhoneTerminal::write within 3 ms per turn of the main loop, at a
// priority below the frame clock's, so that a frame is painted whenever one
// is due. taken runs once the last byte is in. Both must outlive the feed.
class StreamFeed {
 public:
  StreamFeed(PhoneTerminal& terminal, const std::string& stream, std::function<void()> taken);
  ~StreamFeed();
  StreamFeed(const StreamFeed&) = delete;
  StreamFeed& operator=(const StreamFeed&) = delete;

  // Seconds spent in PhoneTerminal::write so far.
  double writeSeconds() const { return writeSeconds_; }

 private:
  gboolean feedSome();

  PhoneTerminal& terminal_;
  const std::string& stream_;
  std::function<void()> taken_;
  size_t at_ = 0;
  double writeSeconds_ = 0;
  guint source_ = 0;
};

}  // namespace ostrel::bench

// What the benchmarks that put widgets in real windows share: driving the
// main loop until something happened, sample quantiles, and the screen's
// font options that both our view and VTE then render with.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <vte/vte.h>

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

}  // namespace ostrel::bench

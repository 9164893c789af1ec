// The speed of a running transfer and the time it has left, from its
// progress reports over a short sliding window. Pure: the caller hands in
// the time of each report, so the rule does not depend on a clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace ostrel {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;
  // Reports older than this (before the newest) no longer count.
  static constexpr std::chrono::milliseconds kWindow{5000};
  // A speed over less time than this says nothing yet.
  static constexpr std::chrono::milliseconds kShortest{1000};

  // A progress report: done bytes at time at. A report with fewer bytes
  // than the one before starts over (a new transfer).
  void report(Clock::time_point at, uint64_t done);
  void reset() { samples_.clear(); }

  // Bytes per second over the window; nullopt until it spans kShortest.
  std::optional<double> bytesPerSecond() const;
  // Seconds left for total at that speed; nullopt without a speed, or when
  // total is unknown (0) or already passed.
  std::optional<std::chrono::seconds> remaining(uint64_t total) const;

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t done;
  };
  std::deque<Sample> samples_;
};

// "12.3 MB/s · 1 min left", "850 B/s", "" before there is a speed.
std::string rateText(std::optional<double> bytesPerSecond, std::optional<std::chrono::seconds> left);

}  // namespace ostrel

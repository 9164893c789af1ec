/*
 * Keeps a short queue of progress samples and derives speed, time left and display text from it.
 * report adds and prunes samples; bytesPerSecond compares the two ends of the queue, and remaining
 * builds on that speed.
 */
#include "core/files/transfer_rate.h"

#include <cmath>

#include "core/files/remote_listing.h"

namespace ostrel {

void TransferRate::report(Clock::time_point at, uint64_t done) {
  if (!samples_.empty() && (done < samples_.back().done || at < samples_.back().at)) samples_.clear();
  // Pruning looks at the second sample, so the span can still reach kWindow. With reports every
  // second from 0 to 6 s, only the one at 0 goes, leaving 5 s.
  samples_.push_back({at, done});
  while (samples_.size() > 2 && at - samples_[1].at >= kWindow) samples_.pop_front();
}

std::optional<double> TransferRate::bytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const auto span = samples_.back().at - samples_.front().at;
  if (span < kShortest) return std::nullopt;
  const double seconds = std::chrono::duration<double>(span).count();
  return static_cast<double>(samples_.back().done - samples_.front().done) / seconds;
}

std::optional<std::chrono::seconds> TransferRate::remaining(uint64_t total) const {
  const std::optional<double> speed = bytesPerSecond();
  // A stalled transfer would divide by zero, and done beyond total would wrap the unsigned
  // subtraction.
  if (!speed || *speed <= 0 || total == 0 || samples_.back().done > total) return std::nullopt;
  const double left = static_cast<double>(total - samples_.back().done) / *speed;
  return std::chrono::seconds(static_cast<long long>(std::ceil(left)));
}

namespace {

std::string timeLeft(std::chrono::seconds left) {
  const long long s = left.count();
  if (s < 60) return std::to_string(std::max<long long>(s, 1)) + " s left";
  if (s < 3600) return std::to_string((s + 30) / 60) + " min left";
  // Rounding comes before the split, so 7199 s gives 120 minutes, "2 h 0 min", never 60 minutes.
  const long long minutes = (s + 30) / 60;
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min left";
}

}  // namespace

std::string rateText(std::optional<double> bytesPerSecond, std::optional<std::chrono::seconds> left) {
  if (!bytesPerSecond) return "";
  std::string text = fileSize(static_cast<uint64_t>(std::llround(std::max(0.0, *bytesPerSecond)))) + "/s";
  if (left) text += " \u00b7 " + timeLeft(*left);
  return text;
}

}  // namespace ostrel

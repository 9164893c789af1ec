// The process's open descriptors and threads, as /proc shows them: what a
// connection takes must come back when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "tests/support/main_loop_helpers.h"

namespace ostrel::test {

struct ProcessCounts {
  long descriptors = 0;
  long threads = 0;
  bool operator==(const ProcessCounts&) const = default;
};

inline ProcessCounts processCounts() {
  const auto count = [](const char* folder) {
    long n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  };
  // The iterator of /proc/self/fd holds a descriptor of its own while it counts.
  return ProcessCounts{count("/proc/self/fd") - 1, count("/proc/self/task")};
}

inline std::ostream& operator<<(std::ostream& out, const ProcessCounts& counts) {
  return out << counts.descriptors << " descriptors, " << counts.threads << " threads";
}

// Waits (running the main loop) until the descriptors are back to `before`
// and the threads no more, then checks both. Threads may only be fewer: a
// worker that was just ending when `before` was taken may be gone now.
inline void expectCountsBackTo(const ProcessCounts& before) {
  ProcessCounts after;
  runUntil([&] {
    after = processCounts();
    return after.descriptors == before.descriptors && after.threads <= before.threads;
  });
  EXPECT_EQ(after.descriptors, before.descriptors) << "before: " << before << "; after: " << after;
  EXPECT_LE(after.threads, before.threads) << "before: " << before << "; after: " << after;
}

}  // namespace ostrel::test

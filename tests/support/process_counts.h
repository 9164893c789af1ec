// The process's open descriptors and threads, as /proc shows them: what a
// connection takes must come back when it ends.
#pragma once

#include <filesystem>
#include <ostream>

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

}  // namespace ostrel::test

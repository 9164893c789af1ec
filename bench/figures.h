// How the benchmarks that time plain calls report: milliseconds, medians and
// the `ratio` line that bench/run-all collects.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace ostrel::bench {

inline double millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ratio NAME VALUE ours=OURS<unit> peer=PEER<unit> peer-name=PEER_NAME
inline void ratio(const char* name, double value, double ours, double peer, const char* unit, const char* peerName) {
  std::printf("ratio %s %.2f ours=%.2f%s peer=%.2f%s peer-name=%s\n", name, value, ours, unit, peer, unit, peerName);
}

}  // namespace ostrel::bench

// The main thread's time for connections' output in one turn of the main
// loop, shared by every client of a transport: however many connections
// flood at once, one turn spends about one budget on their results, so
// input and painting never wait behind all of them together. A turn starts
// when the main context prepares its sources (a source of our own that never
// becomes ready notes it). Main thread only.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>

namespace ostrel {

class MainTurnBudget {
 public:
  explicit MainTurnBudget(std::chrono::microseconds budget);
  ~MainTurnBudget();
  MainTurnBudget(const MainTurnBudget&) = delete;
  MainTurnBudget& operator=(const MainTurnBudget&) = delete;

  // Whether this turn has time left for one more result. The first ask in a
  // turn starts its clock and is always yes, so every turn makes progress.
  bool left();

  struct Marker;  // the source, named here for its callbacks

 private:
  std::chrono::microseconds budget_;
  Marker* marker_;
  std::uint64_t turn_ = 0;
  std::uint64_t clockTurn_ = ~std::uint64_t{0};
  std::chrono::steady_clock::time_point end_;
};

}  // namespace ostrel

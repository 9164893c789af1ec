// How far each connection of one transport may run ahead of the main
// thread: bytes read from its server and handed over but not yet taken.
// A connection alone may run `alone` ahead, which its throughput needs.
// While several are behind at once they share `shared`, each at least
// `least` ahead: the main thread takes their output a turn at a time
// however much waits, so more on its way would only hold memory (twenty
// flooding tabs held 5 MB of it). Any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace ostrel {

class BacklogShare {
 public:
  BacklogShare(std::size_t alone, std::size_t shared, std::size_t least)
      : alone_(alone), shared_(shared), least_(std::min(least, alone)) {}

  // The limit of one connection now.
  std::size_t limit() const {
    const int behind = std::max(behind_.load(std::memory_order_relaxed), 1);
    return std::clamp(shared_ / static_cast<std::size_t>(behind), least_, alone_);
  }

  // A connection's backlog went from `before` to `after`: one with
  // anything on its way counts as behind.
  void moved(std::size_t before, std::size_t after) {
    if (before == 0 && after > 0) behind_.fetch_add(1, std::memory_order_relaxed);
    if (before > 0 && after == 0) behind_.fetch_sub(1, std::memory_order_relaxed);
  }

  int behind() const { return behind_.load(std::memory_order_relaxed); }

 private:
  const std::size_t alone_, shared_, least_;
  std::atomic<int> behind_{0};
};

}  // namespace ostrel

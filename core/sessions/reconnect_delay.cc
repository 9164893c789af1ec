#include "core/sessions/reconnect_delay.h"

#include <algorithm>

namespace ostrel {

std::chrono::seconds reconnectDelay(int attempt) {
  const int doublings = std::clamp(attempt, 1, 7) - 1;  // 2^6 = 64 is already past the cap
  return std::min(std::chrono::seconds(1LL << doublings), kReconnectDelayMax);
}

}  // namespace ostrel

// When a tab whose connection was lost tries again: 1 s after the loss, then
// 2, 4, 8 ... seconds, never more than a minute apart.
#pragma once

#include <chrono>

namespace ostrel {

inline constexpr std::chrono::seconds kReconnectDelayMax{60};

// The wait before attempt number `attempt` (1 for the first retry after the
// loss); `attempt` below 1 counts as 1.
std::chrono::seconds reconnectDelay(int attempt);

}  // namespace ostrel

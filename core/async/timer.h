// One-shot timers on the main loop. A Timer owns its pending callback:
// cancelling or destroying it guarantees the callback will not run.
#pragma once

#include <chrono>
#include <functional>

#include "core/async/cancellation.h"
#include "core/async/task.h"

typedef struct _GSource GSource;

namespace ostrel {

class Timer {
 public:
  Timer() = default;
  // Runs fn once on the main loop after delay.
  Timer(std::chrono::milliseconds delay, std::function<void()> fn);
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  // True until the callback has run or the timer was cancelled.
  bool active() const;
  void cancel();

 private:
  GSource* source_ = nullptr;
};

// Completes after delay; fails with Cancelled as soon as token is cancelled.
Task<void> delay(std::chrono::milliseconds delay, CancellationToken token = {});

}  // namespace ostrel

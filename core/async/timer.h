// One-shot timers on the main loop. A Timer owns its pending callback:
// cancelling or destroying it guarantees the callback will not run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/async/cancellation.h"
#include "core/async/task.h"

typedef struct _GSource GSource;

namespace ostrel {

// A step did not finish in time; what() names the step.
class TimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

// task's outcome, or TimeoutError(what) when it has none within limit. The
// task itself goes on; its late result is dropped.
template <class T>
Task<T> withTimeout(Task<T> task, std::chrono::milliseconds limit, std::string what) {
  auto done = std::make_shared<Completer<T>>();
  Timer timer(limit, [done, what] { done->fail(std::make_exception_ptr(TimeoutError(what))); });
  task.whenReady([done, task] {
    try {
      if constexpr (std::is_void_v<T>) {
        task.get();
        done->complete();
      } else {
        done->complete(task.get());
      }
    } catch (...) {
      done->fail(std::current_exception());
    }
  });
  Task<T> first = done->task();
  co_return co_await first;
}

}  // namespace ostrel

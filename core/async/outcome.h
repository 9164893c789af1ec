// A task's value or failure, taken on the thread where the task finished and
// carried to another one, where take() gives the value or rethrows.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "core/async/task.h"

namespace ostrel {

template <class T>
class Outcome {
 public:
  static Outcome of(const Task<T>& task) {
    Outcome outcome;
    try {
      outcome.value_.emplace(task.get());
    } catch (...) {
      outcome.error_ = std::current_exception();
    }
    return outcome;
  }

  T take() {
    if (error_) std::rethrow_exception(error_);
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  std::exception_ptr error_;
};

// Calls deliver with the task's outcome once it is ready, failure included.
template <class T, class Deliver>
void whenSettled(Task<T> task, Deliver deliver) {
  task.whenReady([task, deliver = std::move(deliver)]() mutable { deliver(Outcome<T>::of(task)); });
}

}  // namespace ostrel

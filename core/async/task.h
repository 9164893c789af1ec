// Task<T>: an eagerly started coroutine (or a Completer's promise) whose
// result is shared by every copy of the Task, like a future. Awaiting a Task
// that is not complete suspends the awaiting coroutine; it is resumed later on
// the main loop, never inside the code that completes the Task. A Task whose
// result nobody awaits keeps its error to itself. Main thread only, except
// where a function says otherwise.
//
// GCC 12 can destroy temporaries of a co_await expression twice (a lambda
// with captures, a converted argument): always await a named Task,
//   Task<int> reading = read(name); int value = co_await reading;
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/main_loop.h"

namespace ostrel {

// A Completer was destroyed without giving its Task a result.
class BrokenPromise : public std::exception {
 public:
  const char* what() const noexcept override { return "broken promise"; }
};

namespace detail {

struct Unit {};

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
class TaskState {
 public:
  bool ready() const { return value_.has_value() || error_ != nullptr; }
  bool failed() const { return error_ != nullptr; }

  void setValue(Stored<T> value) {
    if (ready()) return;
    value_.emplace(std::move(value));
    wake();
  }
  void setError(std::exception_ptr error) {
    if (ready()) return;
    error_ = std::move(error);
    wake();
  }

  // Runs fn on the main loop once the state is complete (queued at once when
  // it already is).
  void whenReady(std::function<void()> fn) {
    if (ready()) {
      postToMain(std::move(fn));
    } else {
      waiters_.push_back(std::move(fn));
    }
  }

  // The value, or the stored error rethrown. Only for a ready state.
  Stored<T> get() const {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }
  std::exception_ptr error() const { return error_; }

 private:
  void wake() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& fn : waiters) postToMain(std::move(fn));
  }

  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace detail

template <class T = void>
class Task {
 public:
  using State = detail::TaskState<T>;

  struct PromiseBase {
    std::shared_ptr<State> state = std::make_shared<State>();
    Task get_return_object() { return Task(state); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() { state->setError(std::current_exception()); }
  };
  struct ValuePromise : PromiseBase {
    void return_value(T value) { this->state->setValue(std::move(value)); }
  };
  struct VoidPromise : PromiseBase {
    void return_void() { this->state->setValue(detail::Unit{}); }
  };
  using promise_type = std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise>;

  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool ready() const { return state_->ready(); }
  bool failed() const { return state_->failed(); }
  std::exception_ptr error() const { return state_->error(); }

  // The value of a completed Task (rethrows its error). Only when ready().
  T get() const {
    if constexpr (std::is_void_v<T>) {
      state_->get();
    } else {
      return state_->get();
    }
  }

  // Calls fn on the main loop once the Task is complete, successful or not.
  void whenReady(std::function<void()> fn) const { state_->whenReady(std::move(fn)); }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const { return state->ready(); }
      void await_suspend(std::coroutine_handle<> handle) {
        state->whenReady([handle] { handle.resume(); });
      }
      T await_resume() const {
        if constexpr (std::is_void_v<T>) {
          state->get();
        } else {
          return state->get();
        }
      }
    };
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<State> state_;
};

// The producing side of a Task completed by a callback rather than a
// coroutine. Destroying it before completion fails the Task with
// BrokenPromise, so an awaiting coroutine is never left suspended for good.
template <class T = void>
class Completer {
 public:
  using State = detail::TaskState<T>;

  Completer() : state_(std::make_shared<State>()) {}
  Completer(Completer&&) noexcept = default;
  Completer& operator=(Completer&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Completer(const Completer&) = delete;
  Completer& operator=(const Completer&) = delete;
  ~Completer() { abandon(); }

  Task<T> task() const { return Task<T>(state_); }
  bool completed() const { return !state_ || state_->ready(); }

  template <class U = T>
  requires(!std::is_void_v<U>) void complete(U value) { state_->setValue(std::move(value)); }
  template <class U = T>
  requires std::is_void_v<U>
  void complete() { state_->setValue(detail::Unit{}); }
  void fail(std::exception_ptr error) { state_->setError(std::move(error)); }

 private:
  void abandon() {
    if (state_ && !state_->ready()) state_->setError(std::make_exception_ptr(BrokenPromise()));
  }
  std::shared_ptr<State> state_;
};

// A Task that has already completed with value.
template <class T>
Task<T> readyTask(T value) {
  Completer<T> done;
  done.complete(std::move(value));
  return done.task();
}
inline Task<void> readyTask() {
  Completer<void> done;
  done.complete();
  return done.task();
}
// A Task that has already failed with error.
template <class T>
Task<T> failedTask(std::exception_ptr error) {
  Completer<T> done;
  done.fail(std::move(error));
  return done.task();
}

// Waits for task and swallows its failure: the shape of a write queue whose
// one failed write must not block the next.
template <class T>
Task<void> settled(Task<T> task) {
  try {
    co_await task;
  } catch (...) {
  }
}

}  // namespace ostrel

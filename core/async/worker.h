// Background work on plain values: fn runs on a short-lived thread of its own
// and its result (or exception) comes back through the main loop. fn must not
// touch any model; give it copies.
#pragma once

#include <exception>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/async/main_loop.h"
#include "core/async/task.h"

namespace ostrel {

template <class F>
auto runInWorker(F fn) -> Task<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  using State = detail::TaskState<T>;
  auto state = std::make_shared<State>();
  Task<T> task(state);
  // The state is only touched on the main thread; the worker carries it to
  // the posted completion without using it.
  std::jthread([fn = std::move(fn), state = std::move(state)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        fn();
        postToMain([state = std::move(state)] { state->setValue(detail::Unit{}); });
      } else {
        auto value = fn();
        postToMain(
            [state = std::move(state), value = std::move(value)]() mutable { state->setValue(std::move(value)); });
      }
    } catch (...) {
      postToMain([state = std::move(state), error = std::current_exception()] { state->setError(error); });
    }
  }).detach();
  return task;
}

}  // namespace ostrel

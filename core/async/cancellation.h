// Cancellation: a source that cancels once, and tokens that see it. The flag
// may be read from any thread (a worker can poll it); callbacks are registered
// and run on the main thread only.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

// The awaited work was cancelled before it completed.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

namespace detail {
struct CancelState {
  std::atomic<bool> cancelled{false};
  std::vector<std::pair<int, std::function<void()>>> callbacks;
  int nextId = 0;
};
}  // namespace detail

// Removes its callback when destroyed, so a dead owner is never called.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(std::weak_ptr<detail::CancelState> state, int id) : state_(std::move(state)), id_(id) {}
  CancelRegistration(CancelRegistration&& other) noexcept { *this = std::move(other); }
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration() { reset(); }
  void reset();

 private:
  std::weak_ptr<detail::CancelState> state_;
  int id_ = -1;
};

class CancellationToken {
 public:
  // A token that is never cancelled.
  CancellationToken() = default;
  explicit CancellationToken(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}

  bool cancelled() const { return state_ && state_->cancelled.load(); }
  // Throws Cancelled when cancelled.
  void throwIfCancelled() const {
    if (cancelled()) throw Cancelled();
  }
  // fn runs once, on the main thread, when the source cancels; at once when
  // it already has. The callback lives as long as the returned registration.
  [[nodiscard]] CancelRegistration onCancel(std::function<void()> fn) const;

 private:
  std::shared_ptr<detail::CancelState> state_;
};

class CancellationSource {
 public:
  CancellationSource() : state_(std::make_shared<detail::CancelState>()) {}
  CancellationToken token() const { return CancellationToken(state_); }
  bool cancelled() const { return state_->cancelled.load(); }
  // Sets the flag and runs the registered callbacks; later calls do nothing.
  void cancel();

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace ostrel

/*
 * Keeps cancel callbacks in a state shared by source and tokens, which registrations reference
 * only weakly, so a registration can outlive its source and resetting it then does nothing to the
 * list.
 */
#include "core/async/cancellation.h"

#include <algorithm>
#include <utility>

namespace ostrel {

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    // The callback held so far is unregistered first; otherwise it would stay in the list with
    // nothing left to remove it.
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, -1);
  }
  return *this;
}

void CancelRegistration::reset() {
  if (auto state = state_.lock()) {
    std::erase_if(state->callbacks, [this](const auto& entry) { return entry.first == id_; });
  }
  state_.reset();
  id_ = -1;
}

CancelRegistration CancellationToken::onCancel(std::function<void()> fn) const {
  if (!state_) return {};
  if (state_->cancelled.load()) {
    fn();
    return {};
  }
  const int id = state_->nextId++;
  state_->callbacks.emplace_back(id, std::move(fn));
  return CancelRegistration(state_, id);
}

void CancellationSource::cancel() {
  // The exchange lets only the first call through, even when a callback cancels again.
  if (state_->cancelled.exchange(true)) return;
  // A callback may drop registrations or cancel again: run from a copy.
  auto callbacks = std::move(state_->callbacks);
  state_->callbacks.clear();
  for (auto& entry : callbacks) entry.second();
}

}  // namespace ostrel

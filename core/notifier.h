// Change notification for models that live on the main thread: listeners are
// called in the order they subscribed; a Subscription removes its listener
// when destroyed, so a destroyed view never hears a late change.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::shared_ptr<std::function<void()>> slot) : slot_(std::move(slot)) {}
  Subscription(Subscription&&) noexcept = default;
  // The listener held before is removed: a view that subscribes again must
  // not keep hearing through its old subscription.
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~Subscription() { reset(); }
  void reset() {
    if (slot_) *slot_ = nullptr;
    slot_.reset();
  }

 private:
  std::shared_ptr<std::function<void()>> slot_;
};

class Notifier {
 public:
  [[nodiscard]] Subscription listen(std::function<void()> fn) {
    auto slot = std::make_shared<std::function<void()>>(std::move(fn));
    slots_.push_back(slot);
    return Subscription(std::move(slot));
  }

  // Listeners added during a notification wait for the next one; removed ones
  // are not called.
  void notify() {
    std::erase_if(slots_, [](const auto& slot) { return !*slot; });
    const auto current = slots_;
    for (const auto& slot : current) {
      if (*slot) (*slot)();
    }
  }

 private:
  std::vector<std::shared_ptr<std::function<void()>>> slots_;
};

}  // namespace ostrel

// Lets a coroutine that outlives a wait ask whether its view or model is
// still there before touching it: the owner holds a Lifetime, the coroutine a
// LifetimeWatch taken before the wait.
#pragma once

#include <memory>

namespace ostrel {

class LifetimeWatch {
 public:
  explicit LifetimeWatch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
  bool alive() const { return !token_.expired(); }

 private:
  std::weak_ptr<const char> token_;
};

class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  LifetimeWatch watch() const { return LifetimeWatch(token_); }

 private:
  std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace ostrel

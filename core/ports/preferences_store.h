// The per-user preferences store: text values by key, read from memory and
// written through to disk. Several running copies of the program may share
// one store: a write changes the value as stored at that moment (not as this
// copy read it at start), and each copy follows the others' writes. Main
// thread only, except where a function says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/task.h"
#include "core/notifier.h"

namespace ostrel {

// The saved data is there but could not be read or understood (damaged, of
// the wrong shape, not readable). location names it for the user.
class PreferencesUnreadable : public std::runtime_error {
 public:
  explicit PreferencesUnreadable(std::string location)
      : std::runtime_error("saved data could not be read: " + location), location_(std::move(location)) {}
  const std::string& location() const { return location_; }

 private:
  std::string location_;
};

class PreferencesStore {
 public:
  // Makes a key's new value from its value as stored now (nullopt: none).
  // Runs off the main thread while every other copy is held off, so it must
  // use only the plain values it holds; a throw leaves the value unsaved.
  using Change = std::function<std::string(const std::optional<std::string>& stored)>;

  virtual ~PreferencesStore() = default;
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  // Sets key to change(its stored value), one write at a time in call order,
  // and completes with the value written, or nullopt when it could not be
  // saved; never fails.
  virtual Task<std::optional<std::string>> update(std::string key, Change change) = 0;
  // listener runs after another running copy changed the stored values,
  // once getString returns them; never for this store's own writes.
  [[nodiscard]] virtual Subscription listen(std::function<void()> listener) = 0;
  // The lock every running copy takes around a read-change-write of what the
  // copies share (this store's writes take it too). Taken without blocking
  // the main thread; held until the last copy of the handle is dropped, which
  // must not wait on this store's own writes.
  virtual Task<std::shared_ptr<void>> lockAcrossCopies() = 0;

  // Sets key to value whatever is stored; false when it could not be saved.
  Task<bool> setString(std::string key, std::string value) {
    Task<std::optional<std::string>> writing =
        update(std::move(key), [value = std::move(value)](const std::optional<std::string>&) { return value; });
    co_return (co_await writing).has_value();
  }
};

// Hands out the store once its own initialisation (reading its file) has
// succeeded; a failed initialisation is tried again on the next call.
class PreferencesService {
 public:
  virtual ~PreferencesService() = default;
  // Fails with PreferencesUnreadable when the saved data cannot be read.
  virtual Task<std::shared_ptr<PreferencesStore>> instance() = 0;
  // Where the saved data lives, as shown to the user.
  virtual std::string location() const = 0;
  // Puts the saved data aside under a new name beside it, never deleting it
  // nor replacing an earlier one, so that the next instance() starts empty.
  // Completes at once when there is nothing to move; fails when it cannot.
  virtual Task<void> moveAside() = 0;
};

}  // namespace ostrel

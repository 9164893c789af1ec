// In-memory platform services for unit tests of the logic: they produce on
// demand the faults a real store can't (a write reported as not saved, a
// write held back until the test releases it).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ports/preferences_store.h"
#include "core/ports/secure_store.h"

namespace ostrel::test {

class MemoryPreferences : public PreferencesStore {
 public:
  std::map<std::string, std::string> values;
  std::vector<std::string> written;  // every value set, in order
  std::deque<bool> outcomes;         // queued results of the next writes (default: saved)
  bool holdWrites = false;           // when set, writes wait for release()

  std::optional<std::string> getString(const std::string& key) const override {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  Task<std::optional<std::string>> update(std::string key, Change change) override {
    Completer<std::optional<std::string>> done;
    auto task = done.task();
    pending_.push_back({std::move(key), std::move(change), std::move(done)});
    if (!holdWrites) release();
    return task;
  }
  Subscription listen(std::function<void()> listener) override { return changes_.listen(std::move(listener)); }
  Task<std::shared_ptr<void>> lockAcrossCopies() override { return readyTask(std::shared_ptr<void>()); }

  // Completes every held write, in order; each changes the value stored at
  // the moment it is released.
  void release() {
    while (!pending_.empty()) {
      auto write = std::move(pending_.front());
      pending_.pop_front();
      const bool saved = outcomes.empty() ? true : outcomes.front();
      if (!outcomes.empty()) outcomes.pop_front();
      const std::string value = write.change(getString(write.key));
      written.push_back(value);
      if (saved) values[write.key] = value;
      write.done.complete(saved ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  std::size_t heldWrites() const { return pending_.size(); }
  // Another running copy's write: the value changes and listeners hear it.
  void writeFromElsewhere(const std::string& key, const std::string& value) {
    values[key] = value;
    changes_.notify();
  }

 private:
  struct Write {
    std::string key;
    Change change;
    Completer<std::optional<std::string>> done;
  };
  std::deque<Write> pending_;
  Notifier changes_;
};

class MemoryPreferencesService : public PreferencesService {
 public:
  std::shared_ptr<MemoryPreferences> store = std::make_shared<MemoryPreferences>();
  bool failOpen = false;

  Task<std::shared_ptr<PreferencesStore>> instance() override {
    Completer<std::shared_ptr<PreferencesStore>> done;
    if (failOpen) {
      done.fail(std::make_exception_ptr(std::runtime_error("preferences unavailable")));
    } else {
      done.complete(store);
    }
    return done.task();
  }
  std::string location() const override { return "memory"; }
  Task<void> moveAside() override {
    store = std::make_shared<MemoryPreferences>();
    return readyTask();
  }
};

class MemorySecureStore : public SecureStore {
 public:
  std::map<std::string, std::string> entries;
  bool locked = false;

  Task<std::optional<Secret>> read(std::string name) override {
    Completer<std::optional<Secret>> done;
    if (locked) {
      done.fail(std::make_exception_ptr(SecureStoreError("locked")));
    } else if (auto found = entries.find(name); found != entries.end()) {
      done.complete(Secret(found->second));
    } else {
      done.complete(std::nullopt);
    }
    return done.task();
  }
  Task<void> write(std::string name, Secret value) override {
    Completer<void> done;
    if (locked) {
      done.fail(std::make_exception_ptr(SecureStoreError("locked")));
    } else {
      entries[name] = std::string(value.view());
      done.complete();
    }
    return done.task();
  }
  Task<void> remove(std::string name) override {
    Completer<void> done;
    if (locked) {
      done.fail(std::make_exception_ptr(SecureStoreError("locked")));
    } else {
      entries.erase(name);
      done.complete();
    }
    return done.task();
  }
};

}  // namespace ostrel::test

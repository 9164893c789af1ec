// The per-user preferences store: text values by key, read from memory and
// written through to disk. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"

namespace ostrel {

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  // Completes with false when the value could not be saved; never fails.
  virtual Task<bool> setString(std::string key, std::string value) = 0;
};

// Hands out the store once its own initialisation (reading its file) has
// succeeded; a failed initialisation is tried again on the next call.
class PreferencesService {
 public:
  virtual ~PreferencesService() = default;
  virtual Task<std::shared_ptr<PreferencesStore>> instance() = 0;
};

}  // namespace ostrel

// The secure credential store (on Linux the desktop keyring): named text
// entries. Every operation fails with SecureStoreError when the store is
// locked or unavailable; a missing entry is not an error. Main thread only.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/task.h"
#include "core/secret.h"

namespace ostrel {

// The message names the store's condition, never an entry's value.
class SecureStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual Task<std::optional<Secret>> read(std::string name) = 0;
  // Creates or replaces the entry.
  virtual Task<void> write(std::string name, Secret value) = 0;
  // Removing a missing entry succeeds.
  virtual Task<void> remove(std::string name) = 0;
};

}  // namespace ostrel

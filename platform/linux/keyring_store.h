// The secure store over the Secret Service (GNOME Keyring, KWallet) through
// libsecret. Entries are items of the default collection with one schema for
// the program and the entry name as attribute. Every operation that finds the
// default collection locked asks the service to unlock it, and one that finds
// none asks it to create one; the desktop prompts the user for either, and
// the operation waits on the main loop. Declined or failed, the operation
// fails with SecureStoreError, as does an entry whose secret can't be read.
#pragma once

#include <functional>

#include "core/ports/secure_store.h"

namespace ostrel {

class KeyringStore : public SecureStore {
 public:
  KeyringStore() = default;
  // For tests: afterLockCheck runs in every operation once the default
  // collection was found unlocked, before its items are touched, where a
  // keyring that locks itself meanwhile would strike.
  explicit KeyringStore(std::function<void()> afterLockCheck) : afterLockCheck_(std::move(afterLockCheck)) {}

  Task<std::optional<Secret>> read(std::string name) override;
  Task<void> write(std::string name, Secret value) override;
  Task<void> remove(std::string name) override;

 private:
  std::function<void()> afterLockCheck_;
};

}  // namespace ostrel

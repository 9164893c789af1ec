// The secure store over the Secret Service (GNOME Keyring, KWallet) through
// libsecret. Entries are items of the default collection with one schema for
// the program and the entry name as attribute. A missing or locked default
// collection fails every operation: the program never prompts for it.
#pragma once

#include "platform/secure_store.h"

namespace ostrel {

class KeyringStore : public SecureStore {
 public:
  Task<std::optional<Secret>> read(std::string name) override;
  Task<void> write(std::string name, Secret value) override;
  Task<void> remove(std::string name) override;
};

}  // namespace ostrel

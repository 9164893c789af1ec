// DeviceVault: the program's stateless handle on the secure credential
// store. Every secure entry is read, written and deleted through it:
//   "biometric-lock"            "on" switches the app lock on
//   "identity." + key id        a private key as imported or generated
//   "password." + base64url     a saved password (Endpoint::passwordId)
//   "trusted-hosts.v1"          JSON object: trustId -> fingerprint
// Operations fail with SecureStoreError when the keyring is locked or gone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/ports/secure_store.h"
#include "core/secret.h"

namespace ostrel {

class DeviceVault {
 public:
  explicit DeviceVault(std::shared_ptr<SecureStore> store);

  // The entry that holds the private key of a KeyInfo.
  static std::string identityEntry(const std::string& keyId) { return "identity." + keyId; }

  Task<std::optional<Secret>> read(std::string name) const { return store_->read(std::move(name)); }
  Task<void> write(std::string name, Secret value) const { return store_->write(std::move(name), std::move(value)); }
  Task<void> remove(std::string name) const { return store_->remove(std::move(name)); }

 private:
  std::shared_ptr<SecureStore> store_;
};

}  // namespace ostrel

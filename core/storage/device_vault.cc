/*
 * Rejects a null store up front, so later calls can use store_ unchecked.
 */
#include "core/storage/device_vault.h"

#include <stdexcept>

namespace ostrel {

DeviceVault::DeviceVault(std::shared_ptr<SecureStore> store) : store_(std::move(store)) {
  if (!store_) throw SecureStoreError("No secure credential store is registered");
}

}  // namespace ostrel

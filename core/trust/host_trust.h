// HostTrust: the trusted host keys, kept as the secure entry
// "trusted-hosts.v1" (a JSON object from an endpoint's trustId to its
// fingerprint). Its operations run one after another on its own chain.
#pragma once

#include "core/async/task.h"
#include "core/storage/device_vault.h"

namespace ostrel {

class HostTrust {
 public:
  explicit HostTrust(DeviceVault vault);
  HostTrust(const HostTrust&) = delete;
  HostTrust& operator=(const HostTrust&) = delete;

  const DeviceVault& vault() const { return vault_; }

 private:
  DeviceVault vault_;
  Task<void> operations_ = readyTask();
};

}  // namespace ostrel

#include "core/trust/host_trust.h"

namespace ostrel {

HostTrust::HostTrust(DeviceVault vault) : vault_(std::move(vault)) {}

}  // namespace ostrel

// Local authentication on the Linux desktop: there is no biometric service
// the program can ask, so every request fails with LocalAuthUnavailable.
#pragma once

#include "core/ports/local_auth.h"

namespace ostrel {

class UnavailableLocalAuth : public LocalAuth {
 public:
  Task<bool> authenticate(LocalAuthRequest request) override;
};

}  // namespace ostrel

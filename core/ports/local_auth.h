// The local authentication service: biometric verification of the user with
// a reason text. authenticate answers true (verified) or false (not verified,
// e.g. cancelled), or fails with LocalAuthUnavailable when the platform has
// no such service, nothing is enrolled or the request could not run.
// Main thread only.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/async/task.h"

namespace ostrel {

struct LocalAuthRequest {
  std::string reason;
  bool biometricOnly = true;
  bool platformErrorDialogs = false;
  // Kept alive while the program is in the background.
  bool sticky = false;
  bool sensitiveTransaction = true;
};

class LocalAuthUnavailable : public std::runtime_error {
 public:
  LocalAuthUnavailable() : std::runtime_error("local authentication is unavailable") {}
};

class LocalAuth {
 public:
  virtual ~LocalAuth() = default;
  virtual Task<bool> authenticate(LocalAuthRequest request) = 0;
};

// This platform's service.
std::shared_ptr<LocalAuth> platformLocalAuth();

}  // namespace ostrel

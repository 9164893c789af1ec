// What a connection attempt must tell apart, as message-less types (the
// connection banner maps them to its texts), and the negotiation time-out.
#pragma once

#include <exception>
#include <stdexcept>

#include "core/async/timer.h"  // TimeoutError

namespace ostrel {

// The attempt was cancelled, or the user cancelled a prompt.
class ConnectionCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "ConnectionCancelled"; }
};

// A host key seen for the first time was not trusted, or authentication
// finished without a verified host key.
class TrustDeclined : public std::exception {
 public:
  const char* what() const noexcept override { return "TrustDeclined"; }
};

// The chosen private key cannot be read, decoded or unlocked.
class IdentityUnavailable : public std::exception {
 public:
  const char* what() const noexcept override { return "IdentityUnavailable"; }
};

}  // namespace ostrel

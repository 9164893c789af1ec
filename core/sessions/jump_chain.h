// The jump hosts a saved host's connection runs through: its jumpHostId,
// that host's jumpHostId and so on, resolved against the saved hosts.
#pragma once

#include <stdexcept>
#include <vector>

#include "core/models/records.h"

namespace ostrel {

// The chain cannot be followed; the message is the user's sentence.
class JumpChainError : public std::runtime_error {
 public:
  JumpChainError(const std::string& message, bool loop) : std::runtime_error(message), loop(loop) {}
  // The chain comes back to a host already in it (else: a host is missing).
  const bool loop;
};

// The hops from the local machine to host, outermost first, host itself
// excluded; empty when host names no jump host. Throws JumpChainError when a
// named host is not saved or the chain comes back to a host already in it.
std::vector<Host> jumpChain(const std::vector<Host>& saved, const Host& host);

}  // namespace ostrel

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
  using std::runtime_error::runtime_error;
};

// The hops from the local machine to host, outermost first, host itself
// excluded; empty when host names no jump host. Throws JumpChainError when a
// named host is not saved or the chain comes back to a host already in it.
std::vector<Host> jumpChain(const std::vector<Host>& saved, const Host& host);

}  // namespace ostrel

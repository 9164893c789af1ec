/*
 * Follows jumpHostId links through the saved hosts, collecting each hop, then reverses the list.
 */
#include "core/sessions/jump_chain.h"

#include <algorithm>

namespace ostrel {

std::vector<Host> jumpChain(const std::vector<Host>& saved, const Host& host) {
  std::vector<Host> chain;
  // Starts with host itself, so a link back to it counts as a loop.
  std::vector<std::string> seen = {host.id};
  const Host* current = &host;
  while (current->jumpHostId) {
    const std::string& id = *current->jumpHostId;
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
      throw JumpChainError("The jump hosts of " + host.title() + " lead back to a host already in the chain.", true);
    }
    const auto found = std::find_if(saved.begin(), saved.end(), [&](const Host& h) { return h.id == id; });
    if (found == saved.end()) {
      throw JumpChainError("The jump host of " + current->title() + " is no longer saved.", false);
    }
    seen.push_back(id);
    chain.push_back(*found);
    // Points into saved, as push_back may move the elements of chain.
    current = &*found;
  }
  // If A jumps through B and B through C, the loop collects B, C and returns C, B.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace ostrel

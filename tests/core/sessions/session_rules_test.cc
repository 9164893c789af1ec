// The pure rules of sessions: how long a lost tab waits before it tries
// again, and which saved hosts a connection runs through.
#include <gtest/gtest.h>

#include <tuple>

#include "core/sessions/jump_chain.h"
#include "core/sessions/reconnect_delay.h"

namespace ostrel {
namespace {

TEST(ReconnectDelay, DoublesFromOneSecondUpToAMinute) {
  // From attempt 1 the wait is 2^(attempt-1) seconds: attempt 6 gives 32, and attempt 7 would give
  // 64 but is held at 60. Zero and negative attempts count as the first, and 1000 shows that a
  // huge count still yields the cap rather than an overflowed shift or product.
  const std::vector<std::pair<int, int>> table = {
      {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 32}, {7, 60}, {8, 60}, {1000, 60}, {-3, 1},
  };
  for (const auto& [attempt, seconds] : table) {
    EXPECT_EQ(reconnectDelay(attempt).count(), seconds) << "attempt " << attempt;
  }
}

Host host(const std::string& id, std::optional<std::string> jump = std::nullopt) {
  // The address is built from the id, so each host made here has its own endpoint.
  Host made{id, Endpoint::parse("u@" + id), "", "", "Development", false, false, std::nullopt};
  made.jumpHostId = std::move(jump);
  return made;
}

std::vector<std::string> ids(const std::vector<Host>& hosts) {
  std::vector<std::string> out;
  for (const auto& h : hosts) out.push_back(h.id);
  return out;
}

TEST(JumpChain, FollowsTheSavedHostsOutermostFirst) {
  // Here db goes through mid, which goes through edge, so db's chain is edge, mid: the order of
  // connecting, without db itself. A host with no jump host gets an empty chain.
  const std::vector<Host> saved = {host("edge"), host("mid", "edge"), host("db", "mid"), host("direct")};
  EXPECT_EQ(ids(jumpChain(saved, saved[3])), std::vector<std::string>{});
  EXPECT_EQ(ids(jumpChain(saved, saved[1])), std::vector<std::string>{"edge"});
  EXPECT_EQ(ids(jumpChain(saved, saved[2])), (std::vector<std::string>{"edge", "mid"}));
  // A host not saved yet (quick connect, an unsaved form) may still name a saved jump host.
  EXPECT_EQ(ids(jumpChain(saved, host("new", "mid"))), (std::vector<std::string>{"edge", "mid"}));
}

TEST(JumpChain, RefusesLoopsAndMissingHostsWithASentence) {
  // The first three form a ring, a to b to c and back to a; self is the shortest loop, and lost
  // names an id that is not in the list.
  const std::vector<Host> saved = {host("a", "b"), host("b", "c"), host("c", "a"), host("self", "self"),
                                   host("lost", "gone")};
  const std::vector<std::tuple<std::size_t, std::string, bool>> table = {
      {0, "The jump hosts of a lead back to a host already in the chain.", true},
      {3, "The jump hosts of self lead back to a host already in the chain.", true},
      {4, "The jump host of lost is no longer saved.", false},
  };
  for (const auto& [index, message, loop] : table) {
    try {
      jumpChain(saved, saved[index]);
      // Reached only when nothing was thrown; without it an accepted chain would pass unnoticed.
      ADD_FAILURE() << saved[index].id << " accepted";
    } catch (const JumpChainError& error) {
      EXPECT_EQ(error.what(), message);
      EXPECT_EQ(error.loop, loop);
    }
  }
}

}  // namespace
}  // namespace ostrel

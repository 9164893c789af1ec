// What only the scripted server produces on demand: keyboard-interactive
// rounds of every shape, and keep-alive requests to count.
#include <gtest/gtest.h>

#include "core/ssh/connector.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fake_ssh_server.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"

namespace ostrel {
namespace {

using test::await;

// Pairs a real connector and the libssh transport with the scripted server on the loopback
// address. The members are declared in order of need, since vault is built from secure, trust from
// vault and connector from both.
class FakeServerTest : public ::testing::Test {
 protected:
  // Preferences are handed over here, so a test sets keepalive before it connects.
  Task<VerifiedConnection> connect(const test::FakeSshServer& server) {
    return connector.connect(Endpoint::parse("127.0.0.1", "alice", std::to_string(server.port())), preferences,
                             prompts, std::make_shared<ConnectAttempt>(), {});
  }

  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
  DeviceVault vault{secure};
  HostTrust trust{vault};
  Connector connector{trust, vault, std::make_shared<LibsshTransport>()};
  std::shared_ptr<test::ScriptedPrompts> prompts = std::make_shared<test::ScriptedPrompts>();
  Preferences preferences;
};

TEST_F(FakeServerTest, RoundsWithoutPromptsAreAnsweredSilentlyAndEchoFlagsReachTheDialog) {
  // A round is a title, its prompts with their echo flags, and the answers the server expects.
  test::FakeSshServer server({
      {"", {}, {}},
      {"Second factor", {{"Code: ", true}, {"PIN: ", false}}, {"123456", "0000"}},
      {"", {}, {}},
  });
  // One set of answers for three rounds: the two without prompts must not use it up or open a
  // dialog.
  prompts->challenges.push_back(std::vector<std::string>{"123456", "0000"});
  auto connection = await(connect(server));
  EXPECT_TRUE(server.authenticated());
  // The server's key is asked about before any challenge. Only the prompt whose flag is true is
  // marked as echoed, so the PIN stays hidden.
  EXPECT_EQ(prompts->asked, (std::vector<std::string>{"trust:ssh-ed25519", "challenge:Second factor|Code: (echo)|PIN: "}));
  connection.client->close();
}

TEST_F(FakeServerTest, AWrongAnswerCountIsNeverSent) {
  test::FakeSshServer server({{"", {{"One: ", true}, {"Two: ", true}}, {"1", "2"}}});
  // One answer for two prompts. The connection has to fail on this side, and the server never sees
  // a login.
  prompts->challenges.push_back(std::vector<std::string>{"only one"});
  EXPECT_ANY_THROW(await(connect(server)));
  EXPECT_FALSE(server.authenticated());
}

TEST_F(FakeServerTest, KeepalivesFollowTheIntervalAndNoneWhenZero) {
  test::FakeSshServer server(std::vector<test::FakeRound>{{"", {}, {}}});
  preferences.keepalive = 1;
  auto connection = await(connect(server));
  // Two requests show that they repeat. The 20 seconds are only a limit; the wait ends as soon as
  // the second arrives.
  EXPECT_TRUE(test::runUntil([&] { return server.keepalivesSeen() >= 2; }, std::chrono::seconds(20)));
  connection.client->close();

  test::FakeSshServer quiet(std::vector<test::FakeRound>{{"", {}, {}}});
  preferences.keepalive = 0;
  auto silent = await(connect(quiet));
  // Long enough for several one-second ticks, had there been any.
  test::runUntil([] { return false; }, std::chrono::seconds(3));
  EXPECT_EQ(quiet.keepalivesSeen(), 0);
  silent.client->close();
}

TEST_F(FakeServerTest, AnUnansweredKeepaliveHoldsBackTheNextOnes) {
  test::FakeSshServer server(std::vector<test::FakeRound>{{"", {}, {}}}, /*answerKeepalives=*/false);
  preferences.keepalive = 1;
  auto connection = await(connect(server));
  // The first request has to be in before the wait below, so that the three seconds cover only
  // ticks that come after it.
  ASSERT_TRUE(test::runUntil([&] { return server.keepalivesSeen() >= 1; }, std::chrono::seconds(20)));
  // The condition is never true, so this runs the loop for the full time: about three further
  // ticks at an interval of one second.
  test::runUntil([] { return false; }, std::chrono::seconds(3));
  EXPECT_EQ(server.keepalivesSeen(), 1) << "ticks go on while the first request waits for its reply";
  connection.client->close();
}

}  // namespace
}  // namespace ostrel

// What only the scripted server produces on demand: keyboard-interactive
// rounds of every shape, keep-alive requests to count, and a key re-exchange
// started by the server with the same or another host key. Beside it, faults
// of our own making: a name lookup that hangs, an algorithm list libssh
// refuses, a connector gone while its client still asks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/ssh/connector.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fake_ssh_server.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/process_counts.h"
#include "tests/support/scripted_prompts.h"

namespace ostrel {
namespace {

using test::await;

class FakeServerTest : public ::testing::Test {
 protected:
  // The task is returned without waiting for it, so a test can interfere while the connection is
  // still being made. Pass an attempt of your own to cancel it or to look at its client; the
  // default argument creates a new one for each call.
  Task<VerifiedConnection> connect(const test::FakeSshServer& server, Connector* through = nullptr,
                                   std::shared_ptr<ConnectAttempt> attempt = std::make_shared<ConnectAttempt>()) {
    return (through ? *through : connector)
        .connect(Endpoint::parse("127.0.0.1", "alice", std::to_string(server.port())), preferences, prompts,
                 std::move(attempt), {});
  }

  // Connects (trusting the first key), opens a shell and collects its output.
  struct Session {
    VerifiedConnection connection;
    std::shared_ptr<ShellChannel> shell;
    std::shared_ptr<std::string> output = std::make_shared<std::string>();
  };
  Session connectWithShell(const test::FakeSshServer& server) {
    Session session{await(connect(server)), nullptr};
    session.shell = await(session.connection.client->openShell(PtySize{}, std::nullopt));
    // The callback holds its own reference to the string, so the output still lands in the same
    // place after the Session has been returned or moved.
    session.shell->onOutput([output = session.output](std::string_view bytes, bool) { *output += bytes; });
    return session;
  }

  // The order of these members matters: the vault is built from the store, the trust from the
  // vault, and the connector from both.
  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
  DeviceVault vault{secure};
  HostTrust trust{vault};
  Connector connector{trust, vault, std::make_shared<LibsshTransport>()};
  std::shared_ptr<test::ScriptedPrompts> prompts = std::make_shared<test::ScriptedPrompts>();
  Preferences preferences;
};

TEST_F(FakeServerTest, RoundsWithoutPromptsAreAnsweredSilentlyAndEchoFlagsReachTheDialog) {
  test::FakeSshServer server({
      {"", {}, {}},
      {"Second factor", {{"Code: ", true}, {"PIN: ", false}}, {"123456", "0000"}},
      {"", {}, {}},
  });
  // One reply is queued for three rounds. If an empty round reached the dialog, `asked` would hold
  // another challenge entry.
  prompts->challenges.push_back(std::vector<std::string>{"123456", "0000"});
  auto connection = await(connect(server));
  EXPECT_TRUE(server.authenticated());
  EXPECT_EQ(prompts->asked,
            (std::vector<std::string>{"trust:ssh-ed25519", "challenge:Second factor|Code: (echo)|PIN: "}));
  connection.client->close();
}

TEST_F(FakeServerTest, AWrongAnswerCountIsNeverSent) {
  test::FakeSshServer server({{"", {{"One: ", true}, {"Two: ", true}}, {"1", "2"}}});
  // The round has two prompts and this reply holds one string, so the attempt has to fail on the
  // client's side of the exchange.
  prompts->challenges.push_back(std::vector<std::string>{"only one"});
  EXPECT_ANY_THROW(await(connect(server)));
  EXPECT_FALSE(server.authenticated());
}

TEST_F(FakeServerTest, KeepalivesFollowTheIntervalAndNoneWhenZero) {
  test::FakeSshServer server(std::vector<test::FakeRound>{{"", {}, {}}});
  preferences.keepalive = 1;
  auto connection = await(connect(server));
  // At an interval of one second two requests need about two seconds; the rest of the twenty only
  // gives a slow machine time.
  EXPECT_TRUE(test::runUntil([&] { return server.keepalivesSeen() >= 2; }, std::chrono::seconds(20)));
  connection.client->close();

  test::FakeSshServer quiet(std::vector<test::FakeRound>{{"", {}, {}}});
  // Zero turns keep-alives off. It is set before connect(), which is where the preferences are
  // handed over.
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
  ASSERT_TRUE(test::runUntil([&] { return server.keepalivesSeen() >= 1; }, std::chrono::seconds(20)));
  // The predicate is never true, so this simply runs the loop for three seconds. At an interval of
  // one second, about three more requests would arrive in that time if the unanswered one did not
  // hold them back.
  test::runUntil([] { return false; }, std::chrono::seconds(3));
  EXPECT_EQ(server.keepalivesSeen(), 1) << "ticks go on while the first request waits for its reply";
  connection.client->close();
}

TEST_F(FakeServerTest, AReKeyWithAnotherHostKeyEndsTheConnectionBeforeAnythingSentUnderIt) {
  test::FakeSshServer server(std::vector<test::FakeRound>{{"", {}, {}}});
  auto session = connectWithShell(server);
  // One question so far, for the first host key. The key shown in the re-exchange below is not the
  // one accepted here.
  EXPECT_EQ(prompts->asked, (std::vector<std::string>{"trust:ssh-ed25519"}));

  server.rekey(test::FakeSshServer::HostKey::other, "under the new key\n");
  const auto ended = session.connection.client->transportEnded();
  ASSERT_TRUE(test::runUntil([&] { return ended.ready(); })) << "the connection went on";
  // This value stays only if get() returns normally, so the comparison below then fails with a
  // readable text.
  std::string reason = "ended without an error";
  try {
    ended.get();
  } catch (const SshError& error) {
    reason = error.what();
  }
  EXPECT_EQ(reason, "The server presented another host key");
  // Results reach the main loop in order: output read before the end would
  // have been delivered by now.
  ASSERT_TRUE(session.shell->completed().ready());
  // The shell ends without an exit status, since the connection went away under it, and without an
  // error of its own.
  EXPECT_EQ(session.shell->completed().get(), std::nullopt);
  EXPECT_EQ(*session.output, "");
  // What is asked of the ended client fails instead of waiting forever.
  const auto exec = session.connection.client->exec("true");
  const auto shell = session.connection.client->openShell(PtySize{}, std::nullopt);
  // The loop is not run between the two calls and this check: on an ended client both tasks must
  // be ready as soon as they are returned.
  ASSERT_TRUE(exec.ready() && shell.ready());
  EXPECT_THROW(exec.get(), SshError);
  EXPECT_THROW(shell.get(), SshError);
}

TEST_F(FakeServerTest, AReKeyWithTheSameHostKeyKeepsTheConnectionWorking) {
  test::FakeSshServer server(std::vector<test::FakeRound>{{"", {}, {}}});
  auto session = connectWithShell(server);

  server.rekey(test::FakeSshServer::HostKey::same, "under the new keys\n");
  // Waiting for the server's count first proves that the exchange took place; the output alone
  // would not show under which keys it was sent.
  ASSERT_TRUE(test::runUntil([&] { return server.rekeysDone() == 1; }));
  EXPECT_TRUE(test::runUntil([&] { return *session.output == "under the new keys\n"; })) << *session.output;
  // The shell output tested the way from the server. A command and its reply also test the way to
  // it, and that new channels can still be opened.
  const auto result = await(session.connection.client->exec("echo after the re-key"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "echo after the re-key\n");
  EXPECT_FALSE(session.connection.client->transportEnded().ready());
  EXPECT_FALSE(session.shell->completed().ready());
  EXPECT_EQ(prompts->asked, (std::vector<std::string>{"trust:ssh-ed25519"})) << "no second question";
  session.connection.client->close();
}

TEST_F(FakeServerTest, AnAlgorithmListLibsshRefusesFailsTheConnectionNamingIt) {
  test::FakeSshServer server(std::vector<test::FakeRound>{{"", {}, {}}});
  LibsshOptions options;
  options.algorithms.keyExchange = "no-such-exchange";
  Connector strict(trust, vault, std::make_shared<LibsshTransport>(options));
  try {
    await(connect(server, &strict));
    FAIL() << "connected with libssh's own list";
  } catch (const SshError& error) {
    // The message has to name the option that was refused, so that the user can tell which list to
    // correct.
    EXPECT_NE(std::string(error.what()).find("KEY_EXCHANGE"), std::string::npos) << error.what();
  }
  // The host-key question comes during the handshake, so an empty list shows that the failure came
  // before it.
  EXPECT_TRUE(prompts->asked.empty()) << "the handshake went on";
}

// The client's questions and the socket's result come back through the main
// loop; a connector destroyed before they arrive must not be reached by them.
TEST_F(FakeServerTest, AConnectorDestroyedWhileItsClientStillAsksTouchesNothingOfIt) {
  test::FakeSshServer server(std::vector<test::FakeRound>{{"", {}, {}}});
  // The connector is destroyed at two moments: right after connect(), before the loop has run, and
  // once the client exists and has something queued for the loop.
  for (const bool clientMade : {false, true}) {
    SCOPED_TRACE(clientMade ? "host-key question queued" : "socket still opening");
    auto owned = std::make_unique<Connector>(trust, vault, std::make_shared<LibsshTransport>());
    auto attempt = std::make_shared<ConnectAttempt>();
    auto connecting = connect(server, owned.get(), attempt);
    if (clientMade) {
      ASSERT_TRUE(test::runUntil([&] { return attempt->client != nullptr; }));
      // Nothing may run the loop between this point and the reset, or the question would be
      // delivered while the connector is still alive.
      ASSERT_TRUE(test::waitUntilQueued());
    }
    owned.reset();
    // Nobody calls cancel() here: losing the connector must itself end the task, or the caller
    // would wait forever.
    EXPECT_THROW(await(connecting), ConnectionCancelled);
    // The front() is evaluated only when the expectation fails, and then the list is not empty.
    EXPECT_TRUE(prompts->asked.empty()) << "asked " << prompts->asked.front();
  }
}

// A name whose lookup never ends, as behind a DNS server that does not
// answer: the connect time-out covers it, a cancel gives it up at once, and
// the lookup's thread ends when the lookup does.
TEST_F(FakeServerTest, ANameLookupThatHangsEndsAtTheTimeOutOrTheCancel) {
  // Holds the lookup threads until release(). `open` and `waiting` are shared between those
  // threads and the test, so both are read and written under the mutex.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int waiting = 0;
    void release() {
      std::lock_guard lock(mutex);
      open = true;
      opened.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  // A failed ASSERT returns early. This destructor then still opens the gate, as otherwise the
  // lookup threads would wait for ever. After a normal run it opens the gate a second time, which
  // changes nothing.
  struct Releaser {
    std::shared_ptr<Gate> gate;
    ~Releaser() { gate->release(); }
  } releaser{gate};
  LibsshOptions options;
  options.resolve = [gate](const char*, const char* service, const addrinfo* hints, addrinfo** found) {
    std::unique_lock lock(gate->mutex);
    ++gate->waiting;
    gate->opened.wait(lock, [&] { return gate->open; });
    return ::getaddrinfo("127.0.0.1", service, hints, found);
  };
  // Counted before the first lookup, so that the threads the lookups start are part of the
  // difference checked at the end.
  const auto before = test::processCounts();
  Connector slow(trust, vault, std::make_shared<LibsshTransport>(options));
  const Endpoint nowhere = Endpoint::parse("lookup-hangs.test", "alice", "22");
  preferences.timeout = 1;
  auto timedOut = slow.connect(nowhere, preferences, prompts, std::make_shared<ConnectAttempt>(), {});
  // With an hour's time-out, only the cancel can end the second attempt within the twenty seconds
  // allowed below.
  preferences.timeout = 3600;
  auto attempt = std::make_shared<ConnectAttempt>();
  auto cancelled = slow.connect(nowhere, preferences, prompts, attempt, {});
  // Both lookups must be hanging before the cancel; an earlier one could end the attempt before
  // its lookup began and prove nothing.
  ASSERT_TRUE(test::runUntil([&] {
    std::lock_guard lock(gate->mutex);
    return gate->waiting == 2;
  }));
  attempt->cancel();
  ASSERT_TRUE(test::runUntil([&] { return timedOut.ready() && cancelled.ready(); }, std::chrono::seconds(20)))
      << "a hanging lookup held the attempt past its time-out or its cancel";
  EXPECT_THROW(timedOut.get(), SocketError);
  EXPECT_THROW(cancelled.get(), ConnectionCancelled);

  // Released only after both results were checked, which shows that neither waited for its lookup.
  gate->release();
  test::expectCountsBackTo(before);
}

}  // namespace
}  // namespace ostrel

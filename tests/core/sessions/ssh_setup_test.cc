// What makes a user's SSH set-up just work, against real servers on
// loopback: keys of a real ssh-agent, jump hosts (a chain of two real sshd
// servers in front of a Dropbear), and tabs that come back by themselves
// after their connection was lost, reattaching to their tmux session. Each
// test drives the session book as the views do and checks what a user sees:
// the tab's status, its questions and its terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/sessions/jump_chain.h"
#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "core/trust/host_trust.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/process_counts.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"

namespace ostrel {
namespace {

using test::screenText;
using test::ScriptedPrompts;

Host savedHost(const std::string& id, int port, std::optional<std::string> jump = std::nullopt) {
  Host host = test::TestAccount::host(id, port);
  host.label = id;
  host.jumpHostId = std::move(jump);
  return host;
}

// The program's transport, recording where it opened sockets itself.
class RecordingTransport : public SshTransport {
 public:
  Task<Socket> openSocket(std::string host, int port, std::chrono::seconds timeout, CancellationToken cancel) override {
    ports.push_back(port);
    return real_.openSocket(std::move(host), port, timeout, std::move(cancel));
  }
  std::shared_ptr<SshClient> createClient(Socket socket, ClientConfig config) override {
    return real_.createClient(std::move(socket), std::move(config));
  }
  std::vector<Identity> decodeIdentity(const Secret& keyText, const std::optional<Secret>& passphrase) const override {
    return real_.decodeIdentity(keyText, passphrase);
  }
  std::vector<int> ports;

 private:
  LibsshTransport real_;
};

class SshSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { prompts->trustAnswer = true; }
  void TearDown() override { book.dispose(); }

  void expectPasswords(int times) {
    for (int i = 0; i < times; ++i) prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
  }
  bool waitFor(const std::shared_ptr<SessionTab>& tab, SessionStatus status,
               std::chrono::seconds guard = std::chrono::seconds(30)) {
    return test::runUntil([&] { return tab->status == status; }, guard);
  }
  bool shows(const std::shared_ptr<SessionTab>& tab, const std::string& text) {
    return test::runUntil([&] { return screenText(tab->terminal).find(text) != std::string::npos; });
  }
  long passwordsAsked() const { return std::count(prompts->asked.begin(), prompts->asked.end(), "password"); }

  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
  Workspace workspace{std::make_shared<test::MemoryPreferences>(), DeviceVault(secure)};
  std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  SessionBook book{workspace, prompts, transport};
};

// ---- ssh-agent ---------------------------------------------------------

// A public key's fingerprint as sshd logs it: "SHA256:" and 43 characters.
std::string keyFingerprint(const std::string& publicKeyFile) {
  const std::string out = test::shell("ssh-keygen -l -f " + publicKeyFile);
  return out.substr(out.find("SHA256:"), 50);
}

// A real ssh-agent on a socket of its own, holding one fresh ed25519 key;
// SSH_AUTH_SOCK names it for the fixture's life.
class Agent {
 public:
  Agent() {
    socket_ = dir_.path() / "agent.sock";
    key_ = dir_.path() / "id_ed25519";
    test::shell("ssh-keygen -q -t ed25519 -N '' -C agent-key -f " + key_.string());
    const std::string out = test::shell("ssh-agent -s -a " + socket_.string());
    const auto at = out.find("SSH_AGENT_PID=");
    pid_ = std::stoi(out.substr(at + std::strlen("SSH_AGENT_PID=")));
    test::shell("SSH_AUTH_SOCK=" + socket_.string() + " ssh-add -q " + key_.string());
    const char* before = std::getenv("SSH_AUTH_SOCK");
    if (before) previous_ = before;
    ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
  }
  ~Agent() {
    if (previous_) {
      ::setenv("SSH_AUTH_SOCK", previous_->c_str(), 1);
    } else {
      ::unsetenv("SSH_AUTH_SOCK");
    }
    ::kill(pid_, SIGTERM);
  }
  std::string publicKey() const {
    std::ifstream in(key_.string() + ".pub");
    std::string line;
    std::getline(in, line);
    return line;
  }
  std::string fingerprint() const { return keyFingerprint(key_.string() + ".pub"); }

 private:
  test::TempDir dir_;
  std::filesystem::path socket_, key_;
  pid_t pid_ = -1;
  std::optional<std::string> previous_;
};

TEST_F(SshSetupTest, TheAgentsKeySignsInBeforeAnyPasswordUnlessTheHostTurnsItOff) {
  test::OpenSshServer server;
  Agent agent;
  test::TestAccount::authorize({agent.publicKey()});

  auto tab = book.add(savedHost("a", server.port()));
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  EXPECT_EQ(passwordsAsked(), 0) << "the agent's key came before the password";
  EXPECT_NE(server.log().find("Accepted publickey for " + std::string(test::TestAccount::kName)), std::string::npos);
  EXPECT_NE(server.log().find(agent.fingerprint()), std::string::npos) << server.log();

  // The host's own key comes first: both would be accepted, its own is used.
  test::TempDir keyDir;
  const std::string ownKey = (keyDir.path() / "own").string();
  test::shell("ssh-keygen -q -t ed25519 -N '' -C own-key -f " + ownKey);
  std::string ownPublic;
  std::getline(std::ifstream(ownKey + ".pub"), ownPublic);
  std::stringstream ownPrivate;
  ownPrivate << std::ifstream(ownKey).rdbuf();
  workspace.keys.push_back(KeyInfo{"own", "own key", ownPublic, false});
  secure->entries[DeviceVault::identityEntry("own")] = ownPrivate.str();
  test::TestAccount::authorize({agent.publicKey(), ownPublic});
  Host keyed = savedHost("k", server.port());
  keyed.keyId = "own";
  auto withKey = book.add(keyed);
  ASSERT_TRUE(waitFor(withKey, SessionStatus::online));
  const std::string ownPrint = keyFingerprint(ownKey + ".pub");
  const std::string log = server.log();
  EXPECT_NE(log.rfind(ownPrint), std::string::npos);
  EXPECT_GT(log.rfind(ownPrint), log.rfind(agent.fingerprint())) << "the last login used the host's own key";
  EXPECT_EQ(passwordsAsked(), 0);

  // Turned off in the profile: the agent is not asked, the password is.
  Host off = savedHost("b", server.port());
  off.useAgent = false;
  expectPasswords(1);
  auto without = book.add(off);
  ASSERT_TRUE(waitFor(without, SessionStatus::online));
  EXPECT_EQ(passwordsAsked(), 1);

  // An agent whose keys the server does not know: on to the password.
  test::TestAccount::authorize({});
  expectPasswords(1);
  auto unknown = book.add(savedHost("c", server.port()));
  ASSERT_TRUE(waitFor(unknown, SessionStatus::online));
  EXPECT_EQ(passwordsAsked(), 2);
}

TEST_F(SshSetupTest, AnAgentThatIsNotRunningCostsNothing) {
  test::OpenSshServer server;
  test::TempDir dir;
  const char* before = std::getenv("SSH_AUTH_SOCK");
  const std::optional<std::string> previous = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("SSH_AUTH_SOCK", (dir.path() / "gone.sock").c_str(), 1);
  expectPasswords(1);
  auto tab = book.add(savedHost("a", server.port()));
  const bool online = waitFor(tab, SessionStatus::online);
  previous ? (void)::setenv("SSH_AUTH_SOCK", previous->c_str(), 1) : (void)::unsetenv("SSH_AUTH_SOCK");
  ASSERT_TRUE(online);
  EXPECT_EQ(passwordsAsked(), 1);
}

TEST_F(SshSetupTest, AForwardedAgentServesTheServersSshAdd) {
  test::OpenSshServer server;
  Agent agent;
  Host host = savedHost("a", server.port());
  host.forwardAgent = true;
  expectPasswords(2);
  auto tab = book.add(host);
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  tab->terminal.model().sendOutput("ssh-add -l; echo listed-$?-$((6*7))\n");
  ASSERT_TRUE(shows(tab, "-42")) << screenText(tab->terminal);
  EXPECT_NE(screenText(tab->terminal).find(agent.fingerprint()), std::string::npos) << screenText(tab->terminal);
  EXPECT_NE(screenText(tab->terminal).find("listed-0-42"), std::string::npos);

  // Off by default: the server sees no agent.
  auto plain = book.add(savedHost("b", server.port()));
  ASSERT_TRUE(waitFor(plain, SessionStatus::online));
  plain->terminal.model().sendOutput("ssh-add -l; echo listed-$?-$((6*7))\n");
  ASSERT_TRUE(shows(plain, "-42"));
  EXPECT_EQ(screenText(plain->terminal).find(agent.fingerprint()), std::string::npos);
  EXPECT_EQ(screenText(plain->terminal).find("listed-0-42"), std::string::npos);
}

// ---- jump hosts --------------------------------------------------------

// Two sshd in a row in front of a Dropbear. The outer one logs each
// "direct-tcpip" request, which shows the way the connection took.
class JumpChainTest : public SshSetupTest {
 protected:
  static void SetUpTestSuite() {
    outer = new test::OpenSshServer("ed25519", "LogLevel DEBUG1");
    middle = new test::OpenSshServer("ed25519", "LogLevel DEBUG1");
    target = new test::DropbearServer();
  }
  static void TearDownTestSuite() {
    delete target;
    delete middle;
    delete outer;
  }
  void SetUp() override {
    SshSetupTest::SetUp();
    workspace.hosts = {savedHost("outer", outer->port()), savedHost("middle", middle->port(), "outer"),
                       savedHost("target", target->port(), "middle")};
  }
  const Host& saved(const std::string& id) const {
    return *std::find_if(workspace.hosts.begin(), workspace.hosts.end(), [&](const Host& h) { return h.id == id; });
  }

  static inline test::OpenSshServer* outer = nullptr;
  static inline test::OpenSshServer* middle = nullptr;
  static inline test::DropbearServer* target = nullptr;
};

TEST_F(JumpChainTest, ATargetBehindTwoHopsAsksEachHopItsOwnQuestions) {
  expectPasswords(3);
  auto tab = book.add(saved("target"));
  ASSERT_TRUE(waitFor(tab, SessionStatus::online)) << (tab->failure ? "failed" : "");
  const auto authority = [](int port) { return "127.0.0.1:" + std::to_string(port); };
  EXPECT_EQ(prompts->trustAsked,
            (std::vector<std::string>{authority(outer->port()), authority(middle->port()), authority(target->port())}));
  EXPECT_EQ(passwordsAsked(), 3);
  EXPECT_EQ(tab->jumps.size(), 2u);
  EXPECT_EQ(transport->ports, std::vector<int>{outer->port()}) << "only the outer hop is reached directly";
  EXPECT_NE(outer->log().find("port " + std::to_string(middle->port())), std::string::npos)
      << "the middle hop was reached through the outer one";
  EXPECT_NE(middle->log().find("direct-tcpip"), std::string::npos);

  // Both ways through the relays: typed input and the shell's output.
  tab->terminal.model().sendOutput("echo through-$((6*7))\n");
  EXPECT_TRUE(shows(tab, "through-42")) << screenText(tab->terminal);

  // A logout ends the tab without a failure, and takes the hops with it.
  tab->terminal.model().sendOutput("exit\n");
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  EXPECT_EQ(tab->failure, nullptr);
  EXPECT_TRUE(tab->jumps.empty());
}

TEST_F(JumpChainTest, AChangedKeyOnTheMiddleHopIsBlockedAndAFailedHopLeavesNothingOpen) {
  // Trust for all three first.
  expectPasswords(3);
  auto first = book.add(saved("target"));
  ASSERT_TRUE(waitFor(first, SessionStatus::online));
  book.close(first);
  test::drain();

  const test::ProcessCounts before = test::processCounts();
  middle->restartWithNewHostKey("ed25519");
  expectPasswords(1);
  const auto askedBefore = prompts->trustAsked.size();
  auto tab = book.add(saved("target"));
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  ASSERT_NE(tab->failure, nullptr);
  EXPECT_THROW(std::rethrow_exception(tab->failure), HostKeyChanged);
  EXPECT_EQ(tab->failedHop, saved("middle").endpoint) << "the banner names the hop";
  EXPECT_EQ(prompts->trustAsked.size(), askedBefore) << "a changed key is never asked about";
  EXPECT_TRUE(tab->jumps.empty());
  EXPECT_FALSE(tab->retryAt) << "a changed key never reconnects by itself";
  book.close(tab);
  test::expectCountsBackTo(before);
}

TEST_F(JumpChainTest, AHopThatCannotGoOnwardFailsAndReleasesItsDescriptors) {
  // Warm up: the outer hop trusted, libssh's and the workers' one-time state made.
  workspace.hosts.push_back(savedHost("nowhere", test::freeLoopbackPort(), "outer"));
  expectPasswords(1);
  auto warm = book.add(saved("nowhere"));
  ASSERT_TRUE(waitFor(warm, SessionStatus::offline));
  book.close(warm);
  test::drain();

  const test::ProcessCounts before = test::processCounts();
  expectPasswords(1);
  auto tab = book.add(saved("nowhere"));
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  ASSERT_NE(tab->failure, nullptr);
  EXPECT_THROW(std::rethrow_exception(tab->failure), SocketError) << "unreachable, as seen through the jump host";
  EXPECT_EQ(tab->failedHop, std::nullopt) << "the outer hop connected; the target could not be reached";
  book.close(tab);
  test::expectCountsBackTo(before);
}

TEST_F(JumpChainTest, AChainThatLoopsIsRefusedBeforeAnyConnection) {
  workspace.hosts[0].jumpHostId = "target";
  auto tab = book.add(saved("middle"));
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  EXPECT_THROW(std::rethrow_exception(tab->failure), JumpChainError);
  EXPECT_TRUE(prompts->asked.empty());
}

// ---- sessions that come back -----------------------------------------

TEST_F(SshSetupTest, ALostConnectionComesBackByItselfAndReattachesToTmux) {
  test::OpenSshServer server;
  workspace.settings.keepalive = 1;
  workspace.settings.timeout = 2;
  Host host = savedHost("t", server.port());
  host.tmux = true;
  expectPasswords(1);
  auto tab = book.add(host);
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  tab->terminal.model().sendOutput("echo before-$((6*7))\n");
  ASSERT_TRUE(shows(tab, "before-42"));

  // The server stops answering (as behind a dead link) until the keep-alive
  // gives up and at least one attempt failed; then it answers again.
  {
    test::PausedServer paused(server);
    ASSERT_TRUE(test::runUntil([&] { return tab->retries >= 2; }, std::chrono::seconds(60)))
        << "the tab did not keep trying";
    EXPECT_NE(tab->status, SessionStatus::online);
  }
  ASSERT_NE(tab->failure, nullptr);
  expectPasswords(1);
  ASSERT_TRUE(waitFor(tab, SessionStatus::online, std::chrono::seconds(90))) << "the tab did not come back";
  EXPECT_EQ(tab->shellKind, ShellKind::attachedTmux);
  EXPECT_EQ(tab->retries, 0);
  EXPECT_TRUE(shows(tab, "before-42")) << "tmux showed the earlier output again: " << screenText(tab->terminal);

  // The session's server process killed: back after a second, on the same tmux.
  expectPasswords(1);
  ASSERT_GT(server.signalConnections(SIGKILL), 0);
  ASSERT_TRUE(test::runUntil([&] { return tab->status != SessionStatus::online; }));
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  EXPECT_EQ(tab->shellKind, ShellKind::attachedTmux);

  // A logout is no loss: the tab stays offline.
  tab->terminal.model().sendOutput("tmux kill-session\n");  // this session only: other tests share the account
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  test::drain();
  EXPECT_FALSE(tab->retryAt);
  EXPECT_EQ(tab->failure, nullptr);
}

TEST_F(SshSetupTest, ACancelledLoginStopsTheRetriesAndRetryNowSkipsTheWait) {
  test::OpenSshServer server;
  workspace.settings.keepalive = 1;
  expectPasswords(1);
  auto tab = book.add(savedHost("r", server.port()));
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  ASSERT_GT(server.signalConnections(SIGKILL), 0);
  ASSERT_TRUE(test::runUntil([&] { return tab->retryAt.has_value(); }));
  EXPECT_EQ(tab->status, SessionStatus::offline);
  EXPECT_THROW(std::rethrow_exception(tab->failure), SocketError);

  // The network is back: no waiting for the timer. The user cancels the
  // password this time, which ends the retries.
  prompts->passwords.push_back(std::nullopt);
  book.retryNow();
  EXPECT_EQ(tab->status, SessionStatus::connecting);
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  test::drain();
  EXPECT_THROW(std::rethrow_exception(tab->failure), ConnectionCancelled);
  EXPECT_FALSE(tab->retryAt);
  EXPECT_EQ(tab->retries, 0);
}

// The server comes back with another host key: the first attempt after the
// loss is blocked before authentication, and nothing tries again by itself.
TEST_F(SshSetupTest, AChangedHostKeyNeverReconnectsByItself) {
  test::OpenSshServer server;
  expectPasswords(1);
  auto tab = book.add(savedHost("k", server.port()));
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  server.signalConnections(SIGKILL);
  server.restartWithNewHostKey("ed25519");
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline && tab->retryAt; }));
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline && !tab->retryAt; }));
  EXPECT_THROW(std::rethrow_exception(tab->failure), HostKeyChanged);
  EXPECT_EQ(tab->retries, 0) << "no timer is left to try again";
  EXPECT_EQ(std::count(prompts->asked.begin(), prompts->asked.end(), "trust:ssh-ed25519"), 1)
      << "the changed key was never asked about";
}

}  // namespace
}  // namespace ostrel

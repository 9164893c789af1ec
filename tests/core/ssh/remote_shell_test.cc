// Remote shells on a real sshd: the login shell, a start directory, tmux
// sessions that survive a reconnect, and the refusals.
#include <gtest/gtest.h>

#include "core/models/format_error.h"
#include "core/ssh/connector.h"
#include "core/ssh/remote_shell.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

using test::await;

// Opens remote shells with openShell() over connections to real sshd servers and checks what kind
// of shell came back and what it prints. Three servers are started once for the whole suite: an
// ordinary one, one that permits no terminal, and one whose PATH leads nowhere, so that tmux is
// not found. A test connects, opens a shell, and uses run() to type a command line and collect the
// output. The clients are collected as they connect, and TearDown() closes them even when a test
// stops early.
class RemoteShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::OpenSshServer("ed25519", "SetEnv OSTREL_TEST=1");
    noTty = new test::OpenSshServer("ed25519", "PermitTTY no");
    noTmux = new test::OpenSshServer("ed25519", "SetEnv PATH=/nonexistent");
  }
  static void TearDownTestSuite() {
    delete server;
    delete noTty;
    delete noTmux;
  }

  std::shared_ptr<SshClient> connect(const test::OpenSshServer& to) {
    // Queues one password for each connection, as each one logs in anew.
    prompts->passwords.push_back(test::ScriptedPrompts::reply(test::TestAccount::kPassword));
    const Endpoint endpoint = Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(to.port()));
    auto connection =
        await(connector.connect(endpoint, Preferences(), prompts, std::make_shared<ConnectAttempt>(), {}));
    clients.push_back(connection.client);
    return connection.client;
  }

  // Writes input, then collects output until the channel ends.
  static std::string run(RemoteShell& shell, const std::string& input) {
    std::string output;
    shell.session->onOutput([&](std::string_view bytes, bool) { output += bytes; });
    writeShell(*shell.session, input);
    // The input has to end the shell, as with "exit", or this wait does not finish. The callback
    // writes to the local `output`, so that string must live until the channel has ended.
    await(shell.session->completed());
    return output;
  }

  void TearDown() override {
    for (auto& client : clients) client->close();
  }

  static inline test::OpenSshServer* server = nullptr;
  static inline test::OpenSshServer* noTty = nullptr;
  static inline test::OpenSshServer* noTmux = nullptr;
  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
  DeviceVault vault{secure};
  HostTrust trust{vault};
  Connector connector{trust, vault, std::make_shared<LibsshTransport>()};
  std::shared_ptr<test::ScriptedPrompts> prompts = std::make_shared<test::ScriptedPrompts>();
  std::vector<std::shared_ptr<SshClient>> clients;
};

TEST_F(RemoteShellTest, LoginShellAndDirectoryShell) {
  auto client = connect(*server);
  auto login = await(openShell(client, 90, std::nullopt, 20, "tab1", false));
  EXPECT_EQ(login.kind, ShellKind::fresh);
  // stty prints rows before columns, so 90 columns and 20 rows read "20 90". The terminal also
  // echoes the typed line, but that holds "$(stty size)" and cannot match.
  EXPECT_NE(run(login, "echo size=$(stty size); exit\n").find("size=20 90"), std::string::npos);

  // Spaces and single quotes in the name show whether the directory is quoted correctly for the
  // remote shell.
  std::filesystem::create_directories("/tmp/a dir 'quoted'");
  auto inDirectory = await(openShell(client, 80, "/tmp/a dir 'quoted'", 24, "tab1", false));
  const std::string output = run(inDirectory, "echo cwd=$(pwd); exit\n");
  std::filesystem::remove("/tmp/a dir 'quoted'");
  EXPECT_NE(output.find("cwd=/tmp/a dir 'quoted'"), std::string::npos) << output;
}

TEST_F(RemoteShellTest, BadDirectoriesAndTmuxNamesAreRefusedBeforeAnyChannel) {
  auto client = connect(*server);
  // A relative path, a newline, and U+0085 in UTF-8, a control character above the ASCII range.
  for (const char* directory : {"relative/dir", "/tmp/a\nb", "/tmp/\xc2\x85"}) {
    try {
      await(openShell(client, 80, std::string(directory), 24, "tab", false));
      FAIL() << directory;
    } catch (const FormatError& error) {
      EXPECT_STREQ(error.what(), "Choose an absolute directory without control characters.");
    }
  }
  // A space, a shell separator and an empty name: none of them may reach a command line.
  for (const char* id : {"a b", "x;reboot", ""}) {
    try {
      await(openShell(client, 80, std::nullopt, 24, id, true));
      FAIL() << id;
    } catch (const FormatError& error) {
      EXPECT_STREQ(error.what(), "Invalid tmux session name.");
    }
  }
}

TEST_F(RemoteShellTest, TmuxSessionIsCreatedThenReattached) {
  auto client = connect(*server);
  // The process id keeps this session apart from one left by another run on the same machine.
  const std::string id = "t" + std::to_string(::getpid());
  auto first = await(openShell(client, 80, std::string("/tmp"), 24, id, true));
  EXPECT_EQ(first.kind, ShellKind::newTmux);
  // Closes only the channel; the tmux session goes on running on the server, and the second
  // connection finds it.
  first.session->close();

  auto again = connect(*server);
  auto second = await(openShell(again, 80, std::nullopt, 24, id, true));
  EXPECT_EQ(second.kind, ShellKind::attachedTmux);
  // The second call gave no directory, so /tmp in the list shows that this is the session the
  // first call created.
  const auto listed = await(again->exec("tmux list-sessions -F '#{session_name} #{pane_current_path}'"));
  EXPECT_NE(listed.output.find("ostrel-" + id + " /tmp"), std::string::npos) << listed.output;
  // The session outlives its connections, so it has to be ended explicitly. The "=" makes tmux
  // match the whole name instead of a prefix.
  await(again->exec("tmux kill-session -t =ostrel-" + id));
}

TEST_F(RemoteShellTest, NoTmuxOnTheServerAndARefusedTerminal) {
  auto withoutTmux = connect(*noTmux);
  EXPECT_THROW(await(openShell(withoutTmux, 80, std::nullopt, 24, "tab", true)), TmuxUnavailable);
  auto withoutTty = connect(*noTty);
  // Without tmux being asked for, the refused terminal itself must surface as an error.
  EXPECT_THROW(await(openShell(withoutTty, 80, std::nullopt, 24, "tab", false)), ChannelRefused);
}

}  // namespace
}  // namespace ostrel

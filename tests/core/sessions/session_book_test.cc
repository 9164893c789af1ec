// The session book against a real sshd: tabs that connect, go online with a
// shell wired to their terminal, end, reconnect and close.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"

namespace ostrel {
namespace {

using test::ScriptedPrompts;

using test::screenText;

class SessionBookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::OpenSshServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override { prompts->trustAnswer = true; }

  Host host(int port = 0, const std::string& id = "h1") const {
    return test::TestAccount::host(id, port ? port : server->port());
  }
  void expectPassword(int times = 1) {
    for (int i = 0; i < times; ++i) prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
  }
  bool waitFor(const std::shared_ptr<SessionTab>& tab, SessionStatus status) {
    return test::runUntil([&] { return tab->status == status; });
  }
  bool logged(Diagnostic what) const {
    return std::any_of(workspace.diagnostics().begin(), workspace.diagnostics().end(),
                       [&](const std::string& line) { return line.ends_with("  " + std::string(name(what))); });
  }

  static inline test::OpenSshServer* server = nullptr;
  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
  Workspace workspace{std::make_shared<test::MemoryPreferences>(), DeviceVault(secure)};
  std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
  SessionBook book{workspace, prompts, std::make_shared<LibsshTransport>()};
};

TEST_F(SessionBookTest, ATabConnectsRunsTheShellThroughItsTerminalAndEndsOnLogout) {
  expectPassword();
  int notified = 0;
  auto listening = book.listen([&] { ++notified; });
  auto tab = book.add(host());
  EXPECT_EQ(tab->status, SessionStatus::connecting) << "add returns before any network activity";
  EXPECT_EQ(book.selected(), tab);
  EXPECT_EQ(tab->id.size(), 32u);
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  EXPECT_EQ(tab->shellKind, ShellKind::fresh);
  EXPECT_TRUE(logged(Diagnostic::connectionStarted));
  EXPECT_TRUE(logged(Diagnostic::connected));

  tab->terminal.model().resize(100, 30);
  tab->terminal.model().sendOutput("echo size=$(stty size) marker-$((6*7))\n");
  ASSERT_TRUE(test::runUntil([&] {
    return screenText(tab->terminal).find("size=30 100 marker-42") != std::string::npos;
  })) << screenText(tab->terminal);

  tab->terminal.model().sendOutput("exit\n");
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  EXPECT_EQ(tab->failure, nullptr) << "a logout is no failure";
  EXPECT_TRUE(logged(Diagnostic::connectionClosed));
  EXPECT_NE(screenText(tab->terminal).find("marker-42"), std::string::npos) << "the terminal keeps its contents";
  EXPECT_GT(notified, 3);

  // Reconnect: same tab and terminal, a clean screen before the new shell.
  const std::string id = tab->id;
  expectPassword();
  book.connect(tab);
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  EXPECT_EQ(tab->id, id);
  const auto& buffer = tab->terminal.model().buffer();
  for (int row = 0; row < tab->rows(); ++row) {
    std::string shown;
    buffer.line(buffer.lineIndex(term::ScreenRow(row))).appendDisplay(shown, 0, tab->columns());
    EXPECT_EQ(shown.find("marker-42"), std::string::npos) << "row " << row << " still shows the old screen";
  }
}

TEST_F(SessionBookTest, AFailedAttemptIsRecordedAndASupersededOneLeavesNoTrace) {
  auto refused = book.add(host(test::freeLoopbackPort()));
  ASSERT_TRUE(waitFor(refused, SessionStatus::offline));
  EXPECT_NE(refused->failure, nullptr);
  EXPECT_TRUE(logged(Diagnostic::connectionFailed));

  // Reconnect pressed twice: the first attempt is cancelled and forgotten.
  prompts->holdPasswords = true;
  auto tab = book.add(host());
  ASSERT_TRUE(test::runUntil([&] { return prompts->heldPasswords.size() == 1; }));
  const auto failuresBefore = std::count_if(workspace.diagnostics().begin(), workspace.diagnostics().end(),
                                            [](const std::string& line) { return line.ends_with("connectionFailed"); });
  book.connect(tab);
  ASSERT_TRUE(test::runUntil([&] { return prompts->heldPasswords.size() == 2; }));
  prompts->heldPasswords[0].complete(ScriptedPrompts::reply(test::TestAccount::kPassword));
  prompts->heldPasswords[1].complete(ScriptedPrompts::reply(test::TestAccount::kPassword));
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  test::drain();
  EXPECT_EQ(tab->failure, nullptr);
  EXPECT_EQ(std::count_if(workspace.diagnostics().begin(), workspace.diagnostics().end(),
                          [](const std::string& line) { return line.ends_with("connectionFailed"); }),
            failuresBefore);
}

TEST_F(SessionBookTest, ClosingATabWhileItsPasswordDialogIsOpen) {
  prompts->holdPasswords = true;
  auto first = book.add(host(0, "a"));
  auto middle = book.add(host(0, "b"));
  auto last = book.add(host(0, "c"));
  book.select(middle);
  ASSERT_TRUE(test::runUntil([&] { return prompts->heldPasswords.size() == 3; }));
  book.close(middle);
  EXPECT_EQ(book.tabs().size(), 2u);
  EXPECT_EQ(book.selected(), last) << "the last tab is selected, not a neighbour";
  const auto lines = workspace.diagnostics().size();
  for (auto& held : prompts->heldPasswords) held.complete(ScriptedPrompts::reply(test::TestAccount::kPassword));
  ASSERT_TRUE(waitFor(first, SessionStatus::online));
  ASSERT_TRUE(waitFor(last, SessionStatus::online));
  test::drain();
  EXPECT_EQ(middle->status, SessionStatus::connecting) << "a closed tab changes no more";
  EXPECT_EQ(workspace.diagnostics().size(), lines + 2) << "only the two open tabs logged";
  book.close(last);
  book.close(first);
  EXPECT_EQ(book.selected(), nullptr);
}

TEST_F(SessionBookTest, UpdateProfileSkipsTabsWhoseAddressChanged) {
  auto tab = book.add(host(test::freeLoopbackPort()));
  ASSERT_TRUE(waitFor(tab, SessionStatus::offline));
  Host renamed = tab->host;
  renamed.label = "renamed";
  book.updateProfile(renamed);
  EXPECT_EQ(tab->host.label, "renamed");
  Host moved = renamed;
  moved = Host{renamed.id,    Endpoint::parse("127.0.0.2", test::TestAccount::kName, "22"),
               "moved",       "",
               "Development", false,
               false,         std::nullopt};
  book.updateProfile(moved);
  EXPECT_EQ(tab->host.label, "renamed");
}

// A server whose processes stop answering (stopped, as behind a dead link)
// is noticed by the keep-alive, ends the tab as unreachable, and Reconnect
// works once it is back.
TEST_F(SessionBookTest, AServerThatStopsAnsweringEndsTheTabAsUnreachable) {
  test::OpenSshServer stalling;
  workspace.settings.keepalive = 1;
  expectPassword();
  auto tab = book.add(host(stalling.port()));
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  {
    test::PausedServer paused(stalling);
    ASSERT_TRUE(waitFor(tab, SessionStatus::offline)) << "the tab stayed online";
  }
  ASSERT_NE(tab->failure, nullptr);
  EXPECT_THROW(std::rethrow_exception(tab->failure), SocketError);
  EXPECT_TRUE(logged(Diagnostic::connectionClosed));

  expectPassword();
  book.connect(tab);
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  EXPECT_EQ(tab->failure, nullptr);
}

// While the main thread is behind a flood, the connection leaves the socket
// unread and TCP holds the server back; seconds of that (longer than the
// keep-alive's silent intervals) do not end the tab, and once the main thread
// takes the output again it keeps coming.
TEST_F(SessionBookTest, AFloodTheMainThreadFallsBehindOnDoesNotEndTheTab) {
  workspace.settings.keepalive = 1;
  expectPassword();
  auto tab = book.add(host());
  ASSERT_TRUE(waitFor(tab, SessionStatus::online));
  tab->terminal.model().sendOutput("exec sh -c 'cat /dev/urandom | base64'\n");
  ASSERT_TRUE(test::runUntil([&] { return tab->terminal.model().buffer().scrollbackCount() > 100; }));
  // More than the silent intervals a server may have, with nothing taken.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  test::runUntil([&] { return tab->status != SessionStatus::online || std::chrono::steady_clock::now() > end; });
  EXPECT_EQ(tab->status, SessionStatus::online);
  EXPECT_EQ(tab->failure, nullptr);
  const int64_t before =
      tab->terminal.model().buffer().droppedLines() + tab->terminal.model().buffer().scrollbackCount();
  EXPECT_TRUE(test::runUntil([&] {
    const term::Buffer& b = tab->terminal.model().buffer();
    return b.droppedLines() + b.scrollbackCount() > before + 1000;
  })) << "the output stopped";
  book.close(tab);
}

// Tabs flooding at once share how far their output may run ahead of the
// main thread. Each waits for the main thread in turn, and when one of them
// ends the others may run further ahead: none of them is left waiting.
TEST_F(SessionBookTest, TabsFloodingTogetherAllKeepTheirOutputComing) {
  expectPassword(3);
  std::vector<std::shared_ptr<SessionTab>> tabs;
  for (int i = 0; i < 3; ++i) tabs.push_back(book.add(host(0, "h" + std::to_string(i))));
  const auto linesOf = [](const SessionTab& tab) {
    const term::Buffer& b = tab.terminal.model().buffer();
    return b.droppedLines() + b.scrollbackCount();
  };
  for (const auto& tab : tabs) {
    ASSERT_TRUE(waitFor(tab, SessionStatus::online));
    tab->terminal.model().sendOutput("exec sh -c 'cat /dev/urandom | base64'\n");
  }
  for (const auto& tab : tabs) ASSERT_TRUE(test::runUntil([&] { return linesOf(*tab) > 100; }));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // every connection stops at its limit
  book.close(tabs[0]);
  for (int i = 1; i < 3; ++i) {
    const int64_t before = linesOf(*tabs[i]);
    EXPECT_TRUE(test::runUntil([&] { return linesOf(*tabs[i]) > before + 1000; })) << "tab " << i << " stopped";
  }
  for (int i = 1; i < 3; ++i) book.close(tabs[i]);
}

// A client closed while the main thread is behind leaves output it will
// never deliver; the connections still open must not go on sharing with it.
TEST_F(SessionBookTest, AClientClosedBehindTheMainThreadLeavesTheSharedBacklog) {
  const auto share = makeBacklogShare();
  LibsshTransport transport;
  auto opening = transport.openSocket("127.0.0.1", server->port(), std::chrono::seconds(10), CancellationToken());
  ClientConfig config;
  config.username = test::TestAccount::kName;
  config.verifyHostKey = [](std::string, std::string) { return readyTask(true); };
  config.password = [] { return readyTask(std::optional<Secret>(Secret(std::string(test::TestAccount::kPassword)))); };
  auto client = startLibsshClient(test::await(opening), std::move(config), {}, nullptr, share);
  test::await(client->authenticated());
  auto shell = test::await(client->openShell({}, "cat /dev/urandom | base64"));
  std::size_t received = 0;
  shell->onOutput([&](std::string_view bytes, bool) { received += bytes.size(); });
  ASSERT_TRUE(test::runUntil([&] { return received > 0; }));
  // Output piles up while the main thread is away.
  for (int i = 0; i < 1000 && share->behind() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(share->behind(), 1);
  shell.reset();
  client.reset();
  test::drain();
  EXPECT_EQ(share->behind(), 0);
}

// The book's connector answers its clients' questions; a book destroyed
// while one is queued must not be reached by it (shown under AddressSanitizer).
TEST_F(SessionBookTest, DestroyingTheBookWhileAHostKeyQuestionIsQueued) {
  auto owned = std::make_unique<SessionBook>(workspace, prompts, std::make_shared<LibsshTransport>());
  auto tab = owned->add(host());
  ASSERT_TRUE(test::runUntil([&] { return tab->attempt && tab->attempt->client; }));
  const auto client = tab->attempt->client;
  ASSERT_TRUE(test::waitUntilQueued());
  owned.reset();
  const auto ended = client->transportEnded();
  EXPECT_TRUE(test::runUntil([&] { return ended.ready(); }));
  test::drain();
  EXPECT_TRUE(prompts->asked.empty()) << "asked " << prompts->asked.front();
  EXPECT_EQ(tab->status, SessionStatus::connecting) << "a destroyed book changed its tab";
}

}  // namespace
}  // namespace ostrel

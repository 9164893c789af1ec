// Two running copies of the program on one account: this test binary plays
// the first copy and runs itself again as the second, in the same private
// D-Bus session (with-keyring) with the real keyring and the real
// preferences file. The two talk over a pair of pipes, so every step of the
// interleaving is fixed by the test and no timing decides anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ssh/errors.h"
#include "core/storage/workspace.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/keyring_store.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::await;

constexpr const char* kCopyChannel = "OSTREL_TEST_SECOND_COPY";
constexpr int kCommands = 3, kReplies = 4;  // the second copy's ends of the pipes

const std::string kKeyA = "SHA256:" + std::string(43, 'A');
const std::string kKeyB = "SHA256:" + std::string(43, 'B');

std::shared_ptr<Workspace> loadCopy() {
  return await(Workspace::load(std::make_shared<FilePreferencesService>(), std::make_shared<KeyringStore>()));
}

Host host(const std::string& id) {
  return Host{id, Endpoint::parse("deploy@" + id + ".test"), "", "", "Development", false, false, std::nullopt};
}

std::vector<std::string> hostIds(const Workspace& workspace) {
  std::vector<std::string> ids;
  for (const auto& saved : workspace.hosts) ids.push_back(saved.id);
  return ids;
}

// One line over a pipe; an empty string when the other side has gone.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return "";
}
void writeLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The second copy, started by the first with its own process.
class SecondCopy {
 public:
  SecondCopy() {
    int commands[2], replies[2];
    EXPECT_EQ(::pipe2(commands, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(replies, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(commands[0], kCommands);
      ::dup2(replies[1], kReplies);
      ::setenv(kCopyChannel, "1", 1);
      const char* argv[] = {"two_copies_test", "--gtest_filter=TwoCopies.SecondCopy", nullptr};
      ::execv("/proc/self/exe", const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(commands[0]);
    ::close(replies[1]);
    commands_ = commands[1];
    replies_ = replies[0];
  }
  ~SecondCopy() {
    ::close(commands_);
    ::close(replies_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Sends a command and waits for its reply.
  std::string ask(const std::string& command) {
    writeLine(commands_, command);
    return readLine(replies_);
  }
  std::string reply() { return readLine(replies_); }
  // The second copy's exit status once it has ended.
  int finish() {
    ::close(commands_);
    commands_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

 private:
  pid_t pid_ = -1;
  int commands_ = -1, replies_ = -1;
};

TEST(TwoCopies, SecondCopy) {
  if (!std::getenv(kCopyChannel)) GTEST_SKIP() << "runs only as the second copy, started by the first";
  auto workspace = loadCopy();
  writeLine(kReplies, "loaded");
  for (std::string command = readLine(kCommands); !command.empty(); command = readLine(kCommands)) {
    if (command == "save") {
      await(workspace->saveHost(host("beta")));
    } else if (command == "trust") {
      await(workspace->trust().verify(Endpoint::parse("u@beta.test"), "ssh-ed25519", kKeyB,
                                      [](Endpoint, std::string, std::string) { return readyTask(true); }));
    }
    writeLine(kReplies, command + " done");
  }
}

class TwoCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostrel-copies.XXXXXX";
    root_ = ::mkdtemp(pattern);
    // A folder of its own for each test; the second copy inherits it.
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    await(KeyringStore().remove(HostTrust::kEntry));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(TwoCopiesTest, EachCopyKeepsTheOthersHostsAndTrustedServers) {
  auto first = loadCopy();
  int notified = 0;
  auto listening = first->listen([&] { ++notified; });
  SecondCopy second;
  ASSERT_EQ(second.reply(), "loaded");

  // The second copy loaded before the first saved, and saves after it.
  await(first->saveHost(host("alpha")));
  notified = 0;
  ASSERT_EQ(second.ask("save"), "save done");
  EXPECT_EQ(hostIds(*loadCopy()), (std::vector<std::string>{"alpha", "beta"}));
  // The running first copy follows the second's write and tells its views.
  EXPECT_TRUE(test::runUntil([&] { return hostIds(*first) == std::vector<std::string>{"alpha", "beta"}; }));
  EXPECT_GE(notified, 1);
  first->settings.keepalive = 5;
  await(first->persist());
  auto third = loadCopy();
  EXPECT_EQ(hostIds(*third), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(third->settings.keepalive, 5);

  // Both copies read the trusted hosts before either wrote them back.
  bool asked = false;
  Completer<bool> answer;
  auto verifying = first->trust().verify(Endpoint::parse("u@alpha.test"), "ssh-ed25519", kKeyA,
                                         [&](Endpoint, std::string, std::string) {
                                           asked = true;
                                           return answer.task();
                                         });
  ASSERT_TRUE(test::runUntil([&] { return asked; }));
  ASSERT_EQ(second.ask("trust"), "trust done");
  answer.complete(true);
  await(verifying);
  const auto entries = await(first->trust().entries());
  ASSERT_EQ(entries.size(), 2u) << "one copy's trust decision was lost";
  EXPECT_EQ(entries.at(Endpoint::parse("u@alpha.test").trustId()), kKeyA);
  EXPECT_EQ(entries.at(Endpoint::parse("u@beta.test").trustId()), kKeyB);

  EXPECT_EQ(second.finish(), 0);
}

}  // namespace
}  // namespace ostrel

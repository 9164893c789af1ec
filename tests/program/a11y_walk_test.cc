// The program as a screen reader meets it: the real bundle started on a
// private X server with an accessibility bus (with-a11y-bus), and
// a11y_walk.py walking every page through AT-SPI alone, into a session on a
// real sshd as the test account (root: it makes the account).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/ssh_servers.h"

extern char** environ;

namespace ostrel {
namespace {

using test::OpenSshServer;
using test::TestAccount;

// The program, running until the object goes.
class Program {
 public:
  explicit Program(const std::string& path) {
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

TEST(AccessibilityWalkTest, EveryPageAndTheTerminalThroughAtSpiAlone) {
  ASSERT_EQ(std::getenv("NO_AT_BRIDGE"), nullptr) << "GTK's bridge must load";
  TestAccount::ensure();
  OpenSshServer server;
  Program program(OSTREL_BUNDLE_DIR "/ostrel");
  ASSERT_TRUE(program.running());
  const std::string walk = std::string("/usr/bin/python3 " OSTREL_SOURCE_DIR "/tests/program/a11y_walk.py ") +
                           std::to_string(server.port()) + " " + TestAccount::kName + " '" + TestAccount::kPassword +
                           "'";
  const int status = std::system(walk.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the walk failed (its lines above say where)";
  EXPECT_TRUE(program.running()) << "the program ended during the walk";
}

}  // namespace
}  // namespace ostrel

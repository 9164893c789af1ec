// Private keys against OpenSSH's ssh-keygen, in the same run:
//   bcrypt-pbkdf-vs-openssh: our 24-round derivation of an aes256-ctr key
//     and IV (48 bytes, 16-byte salt), against `ssh-keygen -y -P` opening a
//     protected key of the same rounds, less ssh-keygen's start-up
//     (`ssh-keygen -y` of an unprotected key);
//   keygen-vs-openssh: generating a protected Ed25519 key (24 rounds),
//     against `ssh-keygen -t ed25519 -a 24 -N`, less the same start-up.
// Medians of several runs of each, taken in turn so that the two share the
// machine's noise. Needs ssh-keygen only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/keys/bcrypt_pbkdf.h"
#include "core/keys/private_keys.h"
#include "figures.h"

extern char** environ;

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;
using bench::median;
using bench::millis;
using bench::ratio;
namespace fs = std::filesystem;

constexpr unsigned kRounds = 24;
constexpr int kRuns = 9;
constexpr const char* kPassphrase = "correct horse battery";

// Runs argv (no shell, whose start-up would blur the figure) with its output
// discarded; milliseconds from spawn to exit. Exits the benchmark when the
// program fails.
double timedRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  int status = 0;
  const bool waited = spawned == 0 && waitpid(pid, &status, 0) == pid;
  const double took = millis(Clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return took;
}

struct Folder {
  Folder() {
    char name[] = "/tmp/ostrel-keys-bench-XXXXXX";
    if (!mkdtemp(name)) std::exit(1);
    path = name;
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

const std::string kKeygen = "/usr/bin/ssh-keygen";

void bcryptVsOpenSsh(const Folder& folder) {
  const std::string plain = (folder.path / "plain").string(), sealed = (folder.path / "sealed").string();
  timedRun({kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", plain});
  timedRun({kKeygen, "-q", "-t", "ed25519", "-a", std::to_string(kRounds), "-Z", "aes256-ctr", "-N", kPassphrase, "-f",
            sealed});
  const std::string salt(16, '\x5a');
  std::vector<double> ours, opened, startUp;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    const Secret key = bcryptPbkdf(kPassphrase, salt, kRounds, 48);
    ours.push_back(millis(Clock::now() - start));
    opened.push_back(timedRun({kKeygen, "-y", "-P", kPassphrase, "-f", sealed}));
    startUp.push_back(timedRun({kKeygen, "-y", "-f", plain}));
  }
  const double peer = median(opened) - median(startUp);
  std::printf("ssh-keygen -y: %.2f ms protected, %.2f ms unprotected (start-up)\n", median(opened), median(startUp));
  ratio("bcrypt-pbkdf-vs-openssh", peer / median(ours), median(ours), peer, "ms", "ssh-keygen");
}

void keygenVsOpenSsh(const Folder& folder) {
  const std::string plain = (folder.path / "plain").string(), made = (folder.path / "made").string();
  std::vector<double> ours, theirs, startUp;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    const Secret text = generatePrivateKey("bench key", Secret(kPassphrase));
    ours.push_back(millis(Clock::now() - start));
    fs::remove(made);
    fs::remove(made + ".pub");
    theirs.push_back(timedRun({kKeygen, "-q", "-t", "ed25519", "-a", std::to_string(kRounds), "-N", kPassphrase, "-C",
                               "bench key", "-f", made}));
    startUp.push_back(timedRun({kKeygen, "-y", "-f", plain}));
  }
  const double peer = median(theirs) - median(startUp);
  std::printf("ssh-keygen -t ed25519: %.2f ms, start-up %.2f ms\n", median(theirs), median(startUp));
  ratio("keygen-vs-openssh", peer / median(ours), median(ours), peer, "ms", "ssh-keygen");
}

}  // namespace
}  // namespace ostrel

int main() {
  const ostrel::Folder folder;
  ostrel::bcryptVsOpenSsh(folder);
  ostrel::keygenVsOpenSsh(folder);
  return 0;
}

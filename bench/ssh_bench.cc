// Connection set-up and channel throughput against the OpenSSH client, both
// talking to the same sshd on loopback with the same key and algorithms, and
// how long the main loop stays blocked while a terminal takes in a flood of
// output. Needs root (the test account and sshd), like the integration tests.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>

#include "core/ssh/connector.h"
#include "figures.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "terminal/terminal.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;
using bench::median;
using bench::millis;
using bench::ratio;
using test::await;

struct Fixture {
  Fixture() {
    test::TestAccount::authorize({key.publicLine()});
    identities = transport->decodeIdentity(Secret(key.privateText()), std::nullopt);
    prompts->trustAnswer = true;
  }

  Task<VerifiedConnection> connect() {
    const Endpoint to = Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server.port()));
    return connector.connect(to, Preferences(), prompts, std::make_shared<ConnectAttempt>(), identities);
  }

  // The OpenSSH client with the algorithms our client negotiates.
  std::vector<std::string> opensshArgs(bool tty) const {
    // clang-format off
    std::vector<std::string> args = {"/usr/bin/ssh", "-F", "/dev/null", "-o", "UserKnownHostsFile=/dev/null",
                                     "-o", "StrictHostKeyChecking=no", "-o", "BatchMode=yes",
                                     "-o", "KexAlgorithms=curve25519-sha256", "-o", "HostKeyAlgorithms=ssh-ed25519",
                                     "-o", "Ciphers=aes256-gcm@openssh.com", "-o", "IdentitiesOnly=yes",
                                     "-i", keyPath.string(), "-p", std::to_string(server.port())};
    // clang-format on
    if (tty) args.push_back("-tt");
    args.push_back(std::string(test::TestAccount::kName) + "@127.0.0.1");
    return args;
  }

  test::OpenSshServer server;
  test::KeyFile key;
  std::filesystem::path keyPath = key.path;
  std::shared_ptr<LibsshTransport> transport = std::make_shared<LibsshTransport>();
  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
  DeviceVault vault{secure};
  HostTrust trust{vault};
  Connector connector{trust, vault, transport};
  std::shared_ptr<test::ScriptedPrompts> prompts = std::make_shared<test::ScriptedPrompts>();
  std::vector<Identity> identities;
};

// Starts argv with stdout and stderr on pipes; returns the pid.
pid_t spawn(const std::vector<std::string>& argv, int& out, int& err) {
  int o[2], e[2];
  if (pipe(o) != 0 || pipe(e) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    dup2(e[1], 2);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(o[1]);
  close(e[1]);
  out = o[0];
  err = e[0];
  return pid;
}

// Time until stderr shows marker (empty: until stdout's first byte).
double opensshUntil(const Fixture& f, bool tty, const std::string& marker, std::vector<std::string> extra = {}) {
  auto args = f.opensshArgs(tty);
  args.insert(args.begin() + 1, extra.begin(), extra.end());
  int out, err;
  const auto start = Clock::now();
  const pid_t pid = spawn(args, out, err);
  std::string seen;
  double result = -1;
  while (result < 0) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(fds, 2, 10000) <= 0) break;
    char buffer[4096];
    if (fds[0].revents) {
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n > 0 && marker.empty()) result = millis(Clock::now() - start);
      if (n <= 0 && !fds[1].revents) break;
    }
    if (fds[1].revents) {
      const ssize_t n = read(err, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<size_t>(n));
      if (!marker.empty() && seen.find(marker) != std::string::npos) result = millis(Clock::now() - start);
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out);
  close(err);
  return result;
}

void connectionSetUp(Fixture& f) {
  await(f.connect()).client->close();  // the first connection trusts the key
  std::vector<double> oursAuth, oursPrompt, peerAuth, peerPrompt;
  for (int i = 0; i < 9; ++i) {
    auto start = Clock::now();
    auto connection = await(f.connect());
    oursAuth.push_back(millis(Clock::now() - start));
    connection.client->close();

    start = Clock::now();
    auto again = await(f.connect());
    auto shell = await(again.client->openShell(PtySize{80, 24}, std::nullopt));
    bool first = false;
    shell->onOutput([&](std::string_view, bool) { first = true; });
    test::runUntil([&] { return first; });
    oursPrompt.push_back(millis(Clock::now() - start));
    again.client->close();

    peerAuth.push_back(opensshUntil(f, true, "Authenticated to", {"-v"}));
    peerPrompt.push_back(opensshUntil(f, true, ""));
  }
  ratio("auth-vs-openssh", median(peerAuth) / median(oursAuth), median(oursAuth), median(peerAuth), "ms", "openssh");
  ratio("connect-vs-openssh", median(peerPrompt) / median(oursPrompt), median(oursPrompt), median(peerPrompt), "ms",
        "openssh");
}

void channelThroughput(Fixture& f, const std::string& file, double megabytes) {
  auto connection = await(f.connect());
  std::vector<double> ours, peer;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    std::size_t received = 0;
    await(connection.client->exec("cat " + file, [&](std::string_view bytes) { received += bytes.size(); }));
    ours.push_back(megabytes / std::chrono::duration<double>(Clock::now() - start).count());
    if (received != static_cast<size_t>(megabytes * 1024 * 1024)) std::fprintf(stderr, "short read\n");

    auto args = f.opensshArgs(false);
    args.push_back("cat " + file);
    int out, err;
    start = Clock::now();
    const pid_t pid = spawn(args, out, err);
    char buffer[1 << 16];
    while (read(out, buffer, sizeof buffer) > 0) {
    }
    waitpid(pid, nullptr, 0);
    peer.push_back(megabytes / std::chrono::duration<double>(Clock::now() - start).count());
    close(out);
    close(err);
  }
  ratio("channel-raw-vs-openssh", median(ours) / median(peer), median(ours), median(peer), "MiB/s", "openssh");

  // A terminal taking in the same flood: the longest stretch the main loop
  // could not run a 1 ms timer. Counted in the main thread's own CPU time,
  // which is what our work blocks; the wall-clock stretch also holds the
  // time the system gave the other busy processes (sshd, cat, the I/O
  // thread) on two cores, and is printed beside it.
  term::Terminal terminal(200, 50);
  auto shell = await(connection.client->openShell(PtySize{200, 50}, "cat " + file));
  shell->onOutput([&](std::string_view bytes, bool) { terminal.write(bytes); });
  struct Probe {
    static double cpuMillis() {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
    Clock::time_point last = Clock::now();
    double lastCpu = cpuMillis();
    double longest = 0;
    double longestWall = 0;
    int over = 0;
  } probe;
  const guint tick = g_timeout_add(
      1,
      +[](gpointer data) -> gboolean {
        auto* state = static_cast<Probe*>(data);
        const auto now = Clock::now();
        const double cpu = Probe::cpuMillis();
        state->longest = std::max(state->longest, cpu - state->lastCpu);
        state->longestWall = std::max(state->longestWall, millis(now - state->last));
        if (cpu - state->lastCpu > 8) ++state->over;
        state->last = now;
        state->lastCpu = cpu;
        return G_SOURCE_CONTINUE;
      },
      &probe);
  // A slow machine takes long over this, which is no reason to give up.
  const auto completed = shell->completed();
  if (!test::runUntil([&] { return completed.ready(); }, std::chrono::minutes(10))) {
    std::fprintf(stderr, "the terminal had not taken in the flood after 10 minutes\n");
    std::exit(1);
  }
  g_source_remove(tick);
  std::printf(
      "main-loop-longest-block %.2f ms of main-thread work (target under 8 ms, %d blocks over it; "
      "wall clock %.2f ms) while a terminal took in %.0f MiB\n",
      probe.longest, probe.over, probe.longestWall, megabytes);
  connection.client->close();
}

}  // namespace
}  // namespace ostrel

int main() {
  using namespace ostrel;
  Fixture fixture;
  const std::string file = "/tmp/ostrel-bench-256M";
  test::shell("head -c 268435456 /dev/urandom | base64 -w 200 | head -c 268435456 > " + file + " && chmod 644 " + file);
  connectionSetUp(fixture);
  channelThroughput(fixture, file, 256);
  std::remove(file.c_str());
  return 0;
}

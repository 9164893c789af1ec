// File transfers against OpenSSH's sftp client in batch mode: both talk to
// the same sshd (internal-sftp) with the same key and the same algorithms
// (curve25519-sha256, ssh-ed25519, aes256-gcm@openssh.com, which our client
// negotiates first), move the same files, and are timed from connecting to
// the end of the last transfer. The 20 ms figures go through a relay of
// this process that holds every byte 10 ms each way, for both clients.
// Memory is the peak resident size of this process (our whole side: main
// thread and I/O thread) during a 1 GiB download; the shell echo is a raw
// `cat` on the same connection, typed every 10 ms while that download runs.
// Needs root (the test account and sshd), like ssh_bench.
//
//   sftp_bench              every figure, each comparison run three times
//   sftp_bench NAME...      only the figures whose names contain a NAME
//   sftp_bench --windows    our 1 GiB transfers with several request sizes
//                           and window lengths, for choosing the default
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/delay_relay.h"
#include "core/sftp/transfers.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr int kRuns = 3;
constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallSize = 4096;
constexpr auto kDelay = std::chrono::milliseconds(10);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class T>
T wait(const Task<T>& task) {
  if (!test::runUntil([&] { return task.ready(); }, std::chrono::seconds(900))) {
    throw std::runtime_error("a transfer did not finish");
  }
  return task.get();
}

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double median() const {
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
};

// The spread first, then the ratio line of the medians.
void report(const char* name, const Figures& ours, const Figures& peer, const char* unit, bool higherIsBetter,
            const char* peerName = "openssh-sftp") {
  std::printf("spread %s ours=%.2f..%.2f%s peer=%.2f..%.2f%s over %zu runs\n", name, ours.min(), ours.max(), unit,
              peer.min(), peer.max(), unit, ours.values.size());
  const double value = higherIsBetter ? ours.median() / peer.median() : peer.median() / ours.median();
  std::printf("ratio %s %.2f ours=%.2f%s peer=%.2f%s peer-name=%s\n", name, value, ours.median(), unit, peer.median(),
              unit, peerName);
  std::fflush(stdout);
}

struct Fixture {
  Fixture() {
    identities = transport.decodeIdentity(Secret(keyFile.privateText()), std::nullopt);
    remote = test::TestAccount::ensure() / "sftp-bench";
    local = fs::temp_directory_path() / "ostrel-sftp-bench";
    fs::remove_all(local);
    fs::create_directories(local);
    freshRemote();
    // Random bytes: nothing on the way can make them smaller.
    test::shell("head -c " + std::to_string(kGiB) + " /dev/urandom > " + big().string());
    own(big());
    fs::create_directories(local / "small");
    test::shell("cd " + (local / "small").string() + " && head -c " + std::to_string(kSmallFiles * kSmallSize) +
                " /dev/urandom | split -a 4 -d -b " + std::to_string(kSmallSize) + " - f");
  }
  ~Fixture() {
    fs::remove_all(local);
    fs::remove_all(remote);
  }

  // The test account is shared with every other test run on the machine,
  // which may authorize keys of its own meanwhile: ours goes in again
  // right before each connection.
  void authorize() const { test::TestAccount::authorize({publicKey}); }

  static void own(const fs::path& path) {
    test::shell(std::string("chown -R ") + test::TestAccount::kName + ": " + path.string());
  }
  // The folder the small files go to, empty.
  void freshRemote() const {
    fs::remove_all(remote / "small");
    fs::create_directories(remote / "small");
    own(remote);
  }
  fs::path big() const { return remote / "big"; }
  std::vector<fs::path> smallFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(local / "small")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  std::shared_ptr<SshClient> connect(int port) {
    authorize();
    auto opening = transport.openSocket("127.0.0.1", port, std::chrono::seconds(10), CancellationToken());
    ClientConfig config;
    config.username = test::TestAccount::kName;
    config.identities = identities;
    config.verifyHostKey = [](std::string, std::string) { return readyTask(true); };
    auto client = transport.createClient(wait(opening), std::move(config));
    wait(client->authenticated());
    return client;
  }

  // OpenSSH's sftp with our algorithms, the batch file read from standard input.
  std::vector<std::string> sftpArgs(int port) const {
    // clang-format off
    return {"/usr/bin/sftp", "-q", "-b", "-", "-F", "/dev/null", "-o", "UserKnownHostsFile=/dev/null",
            "-o", "StrictHostKeyChecking=no", "-o", "BatchMode=yes", "-o", "KexAlgorithms=curve25519-sha256",
            "-o", "HostKeyAlgorithms=ssh-ed25519", "-c", "aes256-gcm@openssh.com",
            "-o", "MACs=hmac-sha2-256-etm@openssh.com", "-o", "IdentitiesOnly=yes", "-i", key.string(),
            "-P", std::to_string(port), std::string(test::TestAccount::kName) + "@127.0.0.1"};
    // clang-format on
  }

  test::OpenSshServer server;
  test::KeyFile keyFile;
  fs::path key = keyFile.path;
  std::string publicKey = keyFile.publicLine();
  LibsshTransport transport;
  std::vector<Identity> identities;
  fs::path remote;
  fs::path local;
};

// Runs sftp with batch on its standard input; the seconds it took. An
// attempt that another test's keys turned away is made again.
double runSftp(const Fixture& f, int port, const std::string& batch) {
  const fs::path batchFile = f.local / "batch";
  std::ofstream(batchFile) << batch;
  const auto args = f.sftpArgs(port);
  for (int attempt = 0; attempt < 5; ++attempt) {
    f.authorize();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open(batchFile.c_str(), O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      ::dup2(in, 0);
      ::dup2(out, 1);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = seconds(Clock::now() - start);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return took;
    std::fprintf(stderr, "sftp failed (attempt %d), trying again\n", attempt + 1);
  }
  throw std::runtime_error("sftp failed");
}

// Peak resident size since the last reset, in MiB.
double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Our client connected and its SFTP channel open, both closed at the end.
// As with sftp, a login another test's keys turned away is made again.
struct Ours {
  Ours(Fixture& f, int port) {
    for (int attempt = 0; !client; ++attempt) {
      try {
        client = f.connect(port);
      } catch (const std::exception& e) {
        if (attempt == 4) throw;
        std::fprintf(stderr, "login failed (%s), trying again\n", e.what());
      }
    }
    auto opening = client->openSftp();
    sftp = wait(opening);
  }
  ~Ours() {
    if (sftp) sftp->close();
    client->close();
  }
  Ours(const Ours&) = delete;
  Ours& operator=(const Ours&) = delete;

  std::shared_ptr<SshClient> client;
  std::shared_ptr<SftpChannel> sftp;
};

double oursGet(Fixture& f, int port, std::optional<TransferWindow> window = std::nullopt) {
  const fs::path to = f.local / "got";
  fs::remove(to);
  const auto start = Clock::now();
  {
    Ours ours(f, port);
    wait(downloadFile(ours.sftp, f.big().string(), to, std::make_shared<TransferControl>(), {}, window));
  }
  const double took = seconds(Clock::now() - start);
  if (fs::file_size(to) != kGiB) throw std::runtime_error("short download");
  fs::remove(to);
  return took;
}

double oursPut(Fixture& f, int port, std::optional<TransferWindow> window = std::nullopt) {
  const fs::path to = f.remote / "put";
  fs::remove(to);
  const auto start = Clock::now();
  {
    Ours ours(f, port);
    wait(uploadFile(ours.sftp, f.big(), to.string(), std::make_shared<TransferControl>(), false, {}, window));
  }
  const double took = seconds(Clock::now() - start);
  if (fs::file_size(to) != kGiB) throw std::runtime_error("short upload");
  fs::remove(to);
  return took;
}

double peerGet(Fixture& f, int port) {
  const fs::path to = f.local / "got";
  fs::remove(to);
  const double took = runSftp(f, port, "get " + f.big().string() + " " + to.string() + "\n");
  if (fs::file_size(to) != kGiB) throw std::runtime_error("short sftp download");
  fs::remove(to);
  return took;
}

double peerPut(Fixture& f, int port) {
  const fs::path to = f.remote / "put";
  fs::remove(to);
  const double took = runSftp(f, port, "put " + f.big().string() + " " + to.string() + "\n");
  if (fs::file_size(to) != kGiB) throw std::runtime_error("short sftp upload");
  fs::remove(to);
  return took;
}

double mibPerSecond(double took) { return double(kGiB) / (1024 * 1024) / took; }

// Both clients a few times, taking turns at going first.
void compare(const char* name, Fixture& f, int port, double (*ours)(Fixture&, int, std::optional<TransferWindow>),
             double (*peer)(Fixture&, int)) {
  Figures o, p;
  for (int run = 0; run < kRuns; ++run) {
    if (run % 2 == 0) {
      o.add(mibPerSecond(ours(f, port, std::nullopt)));
      p.add(mibPerSecond(peer(f, port)));
    } else {
      p.add(mibPerSecond(peer(f, port)));
      o.add(mibPerSecond(ours(f, port, std::nullopt)));
    }
    std::printf("%s run %d: ours %.1f MiB/s, openssh-sftp %.1f MiB/s\n", name, run + 1, o.values.back(),
                p.values.back());
    std::fflush(stdout);
  }
  report(name, o, p, "MiB/s", true);
}

void smallFiles(Fixture& f) {
  const auto files = f.smallFiles();
  std::string batch;
  for (const auto& file : files)
    batch += "put " + file.string() + " " + (f.remote / "small" / file.filename()).string() + "\n";
  Figures o, p;
  for (int run = 0; run < kRuns; ++run) {
    f.freshRemote();
    const auto start = Clock::now();
    {
      Ours ours(f, f.server.port());
      std::vector<double> each;
      for (const auto& file : files) {
        const auto began = Clock::now();
        wait(uploadFile(ours.sftp, file, (f.remote / "small" / file.filename()).string(),
                        std::make_shared<TransferControl>(), false, {}));
        each.push_back(seconds(Clock::now() - began) * 1000);
      }
      std::sort(each.begin(), each.end());
      std::printf("  our uploads: median %.2f ms, p99 %.2f ms, max %.2f ms\n", each[each.size() / 2],
                  each[each.size() * 99 / 100], each.back());
    }
    o.add(seconds(Clock::now() - start) * 1000);
    f.freshRemote();
    p.add(runSftp(f, f.server.port(), batch) * 1000);
    std::printf("sftp-small-files run %d: ours %.0f ms, openssh-sftp %.0f ms for %d files\n", run + 1, o.values.back(),
                p.values.back(), kSmallFiles);
  }
  report("sftp-small-files-vs-openssh", o, p, "ms", false);
}

void memoryDuringDownload(Fixture& f) {
  Figures o, budget;
  for (int run = 0; run < kRuns; ++run) {
    test::drain();
    resetPeakResident();
    oursGet(f, f.server.port());
    o.add(peakResidentMiB());
    budget.add(64);
  }
  report("sftp-memory", o, budget, "MiB", false, "budget");
}

// Echo round trips of a raw cat on the connection that downloads 1 GiB.
void echoDuringDownload(Fixture& f) {
  Ours ours(f, f.server.port());
  auto opening = ours.client->openShell(PtySize{80, 24}, std::string("stty raw -echo && exec cat"));
  auto shell = wait(opening);
  std::size_t echoed = 0;
  shell->onOutput([&](std::string_view bytes, bool) { echoed += std::count(bytes.begin(), bytes.end(), 'a'); });
  // Until cat answers a byte of its own (stty may still be running before).
  std::size_t sent = 0;
  while (echoed == 0) {
    shell->write("a");
    ++sent;
    test::runUntil([&] { return echoed > 0; }, std::chrono::seconds(1));
  }
  test::runUntil([] { return false; }, std::chrono::seconds(1));
  echoed = sent = 0;

  struct Probe {
    ShellChannel* shell;
    std::size_t* echoed;
    std::size_t* sent;
    Clock::time_point at;
    bool waiting = false;
    std::vector<double> rtts;
  } probe{shell.get(), &echoed, &sent, Clock::now(), false, {}};
  shell->onOutput([&](std::string_view bytes, bool) {
    echoed += std::count(bytes.begin(), bytes.end(), 'a');
    if (probe.waiting && echoed >= sent) {
      probe.waiting = false;
      probe.rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - probe.at).count());
    }
  });
  const guint tick = g_timeout_add(
      10,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        if (p->waiting) return G_SOURCE_CONTINUE;
        p->waiting = true;
        p->at = Clock::now();
        ++*p->sent;
        p->shell->write("a");
        return G_SOURCE_CONTINUE;
      },
      &probe);
  const fs::path to = f.local / "got";
  fs::remove(to);
  wait(downloadFile(ours.sftp, f.big().string(), to, std::make_shared<TransferControl>(), {}));
  g_source_remove(tick);
  fs::remove(to);
  shell->close();
  std::sort(probe.rtts.begin(), probe.rtts.end());
  const double p99 = probe.rtts[std::min(probe.rtts.size() - 1, probe.rtts.size() * 99 / 100)];
  std::printf("shell-echo %zu round trips during the download: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
              probe.rtts.size(), probe.rtts[probe.rtts.size() / 2], p99, probe.rtts.back());
  std::printf("ratio shell-echo-during-transfer %.2f ours=%.2fms peer=50.00ms peer-name=budget\n", 50.0 / p99, p99);
  std::fflush(stdout);
}

void windows(Fixture& f) {
  // Reads no longer than sshd allows (261120 bytes): a longer one comes
  // back short and costs a round trip for its rest.
  const std::vector<TransferWindow> candidates = {
      {32 * 1024, 32 * 1024, 64}, {64 * 1024, 64 * 1024, 32}, {128 * 1024, 128 * 1024, 32},
      {261120, 261120, 8},        {261120, 261120, 16},       {261120, 261120, 32},
  };
  bench::DelayRelay relay(f.server.port(), kDelay);
  for (const auto& w : candidates) {
    std::printf("window read %u write %u x %zu: get %.1f put %.1f MiB/s; rtt20 get %.1f put %.1f MiB/s\n", w.readSize,
                w.writeSize, w.requests, mibPerSecond(oursGet(f, f.server.port(), w)),
                mibPerSecond(oursPut(f, f.server.port(), w)), mibPerSecond(oursGet(f, relay.port(), w)),
                mibPerSecond(oursPut(f, relay.port(), w)));
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  using namespace ostrel;
  ::signal(SIGPIPE, SIG_IGN);
  Fixture fixture;
  if (argc > 1 && std::strcmp(argv[1], "--windows") == 0) {
    windows(fixture);
    return 0;
  }
  // Names given on the command line choose the figures that contain them.
  const auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::strstr(name, argv[i])) return true;
    }
    return false;
  };
  if (wanted("sftp-get-vs-openssh")) compare("sftp-get-vs-openssh", fixture, fixture.server.port(), oursGet, peerGet);
  if (wanted("sftp-put-vs-openssh")) compare("sftp-put-vs-openssh", fixture, fixture.server.port(), oursPut, peerPut);
  {
    bench::DelayRelay relay(fixture.server.port(), kDelay);
    if (wanted("sftp-get-rtt20-vs-openssh"))
      compare("sftp-get-rtt20-vs-openssh", fixture, relay.port(), oursGet, peerGet);
    if (wanted("sftp-put-rtt20-vs-openssh"))
      compare("sftp-put-rtt20-vs-openssh", fixture, relay.port(), oursPut, peerPut);
  }
  if (wanted("sftp-small-files-vs-openssh")) smallFiles(fixture);
  if (wanted("sftp-memory")) memoryDuringDownload(fixture);
  if (wanted("shell-echo-during-transfer")) echoDuringDownload(fixture);
  return 0;
}

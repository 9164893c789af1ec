// Fuzz target for the ssh_config reader: the input is ~/.ssh/config in a
// private home that also holds a file to include. Whatever it holds,
// reading it never throws, and every host it gives is concrete (no
// wildcard or negation in its alias), has a port in 1..65535 if any, stands
// on a line of a file that was read, and every note fits its bounds.
// Inputs that include files outside the private home are skipped.
// LLVMFuzzerTestOneInput is the libFuzzer entry point; without libFuzzer,
// main() runs a bounded, deterministic random corpus built from lines of
// configuration.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/ssh_config/ssh_config.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

size_t hostsFound = 0, notesMade = 0;

using ostrel::fuzz::check;

// The private home, made once and removed at exit.
struct Home {
  Home() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-ssh-config-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    home.home = pattern;
    home.localUser = "me";
    fs::create_directories(home.sshDir() / "config.d");
    std::ofstream(home.sshDir() / "config.d" / "extra") << "Host extra\n  HostName extra.example\n  Port 2200\n";
  }
  ~Home() {
    std::error_code ignored;  // a temporary folder; nothing to do if it is already gone
    fs::remove_all(home.home, ignored);
  }
  SshHome home;
};

Home& privateHome() {
  static Home home;
  return home;
}

// Whether an Include could reach outside the private home.
bool includesOutside(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower.find("include") == std::string::npos) return false;
  if (lower.find('~') != std::string::npos || lower.find("..") != std::string::npos) return true;
  for (size_t at = lower.find('/'); at != std::string::npos; at = lower.find('/', at + 1)) {
    if (at == 0 || std::string_view(" \t=\"'\n\r").find(lower[at - 1]) != std::string_view::npos) return true;
  }
  return false;
}

// A wildcard or a negation (a leading "!") names no host; anything else is
// the alias as written.
bool concrete(const std::string& alias) {
  return alias.find_first_of("*?") == std::string::npos && !alias.starts_with('!');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("ssh-config-fuzz-failure.bin", data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (includesOutside(text)) return 0;
  const SshHome& home = privateHome().home;
  const fs::path config = home.sshDir() / "config";
  std::ofstream(config, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
  try {
    const SshConfig read = readSshConfig(config, home);
    for (const ConfigHost& host : read.hosts) {
      check(!host.alias.empty() && concrete(host.alias), "a host has a concrete alias");
      check(!host.hostName.empty(), "a host has a host name");
      check(!host.port || (*host.port >= 1 && *host.port <= 65535), "a port in 1..65535");
      check(host.line >= 1 && !host.file.empty(), "a host stands on a line of a file");
      check(!host.proxyJump || !host.proxyJump->empty(), "a proxy jump names a hop");
    }
    for (const ImportNote& note : read.notes) {
      check(note.text.size() <= ImportNote::kMaxNoteText, "a note's text within its bound");
      check(!note.reason.empty() && note.line >= 0, "a note says why");
    }
    hostsFound += read.hosts.size();
    notesMade += read.notes.size();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    check(false, "reading a configuration threw");
  }
  return 0;
}

#ifndef OSTREL_LIBFUZZER
namespace {

// clang-format off
const std::vector<std::string> lines = {
    "Host web", "Host *", "Host !bad good", "Host a b c", "Host \"quoted name\"", "Host=eq", "host lower",
    "Match all", "Match host x", "  HostName %h.example", "  HostName 10.0.0.%h", "  User me", "  User \"a b\"",
    "  Port 22", "  Port 0", "  Port 65536", "  Port x", "  Port=2222", "  IdentityFile ~/.ssh/id_ed25519",
    "  IdentityFile %d/%u/%r/%h/%%/%x", "  IdentityFile \"unclosed", "  ProxyJump a@b:22,c", "  ProxyJump none",
    "  Include config.d/*", "  Include config.d/extra", "Include missing", "Include config", "# comment",
    "", "  ", "\t", "  ForwardAgent yes", "  Unknown thing", "  HostName", "  User", "\\\"", "'single quoted'",
    "  IdentityFile a\\\"b", std::string(300, 'x'), "\xff\xfe", "Host \xe4\xb8\xad",
};
// clang-format on

}  // namespace

// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20261219;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  const int rounds = 3000;
  for (int round = 0; round < rounds; ++round) {
    std::string input;
    for (int n = int(rng() % 12); n > 0; --n) input += lines[rng() % lines.size()] + (rng() % 8 ? "\n" : "\r\n");
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  check(hostsFound > 1000 && notesMade > 1000, "the corpus reaches hosts and notes");
  std::printf("%d inputs passed; %zu hosts, %zu notes\n", rounds, hostsFound, notesMade);
  return 0;
}
#endif

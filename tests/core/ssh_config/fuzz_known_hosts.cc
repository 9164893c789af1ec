// Fuzz target for the known_hosts reader: the input is the file's text.
// Whatever it holds, reading it never throws; every note fits its bounds;
// and looking up any name the text mentions gives only keys with a well
// formed fingerprint, never one a @revoked line lists.
// LLVMFuzzerTestOneInput is the libFuzzer entry point; without libFuzzer,
// main() runs a bounded, deterministic random corpus built from lines of
// the file with pieces replaced.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ssh_config/known_hosts.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel;

size_t keysFound = 0, notesMade = 0;

using ostrel::fuzz::check;

// The names the lines start with, "[host]:port" taken apart, as lookups.
std::vector<std::pair<std::string, int>> mentionedNames(std::string_view text) {
  std::vector<std::pair<std::string, int>> names = {{"host", 22}, {"example.com", 2222}};
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line) && names.size() < 64;) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (!first.empty() && first[0] == '@') words >> first;
    std::istringstream patterns(first);
    for (std::string name; std::getline(patterns, name, ',') && names.size() < 64;) {
      const size_t close = name.find("]:");
      if (name.starts_with('[') && close != std::string::npos) {
        names.emplace_back(name.substr(1, close - 1), std::atoi(name.c_str() + close + 2));
      } else {
        names.emplace_back(name, 22);
      }
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("known-hosts-fuzz-failure.bin", data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const KnownHosts known = KnownHosts::parse(text, "known_hosts");
    for (const ImportNote& note : known.notes()) {
      check(note.text.size() <= ImportNote::kMaxNoteText, "a note's text within its bound");
      check(note.line >= 1 && !note.reason.empty(), "a note names its line and why");
    }
    notesMade += known.notes().size();
    for (const auto& [host, port] : mentionedNames(text)) {
      for (const KnownHostKey& key : known.keysFor(host, port)) {
        check(key.fingerprint.size() == 50 && key.fingerprint.starts_with("SHA256:"), "a well formed fingerprint");
        check(!key.type.empty(), "a key names its type");
        check(!known.revoked(key.fingerprint), "a revoked key is never given");
        ++keysFound;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    check(false, "reading known_hosts threw");
  }
  return 0;
}

#ifndef OSTREL_LIBFUZZER
namespace {

// clang-format off
const std::vector<std::string> lines = {
    "host ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
    "host,[example.com]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl c",
    "@revoked * ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
    "@cert-authority *.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
    "|1|JfKTdBh7rNbXkVAQCRp4OQoPfmI=|USECr3SWf1JUPsms5AqfD5QfxkM= ssh-ed25519 "
    "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
    "*,!bad ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQC6", "host 1024 35 1234", "# comment", "", "   ", "@", "@x",
    "|1|", "|1||", "|2|a|b ssh-ed25519 AAAA", "h ssh-ed25519 ====", "h ssh-ed25519 AAAAC3NzaC1lZDI1NTE5",
};
// clang-format on

}  // namespace

// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20261219;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  const int rounds = 10000;
  for (int round = 0; round < rounds; ++round) {
    std::string input;
    for (int n = int(rng() % 6); n > 0; --n) {
      std::string line = lines[rng() % lines.size()];
      if (!line.empty() && rng() % 3 == 0) line[rng() % line.size()] = char(rng());
      if (!line.empty() && rng() % 5 == 0) line.resize(rng() % line.size());
      input += line + (rng() % 8 ? "\n" : "\r\n");
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  check(keysFound > 1000 && notesMade > 1000, "the corpus reaches keys and notes");
  std::printf("%d inputs passed; %zu keys, %zu notes\n", rounds, keysFound, notesMade);
  return 0;
}
#endif

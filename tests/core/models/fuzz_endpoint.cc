// Fuzz target for the endpoint parser: the input is the address field, the
// user name field and the port field, split at the first two NUL bytes; the
// first byte's low bit says whether it is a saved profile. Whatever they
// hold, parsing either fails with EndpointInputError or gives an endpoint
// with a port in 1..65535 and a lower-case host without brackets, whose
// stored form reads back as the same endpoint and whose keys can be made.
// LLVMFuzzerTestOneInput is the libFuzzer entry point; without libFuzzer,
// main() runs a bounded, deterministic random corpus built from pieces of
// addresses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/endpoint.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel;

size_t parsed = 0, refused = 0;

using ostrel::fuzz::check;

void checkEndpoint(const Endpoint& e) {
  check(e.port() >= 1 && e.port() <= 65535, "the port in 1..65535");
  check(!e.host().empty() && !e.username().empty(), "a host and a user name");
  check(e.host().find_first_of("[]") == std::string::npos, "the host without brackets");
  for (const char c : e.host()) check(!(c >= 'A' && c <= 'Z'), "the host in lower case");
  // The stored form is what a saved host is read back from.
  try {
    check(Endpoint::parse(e.display(), "", "", true) == e, "the stored form reads back as the same endpoint");
  } catch (const EndpointInputError&) {
    check(false, "the stored form of an endpoint is refused");
  }
  (void)e.authority();
  (void)e.trustId();
  (void)e.passwordId("SHA256:abc");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("endpoint-fuzz-failure.bin", data, size);
  if (size == 0) return 0;
  const bool savedProfile = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view fields[3];
  for (int f = 0; f < 2; ++f) {
    const size_t nul = rest.find('\0');
    fields[f] = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  fields[2] = rest;
  try {
    checkEndpoint(Endpoint::parse(fields[0], fields[1], fields[2], savedProfile));
    ++parsed;
  } catch (const EndpointInputError&) {
    ++refused;
  }
  return 0;
}

#ifndef OSTREL_LIBFUZZER
namespace {

// clang-format off
const std::vector<std::string> pieces = {
    "user", "root", "@", "@@", ":", "::", "[", "]", "::1", "fe80::1%eth0", "2001:db8::7", "192.168.0.1", "256.1.1.1",
    "Example.COM", "host-1", ".", "..", "-", "_", "22", "2222", "0", "65535", "65536", "0022", "+1", " ", "\t", "\xc2\xa0",
    "\xe2\x80\x83", "\xe4\xb8\xad", "\xff", "\xc3", "\x7f", "\x01", "/", "%", "#", "\\", "\"", "x",
};
// clang-format on

std::string randomText(std::mt19937& rng) {
  std::string out;
  for (int n = int(rng() % 6); n > 0; --n) out += pieces[rng() % pieces.size()];
  return out;
}

}  // namespace

// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20261219;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  const int rounds = 30000;
  for (int round = 0; round < rounds; ++round) {
    std::string input(1, char(rng() % 2));
    input += randomText(rng);
    if (rng() % 2) input += std::string(1, '\0') + randomText(rng);
    if (rng() % 2) input += std::string(1, '\0') + randomText(rng);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  check(parsed > 1000 && refused > 1000, "the corpus reaches endpoints and refusals");
  std::printf("%d inputs passed; %zu parsed, %zu refused\n", rounds, parsed, refused);
  return 0;
}
#endif

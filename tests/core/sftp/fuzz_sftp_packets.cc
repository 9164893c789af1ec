// Fuzz target for the SFTP reply decoder: the input is a byte stream from a
// server, cut into packets by the framing as a session would and each packet
// decoded. After every packet: no crash, nothing decoded larger than the
// bytes it came from (a hostile length or count never turns into an
// allocation), and a malformed packet fails with SftpProtocolError only.
// The same stream then goes, in pieces, to a session with requests in
// flight: whatever it holds, the session either stays sound or ends, and
// once ended no request is left waiting.
// LLVMFuzzerTestOneInput is the libFuzzer entry point; without libFuzzer,
// main() runs a bounded, deterministic random corpus built from valid
// replies with bytes flipped, cut and spliced.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "core/sftp/sftp_packets.h"
#include "core/sftp/sftp_session.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel;

size_t decoded = 0;
size_t refused = 0;

using ostrel::fuzz::check;

// What a decoded reply holds can never exceed the packet it came from.
size_t heldBytes(const sftp::Reply& reply) {
  struct {
    size_t operator()(const sftp::VersionReply& r) const {
      size_t n = 0;
      for (const auto& [name, version] : r.extensions) n += 8 + name.size() + version.size();
      return n;
    }
    size_t operator()(const sftp::StatusReply& r) const { return r.message.size(); }
    size_t operator()(const sftp::HandleReply& r) const { return r.handle.size(); }
    size_t operator()(const sftp::DataReply& r) const { return r.data.size(); }
    size_t operator()(const sftp::NameReply& r) const {
      size_t n = 0;
      for (const auto& name : r.names) n += 12 + name.filename.size() + name.longname.size();
      return n;
    }
    size_t operator()(const sftp::AttrsReply&) const { return 0; }
    size_t operator()(const sftp::ExtendedReply& r) const { return r.data.size(); }
  } size;
  return std::visit(size, reply);
}

void decodeOne(std::string_view packet) {
  try {
    const auto reply = sftp::decodeReply(packet);
    check(heldBytes(reply) <= packet.size(), "a reply holds more than its packet");
    if (const auto* extended = std::get_if<sftp::ExtendedReply>(&reply)) {
      try {
        sftp::decodeLimits(extended->data);
      } catch (const SftpProtocolError&) {
      }
    }
    ++decoded;
  } catch (const SftpProtocolError&) {
    ++refused;
  }
}

// A session that has its version and a few requests of each kind in flight
// (ids 1 to 6), fed the stream in pieces whose sizes come from the input.
void feedSession(std::string_view stream, const uint8_t* data, size_t size) {
  auto session = SftpSession::create([](std::string) {});
  auto started = session->start();
  session->receive(std::string("\0\0\0\x05\x02\0\0\0\x03", 9));
  std::vector<Task<std::string>> strings = {session->read("h", 0, 64), session->realpath("."),
                                            session->open("f", sftp_open::read)};
  std::vector<Task<SftpAttributes>> attrs = {session->lstat("x"), session->fstat("h")};
  auto listing = session->listDirectory("d");
  size_t cut = 0;
  while (!stream.empty()) {
    const size_t piece = std::min(stream.size(), size_t(1 + (size ? data[cut++ % size] : 0)));
    try {
      session->receive(stream.substr(0, piece));
    } catch (const SftpProtocolError&) {
      check(session->ended(), "a broken reply ends the session");
    }
    stream.remove_prefix(piece);
  }
  session->end();
  check(session->outstanding() == 0, "an ended session keeps no request");
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  for (const auto& t : strings) check(t.ready(), "every request finished once the session ended");
  for (const auto& t : attrs) check(t.ready(), "every request finished once the session ended");
  check(listing.ready() && started.ready(), "the listing and the start finished");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("sftp-fuzz-failure.bin", data, size);
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  // Also decode the whole input as one packet: the framing caps lengths,
  // the decoder alone must not rely on that.
  decodeOne(stream);
  try {
    while (const auto whole = sftp::framedLength(stream)) {
      check(*whole >= 5 && *whole <= stream.size(), "a framed packet lies outside the stream");
      decodeOne(stream.substr(4, *whole - 4));
      stream.remove_prefix(*whole);
    }
  } catch (const SftpProtocolError&) {
    ++refused;
  }
  feedSession(std::string_view(reinterpret_cast<const char*>(data), size), data, size);
  return 0;
}

#ifndef OSTREL_LIBFUZZER
namespace {

std::string u32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }
std::string str(const std::string& s) { return u32(uint32_t(s.size())) + s; }
std::string framed(const std::string& body) { return u32(uint32_t(body.size())) + body; }

// Valid replies of every type, the seeds that mutations start from.
std::vector<std::string> seeds() {
  const std::string attrs = u32(0x8000000f) + u32(0) + u32(12) + u32(1) + u32(2) + u32(0100644) + u32(3) + u32(4) +
                            u32(1) + str("k") + str("v");
  return {
      framed("\x02" + u32(3) + str("posix-rename@openssh.com") + str("1") + str("limits@openssh.com") + str("1")),
      framed("\x65" + u32(1) + u32(2) + str("No such file") + str("en")),
      framed("\x66" + u32(2) + str("handle")),
      framed("\x67" + u32(3) + str(std::string(300, 'd'))),
      framed("\x68" + u32(4) + u32(2) + str("a") + str("-rw a") + attrs + str("b") + str("drwx b") + u32(0)),
      framed("\x69" + u32(5) + attrs),
      framed("\xc9" + u32(6) + std::string(32, '\x01')),
  };
}

}  // namespace

// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20261215;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  const auto valid = seeds();
  const int rounds = 100000;
  for (int round = 0; round < rounds; ++round) {
    std::string input;
    const int packets = 1 + int(rng() % 4);
    for (int p = 0; p < packets; ++p) input += valid[rng() % valid.size()];
    switch (rng() % 4) {
      case 0:  // random bytes
        for (auto& c : input) c = char(rng());
        break;
      case 1:  // a few flipped bytes, often in a length or count
        for (int flips = 1 + int(rng() % 4); flips > 0; --flips) input[rng() % input.size()] = char(rng());
        break;
      case 2:  // a length or count set to something hostile
        for (int k = 0; k < 2; ++k) {
          const size_t at = rng() % (input.size() - 3);
          const uint32_t values[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x10000, uint32_t(rng())};
          input.replace(at, 4, u32(values[rng() % 5]));
        }
        break;
      default:  // cut short
        input.resize(rng() % input.size());
        break;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  check(decoded > 1000 && refused > 1000, "the corpus reaches both decoded and refused replies");
  std::printf("%d inputs passed; %zu replies decoded, %zu refused\n", rounds, decoded, refused);
  return 0;
}
#endif

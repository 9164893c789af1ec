// Fuzz target for the "openssh-key-v1" container reader: the input is the
// container's bytes (what the PEM armour holds). Whatever they are, reading
// them either fails with KeyFormatError or WrongPassphrase, nothing else, or
// gives keys that hold no more than the input and that write and read back
// unchanged. Without a passphrase a sealed container gives no key. The input
// also goes through the PEM reader as text. Derivation is capped at one
// bcrypt round, so a hostile round count costs nothing.
// LLVMFuzzerTestOneInput is the libFuzzer entry point; without libFuzzer,
// main() runs a bounded, deterministic random corpus built from valid
// containers of every key type and several ciphers, with bytes flipped,
// lengths made hostile, and cuts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/key_errors.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel;

size_t opened = 0, refused = 0, wrongPassphrase = 0;

using ostrel::fuzz::check;

void checkKeys(const std::vector<OpenSshKey>& keys, std::string_view container) {
  check(!keys.empty() && keys.size() <= 64, "a container gives one to 64 keys");
  for (const OpenSshKey& key : keys) {
    check(key.type.size() + key.publicBlob.size() + key.privateFields.size() + key.comment.size() <= container.size(),
          "a key holds more than its container");
  }
  const Secret again = writeOpenSshKeys(keys, std::nullopt);
  const auto reread = readOpenSshKeys(again.view(), std::nullopt);
  check(reread.size() == keys.size(), "the keys written read back");
  for (size_t i = 0; i < keys.size(); ++i) {
    check(reread[i].type == keys[i].type && reread[i].publicBlob == keys[i].publicBlob &&
              reread[i].privateFields.view() == keys[i].privateFields.view() && reread[i].comment == keys[i].comment,
          "a key written and read back is the same key");
  }
}

void readContainer(std::string_view container) {
  try {
    const auto keys = readOpenSshKeys(container, Secret("pw"), 1);
    checkKeys(keys, container);
    ++opened;
  } catch (const WrongPassphrase&) {
    ++wrongPassphrase;
  } catch (const KeyFormatError&) {
    ++refused;
  }
  try {
    const bool sealed = readOpenSshHead(container).cipher != "none";
    try {
      readOpenSshKeys(container, std::nullopt, 1);
      check(!sealed, "a sealed container opened without a passphrase");
    } catch (const WrongPassphrase&) {
      check(sealed, "an unsealed container asked for a passphrase");
    } catch (const KeyFormatError&) {
    }
  } catch (const KeyFormatError&) {
  }
}

void readText(std::string_view text) {
  try {
    for (const PemBlock& block : readPemBlocks(text)) {
      check(block.text.size() <= text.size() + 1, "a PEM block larger than its text");
      check(pemBody(block).size() <= block.text.size(), "a PEM body larger than its block");
    }
  } catch (const KeyFormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("key-fuzz-failure.bin", data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  readContainer(input);
  readText(input);
  return 0;
}

#ifndef OSTREL_LIBFUZZER
namespace {

// Containers made by ssh-keygen 9.2 (one bcrypt round, passphrase "pw"):
// Ed25519 under aes128-cbc, aes256-gcm and chacha20-poly1305, and
// unprotected ECDSA P-256 and RSA 1024.
constexpr const char* kKeygenTexts[] = {
    R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAACmFlczEyOC1jYmMAAAAGYmNyeXB0AAAAGAAAABBdCMY6Sw
IG9IX6M6wk2bSsAAAAAQAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAILRhz/RE6DJg7sGI
cvAr0j3y4nlgrbLaOnyvdvMtYMz+AAAAkGgAnihiUlo3FBPwKJ3VrEhNayp4PIQ8UWsFIj
+PNdhM9SFB2LZWux0i8+0BylkjCgBAzr5peHc0BAIJMHna7kgaiWwg3rAehQpEHlZDPWRq
M7OB6uNI7G6jQb4NAHbTyecmmTyER7xdwPQbJrCk2TtqbhM7dbHAjQOLHG4OaltjvhsT+0
oi5/fq0Dqhsq2nJA==
-----END OPENSSH PRIVATE KEY-----)",
    R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAAFmFlczI1Ni1nY21Ab3BlbnNzaC5jb20AAAAGYmNyeXB0AA
AAGAAAABCWrryKnIVx7L1E252HKJS/AAAAAQAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAA
INk9SEJ8K9aNJKdnqgYFRnKBt31xM7TXnoFq/u9NjQm0AAAAkA+dVcsMPam3S1bQ7WvTfF
oToUXjkev/pbaHhFlX0MF4AiE+3HkpvzfuIvh/XtOJBuTr29M93Ekvr/F3CO8tyMrAFAH/
XzWtcWruMHeraG/Iy0EqpxajnuanY39keQZSkPlz1+GMEX8fNw2pbM18AQseE+LhkVhSLB
EiQLnyFfyt4qRRtCVMemZczqTOAPRg0fsJs63orkgrfoQtTlpZNa4=
-----END OPENSSH PRIVATE KEY-----)",
    R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAAHWNoYWNoYTIwLXBvbHkxMzA1QG9wZW5zc2guY29tAAAABm
JjcnlwdAAAABgAAAAQFtt87t3YjRXKXHmOCEqMLwAAAAEAAAABAAAAMwAAAAtzc2gtZWQy
NTUxOQAAACDzxpyDxr/C3zMrInSgrZB4GKMiK8abIlpJ/h6qG4MHbQAAAIhN9NlGDnKJXY
iM350n9CVwD3GSGOzPd4LmI/a4VkSNv/uY0NShcwT+r4g+qqC/QIvLtSD5IqYENirC3AIf
s0RQY9NjSTJOcwEqTJLs4wmt7oXuvJg9fAagpYjrXrmjmAE9eEca+6xprUjrklYg6vGc0U
WqNITxf2Ss1ukshyRbCRTpesTLLShSIyDTOF8pOlFj3xAEtfd+rg==
-----END OPENSSH PRIVATE KEY-----)",
    R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAaAAAABNlY2RzYS
1zaGEyLW5pc3RwMjU2AAAACG5pc3RwMjU2AAAAQQRaQc6lyNyaQ3u+kLm9ni5AtkF4bMmG
atEU7BJQOg2pUCU1lLJECYq2d2P5PDBnWhA6QliwDWKe9/R8EOXZzzqvAAAAoF9+ikhffo
pIAAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFpBzqXI3JpDe76Q
ub2eLkC2QXhsyYZq0RTsElA6DalQJTWUskQJirZ3Y/k8MGdaEDpCWLANYp739HwQ5dnPOq
8AAAAhANqBCwAU2CukR3vyQ9b3GZdBy+Nz21q+MZWqm9hbpYCvAAAAAWMBAgMEBQY=
-----END OPENSSH PRIVATE KEY-----)",
    R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAlwAAAAdzc2gtcn
NhAAAAAwEAAQAAAIEAuqEMGilsQUTflqTAHOVzAwK3iGlqG8Lg8L/Bz9Cj6aaIDVrNN9aF
jNrs7ibF6oX4C/gpEaB+o6ccMmD1QpFXsu5IVnMStd8WuGh+mUBdD4gzEe3ozWK+JX9DDe
9zZgviDRnLzXb75tc5c3MVCeKJoRpkCbZ252xPDZstzWKV7/0AAAH4auBqqmrgaqoAAAAH
c3NoLXJzYQAAAIEAuqEMGilsQUTflqTAHOVzAwK3iGlqG8Lg8L/Bz9Cj6aaIDVrNN9aFjN
rs7ibF6oX4C/gpEaB+o6ccMmD1QpFXsu5IVnMStd8WuGh+mUBdD4gzEe3ozWK+JX9DDe9z
ZgviDRnLzXb75tc5c3MVCeKJoRpkCbZ252xPDZstzWKV7/0AAAADAQABAAAAgHp3BZcBSY
1G4aVbtMkBc8gs9zxnV/6hkbPJUSfKVFUVNz/0LqgOeBJm8oSQIt1zTcKk9GYhuBgxp1oT
r70f3Lhn15O3+7pTVSJlHF8GvZX68UTxOiyODwevFq01nkGu0W10Sen2mHW/SFdPm6R1/d
7Uof2tM2EeJoxEnffjD65hAAAAQQCXkUd/GJR/9PMHm3rPRvZHALASQi7mC5HscJjLiIAF
rML0IYY+MvK3T7Hg3BSTbMyN5wCPjC8Gti11CutWIrFQAAAAQQD01m+QoUQHPlAmXHsoC7
ozBhcJtDucKDZIy1W0KsqbLGzjmFJdDpB9X+f86lKaOXGHmPwZ2FtSXLgwU7e7VDU5AAAA
QQDDIz6Huc+d/9D/Dv2LYCtbPXhQWuUT6LWni3mnbmZSsd+60LduCZ96BizgvvnTM69V1O
c4mBq9NcIsiuXByPTlAAAAAWMB
-----END OPENSSH PRIVATE KEY-----)",
};

std::string body(std::string_view text) { return std::string(pemBody(readPemBlocks(text).front()).view()); }

std::string u32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }

struct Seeds {
  std::vector<std::string> plain, sealed;
};

// Unprotected seeds go through cheaply; sealed ones cost a bcrypt round
// whenever a mutation leaves their KDF reachable, so they are drawn less.
Seeds seeds() {
  Seeds out;
  const OpenSshKey one = ed25519Key(Secret(std::string(32, '\x11')), "first");
  const OpenSshKey two = ed25519Key(Secret(std::string(32, '\x22')), "second");
  out.plain.emplace_back(writeOpenSshKeys({one}, std::nullopt).view());
  out.plain.emplace_back(writeOpenSshKeys({one, two}, std::nullopt).view());
  out.sealed.emplace_back(writeOpenSshKeys({one}, Secret("pw"), 1).view());
  for (const char* text : kKeygenTexts) {
    const std::string container = body(text);
    (readOpenSshHead(container).cipher == "none" ? out.plain : out.sealed).push_back(container);
  }
  return out;
}

}  // namespace

// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20261219;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  const Seeds valid = seeds();
  const int rounds = 40000;
  for (int round = 0; round < rounds; ++round) {
    const auto& pool = rng() % 64 == 0 ? valid.sealed : valid.plain;
    std::string input = pool[rng() % pool.size()];
    switch (rng() % 5) {
      case 0:  // unchanged
        break;
      case 1:  // a few flipped bytes
        for (int flips = 1 + int(rng() % 4); flips > 0; --flips) input[rng() % input.size()] ^= char(1 << (rng() % 8));
        break;
      case 2: {  // a length or count set to something hostile
        const size_t at = rng() % (input.size() - 3);
        const uint32_t values[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x10000, 0, 1, 64, 65, uint32_t(rng())};
        input.replace(at, 4, u32(values[rng() % 9]));
        break;
      }
      case 3:  // cut short
        input.resize(rng() % input.size());
        break;
      default:  // a piece of another container spliced in
        input.insert(rng() % input.size(), pool[rng() % pool.size()].substr(0, rng() % 64));
        break;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  check(opened > 1000 && refused > 1000 && wrongPassphrase > 10,
        "the corpus reaches keys, refusals and wrong passphrases");
  std::printf("%d inputs passed; %zu opened, %zu refused, %zu wrong passphrase\n", rounds, opened, refused,
              wrongPassphrase);
  return 0;
}
#endif

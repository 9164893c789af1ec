// bcrypt-pbkdf from its published definition (OpenBSD's bcrypt_pbkdf.c
// description and Ted Unangst's notes): Blowfish with the "eksblowfish"
// expensive key schedule, where both the salt and the key are 64-byte SHA-512
// digests and the state is expanded 64 times by each in turn, then the
// 32-byte text "OxychromaticBlowfishSwatDynamite" is encrypted 64 times.
// The hash's words come out little-endian, a quirk of the original kept by
// every implementation.
//
// Every buffer that holds password-derived data (the digests, the Blowfish
// state, the blocks) is wiped before it goes.
#include "core/keys/bcrypt_pbkdf.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace ostrel {

namespace {

#include "core/keys/blowfish_pi.inc"

constexpr std::size_t kDigestBytes = 64;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kHashWords = kHashBytes / 4;
constexpr std::size_t kKeyWords = kDigestBytes / 4;

using Digest = std::array<unsigned char, kDigestBytes>;
using HashBlock = std::array<unsigned char, kHashBytes>;
// A 64-byte digest read as the big-endian words Blowfish's key schedule takes
// from it in a cycle.
using KeyWords = std::array<uint32_t, kKeyWords>;

struct Blowfish {
  uint32_t s[4][256];
  uint32_t p[18];

  uint32_t f(uint32_t x) const {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
  }

  void encrypt(uint32_t& left, uint32_t& right) const {
    uint32_t l = left ^ p[0];
    uint32_t r = right;
    for (int i = 1; i <= 16; i += 2) {
      r ^= f(l) ^ p[i];
      l ^= f(r) ^ p[i + 1];
    }
    left = r ^ p[17];
    right = l;
  }

  void reset() {
    std::memcpy(p, kInitialP, sizeof p);
    std::memcpy(s, kInitialS, sizeof s);
  }

  void mixKey(const KeyWords& key) {
    for (std::size_t i = 0; i < 18; ++i) p[i] ^= key[i % kKeyWords];
  }

  // Re-encrypts the whole state in place; with salt, each step first mixes
  // in the next two salt words (the salted expansion).
  void expand(const KeyWords* salt) {
    uint32_t l = 0, r = 0;
    std::size_t j = 0;
    const auto fill = [&](uint32_t* out, std::size_t n) {
      for (std::size_t i = 0; i < n; i += 2) {
        if (salt) {
          l ^= (*salt)[j];
          r ^= (*salt)[j + 1];
          j = (j + 2) % kKeyWords;
        }
        encrypt(l, r);
        out[i] = l;
        out[i + 1] = r;
      }
    };
    fill(p, 18);
    for (auto& box : s) fill(box, 256);
  }
};

KeyWords wordsOf(const Digest& digest) {
  KeyWords words;
  for (std::size_t i = 0; i < kKeyWords; ++i) {
    words[i] = (uint32_t{digest[4 * i]} << 24) | (uint32_t{digest[4 * i + 1]} << 16) |
               (uint32_t{digest[4 * i + 2]} << 8) | digest[4 * i + 3];
  }
  return words;
}

void sha512(const unsigned char* data, std::size_t size, Digest& out) {
  unsigned int length = 0;
  if (EVP_Digest(data, size, out.data(), &length, EVP_sha512(), nullptr) != 1 || length != kDigestBytes) {
    throw std::runtime_error("SHA-512 failed");
  }
}

// Wipes what it names when the derivation ends, however it ends.
template <class... T>
struct Wiper {
  explicit Wiper(T&... items) : items(items...) {}
  ~Wiper() {
    std::apply([](auto&... item) { (OPENSSL_cleanse(&item, sizeof item), ...); }, items);
  }
  std::tuple<T&...> items;
};

void bcryptHash(Blowfish& state, const KeyWords& password, const KeyWords& salt, HashBlock& out) {
  static constexpr char kMagic[] = "OxychromaticBlowfishSwatDynamite";
  state.reset();
  state.mixKey(password);
  state.expand(&salt);
  for (int i = 0; i < 64; ++i) {
    state.mixKey(salt);
    state.expand(nullptr);
    state.mixKey(password);
    state.expand(nullptr);
  }
  uint32_t text[kHashWords];
  for (std::size_t i = 0; i < kHashWords; ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(kMagic) + 4 * i;
    text[i] = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  for (int i = 0; i < 64; ++i) {
    for (std::size_t w = 0; w < kHashWords; w += 2) state.encrypt(text[w], text[w + 1]);
  }
  for (std::size_t i = 0; i < kHashWords; ++i) {
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(text[i] >> (8 * b));
  }
  OPENSSL_cleanse(text, sizeof text);
}

}  // namespace

Secret bcryptPbkdf(std::string_view password, std::string_view salt, unsigned rounds, std::size_t length) {
  if (rounds < 1) throw std::invalid_argument("bcrypt-pbkdf needs at least one round");
  if (length < 1 || length > kHashBytes * kHashBytes) throw std::invalid_argument("bcrypt-pbkdf output size");
  if (salt.empty() || salt.size() > (std::size_t{1} << 20)) throw std::invalid_argument("bcrypt-pbkdf salt size");

  const std::size_t stride = (length + kHashBytes - 1) / kHashBytes;
  const std::size_t perBlock = (length + stride - 1) / stride;

  Blowfish state;
  Digest passwordDigest, saltDigest;
  KeyWords passwordWords, saltWords;
  HashBlock hash, sum;
  Wiper wiper(state, passwordDigest, saltDigest, passwordWords, saltWords, hash, sum);

  sha512(reinterpret_cast<const unsigned char*>(password.data()), password.size(), passwordDigest);
  passwordWords = wordsOf(passwordDigest);

  Secret countedSalt(salt.data(), salt.size());
  countedSalt.resize(salt.size() + 4);
  Secret key;
  key.resize(length);
  for (uint32_t block = 1; block <= stride; ++block) {
    for (int b = 0; b < 4; ++b) countedSalt.data()[salt.size() + b] = static_cast<char>(block >> (24 - 8 * b));
    sha512(reinterpret_cast<const unsigned char*>(countedSalt.data()), countedSalt.size(), saltDigest);
    saltWords = wordsOf(saltDigest);
    bcryptHash(state, passwordWords, saltWords, hash);
    sum = hash;
    for (unsigned round = 1; round < rounds; ++round) {
      sha512(hash.data(), hash.size(), saltDigest);
      saltWords = wordsOf(saltDigest);
      bcryptHash(state, passwordWords, saltWords, hash);
      for (std::size_t i = 0; i < kHashBytes; ++i) sum[i] ^= hash[i];
    }
    // Byte i of this block goes to i * stride + (block - 1): a caller taking
    // only part of the key still needs every block.
    for (std::size_t i = 0; i < perBlock; ++i) {
      const std::size_t at = i * stride + (block - 1);
      if (at >= length) break;
      key.data()[at] = static_cast<char>(sum[i]);
    }
  }
  return key;
}

}  // namespace ostrel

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

  // The salted expansion: the whole state re-encrypted in place, each step
  // first mixing in the next two salt words. Once per hash.
  void expand(const KeyWords& salt) {
    uint32_t l = 0, r = 0;
    std::size_t j = 0;
    const auto fill = [&](uint32_t* out, std::size_t n) {
      for (std::size_t i = 0; i < n; i += 2) {
        l ^= salt[j];
        r ^= salt[j + 1];
        j = (j + 2) % kKeyWords;
        encrypt(l, r);
        out[i] = l;
        out[i + 1] = r;
      }
    };
    fill(p, 18);
    for (auto& box : s) fill(box, 256);
  }
};

// Output blocks are independent hash chains, and one chain spends most of
// its time waiting on its s-box loads, so two blocks are derived in
// lockstep: the loads of one overlap the other's (measured: the two blocks
// of an aes256-ctr key and IV in little more than the time of one).
template <std::size_t N>
using Lanes = std::array<Blowfish*, N>;

template <std::size_t N>
void encryptLanes(const Lanes<N>& lanes, uint32_t (&l)[N], uint32_t (&r)[N]) {
  for (std::size_t k = 0; k < N; ++k) l[k] ^= lanes[k]->p[0];
  for (int i = 1; i <= 16; i += 2) {
    for (std::size_t k = 0; k < N; ++k) r[k] ^= lanes[k]->f(l[k]) ^ lanes[k]->p[i];
    for (std::size_t k = 0; k < N; ++k) l[k] ^= lanes[k]->f(r[k]) ^ lanes[k]->p[i + 1];
  }
  for (std::size_t k = 0; k < N; ++k) {
    const uint32_t left = r[k] ^ lanes[k]->p[17];
    r[k] = l[k];
    l[k] = left;
  }
}

// The plain expansion (128 per hash, the hot loop): each state re-encrypted
// in place.
template <std::size_t N>
void expandLanes(const Lanes<N>& lanes) {
  uint32_t l[N] = {}, r[N] = {};
  for (std::size_t i = 0; i < 18; i += 2) {
    encryptLanes(lanes, l, r);
    for (std::size_t k = 0; k < N; ++k) {
      lanes[k]->p[i] = l[k];
      lanes[k]->p[i + 1] = r[k];
    }
  }
  for (std::size_t box = 0; box < 4; ++box) {
    for (std::size_t i = 0; i < 256; i += 2) {
      encryptLanes(lanes, l, r);
      for (std::size_t k = 0; k < N; ++k) {
        lanes[k]->s[box][i] = l[k];
        lanes[k]->s[box][i + 1] = r[k];
      }
    }
  }
}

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

// Everything derived from the password, for two blocks at a time; wiped
// when the derivation ends, however it ends.
struct Work {
  Blowfish state[2];
  Digest passwordDigest, saltDigest[2];
  KeyWords passwordWords, saltWords[2];
  HashBlock hash[2], sum[2];

  Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  ~Work() { OPENSSL_cleanse(this, sizeof *this); }
};

// The bcrypt hash of the password with each lane's salt words into its hash.
template <std::size_t N>
void bcryptHashes(Work& w) {
  static constexpr char kMagic[] = "OxychromaticBlowfishSwatDynamite";
  Lanes<N> lanes;
  for (std::size_t k = 0; k < N; ++k) {
    lanes[k] = &w.state[k];
    lanes[k]->reset();
    lanes[k]->mixKey(w.passwordWords);
    lanes[k]->expand(w.saltWords[k]);
  }
  for (int i = 0; i < 64; ++i) {
    for (std::size_t k = 0; k < N; ++k) lanes[k]->mixKey(w.saltWords[k]);
    expandLanes(lanes);
    for (Blowfish* lane : lanes) lane->mixKey(w.passwordWords);
    expandLanes(lanes);
  }
  for (std::size_t k = 0; k < N; ++k) {
    uint32_t text[kHashWords];
    for (std::size_t i = 0; i < kHashWords; ++i) {
      const auto* b = reinterpret_cast<const unsigned char*>(kMagic) + 4 * i;
      text[i] = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    }
    for (int i = 0; i < 64; ++i) {
      for (std::size_t t = 0; t < kHashWords; t += 2) lanes[k]->encrypt(text[t], text[t + 1]);
    }
    for (std::size_t i = 0; i < kHashWords; ++i) {
      for (int b = 0; b < 4; ++b) w.hash[k][4 * i + b] = static_cast<unsigned char>(text[i] >> (8 * b));
    }
    OPENSSL_cleanse(text, sizeof text);
  }
}

// The sums of blocks first .. first + N - 1 into w.sum. countedSalt is the
// salt with four bytes free at its end for the block number.
template <std::size_t N>
void sumBlocks(Work& w, Secret& countedSalt, uint32_t first, unsigned rounds) {
  const std::size_t at = countedSalt.size() - 4;
  for (std::size_t k = 0; k < N; ++k) {
    const uint32_t block = first + static_cast<uint32_t>(k);
    for (int b = 0; b < 4; ++b) countedSalt.data()[at + b] = static_cast<char>(block >> (24 - 8 * b));
    sha512(reinterpret_cast<const unsigned char*>(countedSalt.data()), countedSalt.size(), w.saltDigest[k]);
    w.saltWords[k] = wordsOf(w.saltDigest[k]);
  }
  bcryptHashes<N>(w);
  for (std::size_t k = 0; k < N; ++k) w.sum[k] = w.hash[k];
  for (unsigned round = 1; round < rounds; ++round) {
    for (std::size_t k = 0; k < N; ++k) {
      sha512(w.hash[k].data(), w.hash[k].size(), w.saltDigest[k]);
      w.saltWords[k] = wordsOf(w.saltDigest[k]);
    }
    bcryptHashes<N>(w);
    for (std::size_t k = 0; k < N; ++k) {
      for (std::size_t i = 0; i < kHashBytes; ++i) w.sum[k][i] ^= w.hash[k][i];
    }
  }
}

}  // namespace

Secret bcryptPbkdf(std::string_view password, std::string_view salt, unsigned rounds, std::size_t length) {
  if (rounds < 1) throw std::invalid_argument("bcrypt-pbkdf needs at least one round");
  if (length < 1 || length > kHashBytes * kHashBytes) throw std::invalid_argument("bcrypt-pbkdf output size");
  if (salt.empty() || salt.size() > (std::size_t{1} << 20)) throw std::invalid_argument("bcrypt-pbkdf salt size");

  const std::size_t stride = (length + kHashBytes - 1) / kHashBytes;
  const std::size_t perBlock = (length + stride - 1) / stride;

  Work w;
  sha512(reinterpret_cast<const unsigned char*>(password.data()), password.size(), w.passwordDigest);
  w.passwordWords = wordsOf(w.passwordDigest);

  Secret countedSalt(salt.data(), salt.size());
  countedSalt.resize(salt.size() + 4);
  Secret key;
  key.resize(length);
  for (uint32_t first = 1; first <= stride; first += 2) {
    const std::size_t lanes = std::min<std::size_t>(2, stride - first + 1);
    if (lanes == 2) {
      sumBlocks<2>(w, countedSalt, first, rounds);
    } else {
      sumBlocks<1>(w, countedSalt, first, rounds);
    }
    // Byte i of block b goes to i * stride + (b - 1): a caller taking only
    // part of the key still needs every block.
    for (std::size_t k = 0; k < lanes; ++k) {
      for (std::size_t i = 0; i < perBlock; ++i) {
        const std::size_t at = i * stride + (first + k - 1);
        if (at >= length) break;
        key.data()[at] = static_cast<char>(w.sum[k][i]);
      }
    }
  }
  return key;
}

}  // namespace ostrel

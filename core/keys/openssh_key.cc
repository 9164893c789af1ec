/*
 * Parses and builds openssh-key-v1 containers in memory, field by field in SSH wire encoding.
 * Reading walks the outer fields with a WireReader, picks a row of the cipher table, derives key
 * and IV when there is a cipher, decrypts the private section, then rebuilds each public blob from
 * the private fields and compares it with the one stored outside. Writing produces the same layout
 * and shares the cipher table and key derivation with reading. Parsed fields are views into the
 * container or the decrypted section, so those buffers must outlive them.
 */
#include "core/keys/openssh_key.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "core/keys/bcrypt_pbkdf.h"
#include "core/keys/key_errors.h"
#include "core/keys/key_pair_check.h"

namespace ostrel {

namespace {

// The length is given because the magic ends in a NUL: 14 characters plus that byte make 15, and a
// view built from the bare literal would stop before it.
constexpr std::string_view kMagic("openssh-key-v1\0", 15);
// Bounds the loops and the vector in readOpenSshKeys, whose count comes straight from the file.
constexpr uint32_t kMaxKeys = 64;
constexpr std::size_t kSaltBytes = 16;

// Reads SSH wire fields; every length is checked against what is left.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : data_(data) {}

  // Big-endian: 00 00 00 0B is 11, the length of "ssh-ed25519". The bytes are widened as unsigned
  // before the shift, so a first byte of 0x80 or more cannot turn into a negative int.
  uint32_t u32() {
    need(4);
    const auto* b = reinterpret_cast<const unsigned char*>(data_.data());
    data_.remove_prefix(4);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  std::string_view string() {
    const uint32_t length = u32();
    // Needed before substr, which would silently clamp a length that is too long.
    need(length);
    const auto value = data_.substr(0, length);
    data_.remove_prefix(length);
    return value;
  }
  // A positive or zero multiple-precision integer in its minimal form.
  std::string_view mpint() {
    // The top bit of the first byte is the sign, so 128 is stored as 00 80: a lone 80 is refused
    // as negative, and 00 7F because its zero is not needed. The form matters since readPrivateKey
    // copies n and e unchanged into the public blob it rebuilds.
    const auto value = string();
    if (!value.empty() && (static_cast<unsigned char>(value[0]) & 0x80)) throw KeyFormatError("negative integer");
    if (value.size() > 1 && value[0] == 0 && !(static_cast<unsigned char>(value[1]) & 0x80)) {
      throw KeyFormatError("integer not in its minimal form");
    }
    return value;
  }
  void expect(std::string_view magic) {
    // substr clamps to what is there, so input shorter than the magic compares unequal instead of
    // being read past its end.
    if (data_.substr(0, magic.size()) != magic) throw KeyFormatError("not an openssh-key-v1 container");
    data_.remove_prefix(magic.size());
  }
  std::string_view take(std::size_t size) {
    need(size);
    const auto value = data_.substr(0, size);
    data_.remove_prefix(size);
    return value;
  }
  std::string_view rest() const { return data_; }

 private:
  // Compares with the remaining size and adds nothing to the untrusted length, so a length near
  // 2^32 cannot wrap round and pass.
  void need(std::size_t size) const {
    if (size > data_.size()) throw KeyFormatError("a length runs past the end of the key");
  }
  std::string_view data_;
};

void putU32(Secret& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  out.append({bytes, 4});
}
void putString(Secret& out, std::string_view value) {
  putU32(out, static_cast<uint32_t>(value.size()));
  out.append(value);
}
// The result is an ordinary string, not a Secret, so this is for public values: type and curve
// names, public numbers and points.
std::string wireString(std::string_view value) {
  Secret out;
  putString(out, value);
  return std::string(out.view());
}

// A name from the file as a message may carry it: short, printable ASCII.
std::string printable(std::string_view name) {
  const bool plain =
      name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; });
  return plain ? std::string(name) : "(unreadable)";
}

// ---- key types -----------------------------------------------------------

struct Curve {
  std::string_view type, name;
  std::size_t pointBytes;  // an uncompressed point: 0x04, x, y
};
// pointBytes is 1 plus twice the coordinate size: 1 + 2 x 32 = 65, 1 + 2 x 48 = 97, and 1 + 2 x 66
// = 133, as 521 bits need 66 bytes.
constexpr Curve kCurves[] = {
    {"ecdsa-sha2-nistp256", "nistp256", 65},
    {"ecdsa-sha2-nistp384", "nistp384", 97},
    {"ecdsa-sha2-nistp521", "nistp521", 133},
};

void checkEd25519(std::string_view publicKey, std::string_view privateKey) {
  // The private field is the 32-byte seed followed by the public key again. The size test comes
  // first because the two cuts at 32 below depend on it.
  if (publicKey.size() != 32 || privateKey.size() != 64) throw KeyFormatError("Ed25519 key of the wrong size");
  if (privateKey.substr(32) != publicKey) throw KeyFormatError("Ed25519 halves differ");
  // The stored public half must be the seed's own, or signatures fail later.
  const Secret seed(privateKey.data(), 32);
  const OpenSshKey derived = ed25519Key(seed, "");
  if (derived.publicBlob != wireString("ssh-ed25519") + wireString(publicKey)) {
    throw KeyFormatError("Ed25519 public key does not match its seed");
  }
}

// Reads one key's type and fields from the private section and builds its
// public blob from them.
OpenSshKey readPrivateKey(WireReader& section) {
  OpenSshKey key;
  key.type = std::string(section.string());
  // Marks where the type's own fields begin; what has been consumed from here on becomes
  // privateFields.
  const std::string_view start = section.rest();
  std::string blob = wireString(key.type);
  if (key.type == "ssh-ed25519") {
    const auto publicKey = section.string();
    const auto privateKey = section.string();
    checkEd25519(publicKey, privateKey);
    blob += wireString(publicKey);
  } else if (key.type == "ssh-rsa") {
    RsaNumbers numbers;
    numbers.n = section.mpint();
    numbers.e = section.mpint();
    numbers.d = section.mpint();
    numbers.iqmp = section.mpint();
    numbers.p = section.mpint();
    numbers.q = section.mpint();
    if (numbers.e.empty()) throw KeyFormatError("RSA key without an exponent");
    checkRsaKeyPair(numbers);
    // The public blob has e before n, while the private section stores n first.
    blob += wireString(numbers.e) + wireString(numbers.n);
  } else {
    const auto curve =
        std::find_if(std::begin(kCurves), std::end(kCurves), [&](const Curve& c) { return c.type == key.type; });
    if (curve == std::end(kCurves)) throw KeyFormatError("Unsupported key type: " + printable(key.type));
    const auto name = section.string();
    const auto point = section.string();
    const auto scalar = section.mpint();
    // The length test stands before point[0], so an empty point is never indexed. A first byte of
    // 4 marks an uncompressed point.
    if (name != curve->name || point.size() != curve->pointBytes || point[0] != 4 || scalar.empty()) {
      throw KeyFormatError("damaged ECDSA key");
    }
    checkEcdsaKeyPair(name, point, scalar);
    blob += wireString(name) + wireString(point);
  }
  // Taken before the comment is read, so the copy holds neither type name nor comment;
  // writeOpenSshKeys puts both back around it.
  key.privateFields = Secret(start.data(), start.size() - section.rest().size());
  key.publicBlob = std::move(blob);
  key.comment = std::string(section.string());
  return key;
}

// ---- ciphers -------------------------------------------------------------

enum class Mode { none, stream, gcm, chachaPoly };

// keyBytes + ivBytes is what deriveKey asks of bcrypt, blockBytes the unit the private section is
// padded to (8 even for "none"), and tagBytes what follows the section outside its length. evp is
// null for "none" and must not be called there.
struct Cipher {
  std::string_view name;
  const EVP_CIPHER* (*evp)();
  std::size_t keyBytes, ivBytes, blockBytes, tagBytes;
  Mode mode;
};

const Cipher kCiphers[] = {
    {"none", nullptr, 0, 0, 8, 0, Mode::none},
    {"aes128-ctr", EVP_aes_128_ctr, 16, 16, 16, 0, Mode::stream},
    {"aes192-ctr", EVP_aes_192_ctr, 24, 16, 16, 0, Mode::stream},
    {"aes256-ctr", EVP_aes_256_ctr, 32, 16, 16, 0, Mode::stream},
    {"aes128-cbc", EVP_aes_128_cbc, 16, 16, 16, 0, Mode::stream},
    {"aes192-cbc", EVP_aes_192_cbc, 24, 16, 16, 0, Mode::stream},
    {"aes256-cbc", EVP_aes_256_cbc, 32, 16, 16, 0, Mode::stream},
    {"aes128-gcm@openssh.com", EVP_aes_128_gcm, 16, 12, 16, 16, Mode::gcm},
    {"aes256-gcm@openssh.com", EVP_aes_256_gcm, 32, 12, 16, 16, Mode::gcm},
    // OpenSSH's transport construction with sequence number 0 and no length
    // header: the first 32 key bytes drive ChaCha20 with a zero nonce; block
    // 0 gives the Poly1305 key, the text starts at block 1.
    {"chacha20-poly1305@openssh.com", EVP_chacha20, 64, 0, 8, 16, Mode::chachaPoly},
};

const Cipher& cipherNamed(std::string_view name) {
  for (const Cipher& c : kCiphers) {
    if (c.name == name) return c;
  }
  throw KeyFormatError("unsupported key cipher");
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(Secret& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Runs an EVP cipher over input (a multiple of its block), without padding.
Secret runCipher(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv, std::string_view input,
                 bool encrypt) {
  // key and iv reach OpenSSL as bare pointers, and it reads as many bytes as the cipher needs, so
  // their sizes must already be right. With padding off, the container's own 1, 2, 3 bytes stay in
  // the output for readOpenSshKeys to check.
  CipherContext ctx(EVP_CIPHER_CTX_new());
  Secret out;
  // Spare room for what the cipher may write beyond the input size; the buffer is cut to n + tail
  // at the end.
  out.resize(input.size() + 32);
  int n = 0, tail = 0;
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), bytes(out), &n, bytes(input), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), bytes(out) + n, &tail) != 1) {
    throw KeyFormatError("the key cipher failed");
  }
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

// ChaCha20 as OpenSSL takes its IV: a 32-bit little-endian block counter,
// then the nonce, here zero.
std::string chachaIv(uint32_t counter) {
  std::string iv(16, '\0');
  // Fills the lowest byte only, which is enough for the counters 0 and 1 passed in this file.
  iv[0] = static_cast<char>(counter);
  return iv;
}

Secret poly1305(std::string_view key, std::string_view data) {
  struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
  // A failed fetch leaves ctx null as well, so the one test of ctx below covers both.
  std::unique_ptr<EVP_MAC_CTX, MacFree> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  Secret tag;
  tag.resize(16);
  std::size_t length = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), bytes(key), key.size(), nullptr) != 1 ||
      EVP_MAC_update(ctx.get(), bytes(data), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), bytes(tag), &length, tag.size()) != 1 || length != 16) {
    throw KeyFormatError("Poly1305 failed");
  }
  return tag;
}

Secret decryptGcm(const Cipher& cipher, std::string_view key, std::string_view iv, std::string_view input,
                  std::string_view tag) {
  // The steps have a fixed order: choose the cipher, set the IV length, only then give key and IV,
  // and set the expected tag before the final call, which is where OpenSSL compares it.
  CipherContext ctx(EVP_CIPHER_CTX_new());
  Secret out;
  out.resize(input.size() + 16);
  int n = 0, tail = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher.evp(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(out), &n, bytes(input), static_cast<int>(input.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                          const_cast<char*>(tag.data())) != 1) {
    throw KeyFormatError("the key cipher failed");
  }
  // A tag mismatch shows up here, and a wrong passphrase looks the same as a damaged section. The
  // plaintext already in out is not returned in that case.
  if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + n, &tail) != 1) throw WrongPassphrase();
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

Secret decryptChachaPoly(std::string_view key, std::string_view input, std::string_view tag) {
  const std::string_view mainKey = key.substr(0, 32);
  const Secret zeros(std::string(32, '\0'));
  // Encrypting zeros yields the bare keystream, so this is the first 32 bytes of block 0.
  const Secret polyKey = runCipher(EVP_chacha20(), mainKey, chachaIv(0), zeros.view(), true);
  const Secret expected = poly1305(polyKey.view(), input);
  // The tag covers the ciphertext, so it is checked before anything is decrypted. CRYPTO_memcmp
  // takes the same time wherever the bytes differ. tag must have 16 bytes, which readOpenSshKeys
  // ensures by taking tagBytes of them.
  if (CRYPTO_memcmp(expected.view().data(), tag.data(), 16) != 0) throw WrongPassphrase();
  return runCipher(EVP_chacha20(), mainKey, chachaIv(1), input, false);
}

// bcrypt-pbkdf of the passphrase into the cipher's key and IV.
Secret deriveKey(const Cipher& cipher, std::string_view options, const Secret& passphrase, unsigned maxRounds) {
  WireReader reader(options);
  const auto salt = reader.string();
  const uint32_t rounds = reader.u32();
  // Tested before bcryptPbkdf runs, since its cost grows with the rounds. Bytes left over after
  // the round count are refused too.
  if (!reader.rest().empty() || salt.empty() || salt.size() > 1024 || rounds < 1 || rounds > maxRounds) {
    throw KeyFormatError("bad bcrypt options");
  }
  // One run gives both parts: for aes256-ctr 32 + 16 = 48 bytes, which the callers split at
  // keyBytes.
  return bcryptPbkdf(passphrase.view(), salt, rounds, cipher.keyBytes + cipher.ivBytes);
}

Secret randomBytes(std::size_t size) {
  Secret out;
  out.resize(size);
  if (RAND_bytes(bytes(out), static_cast<int>(size)) != 1) throw std::runtime_error("no random bytes");
  return out;
}

}  // namespace

// Needs no passphrase and stops after the two names, so it may return a cipher that cipherNamed
// would refuse.
OpenSshHead readOpenSshHead(std::string_view container) {
  WireReader reader(container);
  reader.expect(kMagic);
  OpenSshHead head;
  head.cipher = std::string(reader.string());
  head.kdf = std::string(reader.string());
  return head;
}

std::vector<OpenSshKey> readOpenSshKeys(std::string_view container, const std::optional<Secret>& passphrase,
                                        unsigned maxRounds) {
  WireReader reader(container);
  reader.expect(kMagic);
  // Looked up at once because tagBytes and blockBytes are needed to check the rest of the outer
  // layout.
  const Cipher& cipher = cipherNamed(reader.string());
  const auto kdf = reader.string();
  const auto kdfOptions = reader.string();
  const uint32_t count = reader.u32();
  if (count == 0 || count > kMaxKeys) throw KeyFormatError("bad key count");
  std::vector<std::string_view> publics;
  for (uint32_t i = 0; i < count; ++i) publics.push_back(reader.string());
  const auto sealed = reader.string();
  // The tag lies after the section, outside its length field; where tagBytes is 0 this takes
  // nothing.
  const auto tag = reader.take(cipher.tagBytes);
  if (!reader.rest().empty()) throw KeyFormatError("bytes after the private section");
  // Eight bytes are the two check integers. The section must also be whole blocks, because
  // runCipher works with padding turned off.
  if (sealed.size() < 8 || sealed.size() % cipher.blockBytes != 0) throw KeyFormatError("bad private section size");

  Secret section;
  if (cipher.mode == Mode::none) {
    if (kdf != "none" || !kdfOptions.empty()) throw KeyFormatError("a KDF without a cipher");
    section = Secret(sealed.data(), sealed.size());
  } else {
    if (kdf != "bcrypt") throw KeyFormatError("unsupported key KDF");
    // Tested before the key derivation, so a missing passphrase is reported without spending any
    // bcrypt rounds.
    if (!passphrase) throw WrongPassphrase();
    // key and iv below are views into derived, which has to live until the section is decrypted.
    const Secret derived = deriveKey(cipher, kdfOptions, *passphrase, maxRounds);
    const auto key = derived.view().substr(0, cipher.keyBytes);
    const auto iv = derived.view().substr(cipher.keyBytes);
    switch (cipher.mode) {
      case Mode::stream: section = runCipher(cipher.evp(), key, iv, sealed, false); break;
      case Mode::gcm: section = decryptGcm(cipher, key, iv, sealed, tag); break;
      default: section = decryptChachaPoly(key, sealed, tag); break;
    }
  }

  WireReader inside(section.view());
  const uint32_t check = inside.u32();
  // For CTR and CBC, which have no tag, this is what exposes a wrong passphrase: the wrong key
  // decrypts to noise without an error, and two random integers agree about once in 2^32. With
  // cipher "none" no passphrase is involved, so a difference means damage.
  if (inside.u32() != check) {
    if (cipher.mode == Mode::none) throw KeyFormatError("check integers differ");
    throw WrongPassphrase();
  }
  std::vector<OpenSshKey> keys;
  for (uint32_t i = 0; i < count; ++i) {
    keys.push_back(readPrivateKey(inside));
    // The outer public keys are stored unencrypted; each must equal the blob rebuilt from the
    // private section at the same index.
    if (keys.back().publicBlob != publics[i]) throw KeyFormatError("public and private keys differ");
  }
  const auto padding = inside.rest();
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (static_cast<unsigned char>(padding[i]) != i + 1) throw KeyFormatError("bad padding");
  }
  return keys;
}

OpenSshKey ed25519Key(const Secret& seed, std::string comment) {
  // A seed of the wrong size is a caller's mistake, not a damaged file, hence invalid_argument
  // instead of KeyFormatError.
  if (seed.size() != 32) throw std::invalid_argument("an Ed25519 seed has 32 bytes");
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed.view()), seed.size()));
  std::array<unsigned char, 32> publicKey{};
  std::size_t length = publicKey.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), publicKey.data(), &length) != 1 || length != 32) {
    throw std::runtime_error("Ed25519 key derivation failed");
  }
  const std::string_view publicBytes(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
  OpenSshKey key;
  key.type = "ssh-ed25519";
  key.publicBlob = wireString(key.type) + wireString(publicBytes);
  // The private section's field order: the public key (4 + 32 bytes), then seed and public key
  // joined (4 + 64), 104 bytes in all.
  putString(key.privateFields, publicBytes);
  Secret privateKey = seed;
  privateKey.append(publicBytes);
  putString(key.privateFields, privateKey.view());
  key.comment = std::move(comment);
  return key;
}

Secret writeOpenSshKeys(const std::vector<OpenSshKey>& keys, const std::optional<Secret>& passphrase, unsigned rounds) {
  const bool protect = passphrase && !passphrase->empty();
  const Cipher& cipher = cipherNamed(protect ? "aes256-ctr" : "none");

  const Secret checkBytes = randomBytes(4);
  Secret section;
  // The same four random bytes twice; the reader tests after decryption that they match.
  section.append(checkBytes.view()).append(checkBytes.view());
  for (const OpenSshKey& key : keys) {
    putString(section, key.type);
    section.append(key.privateFields.view());
    putString(section, key.comment);
  }
  // An Ed25519 key with an empty comment makes a section of 8 + 15 + 104 + 4 = 131 bytes: the
  // bytes 1 to 13 bring it to 144 for blocks of 16, and 1 to 5 to 136 for blocks of 8. A section
  // that is already whole gets none.
  for (char pad = 1; section.size() % cipher.blockBytes != 0; ++pad) section.append({&pad, 1});

  Secret options;
  Secret sealed;
  if (protect) {
    const Secret salt = randomBytes(kSaltBytes);
    putString(options, salt.view());
    putU32(options, rounds);
    // deriveKey parses the options back, so the key comes from the very bytes that are stored,
    // just as in reading. Passing rounds as its own maximum means that only a count of zero is
    // refused.
    const Secret derived = deriveKey(cipher, options.view(), *passphrase, rounds);
    sealed = runCipher(cipher.evp(), derived.view().substr(0, cipher.keyBytes), derived.view().substr(cipher.keyBytes),
                       section.view(), true);
  } else {
    sealed = std::move(section);
  }

  Secret out;
  out.append(kMagic);
  putString(out, cipher.name);
  putString(out, protect ? "bcrypt" : "none");
  // Still empty without a passphrase, which the reader insists on for cipher "none".
  putString(out, options.view());
  putU32(out, static_cast<uint32_t>(keys.size()));
  // In the same order as the private section, since the reader pairs the two by index.
  for (const OpenSshKey& key : keys) putString(out, key.publicBlob);
  putString(out, sealed.view());
  return out;
}

}  // namespace ostrel

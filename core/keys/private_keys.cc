/*
 * Creates Ed25519 key files and turns the text of a private key into its one-line public form.
 * inspectPrivateKey splits the PEM and chooses by label between the OpenSSH container reader and
 * OpenSSL's PEM decoder; both paths check the private numbers and end in a PublicKey, from which
 * the line is made. isProtectedKey looks at the headers alone, so it needs no passphrase and can
 * be asked first.
 */
#include "core/keys/private_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/keys/key_errors.h"
#include "core/keys/key_pair_check.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/text/base64.h"

namespace ostrel {

namespace {

constexpr std::string_view kOpenSshLabel = "OPENSSH PRIVATE KEY";

struct PublicKey {
  std::string type;
  std::string blob;
};

std::string wireString(std::string_view value) {
  std::string out;
  // The length goes first, big-endian: the 7 bytes of "ssh-rsa" are preceded by 00 00 00 07.
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((value.size() >> shift) & 0xFF);
  out += value;
  return out;
}

struct OpenSslFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(BIGNUM* n) const { BN_free(n); }
};

// OpenSSL's passphrase callback: hands over the passphrase, never prompts.
int givePassphrase(char* buffer, int size, int, void* passphrase) {
  const auto* secret = static_cast<const Secret*>(passphrase);
  // Returning -1 makes the decoding fail. A passphrase longer than OpenSSL's buffer is refused,
  // not cut short. No NUL is written, as the length is the return value.
  if (!secret || secret->size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buffer, secret->view().data(), secret->size());
  return static_cast<int>(secret->size());
}

std::string mpintOf(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) throw KeyFormatError("RSA parameter missing");
  std::unique_ptr<BIGNUM, OpenSslFree> n(raw);
  std::string value(static_cast<std::size_t>(BN_num_bytes(n.get())), '\0');
  BN_bn2bin(n.get(), reinterpret_cast<unsigned char*>(value.data()));
  // A set top bit would read as a minus sign, so a zero byte goes in front: a 2048-bit modulus
  // takes 257 bytes, while 65537 stays 01 00 01.
  if (!value.empty() && (static_cast<unsigned char>(value[0]) & 0x80)) value.insert(value.begin(), '\0');
  return value;
}

PublicKey publicKeyOf(EVP_PKEY* key, std::string_view label) {
  if (label == "RSA PRIVATE KEY" && EVP_PKEY_is_a(key, "RSA")) {
    return {"ssh-rsa", wireString("ssh-rsa") + wireString(mpintOf(key, OSSL_PKEY_PARAM_RSA_E)) +
                           wireString(mpintOf(key, OSSL_PKEY_PARAM_RSA_N))};
  }
  if (label == "EC PRIVATE KEY" && EVP_PKEY_is_a(key, "EC")) {
    // OpenSSL's group names on the left, the names used in SSH blobs on the right.
    static constexpr std::pair<std::string_view, std::string_view> kCurves[] = {
        {"prime256v1", "nistp256"}, {"secp384r1", "nistp384"}, {"secp521r1", "nistp521"}};
    char group[64] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1) {
      throw KeyFormatError("EC key without a named curve");
    }
    const auto curve =
        std::find_if(std::begin(kCurves), std::end(kCurves), [&](const auto& c) { return c.first == group; });
    if (curve == std::end(kCurves)) throw KeyFormatError("unsupported EC curve");
    // A key file may hold its point compressed; this makes OpenSSL hand it out uncompressed, as
    // the SSH blob needs it. It changes a setting of the key, so key cannot be const.
    if (EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) != 1) {
      throw KeyFormatError("EC point conversion failed");
    }
    // Large enough for the biggest point accepted here, the 133 bytes of nistp521.
    unsigned char point[160];
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length) != 1) {
      throw KeyFormatError("EC public point missing");
    }
    const std::string type = "ecdsa-sha2-" + std::string(curve->second);
    return {type,
            wireString(type) + wireString(curve->second) + wireString({reinterpret_cast<const char*>(point), length})};
  }
  throw KeyFormatError("the key does not match its label");
}

PublicKey decodePem(const PemBlock& block, const std::optional<Secret>& passphrase) {
  if (block.dekInfo && !passphrase) throw WrongPassphrase();
  std::unique_ptr<BIO, OpenSslFree> bio(BIO_new_mem_buf(block.text.view().data(), static_cast<int>(block.text.size())));
  if (!bio) throw std::runtime_error("out of memory");
  // With a callback OpenSSL never asks on the terminal.
  std::unique_ptr<EVP_PKEY, OpenSslFree> key(PEM_read_bio_PrivateKey(
      bio.get(), nullptr, givePassphrase, const_cast<Secret*>(passphrase ? &*passphrase : nullptr)));
  // Empties this thread's OpenSSL error queue, so that errors from this decode do not surface
  // after some later call.
  ERR_clear_error();
  if (!key) {
    // In an encrypted block a wrong passphrase and damage look alike, so both are reported as a
    // wrong passphrase.
    if (block.dekInfo) throw WrongPassphrase();
    throw KeyFormatError("damaged PEM key");
  }
  PublicKey publicKey = publicKeyOf(key.get(), block.label);
  // Runs after publicKeyOf, which by then has refused any key that is neither RSA nor EC or whose
  // curve is unsupported.
  checkKeyPair(key.get());
  return publicKey;
}

PublicKey decodeOpenSsh(const PemBlock& block, const std::optional<Secret>& passphrase, bool& encrypted) {
  const Secret container = pemBody(block);
  const auto keys = readOpenSshKeys(container.view(), passphrase);
  if (keys.size() != 1) throw KeyFormatError("several keys in one file");
  // The parsed keys do not say which cipher protected them, so the head is read again.
  encrypted = readOpenSshHead(container.view()).cipher != "none";
  return {keys[0].type, keys[0].publicBlob};
}

}  // namespace

Secret generatePrivateKey(const std::string& comment, const std::optional<Secret>& passphrase) {
  Secret seed;
  seed.resize(32);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), 32) != 1) throw std::runtime_error("no random bytes");
  const Secret container = writeOpenSshKeys({ed25519Key(seed, comment)}, passphrase);
  return pemArmour(kOpenSshLabel, container.view());
}

KeyInfo inspectPrivateKey(std::string id, std::string name, const Secret& keyText,
                          const std::optional<Secret>& passphrase) {
  // Tested before any parsing, so oversized text is neither searched nor copied into blocks.
  if (keyText.size() > kMaxKeyTextBytes) throw KeyFormatError("key text over 1 MiB");
  const auto blocks = readPemBlocks(keyText.view());
  if (blocks.size() != 1) throw KeyFormatError("several keys in one file");
  const PemBlock& block = blocks.front();
  PublicKey key;
  bool encrypted = false;
  if (block.label == kOpenSshLabel) {
    key = decodeOpenSsh(block, passphrase, encrypted);
  } else if (block.label == "RSA PRIVATE KEY" || block.label == "EC PRIVATE KEY") {
    key = decodePem(block, passphrase);
    encrypted = block.dekInfo;
  } else {
    throw KeyFormatError("Unsupported key type: " + block.label);
  }
  // Built before name is moved into the result. The line ends with the caller's name, not with the
  // comment stored in the key.
  std::string line = key.type + " " + base64Encode(key.blob, Base64::standard, true) + " " + name;
  return KeyInfo{std::move(id), std::move(name), std::move(line), encrypted};
}

bool isProtectedKey(const Secret& keyText) {
  try {
    const auto blocks = readPemBlocks(keyText.view());
    // front() is valid because readPemBlocks throws when it finds no block.
    const PemBlock& block = blocks.front();
    // The cipher name stands unencrypted at the start of the container, so decoding the base64 is
    // enough. The decoded bytes live until the end of this statement, and the head keeps its own
    // copies of the names.
    if (block.label == kOpenSshLabel) return readOpenSshHead(pemBody(block).view()).cipher != "none";
    return block.dekInfo;
  } catch (const KeyFormatError&) {
    return false;  // not a key at all: inspection will say so
  }
}

}  // namespace ostrel

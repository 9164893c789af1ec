// Whether the private numbers of an RSA or ECDSA key belong to its public
// key. Nothing else guards them in a key file (no checksum in PKCS#1, SEC1
// or an unencrypted OpenSSH container), and a damaged one still loads: its
// signatures then fail at every server. These are cheap identities, no
// primality tests: n = p q, e d = 1 modulo p - 1 and q - 1, the CRT values,
// and for ECDSA that the scalar times the generator is the public point.
// Each throws KeyFormatError when the numbers do not fit, or an RSA modulus
// has fewer than 1024 bits.
#pragma once

#include <openssl/evp.h>

#include <string_view>

namespace ostrel {

// The numbers of an "ssh-rsa" private key as OpenSSH stores them, unsigned
// big-endian (the bytes of its mpints).
struct RsaNumbers {
  std::string_view n, e, d, iqmp, p, q;
};
void checkRsaKeyPair(const RsaNumbers& numbers);

// curve: "nistp256", "nistp384" or "nistp521"; point: the uncompressed
// public point; scalar: the private scalar, unsigned big-endian.
void checkEcdsaKeyPair(std::string_view curve, std::string_view point, std::string_view scalar);

// The same checks on an RSA or EC key OpenSSL decoded (PKCS#1, SEC1).
void checkKeyPair(const EVP_PKEY* key);

}  // namespace ostrel

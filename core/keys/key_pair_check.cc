/*
 * Proves by arithmetic that the private and public numbers of an RSA or EC key belong together.
 * Keys arrive either as raw byte fields or as an OpenSSL EVP_PKEY; both routes convert them to big
 * numbers and meet in checkRsa or checkEcdsa. A failed check goes through need and becomes a
 * KeyFormatError, while a failure to create a number, context, group or point is a plain
 * runtime_error.
 */
#include "core/keys/key_pair_check.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <array>
#include <memory>
#include <string>

#include "core/keys/key_errors.h"

namespace ostrel {

namespace {

// One deleter serves all four OpenSSL types. Numbers and points are zeroed as they are freed,
// since they may hold private values.
struct OpenSslFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
  void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
  void operator()(EC_POINT* point) const { EC_POINT_clear_free(point); }
};
using Bn = std::unique_ptr<BIGNUM, OpenSslFree>;
using BnContext = std::unique_ptr<BN_CTX, OpenSslFree>;

// Every failure here, of OpenSSL's arithmetic too, comes from numbers the
// file gave.
void need(bool ok) {
  if (ok) return;
  // OpenSSL queues errors per thread; leaving them there could mislead a later, unrelated call
  // that reads the queue.
  ERR_clear_error();
  throw KeyFormatError("the private key does not match its public key");
}

Bn fresh() {
  Bn n(BN_secure_new());
  if (!n) throw std::runtime_error("out of memory");
  return n;
}

Bn number(std::string_view bytes) {
  Bn n = fresh();
  // The bytes are read as an unsigned big-endian number, so leading zeros don't matter and an
  // empty field becomes zero.
  need(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), n.get()));
  return n;
}

BnContext context() {
  BnContext ctx(BN_CTX_secure_new());
  if (!ctx) throw std::runtime_error("out of memory");
  return ctx;
}

// dmp1 and dmq1 are checked when the file carries them (PKCS#1 does).
void checkRsa(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p, const BIGNUM* q, const BIGNUM* iqmp,
              const BIGNUM* dmp1, const BIGNUM* dmq1) {
  // OpenSSH's own floor; a smaller modulus is no key a server takes.
  if (BN_num_bits(n) < 1024) throw KeyFormatError("RSA key too small");
  const BnContext ctx = context();
  const Bn t = fresh();
  // t is scratch space, overwritten by each check that follows.
  need(BN_mul(t.get(), p, q, ctx.get()) && BN_cmp(t.get(), n) == 0);
  // p serves as the modulus here, so zero is ruled out first. iqmp must be the inverse of q modulo
  // p: with p = 61 and q = 53 it is 38, as 53 * 38 = 2014 = 33 * 61 + 1.
  need(!BN_is_zero(p) && BN_mod_mul(t.get(), q, iqmp, p, ctx.get()) && BN_is_one(t.get()));
  const std::array<std::pair<const BIGNUM*, const BIGNUM*>, 2> factors = {{{p, dmp1}, {q, dmq1}}};
  for (const auto& [factor, exponent] : factors) {
    const Bn less = fresh(), reduced = fresh();
    // less is the factor minus one and becomes a modulus, so a factor of 1 has to be refused
    // before the division.
    need(BN_sub(less.get(), factor, BN_value_one()) && !BN_is_zero(less.get()) &&
         BN_mod(reduced.get(), d, less.get(), ctx.get()));
    need(!exponent || BN_cmp(reduced.get(), exponent) == 0);
    // e must undo d modulo each factor minus one. For p = 61, e = 17 and d = 2753, d reduces to 53
    // modulo 60, and 53 * 17 = 901 leaves 1. Working per factor accepts d whether it was computed
    // from (p-1)(q-1) or from their least common multiple.
    need(BN_mod_mul(t.get(), reduced.get(), e, less.get(), ctx.get()) && BN_is_one(t.get()));
  }
}

void checkEcdsa(int nid, std::string_view point, const BIGNUM* scalar) {
  const BnContext ctx = context();
  const std::unique_ptr<EC_GROUP, OpenSslFree> group(EC_GROUP_new_by_curve_name(nid));
  if (!group) throw std::runtime_error("EC group " + std::to_string(nid));
  const std::unique_ptr<EC_POINT, OpenSslFree> stored(EC_POINT_new(group.get())), derived(EC_POINT_new(group.get()));
  if (!stored || !derived) throw std::runtime_error("out of memory");
  // Decoding also fails for coordinates that don't lie on the curve.
  need(EC_POINT_oct2point(group.get(), stored.get(), reinterpret_cast<const unsigned char*>(point.data()), point.size(),
                          ctx.get()));
  // The scalar must be from 1 to the order minus 1. Adding the order to a scalar yields the same
  // point, so the comparison below couldn't notice one out of range.
  need(!BN_is_zero(scalar) && BN_cmp(scalar, EC_GROUP_get0_order(group.get())) < 0);
  // With no other point given, this multiplies the curve's generator by the scalar, which is how a
  // public point is made. EC_POINT_cmp returns 0 for equal, 1 for different and -1 on error, so
  // only 0 passes.
  need(EC_POINT_mul(group.get(), derived.get(), scalar, nullptr, nullptr, ctx.get()) &&
       EC_POINT_cmp(group.get(), derived.get(), stored.get(), ctx.get()) == 0);
}

Bn parameter(const EVP_PKEY* key, const char* name) {
  // A null pointer makes OpenSSL allocate the number; the returned Bn then owns it.
  BIGNUM* raw = nullptr;
  need(EVP_PKEY_get_bn_param(key, name, &raw) == 1);
  return Bn(raw);
}

}  // namespace

void checkRsaKeyPair(const RsaNumbers& numbers) {
  const Bn n = number(numbers.n), e = number(numbers.e), d = number(numbers.d), p = number(numbers.p),
           q = number(numbers.q), iqmp = number(numbers.iqmp);
  // These fields carry no dmp1 or dmq1, so the nulls skip just that comparison.
  checkRsa(n.get(), e.get(), d.get(), p.get(), q.get(), iqmp.get(), nullptr, nullptr);
}

void checkEcdsaKeyPair(std::string_view curve, std::string_view point, std::string_view scalar) {
  const int nid = curve == "nistp256"   ? NID_X9_62_prime256v1
                  : curve == "nistp384" ? NID_secp384r1
                  : curve == "nistp521" ? NID_secp521r1
                                        : NID_undef;
  if (nid == NID_undef) throw KeyFormatError("unsupported EC curve");
  // The temporary number lives until the call returns, so the raw pointer stays valid throughout.
  checkEcdsa(nid, point, number(scalar).get());
}

void checkKeyPair(const EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "RSA")) {
    const Bn n = parameter(key, OSSL_PKEY_PARAM_RSA_N), e = parameter(key, OSSL_PKEY_PARAM_RSA_E),
             d = parameter(key, OSSL_PKEY_PARAM_RSA_D), p = parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
             q = parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2), dmp1 = parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
             dmq1 = parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT2),
             iqmp = parameter(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    checkRsa(n.get(), e.get(), d.get(), p.get(), q.get(), iqmp.get(), dmp1.get(), dmq1.get());
  } else if (EVP_PKEY_is_a(key, "EC")) {
    char group[64] = {};
    need(EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1);
    // An uncompressed P-521 point takes 1 + 2 * 66 = 133 bytes, so it fits.
    unsigned char point[160];
    std::size_t length = 0;
    need(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) == 1);
    const Bn scalar = parameter(key, OSSL_PKEY_PARAM_PRIV_KEY);
    // Unlike checkEcdsaKeyPair with its three curves, this accepts whatever curve OpenSSL knows by
    // that short name; an unknown name gives NID_undef.
    const int nid = OBJ_sn2nid(group);
    need(nid != NID_undef);
    checkEcdsa(nid, {reinterpret_cast<const char*>(point), length}, scalar.get());
  } else {
    throw KeyFormatError("not an RSA or EC key");
  }
}

}  // namespace ostrel

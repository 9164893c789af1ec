// bcrypt-pbkdf against published known answers: the vectors of OpenBSD's
// regress/lib/libutil/bcrypt_pbkdf, as carried by Go's
// golang.org/x/crypto/ssh/internal/bcrypt_pbkdf tests and RustCrypto's
// password-hashes/bcrypt-pbkdf/tests/test_vectors.rs. They cover a NUL in
// password and salt, a one-byte salt, outputs shorter than, equal to and
// longer than one 32-byte block (the interleaving), and a long password.
#include <gtest/gtest.h>

#include <string>

#include "core/keys/bcrypt_pbkdf.h"

namespace ostrel {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(BcryptPbkdf, MatchesThePublishedVectors) {
  using namespace std::string_literals;
  struct Case {
    std::string password, salt;
    unsigned rounds;
    std::string expected;
  } cases[] = {
      {"password", "salt", 4, "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9"},
      {"password", "\0"s, 4, "c12b566235eee04c212598970a579a67"},
      {"\0"s, "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
      {"password\0"s, "salt\0"s, 4, "7410e44cf4fa07bfaac8a928b1727fac001375e7bf7384370f48efd121743050"},
      {"pass\0wor"s, "sa\0l"s, 4, "c2bffd9db38f6569efef4372f4de83c0"},
      {"pass\0word"s, "sa\0lt"s, 4, "4ba4ac3925c0e8d7f0cdb6bb1684a56f"},
      {"password", "salt", 8,
       "e1367ec5151a33faac4cc1c144cd23fa15d5548493ecc99b9b5d9c0d3b27bec76227ea66088b849b20ab7aa478010246e74bba51723f"
       "efa9f9474d6508845e8d"},
      {"password", "salt", 42, "833cf0dcf56db65608e8f0dc0ce882bd"},
      {"Lorem ipsum dolor sit amet, consectetur adipisicing elit, sed do eiusmod tempor incididunt ut labore et "
       "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea "
       "commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat "
       "nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt mollit "
       "anim id est laborum.",
       "salis\0"s, 8, "10978b07253df57f71a162eb0e8ad30a"},
  };
  for (const auto& c : cases) {
    const Secret key = bcryptPbkdf(c.password, c.salt, c.rounds, c.expected.size() / 2);
    EXPECT_EQ(hex(key.view()), c.expected) << "rounds " << c.rounds << ", salt of " << c.salt.size();
  }
}

TEST(BcryptPbkdf, RefusesBoundsItCannotMeet) {
  EXPECT_THROW(bcryptPbkdf("pw", "salt", 0, 16), std::invalid_argument);
  EXPECT_THROW(bcryptPbkdf("pw", "", 1, 16), std::invalid_argument);
  EXPECT_THROW(bcryptPbkdf("pw", "salt", 1, 0), std::invalid_argument);
  EXPECT_THROW(bcryptPbkdf("pw", "salt", 1, 1025), std::invalid_argument);
}

// Blocks are derived two at a time, and an odd one alone. Block b's bytes do
// not depend on how many blocks there are, only where they land (byte i at
// i * blocks + b), so a three-block output must hold the two blocks of the
// published 64-byte vector.
TEST(BcryptPbkdf, AnOddBlockCountGivesTheSameBlocks) {
  const Secret two = bcryptPbkdf("password", "salt", 8, 64);
  const Secret three = bcryptPbkdf("password", "salt", 8, 96);
  for (std::size_t i = 0; i < 32; ++i) {
    ASSERT_EQ(three.view()[3 * i], two.view()[2 * i]) << i;
    ASSERT_EQ(three.view()[3 * i + 1], two.view()[2 * i + 1]) << i;
  }
}

}  // namespace
}  // namespace ostrel

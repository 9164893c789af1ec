#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/models/endpoint.h"

namespace ostrel {
namespace {

struct Parsed {
  std::string input, username, port;
  bool saved;
  std::string user, host;
  int number;
  std::string display;
};

TEST(Endpoint, ParsesAddressesAndFields) {
  const std::vector<Parsed> cases = {
      {"deploy@192.0.2.10", "", "", false, "deploy", "192.0.2.10", 22, "deploy@192.0.2.10"},
      {"web1:2222", "alice", "", false, "alice", "web1", 2222, "alice@web1:2222"},
      {"web1:2222", "alice", "2222", false, "alice", "web1", 2222, "alice@web1:2222"},
      {"web1", "alice", "2222", false, "alice", "web1", 2222, "alice@web1:2222"},
      {"2001:db8::1", "root", "", false, "root", "2001:db8::1", 22, "root@[2001:db8::1]"},
      {"[fe80::1%eth0]:22", "root", "", false, "root", "fe80::1%eth0", 22, "root@[fe80::1%eth0]"},
      {"admin@[FE80::1%ETH0]:2222", "", "", false, "admin", "fe80::1%eth0", 2222, "admin@[fe80::1%eth0]:2222"},
      {"[::ffff:192.0.2.1]", "u", "", false, "u", "::ffff:192.0.2.1", 22, "u@[::ffff:192.0.2.1]"},
      {"1.2.3", "u", "", false, "u", "1.2.3", 22, "u@1.2.3"},
      {"255.0.010.1", "u", "", false, "u", "255.0.010.1", 22, "u@255.0.010.1"},
      {"Web1.LAN", "u", "", false, "u", "web1.lan", 22, "u@web1.lan"},
      {"\u00C4BC.example", "u", "", false, "u", "\u00E4bc.example", 22, "u@\u00E4bc.example"},
      {"a@b@web1", "", "", false, "a@b", "web1", 22, "a@b@web1"},
      {"bob@web1", "bob", "", false, "bob", "web1", 22, "bob@web1"},
      {"\xE3\x80\x80 bob@web1:2200\t", "  bob ", " 2200 ", false, "bob", "web1", 2200, "bob@web1:2200"},
      {"web1", "bob", "0022", false, "bob", "web1", 22, "bob@web1"},
      {"web1:0000000000000000000000000000000000022", "bob", "", false, "bob", "web1", 22, "bob@web1"},
      {"web1:22", "bob", "0022", false, "bob", "web1", 22, "bob@web1"},
      {"web1", "bob", "65535", false, "bob", "web1", 65535, "bob@web1:65535"},
      {"web1", "bob", "1", false, "bob", "web1", 1, "bob@web1:1"},
      // A stored profile skips the character checks of user and host.
      {"my user@web1", "", "", true, "my user", "web1", 22, "my user@web1"},
      {"u@web?1", "", "", true, "u", "web?1", 22, "u@web?1"},
      {"u@256.1.1.1", "", "", true, "u", "256.1.1.1", 22, "u@256.1.1.1"},
      {"u@[web1]:2222", "", "", true, "u", "web1", 2222, "u@web1:2222"},
      // What a plain host cannot hold keeps its brackets, so it reads back.
      {"u@[web/1]", "", "", true, "u", "web/1", 22, "u@[web/1]"},
      {"u@[8(\x17]:2", "", "", true, "u", "8(\x17", 2, "u@[8(\x17]:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " | " + c.username + " | " + c.port);
    const Endpoint endpoint = Endpoint::parse(c.input, c.username, c.port, c.saved);
    EXPECT_EQ(endpoint.username(), c.user);
    EXPECT_EQ(endpoint.host(), c.host);
    EXPECT_EQ(endpoint.port(), c.number);
    EXPECT_EQ(endpoint.display(), c.display);
    // The display form is the stored form: it reads back to the same endpoint.
    EXPECT_EQ(Endpoint::parse(endpoint.display(), "", "", true), endpoint);
  }
}

struct Refused {
  std::string input, username, port;
  std::string message;
  EndpointField field;
  bool saved = false;
};

TEST(Endpoint, RefusesBadInputWithTheMessageOfItsField) {
  const std::string address = "Enter a hostname or IP address.";
  const std::string ipv6 = "Enter a valid IPv6 address. Use [address]:port for an inline port.";
  const std::string ipv4 = "Enter a valid IPv4 address.";
  const std::string noUser = "Enter your SSH username.";
  const std::string differ = "The usernames differ. Use the same account or remove it from the address.";
  const std::string userChars = "Enter a username without spaces, slashes or colons.";
  const std::string port = "Enter a port from 1 to 65535.";
  const std::string ports = "The two port numbers differ.";
  using F = EndpointField;
  const std::vector<Refused> cases = {
      {"", "u", "", address, F::address},
      {"  \t", "u", "", address, F::address},
      {"web 1", "u", "", address, F::address},
      {"web/1", "u", "", address, F::address},
      {"web\x01", "u", "", address, F::address},
      {"[fe80::1%eth 0]", "u", "", address, F::address},
      {"[::1]x", "u", "", address, F::address},
      {"[::1]:22:", "u", "", address, F::address},
      {"u@", "", "", address, F::address},
      {"web\\1", "u", "", address, F::address},
      {"web?1", "u", "", address, F::address},
      {"web#1", "u", "", address, F::address},
      {"web\1771", "u", "", address, F::address},
      {"[web1]", "u", "", ipv6, F::address},
      {"[fe80::1%]", "u", "", ipv6, F::address},
      {"[fe80::1%eth/0]", "u", "", ipv6, F::address},
      {"[fe80::1%eth\xC3\xA9]", "u", "", ipv6, F::address},
      {"[1.2.3.4]", "u", "", ipv6, F::address},
      {"web1:22:33", "u", "", ipv6, F::address},  // two colons read as IPv6
      {"256.1.1.1", "u", "", ipv4, F::address},
      {"1.2.3.0001", "u", "", ipv4, F::address},
      {"256.1.1.1", "", "", ipv4, F::address},  // the host is checked before the user name
      {"@web1", "", "", noUser, F::username},
      {"web1", "", "", noUser, F::username},
      {"web1", " \xE3\x80\x80", "", noUser, F::username},
      {"a@b@web1", "x", "", differ, F::username},
      {"bob @web1", "bob", "", differ, F::username},  // the address's user part is not trimmed
      {"@web1", "x", "", differ, F::username},        // an empty user part still differs
      {"web1", "bad user", "", userChars, F::username},
      {"my user@web1", "", "", userChars, F::username},
      {"web1", "a/b", "", userChars, F::username},
      {"web1", "a:b", "", userChars, F::username},
      {"web1", "a\177b", "", userChars, F::username},
      {"web1", "a\u00A0b", "", userChars, F::username},  // U+00A0 is \s
      {"web1", "u", "0", port, F::port},
      {"web1", "u", "65536", port, F::port},
      {"web1", "u", "+22", port, F::port},
      {"web1", "u", "-1", port, F::port},
      {"web1", "u", "\xEF\xBC\x92\xEF\xBC\x92", port, F::port},  // full-width 22
      {"web1", "u", "2 2", port, F::port},
      {"web1", "u", "18446744073709551638", port, F::port},  // 2^64 + 22
      {"web1", "u", "99999999999999999999999999999999", port, F::port},
      {"web1:", "u", "", port, F::port},
      {"web1:ssh", "u", "", port, F::port},
      {"web1: 22", "u", "", port, F::port},
      {"web1:x", "u", "22", port, F::port},  // the inline port is checked as well
      {"web1:2222", "alice", "22", ports, F::port},
      {"web1:22", "alice", "2222", ports, F::port},
      // A stored profile keeps the address and port checks.
      {"u@web 1", "", "", address, F::address, true},
      {"web1", "", "", noUser, F::username, true},
      {"u@web1:0", "", "", port, F::port, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input + " | " + c.username + " | " + c.port));
    try {
      Endpoint::parse(c.input, c.username, c.port, c.saved);
      ADD_FAILURE() << "accepted";
    } catch (const EndpointInputError& error) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.field(), c.field);
    }
  }
}

TEST(Endpoint, AuthorityAndTrustIdAlwaysCarryThePort) {
  const Endpoint plain = Endpoint::parse("root@192.0.2.10");
  EXPECT_EQ(plain.authority(), "192.0.2.10:22");
  EXPECT_EQ(plain.trustId(), R"(["192.0.2.10",22])");

  const Endpoint ipv6 = Endpoint::parse("admin@[fe80::1%eth0]:2222");
  EXPECT_EQ(ipv6.authority(), "[fe80::1%eth0]:2222");
  EXPECT_EQ(ipv6.trustId(), R"(["fe80::1%eth0",2222])");
}

// Written apart from the product's encoder: OpenSSL's standard Base64 with
// the two URL-safe substitutions.
std::string base64Url(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

TEST(Endpoint, PasswordIdEncodesAccountAddressAndFingerprint) {
  const std::string fingerprint = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";
  // Three user names give the three lengths modulo 3, so every padding form.
  struct Case {
    std::string address, json;
  };
  const std::vector<Case> cases = {
      {"a@192.0.2.10", R"(["a","[\"192.0.2.10\",22]","SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"])"},
      {"ab@192.0.2.10", R"(["ab","[\"192.0.2.10\",22]","SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"])"},
      {"abc@192.0.2.10", R"(["abc","[\"192.0.2.10\",22]","SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"])"},
      {"j\xC3\xB6rg@[::1]:2222",
       "[\"j\xC3\xB6rg\",\"[\\\"::1\\\",2222]\",\"SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s\"]"},
      {"a\"b@web1", R"(["a\"b","[\"web1\",22]","SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"])"},
  };
  std::vector<char> paddings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string id = Endpoint::parse(c.address, "", "", true).passwordId(fingerprint);
    EXPECT_EQ(id, "password." + base64Url(c.json));
    paddings.push_back(static_cast<char>('0' + std::count(id.begin(), id.end(), '=')));
  }
  EXPECT_NE(std::find(paddings.begin(), paddings.end(), '0'), paddings.end());
  EXPECT_NE(std::find(paddings.begin(), paddings.end(), '1'), paddings.end());
  EXPECT_NE(std::find(paddings.begin(), paddings.end(), '2'), paddings.end());
  // A known value, so the helper above cannot be wrong in the same way; it
  // holds both URL-safe letters and a pad.
  EXPECT_EQ(
      Endpoint::parse("??\xC3\xBE@web1").passwordId(fingerprint),
      "password.WyI_P8O-IiwiW1wid2ViMVwiLDIyXSIsIlNIQTI1Njp1TmlWenRrc0NzRGhjYzB1OWU4QnVqUVhWVXBLWklEVE1jekN2ajN0RDJz"
      "Il0=");
}

}  // namespace
}  // namespace ostrel

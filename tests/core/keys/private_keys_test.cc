// Private keys without a server: keys we generate must be read by
// ssh-keygen and give the same public key; then the refusals: several keys,
// foreign labels, damaged, cut and lengthened containers, wrong passphrases.
// Keys that ssh-keygen writes are imported in key_interop_test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "core/keys/key_errors.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/keys/private_keys.h"
#include "tests/core/keys/public_key_line.h"
#include "tests/support/local_files.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

using test::readFile;
using test::typeAndKey;

// A key made by ssh-keygen in a private folder.
struct KeygenKey {
  KeygenKey(const std::string& options, const std::string& passphrase) : passphrase(passphrase) {
    path = dir.path() / "key";
    test::shell("ssh-keygen -q " + options + " -N '" + passphrase + "' -C 'file comment' -f " + path.string());
    text = readFile(path);
  }
  std::string publicKey() const { return test::shell("ssh-keygen -y -P '" + passphrase + "' -f " + path.string()); }
  test::TempDir dir;
  std::filesystem::path path;
  std::string passphrase, text;
};

TEST(PrivateKeys, GeneratedKeysAreReadBySshKeygen) {
  struct Case {
    std::optional<Secret> passphrase;
    std::string cipher, kdf;
  } cases[] = {
      {std::nullopt, "none", "none"},
      {Secret(""), "none", "none"},
      {Secret("correct horse \xc3\xbc"), "aes256-ctr", "bcrypt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cipher);
    const Secret text = generatePrivateKey("generated key", c.passphrase);
    const auto blocks = readPemBlocks(text.view());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].label, "OPENSSH PRIVATE KEY");
    const Secret container = pemBody(blocks[0]);
    const OpenSshHead head = readOpenSshHead(container.view());
    EXPECT_EQ(head.cipher, c.cipher);
    EXPECT_EQ(head.kdf, c.kdf);
    // OpenSSH's own armour: 70 characters a line.
    std::istringstream lines{std::string(text.view())};
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line.size(), 70u);

    const bool protectedKey = c.cipher != "none";
    EXPECT_EQ(isProtectedKey(text), protectedKey);
    const KeyInfo info = inspectPrivateKey("k", "laptop", text, c.passphrase);
    EXPECT_EQ(info.encrypted, protectedKey);

    test::TempDir dir;
    const auto path = dir.path() / "key";
    std::ofstream(path) << text.view();
    ::chmod(path.c_str(), 0600);
    const std::string passphrase = c.passphrase ? std::string(c.passphrase->view()) : "";
    const std::string theirs = test::shell("ssh-keygen -y -P '" + passphrase + "' -f " + path.string());
    EXPECT_EQ(theirs, typeAndKey(info.publicKey) + " generated key\n") << "the comment is the one given";
    if (protectedKey) {
      EXPECT_THROW(test::shell("ssh-keygen -y -P 'wrong' -f " + path.string() + " 2>/dev/null"), std::runtime_error);
    }
  }
  // Two keys are never the same.
  EXPECT_NE(inspectPrivateKey("a", "n", generatePrivateKey("c", std::nullopt), std::nullopt).publicKey,
            inspectPrivateKey("b", "n", generatePrivateKey("c", std::nullopt), std::nullopt).publicKey);
}

Secret openSshText(const std::vector<OpenSshKey>& keys, const std::optional<Secret>& passphrase = std::nullopt,
                   unsigned rounds = 24) {
  const Secret container = writeOpenSshKeys(keys, passphrase, rounds);
  return pemArmour("OPENSSH PRIVATE KEY", container.view());
}

OpenSshKey fixedKey(char fill) { return ed25519Key(Secret(std::string(32, fill)), "comment"); }

TEST(PrivateKeys, TextsThatAreNotExactlyOneReadableKeyAreRefused) {
  const KeygenKey pem("-t ecdsa -m PEM", "");
  const std::string one(openSshText({fixedKey(1)}).view());
  const std::string pkcs8 = test::shell("openssl genpkey -algorithm ed25519 2>/dev/null");
  struct Case {
    std::string name, text;
  } cases[] = {
      {"two keys in one container", std::string(openSshText({fixedKey(1), fixedKey(2)}).view())},
      {"two PEM blocks", one + pem.text},
      {"no PEM block", "ssh-ed25519 AAAA"},
      {"no END line", one.substr(0, one.find("-----END"))},
      {"not base64", std::string(one).replace(one.find('\n') + 5, 1, "*")},
      {"truncated container", one.substr(0, one.find("-----END") - 40) + "\n-----END OPENSSH PRIVATE KEY-----\n"},
      {"PEM body that is no key", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"},
      {"over 1 MiB", one + std::string(1 << 20, '\n')},
      {"RSA under 1024 bits", test::shell("openssl genrsa -traditional 768 2>/dev/null")},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(inspectPrivateKey("k", "n", Secret(c.text), std::nullopt), KeyFormatError) << c.name;
  }
  try {
    inspectPrivateKey("k", "n", Secret(pkcs8), std::nullopt);
    ADD_FAILURE() << "a PKCS#8 key was accepted";
  } catch (const KeyFormatError& e) {
    EXPECT_STREQ(e.what(), "Unsupported key type: PRIVATE KEY");
  }
}

// Every byte of a container changed in turn: each change is refused, or
// (in the unencrypted comment, which nothing guards) gives the same key,
// private half included: a damaged RSA or ECDSA number would load and then
// sign wrongly. A sealed container refuses every change.
TEST(PrivateKeys, ADamagedContainerNeverGivesAnotherKey) {
  const Secret ed25519 = writeOpenSshKeys({fixedKey(7)}, std::nullopt);
  const KeygenKey rsa("-t rsa -b 1024", ""), ecdsa("-t ecdsa -b 521", "");
  const KeygenKey gcm("-t ed25519 -a 1 -Z aes256-gcm@openssh.com", "pw");
  const Secret rsaContainer = pemBody(readPemBlocks(rsa.text).front());
  const Secret ecdsaContainer = pemBody(readPemBlocks(ecdsa.text).front());
  const Secret sealed = pemBody(readPemBlocks(gcm.text).front());
  struct Case {
    const char* name;
    std::string_view container;
    bool everyChangeRefused;
  } cases[] = {{"ed25519", ed25519.view(), false},
               {"rsa", rsaContainer.view(), false},
               {"ecdsa", ecdsaContainer.view(), false},
               {"aes-gcm", sealed.view(), true}};
  for (const auto& c : cases) {
    const OpenSshKey expected = readOpenSshKeys(c.container, Secret("pw"), 1).front();
    for (std::size_t at = 0; at < c.container.size(); ++at) {
      std::string damaged(c.container);
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
      try {
        const auto keys = readOpenSshKeys(damaged, Secret("pw"), 1);
        EXPECT_FALSE(c.everyChangeRefused) << c.name << ": byte " << at << " changed and still read";
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_TRUE(keys[0].publicBlob == expected.publicBlob &&
                    keys[0].privateFields.view() == expected.privateFields.view())
            << c.name << ": byte " << at << " gave another key";
      } catch (const KeyFormatError&) {
      } catch (const WrongPassphrase&) {
      }
    }
  }
}

// PKCS#1 and SEC1 carry no checksum either: a changed bit of the key's DER
// bytes is refused, or (in the version number, which OpenSSL ignores) gives
// the same key.
TEST(PrivateKeys, ADamagedPemKeyNeverGivesAnotherKey) {
  for (const char* type : {"rsa -b 1024", "ecdsa -b 384"}) {
    const KeygenKey key(std::string("-t ") + type + " -m PEM", "");
    const PemBlock block = readPemBlocks(key.text).front();
    const Secret der = pemBody(block);
    const std::string expected = inspectPrivateKey("k", "n", Secret(key.text), std::nullopt).publicKey;
    std::size_t accepted = 0;
    for (std::size_t at = 0; at < der.size(); ++at) {
      std::string damaged(der.view());
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
      try {
        EXPECT_EQ(inspectPrivateKey("k", "n", pemArmour(block.label, damaged), std::nullopt).publicKey, expected)
            << type << ": byte " << at;
        ++accepted;
      } catch (const KeyFormatError&) {
      }
    }
    EXPECT_LE(accepted, 1u) << type;
  }
}

// A container cut at any byte, or with bytes after its end, is damaged, not
// a wrong passphrase, and gives nothing.
TEST(PrivateKeys, ACutOrLengthenedContainerIsAFormatError) {
  const Secret plain = writeOpenSshKeys({fixedKey(5)}, std::nullopt);
  const KeygenKey chacha("-t ed25519 -a 1 -Z chacha20-poly1305@openssh.com", "pw");
  const Secret sealed = pemBody(readPemBlocks(chacha.text).front());
  for (const std::string_view container : {plain.view(), sealed.view()}) {
    ASSERT_EQ(readOpenSshKeys(container, Secret("pw"), 1).size(), 1u);
    for (std::size_t size = 0; size < container.size(); ++size) {
      EXPECT_THROW(readOpenSshKeys(container.substr(0, size), Secret("pw"), 1), KeyFormatError) << "cut at " << size;
    }
    for (const std::string& tail : {std::string(1, '\0'), std::string(16, '\x01')}) {
      EXPECT_THROW(readOpenSshKeys(std::string(container) + tail, Secret("pw"), 1), KeyFormatError) << tail.size();
    }
  }
}

TEST(PrivateKeys, AWrongPassphraseIsToldApartFromDamage) {
  const Secret container = writeOpenSshKeys({fixedKey(3)}, Secret("right"), 1);
  EXPECT_THROW(readOpenSshKeys(container.view(), Secret("wrong"), 1), WrongPassphrase);
  EXPECT_THROW(readOpenSshKeys(container.view(), std::nullopt, 1), WrongPassphrase);
  EXPECT_EQ(readOpenSshKeys(container.view(), Secret("right"), 1).front().comment, "comment");
  EXPECT_THROW(readOpenSshKeys(container.view(), Secret("right"), 0), KeyFormatError) << "rounds over the cap";
  const std::string cut(container.view().substr(0, container.size() - 16));
  EXPECT_THROW(readOpenSshKeys(cut, Secret("right"), 1), KeyFormatError);
}

}  // namespace
}  // namespace ostrel

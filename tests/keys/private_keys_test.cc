// Private keys against the real OpenSSH tools: keys that ssh-keygen makes
// (every type and every cipher it seals them with, PEM as well) are
// inspected and must give ssh-keygen's own public key; keys we generate must
// be read by ssh-keygen and give the same public key. Then the refusals:
// several keys, foreign labels, damaged containers, wrong passphrases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "core/keys/key_errors.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/keys/private_keys.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "type base64" of a public key line, without its comment.
std::string typeAndKey(const std::string& line) {
  std::istringstream words(line);
  std::string type, key;
  words >> type >> key;
  return type + " " + key;
}

std::optional<Secret> passphraseOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return Secret(text);
}

// A key made by ssh-keygen in a private folder.
struct KeygenKey {
  KeygenKey(const std::string& options, const std::string& passphrase) : passphrase(passphrase) {
    path = dir.path() / "key";
    test::shell("ssh-keygen -q " + options + " -N '" + passphrase + "' -C 'file comment' -f " + path.string());
    text = readFile(path);
  }
  std::string publicKey() const {
    return test::shell("ssh-keygen -y -P '" + passphrase + "' -f " + path.string());
  }
  test::TempDir dir;
  std::filesystem::path path;
  std::string passphrase, text;
};

TEST(PrivateKeys, KeysOfEveryTypeAndCipherThatSshKeygenWritesAreRead) {
  struct Case {
    std::string options, passphrase;
    bool protectedKey;
  } cases[] = {
      {"-t ed25519", "", false},
      {"-t rsa -b 2048", "", false},
      {"-t ecdsa -b 256", "", false},
      {"-t ecdsa -b 384", "", false},
      {"-t ecdsa -b 521", "", false},
      {"-t ed25519 -a 8 -Z aes128-ctr", "pass phrase", true},
      {"-t ed25519 -a 8 -Z aes192-ctr", "pass phrase", true},
      {"-t ed25519 -a 8 -Z aes256-ctr", "pass phrase", true},
      {"-t ed25519 -a 8 -Z aes128-cbc", "pass phrase", true},
      {"-t ed25519 -a 8 -Z aes256-cbc", "pass phrase", true},
      {"-t ed25519 -a 8 -Z aes256-gcm@openssh.com", "pass phrase", true},
      {"-t ed25519 -a 8 -Z chacha20-poly1305@openssh.com", "pass phrase", true},
      {"-t rsa -b 2048 -a 8 -Z aes256-gcm@openssh.com", "p", true},
      {"-t ecdsa -b 384 -a 8 -Z chacha20-poly1305@openssh.com", "p", true},
      {"-t ecdsa -b 521 -a 8 -Z aes128-cbc", "p", true},
      // PKCS#1 and SEC1, plain and under legacy PEM encryption.
      {"-t rsa -b 2048 -m PEM", "", false},
      {"-t rsa -b 2048 -m PEM", "pem words", true},
      {"-t ecdsa -b 256 -m PEM", "", false},
      {"-t ecdsa -b 521 -m PEM", "pem words", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const KeygenKey key(c.options, c.passphrase);
    const Secret text(key.text);
    EXPECT_EQ(isProtectedKey(text), c.protectedKey);
    const KeyInfo info = inspectPrivateKey("id1", "my laptop", text, passphraseOf(c.passphrase));
    EXPECT_EQ(info.id, "id1");
    EXPECT_EQ(info.name, "my laptop");
    EXPECT_EQ(info.publicKey, typeAndKey(key.publicKey()) + " my laptop") << "the name, not the file's comment";
    EXPECT_EQ(info.encrypted, c.protectedKey);
    if (c.protectedKey) {
      EXPECT_THROW(inspectPrivateKey("id1", "n", text, Secret("wrong")), WrongPassphrase);
      EXPECT_THROW(inspectPrivateKey("id1", "n", text, std::nullopt), WrongPassphrase);
    }
  }
}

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
  const KeygenKey rsa("-t rsa -b 2048 -m PEM", "");
  const std::string one(openSshText({fixedKey(1)}).view());
  const std::string pkcs8 = test::shell("openssl genpkey -algorithm ed25519 2>/dev/null");
  struct Case {
    std::string name, text;
  } cases[] = {
      {"two keys in one container", std::string(openSshText({fixedKey(1), fixedKey(2)}).view())},
      {"two PEM blocks", one + rsa.text},
      {"no PEM block", "ssh-ed25519 AAAA"},
      {"no END line", one.substr(0, one.find("-----END"))},
      {"not base64", std::string(one).replace(one.find('\n') + 5, 1, "*")},
      {"truncated container", one.substr(0, one.find("-----END") - 40) + "\n-----END OPENSSH PRIVATE KEY-----\n"},
      {"PEM body that is no key", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"},
      {"over 1 MiB", one + std::string(1 << 20, '\n')},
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
// (in the unencrypted comment, which nothing guards) still gives the same
// public key. A sealed container refuses every one.
TEST(PrivateKeys, ADamagedContainerNeverGivesAnotherKey) {
  const OpenSshKey original = fixedKey(7);
  const Secret plain = writeOpenSshKeys({original}, std::nullopt);
  const KeygenKey gcm("-t ed25519 -a 1 -Z aes256-gcm@openssh.com", "pw");
  const Secret sealed = pemBody(readPemBlocks(gcm.text).front());
  struct Case {
    const char* name;
    std::string_view container;
    bool everyChangeRefused;
  } cases[] = {{"plain", plain.view(), false}, {"aes-gcm", sealed.view(), true}};
  for (const auto& c : cases) {
    const std::string expected = readOpenSshKeys(c.container, Secret("pw"), 1).front().publicBlob;
    for (std::size_t at = 0; at < c.container.size(); ++at) {
      std::string damaged(c.container);
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
      try {
        const auto keys = readOpenSshKeys(damaged, Secret("pw"), 1);
        EXPECT_FALSE(c.everyChangeRefused) << c.name << ": byte " << at << " changed and still read";
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].publicBlob, expected) << c.name << ": byte " << at << " gave another key";
      } catch (const KeyFormatError&) {
      } catch (const WrongPassphrase&) {
      }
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

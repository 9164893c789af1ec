// Private keys between the real OpenSSH tools, libssh and a real sshd.
// Strategy: ssh-keygen makes one key per type and re-seals a copy of it with
// every cipher it offers (so only five keys are generated, one of them RSA);
// each file must import with ssh-keygen's own public key and decode into a
// key that signs in to sshd on its own. PKCS#1 and SEC1 files, plain and
// under legacy DEK-Info encryption written by ssh-keygen and openssl, go the
// same way. Last, a key we generate with a passphrase signs in through the
// connector after the passphrase prompt, stored in the real keyring.
// Needs root (sshd, the test account) and runs inside with-keyring.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/keys/key_errors.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/keys/private_keys.h"
#include "core/ssh/connector.h"
#include "core/storage/workspace.h"
#include "platform/linux/keyring_store.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/core/keys/public_key_line.h"
#include "tests/support/fakes.h"
#include "tests/support/local_files.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

using test::readFile;
using test::typeAndKey;

using test::await;

constexpr const char* kPassphrase = "pass phrase \xc3\xbc";

class KeyInteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The keys this server accepts live in a file of its own: other test
    // programs rewrite the test account's authorized_keys while they run.
    dir = new test::TempDir();
    ::chmod(dir->path().c_str(), 0755);
    server = new test::OpenSshServer("ed25519", "AuthorizedKeysFile " + (dir->path() / "authorized_keys").string());
    // One key of each type, all allowed to sign in.
    for (const char* type : kTypes) {
      const auto path = base(type);
      test::shell("ssh-keygen -q -t " + std::string(type) + " -N '' -C 'file comment' -f " + path.string());
      authorized.push_back(typeAndKey(readFile(path.string() + ".pub")));
    }
  }
  static void TearDownTestSuite() {
    delete server;
    delete dir;
  }

  void SetUp() override { authorize(authorized); }

  static void authorize(const std::vector<std::string>& lines) {
    std::ofstream out(dir->path() / "authorized_keys");
    for (const auto& line : lines) out << line << "\n";
  }

  static std::filesystem::path base(const std::string& type) {
    std::string name = type;
    std::replace(name.begin(), name.end(), ' ', '_');
    return dir->path() / name;
  }

  // A copy of the type's key at name; ssh-keygen reseals it when given a
  // passphrase (few rounds: this is not about the rounds), or rewrites it as
  // PEM.
  static std::filesystem::path copyOf(const std::string& type, const std::string& name, const std::string& options,
                                      const std::string& passphrase) {
    const auto path = dir->path() / name;
    std::filesystem::copy_file(base(type), path, std::filesystem::copy_options::overwrite_existing);
    if (!options.empty()) {
      test::shell("ssh-keygen -q -p -P '' -N '" + passphrase + "' " + options + " -f " + path.string() + " >/dev/null");
    }
    return path;
  }

  // Signs in with this identity alone; a password question would mean the
  // key was refused.
  void signsIn(const Identity& identity) {
    prompts->asked.clear();
    const Endpoint to = Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server->port()));
    auto connection =
        await(connector.connect(to, Preferences(), prompts, std::make_shared<ConnectAttempt>(), {identity}));
    const auto result = await(connection.client->exec("id -un"));
    connection.client->close();
    EXPECT_EQ(result.output, "ostreltest\n");
    EXPECT_EQ(std::count(prompts->asked.begin(), prompts->asked.end(), "password"), 0);
  }

  // The file imports with ssh-keygen's public key and the given name, and
  // decodes into one key that signs in; a protected one refuses a wrong or
  // missing passphrase in both.
  void checkFile(const std::filesystem::path& path, const std::string& passphrase) {
    const Secret text(readFile(path));
    const bool protectedKey = !passphrase.empty();
    const std::optional<Secret> given = protectedKey ? std::optional<Secret>(Secret(passphrase)) : std::nullopt;
    EXPECT_EQ(isProtectedKey(text), protectedKey);
    const KeyInfo info = inspectPrivateKey("id1", "my laptop", text, given);
    const std::string theirs = test::shell("ssh-keygen -y -P '" + passphrase + "' -f " + path.string());
    EXPECT_EQ(info.publicKey, typeAndKey(theirs) + " my laptop") << "the name, not the file's comment";
    EXPECT_EQ(info.encrypted, protectedKey);
    const auto identities = transport->decodeIdentity(text, given);
    ASSERT_EQ(identities.size(), 1u);
    signsIn(identities[0]);
    if (protectedKey) {
      EXPECT_THROW(inspectPrivateKey("id1", "n", text, Secret("wrong")), WrongPassphrase);
      EXPECT_THROW(inspectPrivateKey("id1", "n", text, std::nullopt), WrongPassphrase);
      EXPECT_THROW(transport->decodeIdentity(text, Secret("wrong")), WrongPassphrase);
      EXPECT_THROW(transport->decodeIdentity(text, std::nullopt), WrongPassphrase);
    }
  }

  static constexpr const char* kTypes[] = {"ed25519", "rsa -b 2048", "ecdsa -b 256", "ecdsa -b 384", "ecdsa -b 521"};
  static inline test::OpenSshServer* server = nullptr;
  static inline test::TempDir* dir = nullptr;
  static inline std::vector<std::string> authorized;
  std::shared_ptr<LibsshTransport> transport = std::make_shared<LibsshTransport>();
  std::shared_ptr<KeyringStore> keyring = std::make_shared<KeyringStore>();
  DeviceVault vault{keyring};
  HostTrust trust{vault};
  Connector connector{trust, vault, transport};
  std::shared_ptr<test::ScriptedPrompts> prompts = std::make_shared<test::ScriptedPrompts>();
};

TEST_F(KeyInteropTest, EveryTypeUnderEveryCipherOfSshKeygenImportsAndSignsIn) {
  const char* ciphers[] = {"none",
                           "aes128-ctr",
                           "aes192-ctr",
                           "aes256-ctr",
                           "aes128-cbc",
                           "aes256-cbc",
                           "aes256-gcm@openssh.com",
                           "chacha20-poly1305@openssh.com"};
  for (const char* type : kTypes) {
    for (const std::string cipher : ciphers) {
      SCOPED_TRACE(std::string(type) + " " + cipher);
      const bool sealed = cipher != "none";
      const auto path = copyOf(type, "sealed", sealed ? "-a 2 -Z " + cipher : "", sealed ? kPassphrase : "");
      const Secret text(readFile(path));
      EXPECT_EQ(readOpenSshHead(pemBody(readPemBlocks(text.view()).front()).view()).cipher, cipher)
          << "ssh-keygen wrote the cipher asked for";
      checkFile(path, sealed ? kPassphrase : "");
    }
  }
}

TEST_F(KeyInteropTest, PkcsOneAndSecOneKeysPlainAndUnderLegacyEncryptionImportAndSignIn) {
  struct Case {
    std::string type, openssl, passphrase;
  } cases[] = {
      {"rsa -b 2048", "", ""},           // PKCS#1
      {"rsa -b 2048", "", kPassphrase},  // ssh-keygen's AES-128-CBC
      {"rsa -b 2048", "rsa -traditional -des3", "openssl words"},
      {"ecdsa -b 256", "", ""},  // SEC1
      {"ecdsa -b 384", "", kPassphrase},
      {"ecdsa -b 521", "ec -aes256", "openssl words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.openssl + (c.passphrase.empty() ? "" : " encrypted"));
    const auto path = copyOf(c.type, "pem", "-m PEM", c.openssl.empty() ? c.passphrase : "");
    if (!c.openssl.empty()) {
      test::shell("openssl " + c.openssl + " -in " + path.string() + " -passout 'pass:" + c.passphrase + "' -out " +
                  path.string() + ".enc 2>/dev/null && mv " + path.string() + ".enc " + path.string());
      ::chmod(path.c_str(), 0600);
    }
    const std::string text = readFile(path);
    ASSERT_EQ(text.find("-----BEGIN " + std::string(c.type[0] == 'r' ? "RSA" : "EC") + " PRIVATE KEY-----"), 0u);
    EXPECT_EQ(text.find("DEK-Info: ") != std::string::npos, !c.passphrase.empty());
    checkFile(path, c.passphrase);
  }
}

// Several keys in one protected container, as no OpenSSH tool writes them
// but the format allows: every key becomes an identity, in its order.
TEST_F(KeyInteropTest, EveryKeyOfAProtectedContainerOfSeveralSignsIn) {
  std::vector<OpenSshKey> keys;
  for (const char* type : {"ed25519", "ecdsa -b 384"}) {
    const Secret container = pemBody(readPemBlocks(readFile(base(type))).front());
    keys.push_back(readOpenSshKeys(container.view(), std::nullopt).front());
  }
  const Secret container = writeOpenSshKeys(keys, Secret(kPassphrase), 2);
  const Secret text = pemArmour("OPENSSH PRIVATE KEY", container.view());
  const auto identities = transport->decodeIdentity(text, Secret(kPassphrase));
  ASSERT_EQ(identities.size(), 2u);
  signsIn(identities[0]);
  signsIn(identities[1]);
  EXPECT_THROW(inspectPrivateKey("k", "n", text, Secret(kPassphrase)), KeyFormatError) << "an import takes one key";
}

TEST_F(KeyInteropTest, AGeneratedProtectedKeySignsInThroughTheConnectorAfterThePassphrasePrompt) {
  const Secret text = generatePrivateKey("laptop", Secret(kPassphrase));
  const KeyInfo info = inspectPrivateKey("k1", "laptop", text, Secret(kPassphrase));
  ASSERT_TRUE(info.encrypted);
  authorize({info.publicKey});
  Workspace workspace(std::make_shared<test::MemoryPreferences>(), vault);
  workspace.keys.push_back(info);
  await(keyring->write("identity.k1", text));
  const Endpoint to = Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server->port()));
  const Host host{"h1", to, "", "", "Development", false, false, "k1"};

  prompts->passphrases.push_back(std::string(kPassphrase));
  auto identities = await(connector.loadIdentities(workspace, host, prompts));
  EXPECT_EQ(prompts->asked, std::vector<std::string>{"passphrase:laptop"});
  ASSERT_EQ(identities.size(), 1u);
  signsIn(identities[0]);

  prompts->passphrases.push_back(std::string("wrong"));
  EXPECT_THROW(await(connector.loadIdentities(workspace, host, prompts)), IdentityUnavailable);
  await(keyring->remove("identity.k1"));
}

}  // namespace
}  // namespace ostrel

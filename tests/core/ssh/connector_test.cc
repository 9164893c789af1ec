// The connector against real servers: an OpenSSH sshd (password, keys,
// keyboard-interactive through PAM) and Dropbear, on loopback ports of their
// own, with the real keyring (run inside with-keyring, as root).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <openssl/evp.h>

#include "core/models/format_error.h"
#include "core/ssh/connector.h"
#include "core/storage/workspace.h"
#include "core/text/base64.h"
#include "platform/linux/keyring_store.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/process_counts.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

using test::await;
using test::KeyFile;
using test::ScriptedPrompts;

// One "openssh-key-v1" container holding the keys of unencrypted
// single-key files, as a tool that writes several keys would make it; the
// header may claim a cipher to stand for an encrypted one.
std::string containerOf(const std::vector<const KeyFile*>& keys, const std::string& cipher = "none") {
  struct Wire {
    std::string_view data;
    uint32_t u32() {
      const auto* b = reinterpret_cast<const unsigned char*>(data.data());
      data.remove_prefix(4);
      return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    }
    std::string_view string() {
      const uint32_t n = u32();
      const auto value = data.substr(0, n);
      data.remove_prefix(n);
      return value;
    }
  };
  const auto put = [](std::string& out, std::string_view value) {
    for (int shift : {24, 16, 8, 0}) out += char((value.size() >> shift) & 0xFF);
    out += value;
  };
  std::vector<std::string> decoded;
  std::string publics, privates = std::string(8, '\x2a');
  for (const KeyFile* key : keys) {
    std::string text = key->privateText();
    text = text.substr(text.find('\n') + 1);
    text = text.substr(0, text.find("-----"));
    std::erase(text, '\n');
    std::string bytes(text.size(), '\0');
    bytes.resize(size_t(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()))));
    decoded.push_back(bytes);
    Wire wire{decoded.back()};
    wire.data.remove_prefix(15);
    for (int i = 0; i < 3; ++i) wire.string();  // cipher, kdf, options
    wire.u32();
    put(publics, wire.string());
    Wire section{wire.string()};
    section.u32();
    section.u32();
    const std::string_view start = section.data;
    const std::string_view type = section.string();
    const int fields = type == "ssh-ed25519" ? 2 : type == "ssh-rsa" ? 6 : 3;
    for (int f = 0; f <= fields; ++f) section.string();  // the fields and the comment
    privates += start.substr(0, start.size() - section.data.size());
  }
  for (char pad = 1; privates.size() % 8 != 0; ++pad) privates += pad;
  std::string out("openssh-key-v1\0", 15);
  put(out, cipher);
  put(out, cipher == "none" ? "none" : "bcrypt");
  put(out, "");
  for (int shift : {24, 16, 8, 0}) out += char((keys.size() >> shift) & 0xFF);
  out += publics;
  put(out, privates);
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64Encode(out, Base64::standard, true) +
         "\n-----END OPENSSH PRIVATE KEY-----\n";
}

class ConnectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::OpenSshServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override { test::TestAccount::authorize({}); }

  Endpoint endpoint(const std::string& user = test::TestAccount::kName, int port = 0) const {
    return Endpoint::parse("127.0.0.1", user, std::to_string(port ? port : server->port()));
  }

  Task<VerifiedConnection> connect(const Endpoint& to, std::vector<Identity> identities = {},
                                   std::shared_ptr<ConnectAttempt> attempt = std::make_shared<ConnectAttempt>()) {
    return connector.connect(to, preferences, prompts, std::move(attempt), std::move(identities));
  }

  // Connects and returns the remote user name, or rethrows the failure.
  std::string whoami(const Endpoint& to, std::vector<Identity> identities = {}) {
    auto connection = await(connect(to, std::move(identities)));
    const auto result = await(connection.client->exec("id -un"));
    connection.client->close();
    EXPECT_EQ(result.exitStatus, 0);
    return result.output;
  }

  static inline test::OpenSshServer* server = nullptr;
  std::shared_ptr<KeyringStore> keyring = std::make_shared<KeyringStore>();
  DeviceVault vault{keyring};
  HostTrust trust{vault};
  std::shared_ptr<LibsshTransport> transport = std::make_shared<LibsshTransport>();
  Connector connector{trust, vault, transport};
  std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
  Preferences preferences;
};

TEST_F(ConnectorTest, PasswordAfterTrustOnFirstUseThenTheKeyIsRemembered) {
  prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
  EXPECT_EQ(whoami(endpoint()), "ostreltest\n");
  ASSERT_EQ(prompts->asked.size(), 2u);
  EXPECT_EQ(prompts->asked[0], "trust:ssh-ed25519");
  EXPECT_EQ(prompts->asked[1], "password");
  const auto entries = await(trust.entries());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->first, "[\"127.0.0.1\"," + std::to_string(server->port()) + "]");

  // The next connection, as any account, is not asked about the key again.
  prompts->asked.clear();
  prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
  EXPECT_EQ(whoami(endpoint()), "ostreltest\n");
  EXPECT_EQ(prompts->asked, std::vector<std::string>{"password"});
}

TEST_F(ConnectorTest, ARememberedPasswordIsSavedOnlyAfterSuccessAndThenUsedWithoutAsking) {
  // Wrong and remembered: authentication goes on to keyboard-interactive,
  // which the user cancels; nothing is saved.
  prompts->passwords.push_back(ScriptedPrompts::reply("wrong", true));
  prompts->challenges.push_back(std::nullopt);
  EXPECT_THROW(await(connect(endpoint())), ConnectionCancelled);
  const std::string fingerprint = await(trust.entries()).begin()->second;
  const std::string entry = endpoint().passwordId(fingerprint);
  EXPECT_FALSE(await(keyring->read(entry)).has_value());

  prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword, true));
  EXPECT_EQ(whoami(endpoint()), "ostreltest\n");
  auto saved = await(keyring->read(entry));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->view(), test::TestAccount::kPassword);

  prompts->asked.clear();
  EXPECT_EQ(whoami(endpoint()), "ostreltest\n");
  EXPECT_TRUE(prompts->asked.empty()) << prompts->asked.front();
  await(keyring->remove(entry));
}

TEST_F(ConnectorTest, ARejectedPasswordIsNotAskedAgainNorSavedAndKeyboardInteractiveFollows) {
  // Save ticked on the wrong password: keyboard-interactive then succeeds,
  // but the password the server refused must not be kept.
  prompts->passwords.push_back(ScriptedPrompts::reply("wrong", true));
  prompts->challenges.push_back(std::vector<std::string>{test::TestAccount::kPassword});
  // Authenticated is all this checks: after a failed PAM password, sshd's
  // own credential step fails the session that keyboard-interactive opened.
  auto connection = await(connect(endpoint()));
  connection.client->close();
  const std::string entry = endpoint().passwordId(connection.fingerprint);
  const auto saved = await(keyring->read(entry));
  if (saved) await(keyring->remove(entry));
  EXPECT_FALSE(saved.has_value()) << "the refused password was saved";
  EXPECT_EQ(std::count(prompts->asked.begin(), prompts->asked.end(), "password"), 1);
  ASSERT_EQ(prompts->requests.size(), 1u);
  ASSERT_EQ(prompts->requests[0].prompts.size(), 1u);
  EXPECT_FALSE(prompts->requests[0].prompts[0].echo) << "PAM asks for the password without echo";
  EXPECT_TRUE(test::runUntil(
      [] { return server->log().find("Accepted keyboard-interactive/pam for ostreltest") != std::string::npos; },
      std::chrono::seconds(10)));
}

TEST_F(ConnectorTest, KeyboardInteractiveThroughPamOpensASession) {
  test::OpenSshServer pamOnly("ed25519", "PasswordAuthentication no");
  prompts->challenges.push_back(std::vector<std::string>{test::TestAccount::kPassword});
  EXPECT_EQ(whoami(endpoint(test::TestAccount::kName, pamOnly.port())), "ostreltest\n");
  EXPECT_EQ(prompts->asked.back(), "challenge:|Password: ");
}

TEST_F(ConnectorTest, EveryMethodRefusedIsAnAuthenticationFailure) {
  prompts->passwords.push_back(ScriptedPrompts::reply("wrong"));
  prompts->challenges.push_back(std::vector<std::string>{"wrong"});
  prompts->challenges.push_back(std::vector<std::string>{"wrong"});
  prompts->challenges.push_back(std::vector<std::string>{"wrong"});
  EXPECT_THROW(await(connect(endpoint())), AuthenticationFailed);
}

TEST_F(ConnectorTest, KeysOfEveryFormatAuthenticate) {
  struct Case {
    std::string type, passphrase, format;
  } cases[] = {
      {"ed25519", "", ""},  {"ed25519", "secret words", ""},
      {"rsa", "", ""},      {"rsa", "pw123", "PEM"},
      {"ecdsa", "", "PEM"}, {"ecdsa", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.format + (c.passphrase.empty() ? "" : " encrypted"));
    KeyFile key(c.type, c.passphrase, c.format);
    test::TestAccount::authorize({key.publicLine()});
    std::optional<Secret> passphrase;
    if (!c.passphrase.empty()) passphrase = Secret(c.passphrase);
    const auto identities = transport->decodeIdentity(Secret(key.privateText()), passphrase);
    prompts->asked.clear();
    EXPECT_EQ(whoami(endpoint(), identities), "ostreltest\n");
    EXPECT_EQ(std::count(prompts->asked.begin(), prompts->asked.end(), "password"), 0);
  }
}

TEST_F(ConnectorTest, IdentityLoadingAsksForThePassphraseAndRefusesWhatItCannotDecode) {
  KeyFile key("ed25519", "open sesame");
  test::TestAccount::authorize({key.publicLine()});
  auto preferencesStore = std::make_shared<test::MemoryPreferences>();
  Workspace workspace(preferencesStore, vault);
  workspace.keys.push_back(KeyInfo{"k1", "laptop", key.publicLine(), true});
  await(keyring->write("identity.k1", Secret(key.privateText())));
  Host host{"h1", endpoint(), "", "", "Development", false, false, "k1"};

  prompts->passphrases.push_back("open sesame");
  auto identities = await(connector.loadIdentities(workspace, host, prompts));
  EXPECT_EQ(prompts->asked, std::vector<std::string>{"passphrase:laptop"});
  EXPECT_EQ(whoami(endpoint(), identities), "ostreltest\n");

  prompts->passphrases.push_back("wrong");
  EXPECT_THROW(await(connector.loadIdentities(workspace, host, prompts)), IdentityUnavailable);
  prompts->passphrases.push_back(std::nullopt);
  EXPECT_THROW(await(connector.loadIdentities(workspace, host, prompts)), ConnectionCancelled);

  // The preferred key stands in for a host without one; no key at all: none.
  Host keyless = host;
  keyless.keyId.reset();
  EXPECT_TRUE(await(connector.loadIdentities(workspace, keyless, prompts)).empty());
  workspace.settings.preferredKey = "missing";
  EXPECT_THROW(await(connector.loadIdentities(workspace, keyless, prompts)), IdentityUnavailable);
  await(keyring->remove("identity.k1"));
}

// The book that asked for the key may go while the user types its
// passphrase: the load then ends without touching the connector.
TEST_F(ConnectorTest, AConnectorDestroyedWhileThePassphraseIsAskedEndsTheLoadCancelled) {
  KeyFile key("ed25519", "open sesame");
  auto preferencesStore = std::make_shared<test::MemoryPreferences>();
  Workspace workspace(preferencesStore, vault);
  workspace.keys.push_back(KeyInfo{"k1", "laptop", key.publicLine(), true});
  await(keyring->write("identity.k1", Secret(key.privateText())));
  Host host{"h1", endpoint(), "", "", "Development", false, false, "k1"};

  auto doomed = std::make_unique<Connector>(trust, vault, transport);
  prompts->holdPassphrases = true;
  Task<std::vector<Identity>> loading = doomed->loadIdentities(workspace, host, prompts);
  ASSERT_TRUE(test::runUntil([&] { return !prompts->heldPassphrases.empty(); }));
  doomed.reset();
  prompts->heldPassphrases[0].complete(Secret("open sesame"));
  EXPECT_THROW(await(loading), ConnectionCancelled);
  await(keyring->remove("identity.k1"));
}

TEST_F(ConnectorTest, EveryKeyOfAContainerOfSeveralBecomesAnIdentity) {
  KeyFile ed25519("ed25519"), ecdsa("ecdsa"), rsa("rsa");
  const auto identities = transport->decodeIdentity(Secret(containerOf({&ed25519, &ecdsa, &rsa})), std::nullopt);
  ASSERT_EQ(identities.size(), 3u);
  // Only the last one opens the account: it must be whole and in its place.
  test::TestAccount::authorize({rsa.publicLine()});
  EXPECT_EQ(whoami(endpoint(test::TestAccount::kName), {identities[2]}), "ostreltest\n");
  EXPECT_EQ(std::count(prompts->asked.begin(), prompts->asked.end(), "password"), 0) << "the key opened it";
  EXPECT_THROW(transport->decodeIdentity(Secret(containerOf({&ed25519, &ecdsa}, "aes256-ctr")), Secret("pw")),
               std::exception)
      << "a container that claims a cipher but holds no KDF options is refused";
}

TEST_F(ConnectorTest, UndecodableKeysNeverCrashOrPrompt) {
  KeyFile plain("ed25519");
  const std::string text = plain.privateText();
  std::string damaged = text;
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  KeyFile pemNoPassphrase("rsa", "pw123", "PEM");
  const std::string pkcs8 = test::shell("openssl genpkey -algorithm ed25519 2>/dev/null");
  struct Case {
    std::string name, text;
    std::optional<Secret> passphrase;
  } cases[] = {
      {"damaged", damaged, std::nullopt},
      {"encrypted PEM without passphrase", pemNoPassphrase.privateText(), std::nullopt},
      {"encrypted PEM, wrong passphrase", pemNoPassphrase.privateText(), Secret("nope")},
      {"PKCS#8 label", pkcs8, std::nullopt},
      {"not a key", "hello", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(transport->decodeIdentity(Secret(c.text), c.passphrase), std::exception) << c.name;
  }
}

TEST_F(ConnectorTest, DecliningTheKeyOrAChangedKeyStopsBeforeAuthentication) {
  test::OpenSshServer other;
  const Endpoint there = endpoint(test::TestAccount::kName, other.port());
  prompts->trustAnswer = false;
  EXPECT_THROW(await(connect(there)), TrustDeclined);
  EXPECT_EQ(prompts->asked, std::vector<std::string>{"trust:ssh-ed25519"});

  prompts->trustAnswer = true;
  prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
  EXPECT_EQ(whoami(there), "ostreltest\n");

  other.restartWithNewHostKey("rsa");
  prompts->asked.clear();
  try {
    await(connect(there));
    FAIL() << "a changed key was accepted";
  } catch (const HostKeyChanged& changed) {
    EXPECT_NE(changed.remembered, changed.presented);
  }
  EXPECT_TRUE(prompts->asked.empty()) << "asked " << prompts->asked.front();
  await(trust.forget(there.trustId(), await(trust.entries()).at(there.trustId())));
}

TEST_F(ConnectorTest, CancellingWhileTheTrustQuestionIsOpenEndsWithConnectionCancelled) {
  test::OpenSshServer other;
  prompts->holdTrust = true;
  auto attempt = std::make_shared<ConnectAttempt>();
  const Endpoint there = endpoint(test::TestAccount::kName, other.port());
  auto connecting = connect(there, {}, attempt);
  test::runUntil([&] { return !prompts->heldTrust.empty(); });
  attempt->cancel();
  prompts->heldTrust[0].complete(true);
  EXPECT_THROW(await(connecting), ConnectionCancelled);
  EXPECT_EQ(await(trust.entries()).count(there.trustId()), 0u) << "an answer after the cancel was stored";
}

TEST_F(ConnectorTest, APeerThatNeverSpeaksTimesOutAsNegotiation) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 4);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  preferences.timeout = 1;
  try {
    await(connect(endpoint(test::TestAccount::kName, ntohs(address.sin_port))));
    FAIL() << "no time-out";
  } catch (const TimeoutError& error) {
    EXPECT_STREQ(error.what(), "SSH negotiation");
  }
  ::close(listener);
}

TEST_F(ConnectorTest, ARefusedPortIsASocketError) {
  EXPECT_THROW(await(connect(endpoint(test::TestAccount::kName, test::freeLoopbackPort()))), SocketError);
}

TEST_F(ConnectorTest, AUserNameReachesTheServerUnchanged) {
  prompts->passwords.push_back(ScriptedPrompts::reply("x"));
  prompts->challenges.push_back(std::nullopt);
  EXPECT_ANY_THROW(await(connect(endpoint("DOMAIN\\bob"))));
  EXPECT_NE(server->log().find("Invalid user DOMAIN\\\\bob"), std::string::npos) << server->log();
}

TEST_F(ConnectorTest, AShellRunsInAPseudoTerminalAndReportsItsExitStatus) {
  prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
  auto connection = await(connect(endpoint()));
  auto shell = await(connection.client->openShell(PtySize{100, 30}, std::nullopt));
  std::string output;
  shell->onOutput([&](std::string_view bytes, bool) { output += bytes; });
  shell->write("stty size; echo $TERM; exit 3\n");
  const auto status = await(shell->completed());
  EXPECT_EQ(status, 3);
  EXPECT_NE(output.find("30 100"), std::string::npos) << output;
  EXPECT_NE(output.find("xterm-256color"), std::string::npos) << output;
  connection.client->close();
  EXPECT_ANY_THROW(await(connection.client->transportEnded()));
}

// A question that fails on the main thread (the dialogs are gone, or the
// attempt was cancelled) ends the client with that failure, not as if the
// user had said no; the question after it is never asked.
TEST_F(ConnectorTest, AQuestionThatFailsOnTheMainThreadEndsTheClientWithItsOwnError) {
  struct DialogsGone : std::exception {};
  enum class Failing { trust, password, challenge };
  for (const Failing failing : {Failing::trust, Failing::password, Failing::challenge}) {
    SCOPED_TRACE(static_cast<int>(failing));
    int asked = 0;
    const auto fails = [&](Failing which) {
      ++asked;
      if (which == failing) throw DialogsGone();
    };
    ClientConfig config;
    config.username = test::TestAccount::kName;
    config.verifyHostKey = [&](std::string, std::string) {
      fails(Failing::trust);
      return readyTask(true);
    };
    config.password = [&] {
      fails(Failing::password);
      return readyTask(std::optional<Secret>());
    };
    config.keyboardInteractive = [&](ChallengeRequest) {
      fails(Failing::challenge);
      return failedTask<std::optional<std::vector<Secret>>>(std::make_exception_ptr(ConnectionCancelled()));
    };
    auto socket =
        await(transport->openSocket("127.0.0.1", server->port(), std::chrono::seconds(10), CancellationToken()));
    auto client = transport->createClient(std::move(socket), std::move(config));
    EXPECT_THROW(await(client->authenticated()), DialogsGone);
    EXPECT_EQ(asked, static_cast<int>(failing) + 1);
    client->close();
  }
  // A failed task is passed on as well: here a cancelled challenge.
  ClientConfig config;
  config.username = test::TestAccount::kName;
  config.verifyHostKey = [](std::string, std::string) { return readyTask(true); };
  config.password = [] { return readyTask(std::optional<Secret>()); };
  config.keyboardInteractive = [](ChallengeRequest) {
    return failedTask<std::optional<std::vector<Secret>>>(std::make_exception_ptr(ConnectionCancelled()));
  };
  auto socket =
      await(transport->openSocket("127.0.0.1", server->port(), std::chrono::seconds(10), CancellationToken()));
  auto client = transport->createClient(std::move(socket), std::move(config));
  EXPECT_THROW(await(client->authenticated()), ConnectionCancelled);
  client->close();
}

// Every descriptor and thread an attempt takes comes back, whichever way it
// ends: refused by the server, blocked by the host-key check, or connected
// and closed.
TEST(ConnectionResources, FailedAndClosedAttemptsGiveBackTheirDescriptorsAndThreads) {
  test::OpenSshServer passwordOnly("ed25519", "UsePAM no\nKbdInteractiveAuthentication no");
  test::OpenSshServer changed, declined;
  auto secure = std::make_shared<test::MemorySecureStore>();
  DeviceVault vault(secure);
  HostTrust trust(vault);
  Connector connector(trust, vault, std::make_shared<LibsshTransport>());
  auto prompts = std::make_shared<ScriptedPrompts>();
  const auto at = [](const test::SshServer& server) {
    return Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server.port()));
  };
  const auto connect = [&](const test::SshServer& server) {
    return await(connector.connect(at(server), Preferences(), prompts, std::make_shared<ConnectAttempt>(), {}));
  };
  const auto closeAfterUse = [&](const test::SshServer& server) {
    prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
    auto connection = connect(server);
    EXPECT_EQ(await(connection.client->exec("true")).exitStatus, 0);
    connection.client->close();
  };
  closeAfterUse(passwordOnly);
  closeAfterUse(changed);
  changed.restartWithNewHostKey("ed25519");

  const auto before = test::processCounts();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    switch (i % 3) {
      case 0:
        prompts->passwords.push_back(ScriptedPrompts::reply("wrong"));
        EXPECT_THROW(connect(passwordOnly), AuthenticationFailed);
        break;
      case 1: EXPECT_THROW(connect(changed), HostKeyChanged); break;
      default:
        prompts->trustAnswer = false;
        EXPECT_THROW(connect(declined), TrustDeclined);
        prompts->trustAnswer = true;
    }
  }
  closeAfterUse(passwordOnly);
  closeAfterUse(passwordOnly);
  test::expectCountsBackTo(before);
}

TEST(DropbearConnector, PasswordAndKey) {
  test::DropbearServer server;
  auto keyring = std::make_shared<KeyringStore>();
  DeviceVault vault(keyring);
  HostTrust trust(vault);
  auto transport = std::make_shared<LibsshTransport>();
  Connector connector(trust, vault, transport);
  auto prompts = std::make_shared<ScriptedPrompts>();
  const Endpoint to = Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(server.port()));

  prompts->passwords.push_back(ScriptedPrompts::reply(test::TestAccount::kPassword));
  auto byPassword = await(connector.connect(to, Preferences(), prompts, std::make_shared<ConnectAttempt>(), {}));
  EXPECT_EQ(await(byPassword.client->exec("id -un")).output, "ostreltest\n");
  byPassword.client->close();

  KeyFile key("ed25519");
  test::TestAccount::authorize({key.publicLine()});
  prompts->asked.clear();
  auto byKey = await(connector.connect(to, Preferences(), prompts, std::make_shared<ConnectAttempt>(),
                                       transport->decodeIdentity(Secret(key.privateText()), std::nullopt)));
  EXPECT_EQ(await(byKey.client->exec("id -un")).output, "ostreltest\n");
  EXPECT_TRUE(prompts->asked.empty());
  byKey.client->close();
}

}  // namespace
}  // namespace ostrel

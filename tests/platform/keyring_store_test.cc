// Runs inside with-keyring: a private D-Bus session with a real, unlocked
// GNOME Keyring. The desktop's keyring prompts are answered by gcr's mock
// prompter, which speaks the same protocol as the desktop's own.
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gtest/gtest.h>

#include "core/storage/workspace.h"
#include "core/trust/host_trust.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/keyring_store.h"
#include "tests/support/keyring_control.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using test::await;

std::string text(const std::optional<Secret>& secret) { return secret ? std::string(secret->view()) : "<none>"; }

TEST(KeyringStore, WritesReadsReplacesAndRemovesEntries) {
  KeyringStore store;
  EXPECT_EQ(text(await(store.read("password.abc="))), "<none>");
  await(store.write("password.abc=", Secret("s3cret 'quoted' ünïcode")));
  await(store.write("identity.k1", Secret("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n")));
  EXPECT_EQ(text(await(store.read("password.abc="))), "s3cret 'quoted' ünïcode");
  await(store.write("password.abc=", Secret("second")));
  EXPECT_EQ(text(await(store.read("password.abc="))), "second");
  EXPECT_EQ(text(await(store.read("identity.k1"))), "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n");
  await(store.remove("password.abc="));
  EXPECT_EQ(text(await(store.read("password.abc="))), "<none>");
  EXPECT_NO_THROW(await(store.remove("password.abc="))) << "removing a missing entry succeeds";
  EXPECT_EQ(text(await(store.read("identity.k1"))), "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n");
}

class LockedKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    await(store->write("biometric-lock", Secret("on")));
    test::lockKeyring();
  }
  void TearDown() override { test::unlockKeyring(); }

  std::shared_ptr<KeyringStore> store = std::make_shared<KeyringStore>();
};

TEST_F(LockedKeyring, EveryOperationFailsInsteadOfReadingNothing) {
  EXPECT_THROW(await(store->read("biometric-lock")), SecureStoreError);
  EXPECT_THROW(await(store->write("x", Secret("y"))), SecureStoreError);
  EXPECT_THROW(await(store->remove("biometric-lock")), SecureStoreError);
}

TEST_F(LockedKeyring, WorkspaceLoadFailsThenSucceedsAfterUnlockWithoutRestart) {
  auto preferences = std::make_shared<FilePreferencesService>();
  auto first = Workspace::load(preferences, store);
  test::runUntil([&] { return first.ready(); });
  EXPECT_TRUE(first.failed());

  test::unlockKeyring();
  auto retried = await(Workspace::load(preferences, store));
  EXPECT_TRUE(retried->biometricLock());
}

// The keyring locks itself between the store's lock check and its reading of
// the items (a screen lock, a time-out): what is there must not read as absent.
TEST(KeyringStore, AnEntryThatLocksWhileBeingReadIsAnErrorNotAbsent) {
  const std::string trusted = "SHA256:" + std::string(43, 'A');
  const Endpoint server = Endpoint::parse("admin@192.0.2.10");
  {
    KeyringStore plain;
    await(plain.write("biometric-lock", Secret("on")));
    await(plain.write(HostTrust::kEntry, Secret(R"({"[\"192.0.2.10\",22]":")" + trusted + R"("})")));
  }
  auto store = std::make_shared<KeyringStore>([] { test::lockKeyring(); });

  EXPECT_THROW(await(store->read("biometric-lock")), SecureStoreError) << "the app lock would read as off";
  test::unlockKeyring();

  // A changed key must stay blocked, never turn into a question about a new one.
  HostTrust trust{DeviceVault(store)};
  int asked = 0;
  TrustAsk ask = [&asked](Endpoint, std::string, std::string) {
    ++asked;
    return readyTask(true);
  };
  EXPECT_THROW(await(trust.verify(server, "ssh-ed25519", "SHA256:" + std::string(43, 'B'), ask)), SecureStoreError);
  EXPECT_EQ(asked, 0);
  test::unlockKeyring();
}

// The daemon's prompts go to gcr's mock prompter; each test scripts its answers.
class KeyringPrompts : public ::testing::Test {
 protected:
  void SetUp() override { prompter = gcr_mock_prompter_start(); }
  void TearDown() override {
    gcr_mock_prompter_stop();
    test::unlockKeyring();
  }
  // True when every scripted prompt was shown.
  static bool prompted() { return !gcr_mock_prompter_is_expecting(); }

  std::string prompter;
  std::shared_ptr<KeyringStore> store = std::make_shared<KeyringStore>();
};

TEST_F(KeyringPrompts, ALockedKeyringAsksTheDesktopToUnlockItAtStartAndRetry) {
  await(store->write("biometric-lock", Secret("on")));
  test::restartKeyring(test::KeyringState::locked, prompter);
  auto preferences = std::make_shared<FilePreferencesService>();

  // Declined: the start shows the keyring message.
  gcr_mock_prompter_expect_password_cancel();
  auto first = Workspace::load(preferences, store);
  test::runUntil([&] { return first.ready(); });
  EXPECT_TRUE(first.failed());
  EXPECT_TRUE(prompted()) << "no unlock prompt";

  // Retry asks again; the password opens it.
  const char* password = std::getenv("OSTREL_TEST_KEYRING_PASSWORD");
  gcr_mock_prompter_expect_password_ok(password ? password : "pw", nullptr);
  auto retried = await(Workspace::load(preferences, store));
  EXPECT_TRUE(prompted()) << "no unlock prompt on retry";
  EXPECT_TRUE(retried->biometricLock());
}

TEST_F(KeyringPrompts, WithoutAKeyringTheDesktopIsAskedToCreateOne) {
  test::restartKeyring(test::KeyringState::missing, prompter);

  gcr_mock_prompter_expect_password_cancel();
  EXPECT_THROW(await(store->write("password.abc=", Secret("s3cret"))), SecureStoreError);
  EXPECT_TRUE(prompted()) << "no prompt to create a keyring";

  gcr_mock_prompter_expect_password_ok("new keyring password", nullptr);
  await(store->write("password.abc=", Secret("s3cret")));
  EXPECT_TRUE(prompted());
  EXPECT_EQ(text(await(store->read("password.abc="))), "s3cret") << "the new keyring is the default one";
}

}  // namespace
}  // namespace ostrel

// Runs inside with-keyring: a private D-Bus session with a real, unlocked
// GNOME Keyring.
#include <gtest/gtest.h>

#include "core/storage/workspace.h"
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

}  // namespace
}  // namespace ostrel

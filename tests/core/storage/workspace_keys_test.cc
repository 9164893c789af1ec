// Adding and removing private keys against a real GNOME Keyring (inside
// with-keyring). The preferences store is the in-memory one, because a
// document write that fails is a fault the real file store can't be made to
// show on demand; the keyring's own failure is real: it is locked.
#include <gtest/gtest.h>

#include <set>

#include "core/keys/key_errors.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/keys/private_keys.h"
#include "core/storage/workspace.h"
#include "platform/linux/keyring_store.h"
#include "tests/support/fakes.h"
#include "tests/support/keyring_control.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using test::await;

// The real keyring, noting which entries were written, so a test can look
// for entries whose names it does not know in advance.
class NotingStore : public SecureStore {
 public:
  Task<std::optional<Secret>> read(std::string name) override { return keyring_.read(std::move(name)); }
  // The name is noted before the keyring is asked, so it is in the set even when the write then
  // fails. Nothing takes a name out again, so the set tells what was attempted, not what is
  // stored.
  Task<void> write(std::string name, Secret value) override {
    written.insert(name);
    return keyring_.write(std::move(name), std::move(value));
  }
  Task<void> remove(std::string name) override { return keyring_.remove(std::move(name)); }

  std::set<std::string> written;

 private:
  KeyringStore keyring_;
};

// Returns the optional that addKey and generatePrivateKey take, so a test can pass a passphrase
// inline, with std::nullopt for none.
std::optional<Secret> phrase(const char* text) { return Secret(std::string(text)); }

Host host(const std::string& id, std::optional<std::string> keyId) {
  return Host{id, Endpoint::parse("deploy@" + id), "", "", "Development", false, false, std::move(keyId)};
}

// One "id=key" string for each host, in list order, with "none" for a host without a key. A single
// comparison then covers the order of the hosts as well as their keys.
std::vector<std::string> keyIdsOf(const std::vector<Host>& hosts) {
  std::vector<std::string> out;
  for (const Host& h : hosts) out.push_back(h.id + "=" + h.keyId.value_or("none"));
  return out;
}

class WorkspaceKeys : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a test that stops while the keyring is locked doesn't
  // leave it locked for the next one.
  void TearDown() override { test::unlockKeyring(); }

  std::string stored(const std::string& entry) {
    const std::optional<Secret> value = await(store->read(entry));
    return value ? std::string(value->view()) : "<none>";
  }
  // The identity entries that were written and are still there.
  std::vector<std::string> identitiesLeft() {
    std::vector<std::string> out;
    for (const std::string& name : store->written) {
      // rfind with position 0 can match only at the start, so this is a prefix test. The read is
      // needed because a noted name may have been refused or removed since.
      if (name.rfind("identity.", 0) == 0 && stored(name) != "<none>") out.push_back(name);
    }
    return out;
  }

  // Members are initialised in the order they are declared, so these two must stay above the
  // workspace, which is built from them. The tests keep their own pointers to look at what the
  // workspace wrote.
  std::shared_ptr<test::MemoryPreferences> preferences = std::make_shared<test::MemoryPreferences>();
  std::shared_ptr<NotingStore> store = std::make_shared<NotingStore>();
  Workspace workspace{preferences, DeviceVault(store)};
};

TEST_F(WorkspaceKeys, AnAddedKeyIsStoredAsGivenUnderItsIdAndDescribedInTheDocument) {
  const Secret text = generatePrivateKey("file comment", phrase("open sesame"));
  int told = 0;
  // The subscription is held in a variable so that it lasts until the end of the test.
  Subscription listening = workspace.listen([&] { ++told; });

  const KeyInfo info = await(workspace.addKey("work laptop", text, phrase("open sesame")));

  EXPECT_EQ(info.id.size(), 32u);
  EXPECT_EQ(info.name, "work laptop");
  EXPECT_TRUE(info.encrypted);
  EXPECT_EQ(info.publicKey.rfind("ssh-ed25519 ", 0), 0u) << info.publicKey;
  EXPECT_TRUE(info.publicKey.ends_with(" work laptop")) << "the name, not the file's comment";
  EXPECT_EQ(stored("identity." + info.id), text.view()) << "the text exactly, still protected";
  ASSERT_EQ(workspace.keys.size(), 1u);
  EXPECT_EQ(workspace.keys[0].json(), info.json());
  EXPECT_EQ(told, 1);
  const std::string document = preferences->values.at(Workspace::kDocumentKey);
  // The key's JSON is looked for as dumped, so this also relies on the document writing its keys
  // with the same spacing and member order.
  EXPECT_NE(document.find(info.json().dump()), std::string::npos) << document;
  EXPECT_EQ(document.find("OPENSSH"), std::string::npos) << "no key text in the document";
}

TEST_F(WorkspaceKeys, AKeyThatCannotBeReadStoresNothing) {
  const Secret sealed = generatePrivateKey("k", phrase("right"));
  std::vector<OpenSshKey> two;
  // Two different 32-byte fills give two different keys, 'a' repeated for one and 'b' for the
  // other.
  for (char fill : {'a', 'b'}) two.push_back(ed25519Key(Secret(std::string(32, fill)), "k"));
  const Secret twoKeys = pemArmour("OPENSSH PRIVATE KEY", writeOpenSshKeys(two, std::nullopt).view());
  struct Case {
    const char* what;
    Secret text;
    std::optional<Secret> passphrase;
  } cases[] = {
      {"wrong passphrase", sealed, phrase("wrong")},
      {"no passphrase for a protected key", sealed, std::nullopt},
      {"not a key", Secret(std::string("hello")), std::nullopt},
      {"two keys in one container", twoKeys, std::nullopt},
  };
  // All the cases run against one workspace, so the checks after the loop cover every one of them.
  for (const Case& c : cases) {
    EXPECT_THROW(await(workspace.addKey("k", c.text, c.passphrase)), std::runtime_error) << c.what;
  }
  EXPECT_TRUE(workspace.keys.empty());
  // Names are noted on each attempt, so an empty set means no entry was even tried, rather than
  // written and then deleted.
  EXPECT_TRUE(store->written.empty());
  EXPECT_TRUE(preferences->written.empty());
}

TEST_F(WorkspaceKeys, AFailedDocumentWriteTakesTheKeyAndItsEntryOutAgain) {
  // One failing outcome is for the write made by addKey; the persist further down is expected to
  // succeed.
  preferences->outcomes = {false};
  int told = 0;
  Subscription listening = workspace.listen([&] { ++told; });

  EXPECT_THROW(await(workspace.addKey("k", generatePrivateKey("k", std::nullopt), std::nullopt)), PreferencesSaveError);

  EXPECT_TRUE(workspace.keys.empty());
  // Checked first, because the list of entries left would also be empty if nothing had ever been
  // written.
  ASSERT_EQ(store->written.size(), 1u) << "the entry was written";
  EXPECT_TRUE(identitiesLeft().empty()) << "and deleted again";
  EXPECT_EQ(told, 2) << "views heard of the key and of its going";
  await(workspace.persist());
  EXPECT_NE(preferences->values.at(Workspace::kDocumentKey).find(R"("keys":[])"), std::string::npos);
}

TEST_F(WorkspaceKeys, ALockedKeyringRefusesTheKeyAndLeavesTheWorkspaceAsItWas) {
  // Gives the document some content, so that comparing it before and after means more than
  // comparing two empty ones.
  workspace.hosts.push_back(host("web1", std::nullopt));
  const std::string before = workspace.document();
  test::lockKeyring();

  EXPECT_THROW(await(workspace.addKey("k", generatePrivateKey("k", std::nullopt), std::nullopt)), SecureStoreError);

  EXPECT_EQ(workspace.document(), before);
  EXPECT_TRUE(preferences->written.empty());
  // Looking for leftover entries reads the keyring, so it must be unlocked first.
  test::unlockKeyring();
  EXPECT_TRUE(identitiesLeft().empty());
}

TEST_F(WorkspaceKeys, RemovingAKeyClearsItFromItsHostsInPlaceAndFromThePreferredKey) {
  const KeyInfo used = await(workspace.addKey("used", generatePrivateKey("u", std::nullopt), std::nullopt));
  const KeyInfo kept = await(workspace.addKey("kept", generatePrivateKey("k", std::nullopt), std::nullopt));
  workspace.hosts = {host("h1", used.id), host("h2", kept.id), host("h3", used.id), host("h4", std::nullopt)};
  // Index 2 is h3, one of the two hosts that lose their key, so the label shows that only the key
  // was cleared.
  workspace.hosts[2].label = "db";
  workspace.settings.preferredKey = used.id;
  await(workspace.persist());

  await(workspace.removeKey(used));

  ASSERT_EQ(workspace.keys.size(), 1u);
  EXPECT_EQ(workspace.keys[0].id, kept.id);
  EXPECT_EQ(keyIdsOf(workspace.hosts), (std::vector<std::string>{"h1=none", "h2=" + kept.id, "h3=none", "h4=none"}));
  EXPECT_EQ(workspace.hosts[2].label, "db") << "the rest of the host is kept";
  EXPECT_FALSE(workspace.settings.preferredKey);
  EXPECT_EQ(stored("identity." + used.id), "<none>");
  EXPECT_NE(stored("identity." + kept.id), "<none>");
  // Nothing is persisted here between the removal and this check, so removeKey itself must have
  // saved the changed document.
  EXPECT_EQ(preferences->values.at(Workspace::kDocumentKey), workspace.document());

  // A preferred key other than the removed one stays.
  workspace.settings.preferredKey = kept.id;
  const KeyInfo other = await(workspace.addKey("other", generatePrivateKey("o", std::nullopt), std::nullopt));
  await(workspace.removeKey(other));
  EXPECT_EQ(workspace.settings.preferredKey, kept.id);
}

TEST_F(WorkspaceKeys, ARemovalTheKeyringRefusesChangesNothing) {
  const KeyInfo key = await(workspace.addKey("k", generatePrivateKey("k", std::nullopt), std::nullopt));
  // The host and the preferred key both point at the key, so a removal that cleared either before
  // the keyring refused would change the document compared below.
  workspace.hosts = {host("h1", key.id)};
  workspace.settings.preferredKey = key.id;
  await(workspace.persist());
  const std::string before = workspace.document();
  test::lockKeyring();

  EXPECT_THROW(await(workspace.removeKey(key)), SecureStoreError);

  EXPECT_EQ(workspace.document(), before);
  test::unlockKeyring();
  // The entry is read only after unlocking, which shows that the key itself outlived the refused
  // removal, not just its description.
  EXPECT_NE(stored("identity." + key.id), "<none>");
}

}  // namespace
}  // namespace ostrel

/*
 * Runs the workspace against in-memory preferences and keyring fakes, covering what it loads,
 * writes and announces. A test seeds the fakes, loads through the fixture, then compares the
 * workspace's state or its serialized document with what the fakes recorded. Loading and saving
 * are asynchronous, so results are awaited or the main loop is run until a condition holds. Both
 * fakes are shared with the workspace, which lets a test hold back, fail or inspect a write while
 * it is under way.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/storage/workspace.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using test::await;

class WorkspaceTest : public ::testing::Test {
 protected:
  std::shared_ptr<Workspace> load() { return await(Workspace::load(preferences, secure)); }
  // Puts the text straight into the fake's values without going through a save, so the list of
  // written documents still shows just what the workspace itself wrote.
  void store(const std::string& document) { preferences->store->values[Workspace::kDocumentKey] = document; }

  std::shared_ptr<test::MemoryPreferencesService> preferences = std::make_shared<test::MemoryPreferencesService>();
  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
};

TEST_F(WorkspaceTest, NoDocumentGivesTheDefaultsAndTheLockStillComesFromTheKeyring) {
  secure->entries["biometric-lock"] = "on";
  auto workspace = load();
  EXPECT_TRUE(workspace->hosts.empty());
  ASSERT_EQ(workspace->snippets.size(), 1u);
  EXPECT_EQ(workspace->snippets[0].id, "service-logs");
  EXPECT_TRUE(workspace->keys.empty());
  EXPECT_EQ(workspace->settings.json(), Preferences().json());
  EXPECT_TRUE(workspace->biometricLock());
  // The exact text fixes the order of the fields and the form of the numbers: fontSize is written
  // as 20.0, while desktopFontDefault stays a plain 20.
  EXPECT_EQ(workspace->document(),
            R"({"hosts":[],"snippets":[{"id":"service-logs","name":"Follow service logs","command":"journalctl -fu {{service}}"}],)"
            R"("keys":[],"settings":{"keepalive":30,"timeout":20,"fontSize":20.0,"desktopFontDefault":20,)"
            R"("commandColors":true,"preferredKey":null,"keys":["Esc","Tab","Ctrl","Alt","←","↓","↑","→","/","|"]}})");
  EXPECT_TRUE(preferences->store->written.empty()) << "a load never writes";
}

// Anything but the exact lower-case word leaves the lock off, including another case, a trailing
// space, 1 or an empty value.
TEST_F(WorkspaceTest, LockSwitchIsOnOnlyForExactlyOn) {
  for (const char* value : {"ON", "on ", "1", ""}) {
    secure->entries["biometric-lock"] = value;
    EXPECT_FALSE(load()->biometricLock()) << value;
  }
}

// The document gathers values that are easy to lose on the way through: an IPv6 address with a
// zone and a port, empty labels, a null keyId beside a set one, a fractional font size and a key
// row in a custom order.
TEST_F(WorkspaceTest, StoredDocumentRoundTripsByteForByte) {
  const std::string document =
      R"({"hosts":[{"id":"h1","address":"deploy@192.0.2.10","label":"","group":"web","environment":"Production",)"
      R"("favorite":true,"keyId":null,"tmux":false},{"id":"h2","address":"root@[fe80::1%eth0]:2222","label":"Lab",)"
      R"("group":"","environment":"Staging","favorite":false,"keyId":"k1","tmux":true}],"snippets":[],)"
      R"("keys":[{"id":"k1","name":"laptop","publicKey":"ssh-ed25519 AAAA laptop","encrypted":true}],)"
      R"("settings":{"keepalive":0,"timeout":45,"fontSize":14.5,"desktopFontDefault":20,"commandColors":false,)"
      R"("preferredKey":"k1","keys":["Tab","Esc"]}})";
  store(document);
  auto workspace = load();
  ASSERT_EQ(workspace->hosts.size(), 2u);
  EXPECT_EQ(workspace->hosts[1].endpoint.port(), 2222);
  EXPECT_TRUE(workspace->snippets.empty()) << "an empty list replaces the default snippet";
  EXPECT_EQ(workspace->document(), document);
}

// A null list and a missing one are treated alike. Both differ from an empty list, which is kept
// as the user's choice.
TEST_F(WorkspaceTest, AbsentListsAndSettingsTakeTheirDefaults) {
  store(R"({"hosts":null,"keys":null})");
  auto workspace = load();
  EXPECT_EQ(workspace->snippets.size(), 1u);
  EXPECT_EQ(workspace->settings.json(), Preferences().json());
}

// Each document has one flaw, from broken JSON through wrong types and missing fields to an
// invalid address. One bad entry fails the whole load instead of being skipped, so a later save
// cannot replace the user's data with a partial copy.
TEST_F(WorkspaceTest, BadDocumentsFailTheLoadAndWriteNothing) {
  const char* documents[] = {
      "not json",
      "[]",
      R"({"hosts":{}})",
      R"({"hosts":[1]})",
      R"({"hosts":[{"id":"h","address":"256.1.1.1"}]})",
      R"({"hosts":[{"id":"h","address":"@web1"}]})",
      R"({"hosts":[{"address":"a@web1"}]})",
      R"({"hosts":[{"id":"h","address":"a@web1","favorite":"yes"}]})",
      R"({"snippets":[{"id":"s","name":"n"}]})",
      R"({"keys":[{"id":"k","name":"n","publicKey":"p","encrypted":"no"}]})",
      R"({"settings":[]})",
      R"({"settings":{"keepalive":30.5}})",
      R"({"settings":{"keys":["Tab",3]}})",
  };
  for (const char* document : documents) {
    store(document);
    auto loading = Workspace::load(preferences, secure);
    // Waiting for readiness instead of awaiting the result lets the failure be inspected without
    // an exception ending the loop at the first document.
    test::runUntil([&] { return loading.ready(); });
    EXPECT_TRUE(loading.failed()) << document;
    EXPECT_EQ(preferences->store->values[Workspace::kDocumentKey], document);
  }
  EXPECT_TRUE(preferences->store->written.empty());
}

TEST_F(WorkspaceTest, LockedKeyringOrMissingStoreFailsTheLoad) {
  secure->locked = true;
  EXPECT_THROW(load(), SecureStoreError);
  secure->locked = false;
  preferences->failOpen = true;
  EXPECT_THROW(load(), std::runtime_error);
  preferences->failOpen = false;
  // With both faults cleared the same fakes load normally, so the two failures above came from the
  // flags.
  EXPECT_NO_THROW(load());
}

TEST_F(WorkspaceTest, PersistNotifiesAtOnceAndWritesInCallOrderEvenAfterAFailure) {
  auto workspace = load();
  auto& prefs = *preferences->store;
  // Held writes stay pending until released, so the test can look at the state between the call
  // and its completion. The outcomes make the first write fail and the second succeed.
  prefs.holdWrites = true;
  prefs.outcomes = {false, true};
  int notified = 0;
  auto listening = workspace->listen([&] { ++notified; });

  workspace->settings.keepalive = 10;
  auto first = workspace->persist();
  const std::string firstText = workspace->document();
  workspace->settings.keepalive = 11;  // after the call: not part of the first write
  auto second = workspace->persist();
  EXPECT_EQ(notified, 2) << "listeners hear persist before any write";
  EXPECT_EQ(prefs.heldWrites(), 1u) << "the second write waits behind the first";

  prefs.release();
  // The second write is issued once the first has finished, which takes turns of the main loop;
  // releasing again before that would find nothing held.
  test::runUntil([&] { return prefs.heldWrites() == 1; });
  prefs.release();
  EXPECT_THROW(await(first), PreferencesSaveError);
  EXPECT_NO_THROW(await(second));
  // The failed attempt is recorded too, and its text is the document as it stood at the first
  // call, with keepalive 10 and not 11.
  ASSERT_EQ(prefs.written.size(), 2u);
  EXPECT_EQ(prefs.written[0], firstText);
  EXPECT_EQ(prefs.values[Workspace::kDocumentKey], workspace->document());
  try {
    // A finished save can be awaited again and reports the same error.
    await(first);
  } catch (const PreferencesSaveError& error) {
    EXPECT_STREQ(error.what(), "Preferences failed to save");
  }
}

// Saving removes the host with the same id and appends the new version, so a, b, c becomes b, c, a
// with no duplicate. The changed label does not stop the copy from counting as saved, whereas a
// duplicate counts as a new host.
TEST_F(WorkspaceTest, SaveHostMovesAnEditedHostToTheEnd) {
  store(R"({"hosts":[{"id":"a","address":"u@a"},{"id":"b","address":"u@b"},{"id":"c","address":"u@c"}]})");
  auto workspace = load();
  Host edited = workspace->hosts[0];
  edited.label = "renamed";
  EXPECT_TRUE(workspace->isSaved(edited));
  await(workspace->saveHost(edited));
  std::vector<std::string> order;
  for (const auto& host : workspace->hosts) order.push_back(host.id);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(workspace->hosts.back().label, "renamed");

  Host fresh = edited.duplicate();
  EXPECT_FALSE(workspace->isSaved(fresh));
}

TEST_F(WorkspaceTest, LogKeepsTheFortyNewestLinesNewestFirstInIsoForm) {
  auto workspace = load();
  int notified = 0;
  auto listening = workspace->listen([&] { ++notified; });
  // This line is the oldest of 41, so the limit of 40 has to push out exactly this one. The
  // different kind makes its absence visible at the back of the list.
  workspace->log(Diagnostic::connected);
  for (int i = 0; i < 40; ++i) workspace->log(Diagnostic::transferFailed);
  EXPECT_EQ(notified, 41);
  ASSERT_EQ(workspace->diagnostics().size(), 40u);
  EXPECT_TRUE(workspace->diagnostics().back().ends_with("  transferFailed")) << "the oldest line was dropped";
  // UTC time with six fractional digits, then two spaces before the name of the event.
  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  transferFailed)");
  EXPECT_TRUE(std::regex_match(workspace->diagnostics().front(), form)) << workspace->diagnostics().front();
  EXPECT_TRUE(preferences->store->written.empty()) << "the log is never stored";
}

}  // namespace
}  // namespace ostrel

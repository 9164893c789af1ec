/*
 * Loads a Workspace from in-memory preferences and an in-memory keyring, then checks what it
 * shows, writes and announces. The whole document is one JSON text under a single preferences key,
 * while the lock switch comes from the keyring. A test puts text in with store(), calls load(),
 * changes the public lists and settings directly, then calls persist() or saveHost() and reads the
 * result with stored(). The fixture owns both stores, so a later load() in the same test sees what
 * earlier steps left there. Holding back the store's writes lets a test act between a persist call
 * and its write.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/storage/workspace.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using test::await;

// The address is built from the id, so two hosts with the same id differ only in their label. That
// makes host("a", "mine") an edit of host("a") and not another server.
Host host(const std::string& id, const std::string& label = "") {
  return Host{id, Endpoint::parse("u@" + id), label, "", "Development", false, false, std::nullopt};
}

// Shortens each host to its id, plus the label when there is one, so a single comparison covers
// order, membership and edits: host("c", "theirs") gives "c=theirs" and host("d") gives "d".
std::vector<std::string> ids(const std::vector<Host>& hosts) {
  std::vector<std::string> out;
  for (const auto& h : hosts) out.push_back(h.id + (h.label.empty() ? "" : "=" + h.label));
  return out;
}

class WorkspaceTest : public ::testing::Test {
 protected:
  // A failed load comes out of here as an exception, which the tests for bad documents and a
  // locked keyring rely on.
  std::shared_ptr<Workspace> load() { return await(Workspace::load(preferences, secure)); }
  // Sets the value directly, past the service's own write path, so nothing is added to written and
  // the workspace is not told. Tests that want the workspace to hear of a change use
  // writeFromElsewhere instead.
  void store(const std::string& document) { preferences->store->values[Workspace::kDocumentKey] = document; }
  std::string stored() { return preferences->store->values[Workspace::kDocumentKey]; }
  WorkspaceDocument storedDocument() { return WorkspaceDocument::parse(stored()); }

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
  // Pins the exact text, member order and number forms included: fontSize is written as 20.0 and
  // desktopFontDefault as 20, so one is a floating-point number and the other an integer.
  EXPECT_EQ(
      workspace->document(),
      R"({"hosts":[],"snippets":[{"id":"service-logs","name":"Follow service logs","command":"journalctl -fu {{service}}"}],)"
      R"("keys":[],"settings":{"keepalive":30,"timeout":20,"fontSize":20.0,"desktopFontDefault":20,)"
      R"("commandColors":true,"preferredKey":null,"keys":["Esc","Tab","Ctrl","Alt","←","↓","↑","→","/","|"]}})");
  EXPECT_TRUE(preferences->store->written.empty()) << "a load never writes";
}

TEST_F(WorkspaceTest, LockSwitchIsOnOnlyForExactlyOn) {
  // Near misses: other case, a trailing space, another truthy value and an empty one. Each leaves
  // the lock off without failing the load.
  for (const char* value : {"ON", "on ", "1", ""}) {
    secure->entries["biometric-lock"] = value;
    EXPECT_FALSE(load()->biometricLock()) << value;
  }
}

TEST_F(WorkspaceTest, StoredDocumentRoundTripsByteForByte) {
  // Holds the forms that are easily lost on the way through: null next to a set keyId, an empty
  // label, a keepalive of 0, a fractional font size, and an IPv6 address with a zone and a port. A
  // reordered member or a default filled in for one of them would break the comparison at the end.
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
  // The colons inside the brackets belong to the address; the port is what follows the closing
  // bracket.
  EXPECT_EQ(workspace->hosts[1].endpoint.port(), 2222);
  EXPECT_TRUE(workspace->snippets.empty()) << "an empty list replaces the default snippet";
  EXPECT_EQ(workspace->document(), document);
}

TEST_F(WorkspaceTest, AbsentListsAndSettingsTakeTheirDefaults) {
  // Null counts as absent for hosts and keys, while snippets and settings are left out altogether.
  // Leaving snippets out brings the default snippet back, unlike the empty list in the round trip
  // above.
  store(R"({"hosts":null,"keys":null})");
  auto workspace = load();
  EXPECT_EQ(workspace->snippets.size(), 1u);
  EXPECT_EQ(workspace->settings.json(), Preferences().json());
}

TEST_F(WorkspaceTest, BadDocumentsFailTheLoadAndWriteNothing) {
  // Faults at every depth: text that is not JSON, a top level or list of the wrong type, a bad
  // element, an address that does not parse, a missing required member, and fields of the wrong
  // type. A keepalive of 30.5 is refused, not rounded, and one bad entry in keys fails the whole
  // document.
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
    // A document problem, named by where it lies, never a keyring one.
    try {
      load();
      ADD_FAILURE() << "loaded " << document;
    } catch (const PreferencesUnreadable& error) {
      EXPECT_EQ(error.location(), "memory") << document;
    }
    // The unreadable text must still be there afterwards: writing defaults over it would destroy
    // the user's only copy.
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
  // With both faults cleared the same stores load again, so neither failure is remembered.
  EXPECT_NO_THROW(load());
}

TEST_F(WorkspaceTest, PersistNotifiesAtOnceAndWritesInCallOrderEvenAfterAFailure) {
  auto workspace = load();
  auto& prefs = *preferences->store;
  // Writes now wait in the store until release(), and outcomes gives their results in order: the
  // first fails, the second succeeds.
  prefs.holdWrites = true;
  prefs.outcomes = {false, true};
  int notified = 0;
  auto listening = workspace->listen([&] { ++notified; });

  workspace->settings.keepalive = 10;
  auto first = workspace->persist();
  // Taken before the next change, so it is the text the first write has to carry even though that
  // write finishes after keepalive has become 11.
  const std::string firstText = workspace->document();
  workspace->settings.keepalive = 11;  // after the call: not part of the first write
  auto second = workspace->persist();
  EXPECT_EQ(notified, 2) << "listeners hear persist before any write";
  EXPECT_EQ(prefs.heldWrites(), 1u) << "the second write waits behind the first";

  prefs.release();
  // The second write starts only once the first has ended and the main loop has run, so wait until
  // it is held before releasing it.
  test::runUntil([&] { return prefs.heldWrites() == 1; });
  prefs.release();
  // Each task reports its own write: the first failure reaches its caller and does not stop or
  // taint the second.
  EXPECT_THROW(await(first), PreferencesSaveError);
  EXPECT_NO_THROW(await(second));
  ASSERT_EQ(prefs.written.size(), 2u);
  EXPECT_EQ(prefs.written[0], firstText);
  EXPECT_EQ(prefs.values[Workspace::kDocumentKey], workspace->document());
  try {
    // The task keeps its failure, so awaiting it again throws the same error and its text can be
    // read.
    await(first);
  } catch (const PreferencesSaveError& error) {
    EXPECT_STREQ(error.what(), "Preferences failed to save");
  }
}

// A value set and set back while the first write is still on its way: the
// second write is a change of its own, on disk and here.
TEST_F(WorkspaceTest, AValueSetBackWhileTheFirstWriteIsUnderwayStaysSetBack) {
  auto workspace = load();
  auto& prefs = *preferences->store;
  prefs.holdWrites = true;
  workspace->settings.keepalive = 100;
  workspace->settings.keys = {"Tab", "Esc"};
  auto first = workspace->persist();
  // 30 is also the value the workspace was loaded with. Compared with the loaded document the
  // second write would hold no change at all; compared with the first write it turns 100 back into
  // 30. The comparison has to be with what the first write carries, or 100 would stay on disk.
  workspace->settings.keepalive = 30;
  workspace->settings.keys = Preferences::allowedKeys();
  auto second = workspace->persist();
  prefs.release();
  test::runUntil([&] { return prefs.heldWrites() == 1; });
  prefs.release();
  EXPECT_NO_THROW(await(first));
  EXPECT_NO_THROW(await(second));
  // Finishing the first write must not bring its 100 back into the workspace, since the value was
  // changed again after that persist call.
  EXPECT_EQ(workspace->settings.keepalive, 30);
  EXPECT_EQ(workspace->settings.keys, Preferences::allowedKeys());
  EXPECT_EQ(prefs.values[Workspace::kDocumentKey], workspace->document());
}

// Another running copy wrote the document after this one loaded it and
// before this one's write: each copy's changes survive.
TEST_F(WorkspaceTest, AWriteAppliesThisCopysChangesToTheDocumentAsStoredThen) {
  // The common starting point of both copies. Each side's changes are told apart by comparing with
  // it.
  WorkspaceDocument start;
  start.hosts = {host("a"), host("b"), host("c")};
  store(start.text());
  auto workspace = load();
  int notified = 0;
  auto listening = workspace->listen([&] { ++notified; });

  WorkspaceDocument theirs = start;  // the other copy: edits c, adds d, removes the snippet, sets the timeout
  theirs.hosts = {host("a"), host("b"), host("d"), host("c", "theirs")};
  theirs.snippets.clear();
  theirs.settings.timeout = 45;
  store(theirs.text());

  // This copy: edits a, removes b, adds e, sets the keep-alive.
  workspace->hosts.erase(workspace->hosts.begin() + 1);
  workspace->settings.keepalive = 5;
  // This write also carries the removal of b and the new keepalive, which were made without a
  // persist of their own: what counts is every difference from the loaded document, not just the
  // host passed in.
  await(workspace->saveHost(host("a", "mine")));
  await(workspace->saveHost(host("e")));

  const WorkspaceDocument result = storedDocument();
  // The store holds a, b, d, c=theirs when the write comes. Removing b leaves a, d, c=theirs;
  // saving a moves it to the end, giving d, c=theirs, a=mine; then e is added last.
  EXPECT_EQ(ids(result.hosts), (std::vector<std::string>{"d", "c=theirs", "a=mine", "e"}));
  EXPECT_TRUE(result.snippets.empty());
  EXPECT_EQ(result.settings.timeout, 45);
  EXPECT_EQ(result.settings.keepalive, 5);
  EXPECT_EQ(stored(), result.text()) << "the compact form";
  EXPECT_EQ(workspace->document(), stored()) << "this copy now shows the merged document";
  // Each saveHost announces itself once. The first write then brings in the other copy's changes,
  // which is the third call, and the second write finds nothing new to show.
  EXPECT_EQ(notified, 3) << "two persists, and the merged lists once";
}

TEST_F(WorkspaceTest, ACopyFollowsAnotherCopysWriteAndKeepsItsOwnUnsavedChanges) {
  WorkspaceDocument start;
  start.hosts = {host("a"), host("b")};
  store(start.text());
  auto workspace = load();
  int notified = 0;
  auto listening = workspace->listen([&] { ++notified; });
  workspace->settings.fontSize = 14;  // changed here, not persisted yet

  WorkspaceDocument theirs = start;
  theirs.hosts = {host("b"), host("a", "theirs")};
  theirs.settings.fontSize = 30;
  theirs.settings.commandColors = false;
  preferences->store->writeFromElsewhere(Workspace::kDocumentKey, theirs.text());
  EXPECT_EQ(notified, 1);
  // This copy had not touched the hosts, so it takes the other's list as it stands, new order
  // included.
  EXPECT_EQ(ids(workspace->hosts), (std::vector<std::string>{"b", "a=theirs"}));
  EXPECT_FALSE(workspace->settings.commandColors);
  EXPECT_EQ(workspace->settings.fontSize, 14) << "this copy's own change stays";

  await(workspace->persist());
  // Only the font size differs from the last known document, so only that is applied. Writing back
  // the hosts as first loaded would undo the other copy's edit and order.
  EXPECT_EQ(ids(storedDocument().hosts), (std::vector<std::string>{"b", "a=theirs"})) << "no stale write-back";
  EXPECT_EQ(storedDocument().settings.fontSize, 14);

  // A write that reaches back as is changes nothing here.
  notified = 0;
  preferences->store->writeFromElsewhere(Workspace::kDocumentKey, stored());
  EXPECT_EQ(notified, 0);
}

TEST_F(WorkspaceTest, SaveHostMovesAnEditedHostToTheEnd) {
  store(R"({"hosts":[{"id":"a","address":"u@a"},{"id":"b","address":"u@b"},{"id":"c","address":"u@c"}]})");
  auto workspace = load();
  Host edited = workspace->hosts[0];
  edited.label = "renamed";
  // The label already differs from the stored host, yet it still counts as saved, so the test is
  // not one of whole-host equality.
  EXPECT_TRUE(workspace->isSaved(edited));
  await(workspace->saveHost(edited));
  std::vector<std::string> order;
  for (const auto& host : workspace->hosts) order.push_back(host.id);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(workspace->hosts.back().label, "renamed");

  // A duplicate counts as new, where the edited copy of the same host did not.
  Host fresh = edited.duplicate();
  EXPECT_FALSE(workspace->isSaved(fresh));
}

TEST_F(WorkspaceTest, LogKeepsTheFortyNewestLinesNewestFirstInIsoForm) {
  auto workspace = load();
  int notified = 0;
  auto listening = workspace->listen([&] { ++notified; });
  // Logged first so that it is the oldest line. The 40 lines after it make 41, one over the limit,
  // and this is the one that has to go.
  workspace->log(Diagnostic::connected);
  for (int i = 0; i < 40; ++i) workspace->log(Diagnostic::transferFailed);
  EXPECT_EQ(notified, 41);
  ASSERT_EQ(workspace->diagnostics().size(), 40u);
  EXPECT_TRUE(workspace->diagnostics().back().ends_with("  transferFailed")) << "the oldest line was dropped";
  // UTC time with six fraction digits and a Z, then two spaces and the diagnostic's name. Nothing
  // else may stand in the line.
  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  transferFailed)");
  EXPECT_TRUE(std::regex_match(workspace->diagnostics().front(), form)) << workspace->diagnostics().front();
  EXPECT_TRUE(preferences->store->written.empty()) << "the log is never stored";
}

}  // namespace
}  // namespace ostrel

// The key manager and the trusted hosts as a user meets them: opened from
// the settings section's "Security" rows on a private X server, driven by
// taps and typing, over a real GNOME Keyring (inside with-keyring). The file
// dialog is the one thing scripted: it answers with files that ssh-keygen
// made. Judged by what the pages show, what the keyring holds and what the
// workspace keeps.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "core/documents/documents.h"
#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/keys/private_keys.h"
#include "core/storage/workspace.h"
#include "platform/linux/keyring_store.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/keyring_control.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_picker.h"
#include "tests/support/ssh_servers.h"
#include "ui/app_bar.h"
#include "ui/clipboard.h"
#include "ui/common.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/settings/key_manager_page.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/trusted_hosts_page.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The tests expect this one text for quite different failures: a blank name, a wrong passphrase, a
// file that is not a single key, and a keyring or preferences write that fails.
constexpr const char* kUnreadableKey = "Could not read the key. Check its format and passphrase.";
// Has the shape of a real fingerprint: a SHA-256 digest is 256 bits, and at 6 bits per base64
// character that takes 43 characters without padding.
const std::string kPrintA = "SHA256:" + std::string(43, 'A');
const std::string kPrintB = "SHA256:" + std::string(43, 'B');

// The open dialog, answered with the files the test lines up; a held answer
// waits until the test gives it.
using test::ScriptedPicker;

// Matches the accessible name instead of a visible label, and skips buttons that are not mapped,
// such as those on a page that is not showing. The first match wins, and null means there was
// none.
Gtk::Button* buttonNamed(Gtk::Widget& root, const std::string& name) {
  for (Gtk::Button* button : test::all<Gtk::Button>(root)) {
    if (button->get_mapped() && button->get_accessible()->get_name() == name) return button;
  }
  return nullptr;
}

// Reads the header of the first PEM block, which is legible without the passphrase, and so tells
// how a key is sealed: "none/none" for a plain key, "aes256-ctr/bcrypt" for a sealed one. Text
// without a PEM block throws.
std::string cipherAndKdf(std::string_view keyText) {
  const OpenSshHead head = readOpenSshHead(pemBody(readPemBlocks(keyText).at(0)).view());
  return head.cipher + "/" + head.kdf;
}

// The widgets nest as in the program: window_ holds a Scope, then messages_, then navigator_ with
// the settings page at the bottom. The workspace keeps its document in memory but its secrets in
// the real keyring. A test opens a page by its row, taps and types, waits with finish() until the
// page is idle, and then compares the message, the keyring and the workspace.
class KeyPagesTest : public test::GtkTest {
 protected:
  void SetUp() override {
    // The keyring outlives a single test, so trusted hosts left by an earlier one would otherwise
    // appear in this one's list.
    test::await(keyring_->remove(HostTrust::kEntry));
    workspace_ = std::make_unique<Workspace>(preferences_, DeviceVault(keyring_));
    auto* settings = Gtk::manage(new SettingsPage());
    auto* scope = Gtk::manage(new Scope(*workspace_, nullptr));
    // File choices go to the scripted picker, so no real file dialog opens. It has to be set
    // before the pages that use it are opened.
    scope->setLocalFiles(picker_, nullptr);
    navigator_ = Gtk::manage(new Navigator(std::make_shared<NavigatorKey>(), *settings));
    // Without a transition, a pushed page is in place at once and taps do not land on a page that
    // is still sliding.
    navigator_->set_transition_duration(0);
    messages_.add(*navigator_);
    scope->add(messages_);
    window_.add(*scope);
    window_.set_default_size(900, 700);
    window_.show_all();
    test::sendFocusIn(window_);
    test::drain();
  }
  void TearDown() override {
    for (Gtk::Window* dialog : openDialogs()) test::sendDelete(*dialog);
    test::drain();
  }

  // Opens the page behind a settings row and checks that the app bar repeats the row's text. It
  // throws where a test would normally use ASSERT, because that macro can only return from a void
  // function and this one must return a reference.
  template <class Page>
  Page& open(const char* row) {
    Gtk::Button* link = buttonNamed(navigator_->top(), row);
    if (!link) throw std::logic_error(std::string("no row ") + row);
    test::tap(*link);
    // Waits for a pushed page to be on top, since searching before that would look through the
    // settings page itself.
    EXPECT_TRUE(test::runUntil([&] { return dynamic_cast<PushedPage*>(&navigator_->top()) != nullptr; }));
    auto pages = test::all<Page>(navigator_->top());
    if (pages.size() != 1) throw std::logic_error(std::string("no page behind ") + row);
    EXPECT_EQ(test::labelsWithClass(navigator_->top(), "title").at(0), row) << "the app bar's title";
    return *pages[0];
  }
  KeyManager& keyManager() { return open<KeyManager>(KeyManager::kTitle); }
  TrustedHosts& trustedHosts() { return open<TrustedHosts>(TrustedHosts::kTitle); }

  // The newest dialog once it is titled title, with the focus a window
  // manager gives it; fails the test otherwise.
  Gtk::Window& dialogTitled(const std::string& title) {
    EXPECT_TRUE(test::runUntil([&] { return !openDialogs().empty() && openDialogs().back()->get_title() == title; }))
        << "no dialog " << title;
    Gtk::Window& dialog = test::newestDialog();
    test::sendFocusIn(dialog);
    test::drain();
    return dialog;
  }
  // Types each answer into its field and presses Enter (the last one submits).
  void answer(const std::string& title, const std::vector<std::string>& values) {
    Gtk::Window& dialog = dialogTitled(title);
    // An empty value types nothing and only presses Enter, so {"plain", "", ""} walks through all
    // three fields of the generate dialog. The number of values must match the number of fields,
    // or the dialog is not submitted at the right moment.
    for (const std::string& value : values) {
      test::typeText(dialog, value);
      test::sendKey(dialog, GDK_KEY_Return);
    }
  }
  std::vector<std::string> fieldLabels() { return test::labelsWithClass(test::newestDialog(), "field-label"); }

  void finish(KeyManager& page) {
    // The tap or key press must be handled first. Before that the page is not yet busy, and the
    // wait below would succeed before the flow had even started.
    test::drain();
    ASSERT_TRUE(test::runUntil([&] { return !page.busy(); }));
  }
  // Generates a key through the page's dialog.
  void generate(KeyManager& page, const std::vector<std::string>& answers) {
    test::tap(*test::buttonLabelled(page, "Generate Ed25519 key"));
    answer("Generate Ed25519 key", answers);
    finish(page);
  }
  // Imports keyText through the page; answers go to its dialog.
  void import(KeyManager& page, const std::string& keyText, const std::vector<std::string>& answers) {
    // The counter gives every import a file of its own, so a test can import several times without
    // overwriting an earlier file.
    const fs::path file = files_.path() / ("key" + std::to_string(++imported_));
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the page can read it.
    std::ofstream(file) << keyText;
    // Queued before the tap, because the picker answers from this list when the page opens it.
    picker_->answers.push_back(file);
    test::tap(*test::buttonLabelled(page, "Import OpenSSH key"));
    // With no answers, no name dialog is expected, which is the case for a file refused before the
    // page asks anything.
    if (!answers.empty()) answer("Import OpenSSH key", answers);
    finish(page);
  }

  std::string keyringText(const KeyInfo& key) {
    const std::optional<Secret> text = test::await(keyring_->read("identity." + key.id));
    return text ? std::string(text->view()) : "<none>";
  }
  std::string messageShown() { return messages_.current().value_or("<none>"); }

  // A key file as ssh-keygen writes it (few bcrypt rounds: they cost time).
  std::string keygen(const std::string& options, const std::string& passphrase) {
    // A new path each time matters, because ssh-keygen asks before overwriting an existing file.
    // The passphrase is placed between single quotes in the shell command, so it must not contain
    // one. The fixed comment lets a test tell the file's own comment from the name typed on the
    // page.
    const fs::path path = files_.path() / ("made" + std::to_string(++made_));
    test::shell("ssh-keygen -q " + options + " -a 4 -N '" + passphrase + "' -C 'file comment' -f " + path.string());
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Shared with the workspace's vault, so tests can read or overwrite entries behind the
  // workspace's back.
  std::shared_ptr<KeyringStore> keyring_ = std::make_shared<KeyringStore>();
  std::shared_ptr<test::MemoryPreferences> preferences_ = std::make_shared<test::MemoryPreferences>();
  std::shared_ptr<ScriptedPicker> picker_ = std::make_shared<ScriptedPicker>();
  // Declared above window_ because members are destroyed in reverse order: the widgets, whose
  // Scope was given a reference to the workspace, go first.
  std::unique_ptr<Workspace> workspace_;
  test::TempDir files_;
  int imported_ = 0, made_ = 0;
  Gtk::Window window_;
  MessageHost messages_;
  Navigator* navigator_ = nullptr;
};

TEST_F(KeyPagesTest, GeneratedKeysAreStoredSealedOnlyWithAPassphraseAndListedSo) {
  KeyManager& page = keyManager();
  EXPECT_TRUE(test::shows(page, "Identities"));
  EXPECT_TRUE(test::shows(page, KeyManager::kNoKeys));

  test::tap(*test::buttonLabelled(page, "Generate Ed25519 key"));
  dialogTitled("Generate Ed25519 key");
  EXPECT_EQ(fieldLabels(), (std::vector<std::string>{"Key name", "Passphrase (optional)", "Confirm passphrase"}));
  EXPECT_TRUE(test::buttonLabelled(test::newestDialog(), "Generate"));
  // Cancelling must also end the flow, which finish() checks, and must leave no key behind.
  test::click(test::newestDialog(), "Cancel");
  finish(page);
  EXPECT_TRUE(workspace_->keys.empty());

  generate(page, {"plain", "", ""});
  generate(page, {"sealed", "correct horse", "correct horse"});

  ASSERT_EQ(workspace_->keys.size(), 2u);
  const KeyInfo& plain = workspace_->keys[0];
  const KeyInfo& sealed = workspace_->keys[1];
  EXPECT_FALSE(plain.encrypted);
  EXPECT_EQ(cipherAndKdf(keyringText(plain)), "none/none");
  EXPECT_TRUE(sealed.encrypted);
  EXPECT_EQ(cipherAndKdf(keyringText(sealed)), "aes256-ctr/bcrypt");
  // The name typed in the dialog becomes the comment at the end of the public key line.
  EXPECT_TRUE(sealed.publicKey.ends_with(" sealed")) << sealed.publicKey;
  // Keys are listed in the order they were added, and the subtitles below follow that same order.
  EXPECT_EQ(test::labelsWithClass(page, "title"), (std::vector<std::string>{"plain", "sealed"}));
  EXPECT_EQ(test::labelsWithClass(page, "subtitle"),
            (std::vector<std::string>{"ssh-ed25519", "ssh-ed25519 · passphrase protected"}));
  EXPECT_FALSE(test::shows(page, KeyManager::kNoKeys));
  EXPECT_EQ(messageShown(), "<none>");
}

TEST_F(KeyPagesTest, AGenerateTheUserGotWrongStoresNothing) {
  KeyManager& page = keyManager();
  // Each case names what is wrong, what is typed and which message must follow. The second shows
  // that a confirmation without a passphrase counts as a mismatch and does not quietly make an
  // unprotected key.
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    const char* shown;
  } cases[] = {
      {"confirmation differs", {"k", "one", "two"}, KeyManager::kPassphrasesDiffer},
      {"confirmation alone", {"k", "", "two"}, KeyManager::kPassphrasesDiffer},
      {"a name of spaces", {"   ", "", ""}, kUnreadableKey},
  };
  for (const Case& c : cases) {
    generate(page, c.answers);
    EXPECT_EQ(messageShown(), c.shown) << c.what;
    EXPECT_TRUE(workspace_->keys.empty()) << c.what;
  }
  // Stronger than an empty key list: the document was not written even once, so nothing was saved
  // and then taken back.
  EXPECT_TRUE(preferences_->written.empty());

  // Spaces around a name are dropped, both in the list and in the public key line: "  padded name
  // " becomes "padded name".
  generate(page, {"  padded name ", "", ""});
  ASSERT_EQ(workspace_->keys.size(), 1u);
  EXPECT_EQ(workspace_->keys[0].name, "padded name");
  EXPECT_TRUE(workspace_->keys[0].publicKey.ends_with(" padded name"));
}

TEST_F(KeyPagesTest, AKeyThatCannotBeStoredEndsWithTheMessageAndIsNotListed) {
  KeyManager& page = keyManager();
  // With the keyring locked, the secret cannot be stored. The flow must stop there, which is why
  // no document write is expected below.
  test::lockKeyring();
  generate(page, {"locked out", "", ""});
  // Unlocked before the checks, so that a failing one cannot leave the keyring locked for the
  // tests that follow.
  test::unlockKeyring();
  EXPECT_EQ(messageShown(), kUnreadableKey);
  EXPECT_TRUE(workspace_->keys.empty());
  EXPECT_TRUE(preferences_->written.empty());

  preferences_->outcomes = {false};  // the document write fails after the keyring took the key
  generate(page, {"unsaved", "", ""});
  EXPECT_EQ(messageShown(), kUnreadableKey);
  EXPECT_TRUE(workspace_->keys.empty());
  EXPECT_FALSE(test::shows(page, "unsaved")) << "the list dropped it again";
  EXPECT_TRUE(test::shows(page, KeyManager::kNoKeys));
}

TEST_F(KeyPagesTest, ImportAsksForAPassphraseOnlyForASealedFileAndNamesTheKeyAsTyped) {
  KeyManager& page = keyManager();
  const std::string rsa = keygen("-t rsa -b 2048", "");
  picker_->answers.push_back(std::nullopt);  // a cancelled file dialog ends the flow
  test::tap(*test::buttonLabelled(page, "Import OpenSSH key"));
  finish(page);
  EXPECT_EQ(openDialogs().size(), 0u);

  const fs::path file = files_.path() / "id_rsa";
  std::ofstream(file) << rsa;
  picker_->answers.push_back(file);
  test::tap(*test::buttonLabelled(page, "Import OpenSSH key"));
  dialogTitled("Import OpenSSH key");
  // The file is inspected before the dialog is built: this unsealed key gets only a name field,
  // while the sealed one further down also gets a passphrase field.
  EXPECT_EQ(fieldLabels(), std::vector<std::string>{"Key name"});
  EXPECT_TRUE(test::buttonLabelled(test::newestDialog(), "Import"));
  answer("Import OpenSSH key", {"deploy rsa"});
  finish(page);
  ASSERT_EQ(workspace_->keys.size(), 1u);
  EXPECT_EQ(keyringText(workspace_->keys[0]), rsa) << "stored exactly as the file holds it";
  EXPECT_TRUE(workspace_->keys[0].publicKey.ends_with(" deploy rsa")) << "not the file's comment";
  EXPECT_EQ(test::labelsWithClass(page, "subtitle"), std::vector<std::string>{"ssh-rsa"});

  const std::string sealed = keygen("-t ed25519", "right words");
  const fs::path sealedFile = files_.path() / "id_ed25519";
  std::ofstream(sealedFile) << sealed;
  picker_->answers.push_back(sealedFile);
  test::tap(*test::buttonLabelled(page, "Import OpenSSH key"));
  Gtk::Window& dialog = dialogTitled("Import OpenSSH key");
  EXPECT_EQ(fieldLabels(), (std::vector<std::string>{"Key name", "Key passphrase"}));
  // Cancelling after the file was chosen adds nothing, so the counts below still start from the
  // single RSA key.
  test::click(dialog, "Cancel");
  finish(page);

  import(page, sealed, {"laptop", "wrong words"});
  EXPECT_EQ(messageShown(), kUnreadableKey);
  // The failed attempt leaves the list as it was, and the same file can then be imported with the
  // right passphrase.
  EXPECT_EQ(workspace_->keys.size(), 1u);

  import(page, sealed, {"laptop", "right words"});
  ASSERT_EQ(workspace_->keys.size(), 2u);
  EXPECT_EQ(keyringText(workspace_->keys[1]), sealed) << "a sealed key stays sealed in the keyring";
  EXPECT_EQ(test::labelsWithClass(page, "subtitle"),
            (std::vector<std::string>{"ssh-rsa", "ssh-ed25519 · passphrase protected"}));
}

TEST_F(KeyPagesTest, FilesThatAreNotOneKeyAreRefused) {
  KeyManager& page = keyManager();
  std::vector<OpenSshKey> two;
  // An Ed25519 private key starts from a 32-byte seed, so a repeated character is enough to make
  // two valid and different keys.
  for (char fill : {'a', 'b'}) two.push_back(ed25519Key(Secret(std::string(32, fill)), "k"));
  const std::string twoKeys(pemArmour("OPENSSH PRIVATE KEY", writeOpenSshKeys(two, std::nullopt).view()).view());
  const std::string one = keygen("-t ed25519", "");
  // The four texts are one container holding two keys, two PEM blocks in a row, text that is no
  // private key, and a file one byte over the limit. The last is refused for its size before the
  // name dialog opens, so it gets no answers.
  for (const std::string& text : {twoKeys, one + one, std::string("ssh-ed25519 AAAA not a private key\n"),
                                  std::string(Documents::kMaxKeyBytes + 1, 'k')}) {
    import(page, text,
           text.size() > Documents::kMaxKeyBytes ? std::vector<std::string>{} : std::vector<std::string>{"k"});
    EXPECT_EQ(messageShown(), kUnreadableKey);
  }
  EXPECT_TRUE(workspace_->keys.empty());
  EXPECT_TRUE(preferences_->written.empty());
}

TEST_F(KeyPagesTest, BothButtonsStayDisabledWhileAFlowRuns) {
  KeyManager& page = keyManager();
  Gtk::Button& generating = *test::buttonLabelled(page, "Generate Ed25519 key");
  Gtk::Button& importing = *test::buttonLabelled(page, "Import OpenSSH key");
  auto* progress = test::all<Gtk::ProgressBar>(page).at(0);
  EXPECT_FALSE(progress->get_mapped());

  // The held picker keeps the import running for as long as the test needs to look at the page in
  // its busy state.
  picker_->hold = true;
  test::tap(importing);
  ASSERT_TRUE(test::runUntil([&] { return picker_->opened == 1; }));
  EXPECT_TRUE(page.busy());
  EXPECT_FALSE(generating.get_sensitive());
  EXPECT_FALSE(importing.get_sensitive());
  EXPECT_TRUE(progress->get_mapped());
  // Taps the disabled button on purpose: it must open no dialog and must not open the picker
  // again.
  test::tap(generating);
  gdk_display_sync(gdk_display_get_default());  // the click has reached the program
  test::drain();
  EXPECT_TRUE(openDialogs().empty()) << "no second flow";
  EXPECT_EQ(picker_->opened, 1);

  // Releases the held picker as if the user had cancelled, which ends the flow and must enable
  // both buttons again.
  picker_->give(std::nullopt);
  finish(page);
  EXPECT_TRUE(generating.get_sensitive());
  EXPECT_TRUE(importing.get_sensitive());
  EXPECT_FALSE(progress->get_mapped());

  // Through a dialog's whole life as well.
  test::tap(generating);
  dialogTitled("Generate Ed25519 key");
  EXPECT_FALSE(generating.get_sensitive());
  EXPECT_FALSE(importing.get_sensitive());
  test::click(test::newestDialog(), "Cancel");
  finish(page);
  EXPECT_TRUE(importing.get_sensitive());
}

TEST_F(KeyPagesTest, CopyPutsThePublicKeyLineOnTheClipboard) {
  // Added straight to the workspace before the page opens, since this test is about copying and
  // not about generating.
  const KeyInfo key = test::await(workspace_->addKey("ci", generatePrivateKey("c", std::nullopt), std::nullopt));
  KeyManager& page = keyManager();
  Gtk::Button* copy = buttonNamed(page, "Copy public key");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_tooltip_text(), "Copy public key");
  test::tap(*copy);
  // The message is awaited first because the copy finishes some time after the tap. Only then is
  // the clipboard compared with the full public key line.
  ASSERT_TRUE(test::runUntil([&] { return messageShown() == KeyManager::kCopied; }));
  EXPECT_EQ(test::await(clipboardText()), key.publicKey);
}

TEST_F(KeyPagesTest, RemovingAKeyAsksFirstThenClearsItsHostsAndThePreferredKey) {
  const KeyInfo used =
      test::await(workspace_->addKey("old laptop", generatePrivateKey("o", std::nullopt), std::nullopt));
  // The host and the preferred key setting both refer to the key by its id, so removing the key
  // has two references to clear.
  workspace_->hosts = {Host{"h1", Endpoint::parse("deploy@web1"), "web", "", "Production", false, false, used.id}};
  workspace_->settings.preferredKey = used.id;
  test::await(workspace_->persist());
  KeyManager& page = keyManager();

  Gtk::Button* remove = buttonNamed(page, "Remove private key");
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->get_tooltip_text(), "Remove private key");
  test::tap(*remove);
  Gtk::Window& question = dialogTitled("Remove private key?");
  EXPECT_TRUE(test::shows(question, "Remove old laptop from this device?"));
  EXPECT_TRUE(test::buttonLabelled(question, "Remove"));
  // Return must act as a refusal here, so the button that removes the key cannot be the one
  // focused at first.
  test::sendKey(question, GDK_KEY_Return);
  ASSERT_TRUE(test::runUntil([] { return openDialogs().empty(); }));
  test::drain();
  EXPECT_EQ(workspace_->keys.size(), 1u) << "Enter declines";

  test::tap(*buttonNamed(page, "Remove private key"));
  test::click(dialogTitled("Remove private key?"), "Remove");
  ASSERT_TRUE(test::runUntil([&] { return workspace_->keys.empty(); }));
  ASSERT_EQ(workspace_->hosts.size(), 1u);
  // The host itself survives the removal with its other details and loses only its key.
  EXPECT_EQ(workspace_->hosts[0].label, "web");
  EXPECT_FALSE(workspace_->hosts[0].keyId);
  EXPECT_FALSE(workspace_->settings.preferredKey);
  EXPECT_EQ(keyringText(used), "<none>");
  EXPECT_TRUE(test::shows(page, KeyManager::kNoKeys));
  // The saved document equals the workspace's present state, so the cleared references were
  // written out and not only changed in memory.
  EXPECT_EQ(preferences_->values.at(Workspace::kDocumentKey), workspace_->document());
}

// Reuses the key pages' window and keyring. Tests fill the trust entry first and then open the
// page, which loads its list some time later, so they wait for the rows to appear.
class TrustedHostsTest : public KeyPagesTest {
 protected:
  // Goes through the ordinary check of a server's key with a callback that always accepts, so the
  // entry is stored just as a user's consent would store it.
  void trust(const std::string& address, const std::string& fingerprint) {
    test::await(workspace_->trust().verify(Endpoint::parse(address), "ssh-ed25519", fingerprint,
                                           [](Endpoint, std::string, std::string) { return readyTask(true); }));
  }
  // Replaces the whole trust entry with raw text, bypassing HostTrust. That allows broken content
  // and changes the open page has not seen.
  void store(const std::string& text) { test::await(keyring_->write(HostTrust::kEntry, Secret(std::string(text)))); }
  // Acts on the first row and returns right after the confirming click, so the caller must wait
  // for the list to change.
  void forgetFirst(TrustedHosts& page) {
    Gtk::Button* forget = buttonNamed(page, "Forget fingerprint");
    ASSERT_NE(forget, nullptr);
    EXPECT_EQ(forget->get_tooltip_text(), "Forget fingerprint");
    test::tap(*forget);
    Gtk::Window& question = dialogTitled("Forget server fingerprint?");
    EXPECT_TRUE(
        test::shows(question, "Verify the new fingerprint with the server administrator before connecting again."));
    test::click(question, "Forget");
  }
};

TEST_F(TrustedHostsTest, EntriesAreListedByHostAndPortAndForgettingTheLastEmptiesTheList) {
  trust("admin@Web1.LAN:2222", kPrintA);
  trust("root@192.0.2.10", kPrintB);
  TrustedHosts& page = trustedHosts();
  ASSERT_TRUE(test::runUntil([&] { return test::shows(page, "web1.lan · 2222"); }));
  EXPECT_EQ(test::labelsWithClass(page, "title"), (std::vector<std::string>{"web1.lan · 2222", "192.0.2.10 · 22"}));
  EXPECT_EQ(test::labelsWithClass(page, "fingerprint"), (std::vector<std::string>{kPrintA, kPrintB}));
  EXPECT_FALSE(test::shows(page, TrustedHosts::kNoHosts));

  forgetFirst(page);
  ASSERT_TRUE(
      test::runUntil([&] { return !test::shows(page, "web1.lan · 2222") && test::shows(page, "192.0.2.10 · 22"); }));
  forgetFirst(page);
  ASSERT_TRUE(test::runUntil([&] { return test::shows(page, TrustedHosts::kNoHosts); }));
  EXPECT_EQ(test::await(workspace_->trust().entries()).size(), 0u);
}

TEST_F(TrustedHostsTest, AFingerprintChangedAfterThePageWasDrawnIsNotForgotten) {
  trust("admin@web1:2222", kPrintA);
  TrustedHosts& page = trustedHosts();
  ASSERT_TRUE(test::runUntil([&] { return test::shows(page, kPrintA); }));
  // Each name in the stored object is itself a JSON list written as text, hence the escaped
  // quotes. The host and port stay the same and only the fingerprint changes, from kPrintA to
  // kPrintB.
  store(R"({"[\"web1\",2222]":")" + kPrintB + R"("})");

  forgetFirst(page);
  // The user agreed to forget kPrintA, so the entry now holding kPrintB must survive, and the page
  // must show the new value in place of the old one.
  ASSERT_TRUE(test::runUntil([&] { return test::shows(page, kPrintB); }));
  EXPECT_EQ(test::await(workspace_->trust().entries()).at(R"(["web1",2222])"), kPrintB);
}

TEST_F(TrustedHostsTest, AnUnreadableStoreSaysSo) {
  store("{not json");
  TrustedHosts& page = trustedHosts();
  EXPECT_TRUE(test::runUntil([&] { return test::shows(page, TrustedHosts::kUnreadable); }));
  // An unreadable store gives no rows, so there is nothing on the page to forget.
  EXPECT_EQ(buttonNamed(page, "Forget fingerprint"), nullptr);
}

// A JSON list is joined with " · ", and a list of one element gives just that element. Text that
// is not JSON, or JSON that is not a list, comes back unchanged, so an unexpected id still has a
// title.
TEST(TrustIdTitle, JoinsTheListsElementsAndKeepsAnythingElse) {
  EXPECT_EQ(TrustedHosts::trustIdTitle(R"(["fe80::1%eth0",22])"), "fe80::1%eth0 · 22");
  EXPECT_EQ(TrustedHosts::trustIdTitle(R"(["web1"])"), "web1");
  EXPECT_EQ(TrustedHosts::trustIdTitle("web1:22"), "web1:22");
  EXPECT_EQ(TrustedHosts::trustIdTitle(R"({"a":1})"), R"({"a":1})");
}

}  // namespace
}  // namespace ostrel

// The import from OpenSSH's files end to end: a fixture home folder whose
// ~/.ssh holds a config (with a template, a Match block and a host left
// out, and one reached through a jump host), a hashed known_hosts line for a real sshd on loopback and a key
// file that sshd accepts. The user opens the dialog from the Hosts page,
// unticks one host, asks for the known keys to be trusted and imports; the
// key file goes through the key import form. The saved host then connects
// to the real sshd with its imported key and without the trust question,
// and a second import offers it unticked.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/program/program_start.h"
#include "tests/support/gtk_support.h"
#include "tests/support/local_files.h"
#include "tests/support/ssh_servers.h"
#include "ui/common.h"
#include "ui/home/host_tile.h"
#include "ui/home/hosts_page.h"
#include "ui/home/ssh_import_dialog.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::OpenSshServer;
using test::ProgramStart;
using test::showing;
using test::TestAccount;

Gtk::Widget& newestDialogOr(Gtk::Window& window) {
  const std::vector<Gtk::Window*> dialogs = openDialogs();
  return dialogs.empty() ? static_cast<Gtk::Widget&>(window) : *dialogs.back();
}

class SshImportPathTest : public test::GtkTest {
 protected:
  void SetUp() override {
    preferences_ = dir_.path() / "config" / "com.veldrane.ostrel" / "preferences.json";
    fs::create_directories(preferences_.parent_path());
    home_ = dir_.path() / "home";
    fs::create_directories(home_ / ".ssh");
    const char* old = ::getenv("HOME");
    if (old) oldHome_ = old;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (oldHome_) {
      ::setenv("HOME", oldHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  Gtk::CheckButton* checkLabelled(Gtk::Widget& root, const std::string& label) {
    for (Gtk::CheckButton* check : test::all<Gtk::CheckButton>(root)) {
      if (check->get_label() == label) return check;
    }
    return nullptr;
  }

  test::TempDir dir_;
  fs::path preferences_, home_;
  std::optional<std::string> oldHome_;
};

TEST_F(SshImportPathTest, ChosenHostsAreSavedWithTheirKeyAndConnectWithoutTheTrustQuestion) {
  TestAccount::ensure();
  OpenSshServer server;
  const fs::path ssh = home_ / ".ssh";
  test::shell("ssh-keygen -q -t ed25519 -N '' -C import-test -f " + (ssh / "id_import").string());
  TestAccount::authorize({test::readFile(ssh / "id_import.pub")});
  test::writeFile(ssh / "config",
                  "Host *\n"
                  "  ServerAliveInterval 30\n"
                  "Host target\n"
                  "  HostName 127.0.0.1\n"
                  "  User " +
                      std::string(TestAccount::kName) +
                      "\n"
                      "  Port " +
                      std::to_string(server.port()) +
                      "\n"
                      "  IdentityFile ~/.ssh/id_import\n"
                      "Host inner\n"
                      "  HostName 10.9.8.7\n"
                      "  ProxyJump target\n"
                      "Host left-out\n"
                      "  HostName left-out.example\n"
                      "Match user nobody\n");
  // As OpenSSH's client records it, hashed by ssh-keygen.
  test::writeFile(ssh / "known_hosts",
                  "[127.0.0.1]:" + std::to_string(server.port()) + " " + server.hostPublicKey() + "\n");
  test::shell("ssh-keygen -q -H -f " + (ssh / "known_hosts").string() + " >/dev/null 2>&1");
  ASSERT_EQ(test::readFile(ssh / "known_hosts").rfind("|1|", 0), 0u) << test::readFile(ssh / "known_hosts");

  ProgramStart start(preferences_);
  Gtk::Window& window = start.window;
  ASSERT_TRUE(showing(window, "No saved servers"));
  test::sendFocusIn(window);
  HostsPage* page = test::all<HostsPage>(window).at(0);
  test::tap(page->importButton());

  Gtk::Window* dialog = test::dialogShowing(kSshImportTitle);
  ASSERT_NE(dialog, nullptr);
  test::sendFocusIn(*dialog);
  Gtk::CheckButton* target = checkLabelled(*dialog, "target");
  Gtk::CheckButton* leftOut = checkLabelled(*dialog, "left-out");
  ASSERT_NE(checkLabelled(*dialog, "inner"), nullptr);
  Gtk::CheckButton* trust = checkLabelled(*dialog, kTrustKnownKeys);
  ASSERT_TRUE(target && leftOut && trust) << ::testing::PrintToString(test::shownTexts(*dialog));
  EXPECT_TRUE(target->get_active());
  EXPECT_TRUE(leftOut->get_active());
  EXPECT_FALSE(trust->get_active()) << "trusting is the user's choice";
  EXPECT_TRUE(target->has_focus()) << "the keyboard starts on the first host";
  EXPECT_EQ(target->get_accessible()->get_name(), "target");
  EXPECT_TRUE(test::showsContaining(*dialog, "known key SHA256:"));
  EXPECT_TRUE(test::showsContaining(*dialog, "Lines not imported (2)"));
  // The keyboard unticks the third host: Tab to it, Space.
  test::sendTab(*dialog);
  test::sendTab(*dialog);
  ASSERT_TRUE(test::runUntil([&] { return leftOut->has_focus(); }));
  test::sendKey(*dialog, GDK_KEY_space);
  ASSERT_TRUE(test::runUntil([&] { return !leftOut->get_active(); }));
  test::tap(*trust);
  ASSERT_TRUE(test::runUntil([&] { return trust->get_active(); }));
  test::tap(*test::buttonLabelled(*dialog, "Import"));

  // The key file is not stored yet: the key import form, named after the file.
  Gtk::Window* keyForm = test::dialogShowing("Import OpenSSH key");
  ASSERT_NE(keyForm, nullptr);
  Gtk::Entry* name = test::entryNamed(*keyForm, "Key name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->get_text(), "id_import");
  EXPECT_EQ(test::entryNamed(*keyForm, "Key passphrase"), nullptr) << "the key is not protected";
  test::tap(*test::buttonLabelled(*keyForm, "Import"));

  Workspace& workspace = start.app().workspace();
  ASSERT_TRUE(test::runUntil([&] { return workspace.hosts.size() == 2 && workspace.keys.size() == 1; }));
  const Host saved = workspace.hosts[0];
  EXPECT_EQ(workspace.hosts[1].label, "inner");
  EXPECT_EQ(workspace.hosts[1].jumpHostId, saved.id) << "its ProxyJump names the imported target";
  EXPECT_EQ(workspace.hosts[1].keyId, std::nullopt);
  EXPECT_EQ(saved.label, "target");
  EXPECT_EQ(saved.group, "SSH config");
  EXPECT_EQ(saved.endpoint.display(), std::string(TestAccount::kName) + "@127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(saved.keyId, workspace.keys[0].id);
  EXPECT_EQ(workspace.keys[0].name, "id_import");
  ASSERT_TRUE(showing(window, "SSH config")) << ::testing::PrintToString(test::shownTexts(window));
  ASSERT_TRUE(test::runUntil([&] { return test::showsContaining(window, "Imported 2 servers. Trusted 1 known key."); }))
      << ::testing::PrintToString(test::shownTexts(window));

  // The saved host connects with its key and asks nothing.
  auto tiles = test::all<HostTile>(window);
  ASSERT_EQ(tiles.size(), 2u);
  const auto targetTile =
      std::find_if(tiles.begin(), tiles.end(), [](HostTile* t) { return t->host().label == "target"; });
  ASSERT_NE(targetTile, tiles.end());
  const std::size_t dialogsBefore = openDialogs().size();
  test::tap((*targetTile)->button());
  ASSERT_TRUE(test::runUntil([&] { return start.book().tabs().size() == 1; }));
  const std::shared_ptr<SessionTab> tab = start.book().tabs()[0];
  bool asked = false;
  ASSERT_TRUE(test::runUntil(
      [&] {
        asked = asked || openDialogs().size() > dialogsBefore;
        return asked || tab->status == SessionStatus::online || tab->status == SessionStatus::offline;
      },
      std::chrono::seconds(30)));
  ASSERT_FALSE(asked) << "no trust, passphrase or password question: "
                      << ::testing::PrintToString(test::shownTexts(newestDialogOr(window)));
  EXPECT_EQ(tab->status, SessionStatus::online) << ::testing::PrintToString(test::shownTexts(window));
  EXPECT_NE(server.log().find("Accepted publickey for " + std::string(TestAccount::kName)), std::string::npos)
      << server.log();

  // Back on the Hosts page, a second import, opened from the keyboard,
  // offers the saved host unticked.
  ASSERT_TRUE(test::runUntil([&] { return start.screen() != nullptr; }));
  Gtk::Button* back = test::buttonWithTooltip(*start.screen(), "Back");
  ASSERT_NE(back, nullptr);
  test::tap(*back);
  ASSERT_TRUE(test::runUntil([&] { return page->importButton().get_mapped(); }));
  page->importButton().grab_focus();
  test::sendKey(window, GDK_KEY_Return);
  dialog = test::dialogShowing(kSshImportTitle);
  ASSERT_NE(dialog, nullptr);
  target = checkLabelled(*dialog, "target");
  ASSERT_NE(target, nullptr);
  EXPECT_FALSE(target->get_active()) << "already saved with the same endpoint";
  EXPECT_TRUE(test::showsContaining(*dialog, "already saved"));
  test::sendKey(*dialog, GDK_KEY_Escape);
  ASSERT_TRUE(test::runUntil([&] { return !dialog->get_mapped(); }));
  EXPECT_EQ(workspace.hosts.size(), 2u);
  start.book().dispose();
}

}  // namespace
}  // namespace ostrel

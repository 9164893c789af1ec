// The program's main path, as a new user walks it: the start-up over the
// real stores (the preferences file, the keyring of a private D-Bus
// session), the home screen, quick connect, trusting a real sshd on
// loopback, signing in with a saved password, working in the shell,
// reconnecting after the server went away, saving the server, and finding it
// again after a restart. Clicks and keys go through the X server and GTK as
// a user's do.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "tests/program/program_start.h"
#include "tests/support/gtk_support.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"
#include "ui/common.h"
#include "ui/home/home.h"
#include "ui/home/host_tile.h"
#include "ui/terminal/connection_banner.h"
#include "ui/terminal/session_menu.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::fingerprintOf;
using test::OpenSshServer;
using test::ProgramStart;
using test::showing;
using test::TestAccount;

using MainPathTest = test::ProgramTest;

TEST_F(MainPathTest, QuickConnectTrustSignInWorkReconnectSaveAndFindTheServerAfterARestart) {
  TestAccount::ensure();
  OpenSshServer server;
  const std::string fingerprint = fingerprintOf(server.hostPublicKey());
  ASSERT_TRUE(fingerprint.starts_with("SHA256:")) << fingerprint;

  {
    ProgramStart start(preferences_);
    Gtk::Window& window = start.window;
    ASSERT_TRUE(showing(window, "No saved servers"));
    test::sendFocusIn(window);

    // Ctrl+N: quick connect, the focus on the address.
    test::sendKey(window, GDK_KEY_n, GDK_CONTROL_MASK);
    Gtk::Window* quick = test::dialogShowing("Quick Connect");
    ASSERT_NE(quick, nullptr) << "Ctrl+N opens quick connect";
    test::sendFocusIn(*quick);
    test::typeText(*quick, std::string(TestAccount::kName) + "@127.0.0.1");
    test::sendTab(*quick);  // the username, taken from the address
    test::sendTab(*quick);
    test::typeText(*quick, std::to_string(server.port()));
    test::tap(*test::buttonLabelled(*quick, "Connect"));

    // The server is new: the trust question shows its real fingerprint.
    Gtk::Window* trust = test::dialogShowing("Trust this server?");
    ASSERT_NE(trust, nullptr);
    EXPECT_TRUE(test::showsContaining(*trust, fingerprint)) << ::testing::PrintToString(test::shownTexts(*trust));
    test::tap(*test::buttonLabelled(*trust, "Trust and connect"));

    // The password, saved on this device.
    Gtk::Window* password = test::dialogShowing(std::string("Password for ") + TestAccount::kName);
    ASSERT_NE(password, nullptr);
    test::sendFocusIn(*password);
    test::typeText(*password, TestAccount::kPassword);
    Gtk::CheckButton* save = test::all<Gtk::CheckButton>(*password).at(0);
    ASSERT_EQ(save->get_label(), "Save password on this device");
    test::tap(*save);
    ASSERT_TRUE(test::runUntil([&] { return save->get_active(); }));
    test::tap(*test::buttonLabelled(*password, "Connect"));

    // The terminal screen, connected; a command and its output.
    ASSERT_TRUE(showing(window, "Connected")) << ::testing::PrintToString(test::shownTexts(window));
    ASSERT_EQ(start.book().tabs().size(), 1u);
    const std::shared_ptr<SessionTab> tab = start.book().tabs()[0];
    test::sendFocusIn(window);
    test::typeText(window, "echo ostrel-$((6*7))");
    test::sendKey(window, GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find("\nostrel-42") != std::string::npos; },
                               std::chrono::seconds(20)))
        << test::screenText(tab->terminal);

    // The server goes away: the banner says so and offers to reconnect.
    server.signalAll(SIGTERM);
    server.stop();
    ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline; }, std::chrono::seconds(30)));
    // A lost connection counts down to trying again by itself.
    ASSERT_TRUE(showing(window, bannerText(*tab))) << ::testing::PrintToString(test::shownTexts(window));
    EXPECT_TRUE(bannerText(*tab) == "Server unreachable. Check the address, port and network." ||
                bannerText(*tab).starts_with("Connection lost. Reconnecting in ") ||
                bannerText(*tab) == "Shell disconnected" ||
                bannerText(*tab) == "Connection ended. Check the server and reconnect.")
        << bannerText(*tab);
    ASSERT_NE(test::buttonLabelled(window, "Reconnect"), nullptr);

    // Back again: no question this time, the password comes from the keyring.
    // The banner is rebuilt by every attempt of its own: the button is found
    // right before it is pressed.
    server.restart();
    const std::size_t dialogsBefore = openDialogs().size();
    ASSERT_TRUE(test::runUntil([&] { return tab->status != SessionStatus::connecting; }, std::chrono::seconds(30)));
    if (tab->status == SessionStatus::offline) {
      Gtk::Button* reconnect = test::buttonLabelled(window, "Reconnect");
      ASSERT_NE(reconnect, nullptr);
      test::tap(*reconnect);
    }
    ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }, std::chrono::seconds(30)))
        << ::testing::PrintToString(test::shownTexts(window));
    EXPECT_EQ(openDialogs().size(), dialogsBefore) << "no password question";
    ASSERT_TRUE(showing(window, "Connected"));

    // "Save server" from the session menu: the endpoint cannot be changed.
    auto menus = test::all<SessionMenu>(window);
    ASSERT_FALSE(menus.empty());
    SessionMenu* menu = nullptr;
    for (SessionMenu* m : menus) {
      if (m->get_mapped()) menu = m;
    }
    ASSERT_NE(menu, nullptr);
    test::tap(*menu);
    ASSERT_TRUE(test::runUntil([&] { return menu->menu().get_mapped(); }));
    Gtk::MenuItem* saveEntry = menu->entry("Save server");
    ASSERT_NE(saveEntry, nullptr);
    test::tap(*saveEntry);
    ASSERT_TRUE(showing(window, "Server profile") || showing(window, "Add Server"));
    for (const char* name : {"Host or IP address", "SSH username", "Port"}) {
      Gtk::Entry* entry = test::entryNamed(window, name);
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_FALSE(entry->get_editable()) << name;
    }
    test::tap(*test::buttonLabelled(window, "Save server"));
    ASSERT_TRUE(test::runUntil([&] { return start.app().workspace().hosts.size() == 1; }));
    EXPECT_EQ(start.app().workspace().hosts[0].id, tab->host.id) << "the open tab became the saved server";

    // Home lists it under "Ungrouped".
    ASSERT_TRUE(test::runUntil([&] { return start.screen() != nullptr; }));
    // Alt+Left belongs to the shell here: the header's back button.
    Gtk::Button* back = test::buttonWithTooltip(*start.screen(), "Back");
    ASSERT_NE(back, nullptr);
    test::tap(*back);
    ASSERT_TRUE(showing(window, "Ungrouped")) << ::testing::PrintToString(test::shownTexts(window));
    EXPECT_TRUE(showing(window, "127.0.0.1"));
    start.book().dispose();
  }

  // A new start over the same files and keyring: the server is still there,
  // and opening it asks nothing.
  ProgramStart start(preferences_);
  ASSERT_TRUE(showing(start.window, "Ungrouped"));
  auto tiles = test::all<HostTile>(start.window);
  ASSERT_EQ(tiles.size(), 1u);
  const std::size_t dialogsBefore = openDialogs().size();
  test::tap(tiles[0]->button());
  ASSERT_TRUE(test::runUntil([&] { return start.book().tabs().size() == 1; }));
  const std::shared_ptr<SessionTab> tab = start.book().tabs()[0];
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::online; }, std::chrono::seconds(30)))
      << ::testing::PrintToString(test::shownTexts(start.window));
  EXPECT_EQ(openDialogs().size(), dialogsBefore) << "no trust or password question";
  ASSERT_TRUE(showing(start.window, "Connected"));
  start.book().dispose();
}

TEST_F(MainPathTest, AChangedHostKeyBlocksTheConnectionBeforeAuthentication) {
  TestAccount::ensure();
  OpenSshServer server;
  const std::string remembered = fingerprintOf(server.hostPublicKey());

  ProgramStart start(preferences_);
  Gtk::Window& window = start.window;
  ASSERT_TRUE(showing(window, "No saved servers"));
  ASSERT_NO_FATAL_FAILURE(start.quickConnect(server.port()));
  const std::shared_ptr<SessionTab> tab = start.book().tabs().at(0);

  // Another key on the same address: the banner shows both fingerprints and
  // nothing reaches authentication.
  server.signalAll(SIGTERM);
  server.restartWithNewHostKey("ed25519");
  const std::string presented = fingerprintOf(server.hostPublicKey());
  ASSERT_NE(presented, remembered);
  ASSERT_TRUE(test::runUntil([&] { return tab->status == SessionStatus::offline; }, std::chrono::seconds(30)));
  const std::size_t dialogsBefore = openDialogs().size();
  test::tap(*test::buttonLabelled(window, "Reconnect"));
  ASSERT_TRUE(showing(window, kHostKeyChangedTitle)) << ::testing::PrintToString(test::shownTexts(window));
  EXPECT_TRUE(test::showsContaining(window, "Remembered  " + remembered));
  EXPECT_TRUE(test::showsContaining(window, "Presented     " + presented));
  EXPECT_TRUE(showing(window, kHostKeyBlocked));
  EXPECT_EQ(openDialogs().size(), dialogsBefore) << "no question about the new key";

  // The restarted server's log: no authentication was tried on it.
  const std::string log = server.log();
  const std::size_t restartAt = log.rfind("Server listening");
  ASSERT_NE(restartAt, std::string::npos) << log;
  const std::string since = log.substr(restartAt);
  EXPECT_EQ(since.find("Accepted"), std::string::npos) << since;
  EXPECT_EQ(since.find("Failed password"), std::string::npos) << since;
  EXPECT_EQ(since.find("userauth"), std::string::npos) << since;
  start.book().dispose();
}

}  // namespace
}  // namespace ostrel

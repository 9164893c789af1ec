// The main path with the keyboard alone: quick connect, trusting a real sshd
// on loopback, the password (saved), a command in the shell, leaving the
// terminal with Ctrl+F6, saving the server from the session menu and coming
// back home to find it. Not one pointer event: only keys, sent to the
// window as the X server sends them; each step checks where the focus went.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/program/program_start.h"
#include "tests/support/gtk_support.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"
#include "ui/common.h"
#include "ui/terminal/session_menu.h"
#include "ui/terminal/terminal_view.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::OpenSshServer;
using test::ProgramStart;
using test::showing;
using test::TestAccount;

Gtk::Widget* focusIn(Gtk::Window& window) { return window.get_focus(); }

bool isButton(Gtk::Widget* w, const std::string& label) {
  auto* button = dynamic_cast<Gtk::Button*>(w);
  return button && (button->get_label() == label || button->get_accessible()->get_name() == label);
}

// Presses Tab until the focus is on what matches; whether it got there.
bool tabTo(Gtk::Window& window, const std::function<bool(Gtk::Widget*)>& matches) {
  for (int i = 0; i < 40; ++i) {
    if (matches(focusIn(window))) return true;
    test::sendTab(window);
    test::runUntil([] { return true; });
  }
  return matches(focusIn(window));
}

using KeyboardPathTest = test::ProgramTest;

TEST_F(KeyboardPathTest, QuickConnectTrustSignInWorkAndSaveTheServerWithKeysAlone) {
  TestAccount::ensure();
  OpenSshServer server;
  ProgramStart start(preferences_);
  Gtk::Window& window = start.window;
  ASSERT_TRUE(showing(window, "No saved servers"));
  test::sendFocusIn(window);

  // Ctrl+N, the address, Tab past the username to the port, Enter.
  test::sendKey(window, GDK_KEY_n, GDK_CONTROL_MASK);
  Gtk::Window* quick = test::dialogShowing("Quick Connect");
  ASSERT_NE(quick, nullptr);
  test::sendFocusIn(*quick);
  test::typeText(*quick, std::string(TestAccount::kName) + "@127.0.0.1");
  test::sendTab(*quick);
  test::sendTab(*quick);
  test::typeText(*quick, std::to_string(server.port()));
  test::sendKey(*quick, GDK_KEY_Return);

  // The trust question starts on Cancel: Tab to the answer, Space.
  Gtk::Window* trust = test::dialogShowing("Trust this server?");
  ASSERT_NE(trust, nullptr);
  test::sendFocusIn(*trust);
  EXPECT_TRUE(isButton(focusIn(*trust), "Cancel")) << "the question starts on Cancel";
  ASSERT_TRUE(tabTo(*trust, [](Gtk::Widget* w) { return isButton(w, "Trust and connect"); }));
  test::sendKey(*trust, GDK_KEY_space);

  // The password, the box that saves it (Space), then Connect (Enter).
  Gtk::Window* password = test::dialogShowing(std::string("Password for ") + TestAccount::kName);
  ASSERT_NE(password, nullptr);
  test::sendFocusIn(*password);
  test::typeText(*password, TestAccount::kPassword);
  ASSERT_TRUE(tabTo(*password, [](Gtk::Widget* w) { return dynamic_cast<Gtk::CheckButton*>(w) != nullptr; }));
  test::sendKey(*password, GDK_KEY_space);
  ASSERT_TRUE(test::all<Gtk::CheckButton>(*password).at(0)->get_active());
  ASSERT_TRUE(tabTo(*password, [](Gtk::Widget* w) { return isButton(w, "Connect"); }));
  test::sendKey(*password, GDK_KEY_Return);

  // The shell has the focus; Tab goes to it, not to the controls.
  ASSERT_TRUE(showing(window, "Connected")) << ::testing::PrintToString(test::shownTexts(window));
  const std::shared_ptr<SessionTab> tab = start.book().tabs().at(0);
  test::sendFocusIn(window);
  ASSERT_TRUE(test::runUntil([&] { return dynamic_cast<TerminalView*>(focusIn(window)) != nullptr; }));
  test::typeText(window, "echo ostrel-$((6*7))");
  test::sendKey(window, GDK_KEY_Return);
  ASSERT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find("\nostrel-42") != std::string::npos; },
                             std::chrono::seconds(20)))
      << test::screenText(tab->terminal);
  test::sendTab(window);
  EXPECT_NE(dynamic_cast<TerminalView*>(focusIn(window)), nullptr) << "Tab stays in the terminal";

  // Ctrl+F6 leaves the terminal; Tab reaches the session menu; Space opens
  // it, Down and Enter choose "Save server".
  test::sendKey(window, GDK_KEY_F6, GDK_CONTROL_MASK);
  EXPECT_EQ(dynamic_cast<TerminalView*>(focusIn(window)), nullptr) << "Ctrl+F6 leaves the terminal";
  ASSERT_TRUE(tabTo(window, [](Gtk::Widget* w) { return dynamic_cast<SessionMenu*>(w) != nullptr; }));
  auto* menu = dynamic_cast<SessionMenu*>(focusIn(window));
  test::sendKey(window, GDK_KEY_space);
  ASSERT_TRUE(test::runUntil([&] { return menu->menu().get_mapped(); }));
  Gtk::MenuItem* saveEntry = menu->entry("Save server");
  ASSERT_NE(saveEntry, nullptr);
  auto selected = [&] { return gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu->menu().gobj())); };
  for (int i = 0; i < 12 && selected() != GTK_WIDGET(saveEntry->gobj()); ++i) test::sendKey(window, GDK_KEY_Down);
  ASSERT_EQ(selected(), GTK_WIDGET(saveEntry->gobj())) << "Down reaches \"Save server\"";
  test::sendKey(window, GDK_KEY_Return);

  // The form: Tab to its "Save server", Enter.
  ASSERT_TRUE(showing(window, "Server profile") || showing(window, "Add Server"));
  ASSERT_TRUE(tabTo(window, [](Gtk::Widget* w) { return isButton(w, "Save server"); }));
  test::sendKey(window, GDK_KEY_Return);
  ASSERT_TRUE(test::runUntil([&] { return start.app().workspace().hosts.size() == 1; }));
  EXPECT_EQ(start.app().workspace().hosts[0].id, tab->host.id);

  // The form goes once saved; home again by the header's Back (Tab,
  // Space): the server is listed.
  ASSERT_TRUE(test::runUntil([&] { return !test::shows(window, "Server profile"); }));
  ASSERT_TRUE(test::runUntil([&] { return start.screen() != nullptr; }));
  Gtk::Button* back = test::buttonWithTooltip(*start.screen(), "Back");
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(tabTo(window, [&](Gtk::Widget* w) { return w == back; }));
  test::sendKey(window, GDK_KEY_space);
  ASSERT_TRUE(showing(window, "Ungrouped")) << ::testing::PrintToString(test::shownTexts(window));
  EXPECT_TRUE(showing(window, "127.0.0.1"));
  start.book().dispose();
}

}  // namespace
}  // namespace ostrel

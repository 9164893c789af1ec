// One start of the whole program for end-to-end tests: fresh service
// objects over the given preferences file and the real keyring, as a new
// process would make them, and Bootstrap in a window of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/bootstrap.h"
#include "app/ostrel_app.h"
#include "core/ports/local_auth.h"
#include "core/sessions/session_book.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/keyring_store.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "tests/support/gtk_support.h"
#include "tests/support/ssh_servers.h"
#include "ui/terminal/terminal_screen.h"

namespace ostrel::test {

// A test of the whole program with a private folder (root_) for its
// preferences file (preferences_), removed after the test.
class ProgramTest : public GtkTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(preferences_.parent_path()); }

  TempDir dir_;
  const std::filesystem::path root_ = dir_.path();
  const std::filesystem::path preferences_ = root_ / "com.veldrane.ostrel" / "preferences.json";
};

struct ProgramStart {
  explicit ProgramStart(const std::filesystem::path& preferences) {
    services.preferences = std::make_shared<FilePreferencesService>(preferences);
    services.secureStore = std::make_shared<KeyringStore>();
    services.ssh = std::make_shared<LibsshTransport>();
    services.localAuth = platformLocalAuth();
    bootstrap = std::make_unique<Bootstrap>(services);
    window.set_default_size(1000, 700);
    window.add(*bootstrap);
    window.show_all();
  }
  ~ProgramStart() {
    window.remove();
    bootstrap.reset();
  }

  OstrelApp& app() { return *all<OstrelApp>(*bootstrap).at(0); }
  SessionBook& book() { return *app().book(); }
  // The terminal screen shown now, or null.
  TerminalScreen* screen() {
    for (TerminalScreen* screen : all<TerminalScreen>(*bootstrap)) {
      if (screen->get_mapped()) return screen;
    }
    return nullptr;
  }

  // Ctrl+N, the test account at 127.0.0.1:port, Enter in the port field,
  // trust the new server, type the password: returns once "Connected"
  // shows. Fails the test where a step does not come; call it inside
  // ASSERT_NO_FATAL_FAILURE.
  void quickConnect(int port) {
    sendFocusIn(window);
    sendKey(window, GDK_KEY_n, GDK_CONTROL_MASK);
    Gtk::Window* quick = dialogShowing("Quick Connect");
    ASSERT_NE(quick, nullptr);
    sendFocusIn(*quick);
    typeText(*quick, std::string(TestAccount::kName) + "@127.0.0.1");
    sendTab(*quick);
    sendTab(*quick);
    typeText(*quick, std::to_string(port));
    sendKey(*quick, GDK_KEY_Return);  // Enter in the port field connects
    Gtk::Window* trust = dialogShowing("Trust this server?");
    ASSERT_NE(trust, nullptr);
    tap(*buttonLabelled(*trust, "Trust and connect"));
    Gtk::Window* password = dialogShowing(std::string("Password for ") + TestAccount::kName);
    ASSERT_NE(password, nullptr);
    sendFocusIn(*password);
    typeText(*password, TestAccount::kPassword);
    tap(*buttonLabelled(*password, "Connect"));
    ASSERT_TRUE(showing(window, "Connected"));
  }

  Services services;
  Gtk::Window window;
  std::unique_ptr<Bootstrap> bootstrap;
};

}  // namespace ostrel::test

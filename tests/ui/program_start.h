// One start of the whole program for end-to-end tests: fresh service
// objects over the given preferences file and the real keyring, as a new
// process would make them, and Bootstrap in a window of its own.
#pragma once

#include <filesystem>
#include <memory>

#include "app/bootstrap.h"
#include "app/ostrel_app.h"
#include "core/sessions/session_book.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/keyring_store.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "platform/local_auth.h"
#include "tests/ui/gtk_support.h"
#include "ui/terminal/terminal_screen.h"

namespace ostrel::test {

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

  Services services;
  Gtk::Window window;
  std::unique_ptr<Bootstrap> bootstrap;
};

}  // namespace ostrel::test

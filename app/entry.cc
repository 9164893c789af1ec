#include "app/entry.h"

#include <gtkmm.h>

#include "app/app_view.h"
#include "app/bootstrap.h"
#include "platform/linux/plugins.h"
#include "ui/appearance.h"
#include "ui/assets.h"
#include "ui/licenses.h"

namespace ostrel {

namespace {

// Process-wide steps: a second view in the same process (tests start the
// application more than once) must not register the licences twice.
void prepareProcess() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  registerAppFonts();
  registerLicenses(fontLicenses());
  registerLicenses(libraryLicenses());
}

}  // namespace

void runtimeInit() { Gtk::Main::init_gtkmm_internals(); }

void runOstrelApp(AppView& view) {
  runtimeInit();
  registerLogicPlatformServices(view.plugins());
  prepareProcess();
  // Phone platforms also get their system bar colours here; a desktop window
  // has none.
  applyAppTheme();
  auto* bootstrap = Gtk::manage(new Bootstrap(view.plugins().services()));
  view.add(*bootstrap);
  bootstrap->show_all();
}

}  // namespace ostrel

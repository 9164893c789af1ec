#include "app/entry.h"

#include <gtkmm.h>

#include "app/app_view.h"
#include "app/bootstrap.h"
#include "platform/plugins.h"

namespace ostrel {

void runtimeInit() { Gtk::Main::init_gtkmm_internals(); }

void runOstrelApp(AppView& view) {
  runtimeInit();
  registerLogicPlatformServices(view.plugins());
  auto* bootstrap = Gtk::manage(new Bootstrap(view.plugins().services()));
  view.add(*bootstrap);
  bootstrap->show_all();
}

}  // namespace ostrel

#include "ui/settings/settings_page.h"

namespace ostrel {

// Empty until the settings rows exist.
SettingsPage::SettingsPage() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

}  // namespace ostrel

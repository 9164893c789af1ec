// The logic's entry: prepares the toolkit binding, registers the logic's
// platform services, the bundled fonts and their licences, installs the
// theme and shows Bootstrap inside the view.
#pragma once

namespace ostrel {

class AppView;

// Prepares gtkmm to wrap the launcher's GTK objects; safe to call again.
void runtimeInit();
// Runs the entry in view (its arguments are ignored).
void runOstrelApp(AppView& view);

}  // namespace ostrel

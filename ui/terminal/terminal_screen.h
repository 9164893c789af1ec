// The page of the open sessions: the selected session's header, the tab
// strip, the connection banner and one terminal pane per tab. It holds no
// state of its own and rebuilds from the session book and the workspace of
// its Scope. Main thread only.
#pragma once

#include <gtkmm.h>

namespace ostrel {

class TerminalScreen : public Gtk::Box {
 public:
  TerminalScreen();
};

}  // namespace ostrel

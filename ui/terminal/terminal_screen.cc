#include "ui/terminal/terminal_screen.h"

namespace ostrel {

TerminalScreen::TerminalScreen() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

}  // namespace ostrel

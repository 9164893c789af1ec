// ostrel-terminal-view: opens the terminal view on a recorded byte stream so
// its rendering can be looked at (and screenshotted under Xvfb).
//
//   ostrel-terminal-view [--size PIXELS] [--cols C --rows R] FILE
//
// The stream is replayed once the window has its size, so it is laid out for
// the view's own grid (or for C x R cells when given). Keys typed into the
// window are echoed back locally, which makes the input path easy to try.
#include <gtkmm.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/sessions/phone_terminal.h"
#include "terminal/controller.h"
#include "ui/assets.h"
#include "ui/terminal/terminal_view.h"

namespace {

int usage(std::string_view problem) {
  std::cerr << "ostrel-terminal-view: " << problem << "\n"
            << "usage: ostrel-terminal-view [--size PIXELS] [--cols C --rows R] FILE\n";
  return 2;
}

bool parseNumber(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0 && out <= 4096;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 14, cols = 0, rows = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    int* target = arg == "--size" ? &size : arg == "--cols" ? &cols : arg == "--rows" ? &rows : nullptr;
    if (target) {
      if (++i >= argc || !parseNumber(argv[i], *target)) return usage("bad value for " + std::string(arg));
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + std::string(arg));
    } else if (path.empty()) {
      path = arg;
    } else {
      return usage("one file only");
    }
  }
  if (path.empty()) return usage("no file given");
  std::ifstream in(path, std::ios::binary);
  if (!in) return usage("cannot read " + path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  if (ostrel::assetRoot().empty()) ostrel::setAssetRoot(OSTREL_SOURCE_ASSETS);
  ostrel::registerAppFonts();

  ostrel::PhoneTerminal terminal;
  ostrel::term::TerminalController controller(terminal.model());
  ostrel::TerminalView view(terminal, controller);
  view.setFontSize(size);
  view.setColorProvider([&terminal](ostrel::term::LineIndex first, ostrel::term::LineIndex last) {
    return terminal.commandColors().desktopVisible(first, last);
  });
  terminal.onOutput([&terminal](std::string_view data) { terminal.write(data); });

  Gtk::Window window;
  window.set_title("ostrel-terminal-view: " + path);
  const auto& insets = view.insets();
  const int wantCols = cols ? cols : 100, wantRows = rows ? rows : 30;
  window.set_default_size(insets.left + insets.right + int(wantCols * view.cellWidth()),
                          insets.top + insets.bottom + int(wantRows * view.lineHeight()));
  window.add(view);
  window.signal_delete_event().connect([](GdkEventAny*) {
    gtk_main_quit();
    return false;
  });
  window.show_all();
  view.grab_focus();
  Glib::signal_idle().connect_once([&] { terminal.write(bytes); });
  gtk_main();
  return 0;
}

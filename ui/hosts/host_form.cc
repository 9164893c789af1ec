#include "ui/hosts/host_form.h"

namespace ostrel {

Task<std::optional<Host>> editHost(Gtk::Widget&, std::optional<Host>, bool) { co_return std::nullopt; }

Task<std::optional<Host>> showQuickConnect(Gtk::Widget&) { co_return std::nullopt; }

}  // namespace ostrel

#include "ui/files/files_page.h"

namespace ostrel {

// An empty page until remote browsing exists.
FilesPage::FilesPage(std::shared_ptr<SessionTab> tab)
    : PushedPage("Files", *Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL))), tab_(std::move(tab)) {}

}  // namespace ostrel

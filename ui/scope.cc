#include "ui/scope.h"

#include <stdexcept>

#include "ui/common.h"

namespace ostrel {

Scope::Scope(Workspace& workspace, SessionBook* book, std::shared_ptr<FilePicker> filePicker)
    : workspace_(&workspace), book_(book), filePicker_(std::move(filePicker)) {
  set_visible_window(false);
}

Scope& Scope::of(Gtk::Widget& context) {
  if (Scope* scope = nearestAbove<Scope>(context)) return *scope;
  throw std::logic_error("no Scope above this view");
}

bool Scope::updateShouldNotify(const Scope& now, const Workspace& oldWorkspace, const SessionBook* oldBook) {
  return now.workspace_ != &oldWorkspace || now.book_ != oldBook;
}

bool Scope::update(Workspace& workspace, SessionBook* book) {
  Workspace& oldWorkspace = *workspace_;
  SessionBook* oldBook = book_;
  workspace_ = &workspace;
  book_ = book;
  if (!updateShouldNotify(*this, oldWorkspace, oldBook)) return false;
  changes_.notify();
  return true;
}

}  // namespace ostrel

#include "ui/scope.h"

#include <stdexcept>

#include "platform/linux/gtk_services.h"
#include "ui/common.h"

namespace ostrel {

Scope::Scope(Workspace& workspace, SessionBook* book) : workspace_(&workspace), book_(book) {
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

std::shared_ptr<FilePicker> Scope::filePicker() const {
  if (!filePicker_) filePicker_ = std::make_shared<GtkFilePicker>();
  return filePicker_;
}

std::shared_ptr<TempDirs> Scope::tempDirs() const {
  if (!tempDirs_) tempDirs_ = std::make_shared<SystemTempDirs>();
  return tempDirs_;
}

void Scope::setLocalFiles(std::shared_ptr<FilePicker> picker, std::shared_ptr<TempDirs> tempDirs) {
  if (picker) filePicker_ = std::move(picker);
  if (tempDirs) tempDirs_ = std::move(tempDirs);
}

}  // namespace ostrel

// Scope: carries the Workspace, the SessionBook and the local file services
// to every view below the root view. A view finds the nearest one with
// Scope::of and may listen for the scope changing what it carries.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "core/notifier.h"
#include "core/storage/workspace.h"
#include "platform/file_picker.h"
#include "platform/temp_dirs.h"

namespace ostrel {

class SessionBook;

class Scope : public Gtk::EventBox {
 public:
  Scope(Workspace& workspace, SessionBook* book);

  Workspace& workspace() const { return *workspace_; }
  // Null until the session book exists.
  SessionBook* book() const { return book_; }

  // The nearest Scope above context, crossing from a dialog to the window it
  // stands over. Throws std::logic_error when there is none (every view
  // below the root view has one).
  static Scope& of(Gtk::Widget& context);

  // Replaces what the scope carries; listeners hear of it only when the
  // workspace or the book is a different object. Returns whether they did.
  bool update(Workspace& workspace, SessionBook* book);
  static bool updateShouldNotify(const Scope& now, const Workspace& oldWorkspace, const SessionBook* oldBook);
  [[nodiscard]] Subscription listen(std::function<void()> fn) { return changes_.listen(std::move(fn)); }

  // The file dialogs and the temporary folder the views use: the desktop's
  // own unless others were set (the platform's plug-ins, a test's script).
  std::shared_ptr<FilePicker> filePicker() const;
  std::shared_ptr<TempDirs> tempDirs() const;
  // A null service keeps the one there is.
  void setLocalFiles(std::shared_ptr<FilePicker> picker, std::shared_ptr<TempDirs> tempDirs);

 private:
  Workspace* workspace_;
  SessionBook* book_;
  Notifier changes_;
  mutable std::shared_ptr<FilePicker> filePicker_;
  mutable std::shared_ptr<TempDirs> tempDirs_;
};

}  // namespace ostrel

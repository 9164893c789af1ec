// Scope: carries the Workspace, the SessionBook and the local file services
// to every view below the root view. A view finds the nearest one with
// Scope::of and may listen for the scope changing what it carries; a view
// that rebuilds from the workspace holds a ScopeFollower.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "core/notifier.h"
#include "core/ports/file_picker.h"
#include "core/ports/temp_dirs.h"
#include "core/storage/workspace.h"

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

// Binds a view to the nearest Scope while the view is in a window, and
// runs changed() on binding and whenever the scope changes what it carries,
// the workspace notifies, or (when followed) the session book does. Held by
// the view: nothing is heard once it is gone. Main thread only.
class ScopeFollower {
 public:
  enum class Book { ignore, follow };
  ScopeFollower(Gtk::Widget& view, std::function<void()> changed, Book book = Book::ignore);
  ~ScopeFollower();
  ScopeFollower(const ScopeFollower&) = delete;
  ScopeFollower& operator=(const ScopeFollower&) = delete;

  // Null while the view is outside a window or below no Scope.
  Scope* scope() const { return scope_; }
  // Looks for the scope again (the view was mapped, moved or re-parented).
  void follow();

 private:
  void bind(Scope* scope);

  Gtk::Widget& view_;
  std::function<void()> changed_;
  Book book_;
  Scope* scope_ = nullptr;
  Subscription scopeChanges_, workspaceChanges_, bookChanges_;
  sigc::connection hierarchy_;
};

}  // namespace ostrel

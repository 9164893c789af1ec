// Scope: carries the Workspace, the SessionBook and the file dialogs to
// every view below the root view. A view finds the nearest one with Scope::of and may listen for
// the scope changing what it carries.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "core/notifier.h"
#include "core/storage/workspace.h"
#include "platform/file_picker.h"

namespace ostrel {

class SessionBook;

class Scope : public Gtk::EventBox {
 public:
  Scope(Workspace& workspace, SessionBook* book, std::shared_ptr<FilePicker> filePicker = nullptr);

  Workspace& workspace() const { return *workspace_; }
  // Null until the session book exists.
  SessionBook* book() const { return book_; }
  // The platform's file dialogs; null when none is registered (views tried alone).
  const std::shared_ptr<FilePicker>& filePicker() const { return filePicker_; }

  // The nearest Scope above context, crossing from a dialog to the window it
  // stands over. Throws std::logic_error when there is none (every view
  // below the root view has one).
  static Scope& of(Gtk::Widget& context);

  // Replaces what the scope carries; listeners hear of it only when the
  // workspace or the book is a different object. Returns whether they did.
  bool update(Workspace& workspace, SessionBook* book);
  static bool updateShouldNotify(const Scope& now, const Workspace& oldWorkspace, const SessionBook* oldBook);
  [[nodiscard]] Subscription listen(std::function<void()> fn) { return changes_.listen(std::move(fn)); }

 private:
  Workspace* workspace_;
  SessionBook* book_;
  std::shared_ptr<FilePicker> filePicker_;
  Notifier changes_;
};

}  // namespace ostrel

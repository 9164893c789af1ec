/*
 * Passes a workspace, a session book and file services down the widget tree and keeps views bound
 * to the scope above them. A follower resolves its scope again when the widget hierarchy changes,
 * renews its subscriptions and then runs the view's callback. Its constructor binds nothing, so a
 * view already in a window needs a follow() call.
 */
#include "ui/scope.h"

#include <stdexcept>

#include "core/sessions/session_book.h"
#include "platform/linux/gtk_services.h"
#include "ui/common.h"
#include "ui/modal_dialog.h"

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
  // Stored before the notification, so a listener reading workspace() or book() gets the new
  // objects.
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

ScopeFollower::ScopeFollower(Gtk::Widget& view, std::function<void()> changed, Book book)
    : view_(view), changed_(std::move(changed)), book_(book) {
  hierarchy_ = view_.signal_hierarchy_changed().connect([this](Gtk::Widget*) { follow(); });
}

// The slot captures this, and a follower that is a member of its view is destroyed before the
// view's GTK base.
ScopeFollower::~ScopeFollower() { hierarchy_.disconnect(); }

void ScopeFollower::follow() {
  // Leaving the window counts as having no scope: bind(nullptr) drops the subscriptions and still
  // runs changed_, which must cope with a null scope().
  Scope* scope = inWindow(view_) ? nearestAbove<Scope>(view_) : nullptr;
  if (scope != scope_) bind(scope);
}

void ScopeFollower::bind(Scope* scope) {
  scope_ = scope;
  // The scope may now carry another workspace or book: listen to those.
  scopeChanges_ = scope_ ? scope_->listen([this] { bind(scope_); }) : Subscription();
  workspaceChanges_ = scope_ ? scope_->workspace().listen([this] { changed_(); }) : Subscription();
  bookChanges_ = scope_ && book_ == Book::follow && scope_->book() ? scope_->book()->listen([this] { changed_(); })
                                                                   : Subscription();
  changed_();
}

}  // namespace ostrel

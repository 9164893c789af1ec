/*
 * Builds the widget tree of the root view and keeps its cover in step with the app lock. Workspace
 * notifications, window lifecycle changes and unlock attempts all end in rebuild(), which derives
 * what is visible from the lock fields, so code that changes such a field must call it afterwards.
 * The lifecycle watcher follows whichever toplevel window currently holds the view.
 */
#include "app/ostrel_app.h"

#include "ui/appearance.h"
#include "ui/home/home.h"

namespace ostrel {

// The initialisers read the members workspace_ and prompts_, declared before book_ and so already
// set; the workspace parameter has been moved from by then.
OstrelApp::OstrelApp(std::shared_ptr<Workspace> workspace, std::shared_ptr<LocalAuth> localAuth,
                     std::shared_ptr<SshTransport> transport)
    : workspace_(std::move(workspace)),
      localAuth_(std::move(localAuth)),
      book_(transport ? std::make_unique<SessionBook>(*workspace_, prompts_, std::move(transport)) : nullptr),
      locked_(workspace_->biometricLock()),
      scope_(*workspace_, book_.get()) {
  applyAppTheme();
  get_style_context()->add_class("root-view");
  navigator_ = Gtk::manage(new Navigator(navigatorKey_, *Gtk::manage(new Home())));
  messages_.add(*navigator_);
  frame_.add(messages_);
  frame_.add_overlay(cover_);
  scope_.add(frame_);
  add(scope_);
  // The cover and the pages are shown or hidden by the lock alone, not by a
  // parent's show_all().
  messages_.show_all();
  messages_.set_no_show_all(true);
  cover_.show_all();
  cover_.set_no_show_all(true);
  frame_.show();
  scope_.show();

  if (book_) resume_ = std::make_unique<ResumeWatch>([this] { book_->retryNow(); });
  cover_.signalUnlock().connect([this] { unlock(); });
  workspaceChanges_ = workspace_->listen([this] { rebuild(); });
  signal_hierarchy_changed().connect([this](Gtk::Widget*) { watchWindow(); });
  rebuild();
}

// The two watchers go first, so neither can call back into the view or the book while the sessions
// are being disposed.
OstrelApp::~OstrelApp() {
  lifecycle_.reset();
  resume_.reset();
  if (book_) book_->dispose();
}

bool OstrelApp::covered() const { return workspace_->biometricLock() && (locked_ || obscured_); }

void OstrelApp::rebuild() {
  const bool isCovered = covered();
  const bool wasCovered = cover_.get_visible();
  messages_.set_visible(!isCovered);
  cover_.set_visible(isCovered);
  cover_.setMessage(lockMessage_);
  cover_.setAuthenticating(authenticating_);
  // Focus moves only when the cover appears; a later rebuild under the same cover leaves it where
  // the user put it.
  if (isCovered && !wasCovered) cover_.unlockButton().grab_focus();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()); window && window->get_is_toplevel()) {
    coverDialogs(*window, isCovered);
  }
}

void OstrelApp::didChangeAppLifecycleState(AppLifecycleState state) {
  // The platform's own authentication dialog takes the program out of the
  // foreground: those changes must not lock it again.
  if (!workspace_->biometricLock() || authenticating_) return;
  // Inactive only obscures: returning to resumed uncovers without a new unlock. Hidden also sets
  // locked_, which resumed does not clear, so the cover stays until unlock() succeeds.
  obscured_ = state != AppLifecycleState::resumed;
  if (state == AppLifecycleState::paused || state == AppLifecycleState::hidden) locked_ = true;
  rebuild();
}

Task<void> OstrelApp::unlock() {
  if (authenticating_) co_return;
  authenticating_ = true;
  rebuild();
  const LifetimeWatch watch = lifetime_.watch();
  // This copy keeps the service alive across the await even if the view is destroyed meanwhile.
  const std::shared_ptr<LocalAuth> auth = localAuth_;
  std::optional<bool> verified;
  try {
    Task<bool> asking = auth->authenticate(LocalAuthRequest{.reason = kUnlockReason});
    verified = co_await asking;
  } catch (...) {
    // verified stays empty: the lock stays closed and says it is unavailable.
  }
  if (!watch.alive()) co_return;
  if (verified) {
    locked_ = !*verified;
    // Lifecycle changes were ignored during the request, so the earlier value may be out of date.
    obscured_ = false;
    lockMessage_ = *verified ? std::nullopt : std::optional<std::string>(kUnlockCancelled);
  } else {
    lockMessage_ = kUnlockUnavailable;
  }
  authenticating_ = false;
  rebuild();
}

void OstrelApp::followWindowLifecycle(bool follow) {
  followWindow_ = follow;
  watchWindow();
}

void OstrelApp::watchWindow() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (!followWindow_ || !window || !window->get_is_toplevel()) {
    lifecycle_.reset();
    watchedWindow_ = nullptr;
    return;
  }
  // Hierarchy changes within the same window keep the existing watcher, with its last told state
  // and any running grace period.
  if (window == watchedWindow_) return;
  watchedWindow_ = window;
  lifecycle_ = std::make_unique<WindowLifecycle>(
      *window, [this](AppLifecycleState state) { didChangeAppLifecycleState(state); });
  rebuild();
}

}  // namespace ostrel

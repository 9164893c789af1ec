// OstrelApp: the root view for a loaded workspace, for the rest of the
// process. It publishes the Workspace (and later the SessionBook) through a
// Scope, hosts the page navigator whose first page is home, the transient
// message line, and the app lock's cover.
//
// Lock state (only with the workspace's biometricLock on): locked (starts
// true), obscured (the program is not in the foreground), authenticating
// (an unlock request runs) and lockMessage (the last unlock failure). The
// window is covered while locked or obscured: the navigator is then hidden,
// so it takes no room, no input and no focus, but stays alive underneath.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app/lifecycle.h"
#include "app/resume_watch.h"
#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/notifier.h"
#include "core/ports/local_auth.h"
#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "ui/common.h"
#include "ui/lock_cover.h"
#include "ui/mobile_prompts.h"
#include "ui/navigator.h"
#include "ui/scope.h"

namespace ostrel {

class OstrelApp : public Gtk::EventBox {
 public:
  static constexpr const char* kUnlockReason = "Unlock Ostrel to access your servers";
  static constexpr const char* kUnlockCancelled = "Unlock was cancelled. Try again.";
  static constexpr const char* kUnlockUnavailable =
      "Biometric verification is unavailable. Check device settings and retry.";

  // Without an SSH transport (views tried alone) there is no session book.
  explicit OstrelApp(std::shared_ptr<Workspace> workspace, std::shared_ptr<LocalAuth> localAuth = platformLocalAuth(),
                     std::shared_ptr<SshTransport> transport = nullptr);
  ~OstrelApp() override;

  Workspace& workspace() { return *workspace_; }
  Scope& scope() { return scope_; }
  Navigator& navigator() { return *navigator_; }
  const std::shared_ptr<NavigatorKey>& navigatorKey() const { return navigatorKey_; }
  MobilePrompts& prompts() { return *prompts_; }
  // Null without an SSH transport.
  SessionBook* book() { return book_.get(); }
  LockCover& cover() { return cover_; }

  bool locked() const { return locked_; }
  bool obscured() const { return obscured_; }
  bool authenticating() const { return authenticating_; }
  const std::optional<std::string>& lockMessage() const { return lockMessage_; }
  // biometricLock and (locked or obscured).
  bool covered() const;

  // Applies a lifecycle change to the lock (ignored with the lock off or
  // while an unlock request runs).
  void didChangeAppLifecycleState(AppLifecycleState state);
  // Asks the local authentication service once; a second call while one runs
  // does nothing.
  Task<void> unlock();

  // Whether the view follows its window's focus and visibility (on by
  // default); tests that drive the lifecycle themselves turn it off.
  void followWindowLifecycle(bool follow);

 private:
  void rebuild();
  void watchWindow();

  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<LocalAuth> localAuth_;
  std::shared_ptr<NavigatorKey> navigatorKey_ = std::make_shared<NavigatorKey>();
  std::shared_ptr<MobilePrompts> prompts_ = std::make_shared<MobilePrompts>(navigatorKey_);
  // Made with the first build from the workspace and the prompts; disposed
  // (ending its sessions) with this view.
  std::unique_ptr<SessionBook> book_;
  // Lost sessions try again at once when the machine wakes or the network is back.
  std::unique_ptr<ResumeWatch> resume_;

  bool locked_;
  bool obscured_ = false;
  bool authenticating_ = false;
  std::optional<std::string> lockMessage_;

  Scope scope_;
  Gtk::Overlay frame_;    // the cover lies over everything else
  MessageHost messages_;  // the pages with the message line over them
  Navigator* navigator_;
  LockCover cover_;
  Subscription workspaceChanges_;
  bool followWindow_ = true;
  std::unique_ptr<WindowLifecycle> lifecycle_;
  Gtk::Window* watchedWindow_ = nullptr;
  Lifetime lifetime_;
};

}  // namespace ostrel

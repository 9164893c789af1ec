// The desktop window's life told as application lifecycle states:
//   resumed   the window is shown and the program has the focus (the root
//             window or one of the program's dialogs is the active window)
//   inactive  the window is shown but another program has the focus
//   hidden    the window is minimised or not shown
// paused and detached exist for the shared logic; this desktop never
// reports them.
#pragma once

#include <gtkmm.h>

#include <functional>

#include "core/async/timer.h"
#include "core/notifier.h"

namespace ostrel {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

const char* lifecycleName(AppLifecycleState state);

// The state for a window that is shown (mapped), minimised, and whether one
// of the program's windows is active.
AppLifecycleState windowLifecycleState(bool shown, bool minimised, bool active);

// Follows a root window (and the program's dialogs over it) and calls
// onChange with each new state; only changes are told. Focus moving between
// the root window and a dialog passes through a moment where neither is
// active, and the window manager's focus events come one at a time: losing
// the focus counts only when no window of the program has it again after a
// short grace period.
class WindowLifecycle {
 public:
  static constexpr std::chrono::milliseconds kFocusGrace{250};

  WindowLifecycle(Gtk::Window& window, std::function<void(AppLifecycleState)> onChange);
  WindowLifecycle(const WindowLifecycle&) = delete;
  WindowLifecycle& operator=(const WindowLifecycle&) = delete;
  ~WindowLifecycle();

  AppLifecycleState state() const { return state_; }

 private:
  void schedule();
  void evaluate();
  AppLifecycleState current() const;

  Gtk::Window& window_;
  std::function<void(AppLifecycleState)> onChange_;
  AppLifecycleState state_ = AppLifecycleState::resumed;
  std::vector<sigc::connection> connections_;
  sigc::connection pending_;
  Timer grace_;
  Subscription dialogFocus_;
};

}  // namespace ostrel

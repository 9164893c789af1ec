/*
 * Turns GTK focus, map and window-state events into lifecycle changes. An event does no work
 * itself: it asks for one idle pass, which reads the window and its dialogs afresh and compares
 * the result with the last state told. Going from resumed to inactive first waits on a timer,
 * while other changes are told at once.
 */
#include "app/lifecycle.h"

#include "ui/common.h"

namespace ostrel {

const char* lifecycleName(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed: return "resumed";
    case AppLifecycleState::inactive: return "inactive";
    case AppLifecycleState::hidden: return "hidden";
    case AppLifecycleState::paused: return "paused";
    case AppLifecycleState::detached: break;
  }
  return "detached";
}

AppLifecycleState windowLifecycleState(bool shown, bool minimised, bool active) {
  if (!shown || minimised) return AppLifecycleState::hidden;
  return active ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

WindowLifecycle::WindowLifecycle(Gtk::Window& window, std::function<void(AppLifecycleState)> onChange)
    : window_(window), onChange_(std::move(onChange)) {
  connections_.push_back(window_.property_is_active().signal_changed().connect([this] { schedule(); }));
  connections_.push_back(window_.signal_map().connect([this] { schedule(); }));
  connections_.push_back(window_.signal_unmap().connect([this] { schedule(); }));
  connections_.push_back(window_.signal_window_state_event().connect([this](GdkEventWindowState*) {
    schedule();
    return false;
  }));
  dialogFocus_ = onDialogFocusChange([this] { schedule(); });
  // state_ begins as resumed, so a window that is not mapped yet is told as hidden by this first
  // pass, while one already active causes no call.
  schedule();
}

WindowLifecycle::~WindowLifecycle() {
  pending_.disconnect();
  for (auto& connection : connections_) connection.disconnect();
}

void WindowLifecycle::schedule() {
  // The connection lasts until the idle handler returns false, so a burst of events shares one
  // evaluation.
  if (pending_.connected()) return;
  pending_ = Glib::signal_idle().connect([this] {
    evaluate();
    return false;
  });
}

AppLifecycleState WindowLifecycle::current() const {
  bool active = window_.property_is_active().get_value();
  for (Gtk::Window* dialog : openDialogs()) active = active || dialog->property_is_active().get_value();
  bool minimised = false;
  if (const Glib::RefPtr<Gdk::Window> gdk = window_.get_window()) {
    minimised = (gdk->get_state() & (Gdk::WINDOW_STATE_ICONIFIED | Gdk::WINDOW_STATE_WITHDRAWN)) != 0;
  }
  return windowLifecycleState(window_.get_mapped(), minimised, active);
}

void WindowLifecycle::evaluate() {
  const AppLifecycleState next = current();
  if (next == AppLifecycleState::inactive && state_ == AppLifecycleState::resumed) {
    // Further events do not restart a running timer. If focus leaves at 0 ms and a dialog has it
    // at 100 ms, the next pass computes resumed, cancels the timer and tells nothing.
    if (!grace_.active()) {
      grace_ = Timer(kFocusGrace, [this] {
        if (current() != AppLifecycleState::inactive) return;
        state_ = AppLifecycleState::inactive;
        onChange_(state_);
      });
    }
    return;
  }
  grace_.cancel();
  if (next == state_) return;
  state_ = next;
  onChange_(next);
}

}  // namespace ostrel

#include "app/resume_watch.h"

namespace ostrel {

ResumeWatch::ResumeWatch(std::function<void()> onResume, Gio::DBus::BusType bus) : onResume_(std::move(onResume)) {
  try {
    bus_ = Gio::DBus::Connection::get_sync(bus);
  } catch (const Glib::Error&) {
    // No bus (a container, a test without one): waking is not noticed.
  }
  if (bus_) {
    // Only logind may own this name on the system bus, so its signal
    // cannot be sent by another program.
    sleepSubscription_ = bus_->signal_subscribe(
        [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
               const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
          if (!parameters.is_of_type(Glib::VariantType("(b)"))) return;
          Glib::Variant<bool> starting;
          parameters.get_child(starting, 0);
          if (!starting.get()) onResume_();  // false: the machine has woken up
        },
        "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1");
  }
  // GIO keeps the default monitor; glibmm's get_default() takes no reference
  // of its own, and dropping that RefPtr would free GIO's.
  network_ = Glib::wrap(g_network_monitor_get_default(), true);
  if (network_) {
    networkChanged_ = network_->signal_network_changed().connect([this](bool available) {
      if (available) onResume_();
    });
  }
}

ResumeWatch::~ResumeWatch() {
  networkChanged_.disconnect();
  if (bus_ && sleepSubscription_) bus_->signal_unsubscribe(sleepSubscription_);
}

}  // namespace ostrel

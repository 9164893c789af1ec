// Tells when the machine has just woken from sleep (logind's PrepareForSleep
// signal with false, on the system bus) or the network changed and is
// available (GIO's network monitor): the moments a lost session should try
// again at once instead of waiting out its backoff. Main thread only.
#pragma once

#include <giomm.h>

#include <functional>

namespace ostrel {

class ResumeWatch {
 public:
  // bus is where logind speaks; tests pass a private session bus. A bus that
  // cannot be reached leaves only the network monitor.
  explicit ResumeWatch(std::function<void()> onResume, Gio::DBus::BusType bus = Gio::DBus::BUS_TYPE_SYSTEM);
  ~ResumeWatch();
  ResumeWatch(const ResumeWatch&) = delete;
  ResumeWatch& operator=(const ResumeWatch&) = delete;

 private:
  std::function<void()> onResume_;
  Glib::RefPtr<Gio::DBus::Connection> bus_;
  guint sleepSubscription_ = 0;
  Glib::RefPtr<Gio::NetworkMonitor> network_;
  sigc::connection networkChanged_;
};

}  // namespace ostrel

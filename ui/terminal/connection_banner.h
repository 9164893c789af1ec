// The banner over the terminal while the selected session is not online: it
// is the one place that explains why a connection ended. A changed host key
// gets a block with both fingerprints; every other case a one-line strip,
// with "Reconnect" once the session is offline. Main thread only.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/sessions/session_book.h"

namespace ostrel {

inline constexpr const char* kHostKeyChangedTitle = "Host key changed";
inline constexpr const char* kHostKeyBlocked =
    "Connection blocked before authentication. Verify the new fingerprint with your administrator before "
    "updating Trusted hosts.";

// The strip's text for tab (whose failure is not a changed host key): the
// first that applies of connecting (to a jump host, again after a loss),
// waiting to reconnect (the seconds left from now), no failure, and the
// failure's kind.
std::string bannerText(const SessionTab& tab,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

class ConnectionBanner : public Gtk::Box {
 public:
  // The block with the fingerprints takes at most this share of the page.
  static constexpr double kMaxHeightShare = 0.38;

  ConnectionBanner(std::shared_ptr<SessionTab> tab, SessionBook& book);
  ~ConnectionBanner() override;

  // Limits the fingerprint block to its share of pageHeight.
  void setPageHeight(int pageHeight);
  // Null when the banner offers no reconnect.
  Gtk::Button* reconnect() { return reconnect_; }

 private:
  void buildHostKeyChanged(const std::string& remembered, const std::string& presented);
  void buildStrip();
  Gtk::Button& addReconnect(Gtk::Box& into);

  std::shared_ptr<SessionTab> tab_;
  SessionBook& book_;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  Gtk::Button* reconnect_ = nullptr;
  // While a reconnect waits for its time, the count-down in the strip.
  sigc::connection countdown_;
};

}  // namespace ostrel

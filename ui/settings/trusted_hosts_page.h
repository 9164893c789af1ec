// The trusted hosts: the server fingerprints the user accepted, one row per
// entry of the trust store in its order, each with "Forget fingerprint".
// The store is read anew on every build: a centred progress indicator while
// it is read, a centred sentence when it can't be. Main thread only.
#pragma once

#include <gtkmm.h>

#include <string>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/trust/host_trust.h"

namespace ostrel {

class TrustedHosts : public Gtk::ScrolledWindow {
 public:
  static constexpr const char* kTitle = "Trusted hosts";
  static constexpr const char* kUnreadable = "Could not read device trust storage.";
  static constexpr const char* kNoHosts = "Accepted server fingerprints will appear here.";

  // trust outlives the page.
  explicit TrustedHosts(HostTrust& trust);

  // A trust id's elements (the JSON list of host and port) joined by " · ";
  // a text that is no such list stays as it is.
  static std::string trustIdTitle(const std::string& trustId);

 private:
  Task<void> rebuild();
  Task<void> forget(std::string trustId, std::string fingerprint);
  void show(Gtk::Widget& content);
  Gtk::Widget& entriesView(const TrustEntries& entries);

  HostTrust& trust_;
  Gtk::Box slot_{Gtk::ORIENTATION_VERTICAL, 0};
  unsigned generation_ = 0;  // of the newest read; older ones are dropped
  Lifetime lifetime_;
};

}  // namespace ostrel

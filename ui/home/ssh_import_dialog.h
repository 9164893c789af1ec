// The dialog that shows what an import from the user's OpenSSH files would
// add: one checkbox per host found (ticked unless a saved host has its
// endpoint), a line under each naming its address, jump host, key file and
// known key, the option to trust the known_hosts keys of the chosen hosts
// (off until the user ticks it), and the lines neither file used. Main
// thread only.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <vector>

#include "core/async/task.h"
#include "core/ssh_config/ssh_import.h"

namespace ostrel {

struct SshImportChoice {
  std::vector<std::size_t> chosen;  // indexes into the plan's hosts, in order
  bool trustKnownKeys = false;
};

inline constexpr const char* kSshImportTitle = "Import from SSH config";
inline constexpr const char* kTrustKnownKeys = "Trust their keys from known_hosts";

// Yields the user's choice, or nothing when cancelled. Fails
// (std::logic_error) when context is in no window.
Task<std::optional<SshImportChoice>> chooseSshImport(Gtk::Widget& context, const SshImport& plan);

}  // namespace ostrel

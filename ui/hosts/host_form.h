// The one form for entering a server: a full page that adds or edits a
// saved server (editHost) and a compact dialog that opens a shell without
// saving one (showQuickConnect). Main thread only.
#pragma once

#include <gtkmm.h>

#include <optional>

#include "core/async/task.h"
#include "core/models/records.h"

namespace ostrel {

// Pushes the form as a page above context and yields the saved host, or
// nothing when the user leaves without saving. endpointLocked makes the
// address, username and port read-only (saving a quick-connect session).
Task<std::optional<Host>> editHost(Gtk::Widget& context, std::optional<Host> host = std::nullopt,
                                   bool endpointLocked = false);

// Shows the quick-connect dialog over context's window; yields the host to
// connect to (never saved), or nothing when dismissed.
Task<std::optional<Host>> showQuickConnect(Gtk::Widget& context);

}  // namespace ostrel

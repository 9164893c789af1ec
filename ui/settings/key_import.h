// The one way a private key's text becomes a stored key: the form asks the
// key's name and, for a passphrase-protected key, its passphrase; the
// workspace then decodes and stores it. The key manager's import and the
// import from the SSH config both go through here. Main thread only.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/models/records.h"
#include "core/secret.h"
#include "core/storage/workspace.h"

namespace ostrel {

// title: the form's title; suggestedName fills the name field; note stands
// above the fields. Yields
// nothing when the user cancels. Throws for every failure: a blank name or
// one with a control character (FormatError), a key that cannot be read or
// a wrong passphrase, the store's refusal. workspace outlives the call; the
// key is stored even if context goes while it is decoded.
Task<std::optional<KeyInfo>> importKeyText(Gtk::Widget& context, Workspace& workspace, Secret keyText,
                                           std::string title, std::string suggestedName = "",
                                           std::optional<std::string> note = std::nullopt);

}  // namespace ostrel

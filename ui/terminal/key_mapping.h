// What GDK's keys mean to the terminal: the keys it encodes itself, and the
// key of a shortcut whatever the keyboard layout.
#pragma once

#include <gdk/gdk.h>

#include <optional>

#include "terminal/key_encoder.h"

namespace ostrel {

// The terminal key of a GDK key value, or none for a key that only types text.
std::optional<term::Key> keyOf(guint keyval);

// The key of a shortcut: a letter of another script (a Cyrillic layout, say)
// counts as the Latin letter of the same key in the first layout, so Ctrl+C
// and Ctrl+Shift+V work whatever layout is active.
guint shortcutKeyval(const GdkEventKey* event);

}  // namespace ostrel

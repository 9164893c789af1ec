// A main-loop source that is ready whenever `ready` says so. It lets the view
// hear on the very turn of the loop that output changed the model, instead
// of a frame clock polling the model (and waking) sixty times a second while
// nothing happens.
#pragma once

#include <glib-object.h>

#include <functional>

namespace ostrel {

// Calls `fire` on the main loop whenever `ready` answers true, until
// unwatchModel or the end of `owner`. One watch per owner.
void watchModel(GObject* owner, std::function<bool()> ready, std::function<void()> fire);
void unwatchModel(GObject* owner);

}  // namespace ostrel

// RAII for GLib objects the Linux services hold: shared GObject references
// (shared so they can travel in a Task), GErrors, and awaiting GIO calls.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

#include "core/async/task.h"

namespace ostrel {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GRef = std::shared_ptr<T>;

// Takes the reference the caller owns (a "transfer full" return).
template <class T>
GRef<T> adopt(T* object) {
  return GRef<T>(object, GObjectUnref());
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Awaits a GIO-style asynchronous call: start(callback, data) begins it, and
// the result arrives on the main loop for the caller's finish function.
using GioStart = std::function<void(GAsyncReadyCallback, gpointer)>;
Task<GRef<GAsyncResult>> gioCall(const GioStart& start);

}  // namespace ostrel

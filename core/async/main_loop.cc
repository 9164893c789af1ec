#include "core/async/main_loop.h"

#include <glib.h>

#include <memory>

namespace ostrel {

namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void postToMain(std::function<void()> fn, MainPriority priority) {
  // An idle source per call keeps first-in first-out order among equal
  // priorities, unlike g_main_context_invoke, which may run at once.
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  GSource* source = g_idle_source_new();
  // GLib runs a turn's sources of the best priority ready only, so
  // afterPaintFirst work all goes in a turn before any afterPaint work.
  // Both stay behind the toolkit's idle work, and afterPaint work also
  // behind ordinary idle callbacks: a flood's slices must not hold those up.
  g_source_set_priority(source, priority == MainPriority::normal       ? G_PRIORITY_DEFAULT
                                : priority == MainPriority::afterPaint ? G_PRIORITY_DEFAULT_IDLE + 1
                                                                       : G_PRIORITY_DEFAULT_IDLE);
  g_source_set_callback(source, runOnce, owned.release(), destroy);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace ostrel

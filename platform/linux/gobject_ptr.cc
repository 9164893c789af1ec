/*
 * Carries one GIO callback into a Task: the heap-allocated completer travels as user data until
 * onReady takes it back.
 */
#include "platform/linux/gobject_ptr.h"

namespace ostrel {

namespace {

void onReady(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Completer<GRef<GAsyncResult>>> done(static_cast<Completer<GRef<GAsyncResult>>*>(data));
  // GIO only lends the result, so keeping it needs a reference.
  done->complete(adopt(G_ASYNC_RESULT(g_object_ref(result))));
}

}  // namespace

Task<GRef<GAsyncResult>> gioCall(const GioStart& start) {
  auto done = std::make_unique<Completer<GRef<GAsyncResult>>>();
  auto task = done->task();
  start(onReady, done.release());
  return task;
}

}  // namespace ostrel

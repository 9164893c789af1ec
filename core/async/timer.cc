/*
 * Runs a function once from a GLib timeout on the default main context, and builds on that a
 * coroutine delay that a token can cut short.
 */
#include "core/async/timer.h"

#include <glib.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace ostrel {

namespace {

gboolean fire(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

Timer::Timer(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  // A negative delay becomes 0, as the cast to unsigned would turn it into a very long one.
  source_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
  g_source_set_callback(source_, fire, owned.release(), destroy);
  g_source_attach(source_, g_main_context_default());
}

Timer::Timer(Timer&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    source_ = std::exchange(other.source_, nullptr);
  }
  return *this;
}

// Timer keeps its own reference to the source, so this can still be asked after the timeout has
// fired and GLib has destroyed it.
bool Timer::active() const { return source_ && !g_source_is_destroyed(source_); }

void Timer::cancel() {
  if (!source_) return;
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
}

Task<void> delay(std::chrono::milliseconds delay, CancellationToken token) {
  // This runs inside the coroutine, so an already cancelled token yields a failed Task, not an
  // exception at the call.
  token.throwIfCancelled();
  // Both the timer and the cancel callback hold the completer; whichever
  // comes first completes it, the other finds it completed.
  auto done = std::make_shared<Completer<void>>();
  Timer timer(delay, [done] { done->complete(); });
  CancelRegistration onCancel = token.onCancel([done] { done->fail(std::make_exception_ptr(Cancelled())); });
  Task<void> finished = done->task();
  co_await finished;
}

}  // namespace ostrel

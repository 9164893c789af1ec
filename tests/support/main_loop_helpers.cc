/*
 * Runs or watches GLib's default main context from the calling thread: runUntil blocks in
 * iterations, drain dispatches what is ready, and waitUntilQueued polls without dispatching.
 */
#include "tests/support/main_loop_helpers.h"

#include <glib.h>

#include <thread>

namespace ostrel::test {

bool runUntil(const std::function<bool()>& done, std::chrono::seconds guard) {
  // A periodic wake-up so a blocking iteration comes back to check the guard.
  const guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!done() && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  // Asked again after the loop, so a condition met by the last iteration counts even when the
  // guard has run out.
  return done();
}

bool waitUntilQueued(std::chrono::seconds guard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!g_main_context_pending(nullptr)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace ostrel::test

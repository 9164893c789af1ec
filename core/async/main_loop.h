// The user-interface thread's GLib main loop (the default main context):
// every model lives on it, and work finished elsewhere comes back through it.
#pragma once

#include <functional>

namespace ostrel {

enum class MainPriority {
  normal,      // before the toolkit lays out and paints
  afterPaint,  // only when nothing of the toolkit's own work is waiting
  // As afterPaint, but ahead of it: for a slice that got no time in its
  // turn, so that slices taking turns do not always go in the same order.
  afterPaintFirst,
};

// Queues fn to run on the default main context after what is already queued
// at the same priority. Safe to call from any thread; fn runs on the thread
// that iterates the default context. Work that keeps coming back (a flood of
// results worked off in slices) goes afterPaint, so the screen keeps being
// drawn while it lasts.
void postToMain(std::function<void()> fn, MainPriority priority = MainPriority::normal);

}  // namespace ostrel

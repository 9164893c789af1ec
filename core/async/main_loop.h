// The user-interface thread's GLib main loop (the default main context):
// every model lives on it, and work finished elsewhere comes back through it.
#pragma once

#include <functional>

namespace ostrel {

// Queues fn to run on the default main context after what is already queued
// at the same priority. Safe to call from any thread; fn runs on the thread
// that iterates the default context.
void postToMain(std::function<void()> fn);

}  // namespace ostrel

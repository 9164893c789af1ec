// Drives the default GLib main context from a test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "core/async/task.h"

namespace ostrel::test {

// Iterates the default main context until done() or the wall-clock guard
// runs out (a guard against hangs, not a timing assertion). Returns done().
bool runUntil(const std::function<bool()>& done, std::chrono::seconds guard = std::chrono::seconds(30));

// Runs the main loop until task completes and returns its value (rethrows).
// A task still running when the guard runs out fails the test, also where a
// caller expects an exception.
template <class T>
T await(const Task<T>& task) {
  if (!runUntil([&] { return task.ready(); })) {
    ADD_FAILURE() << "the awaited task did not finish";
    throw std::runtime_error("the awaited task did not finish");
  }
  return task.get();
}

// Runs everything already queued on the main context.
void drain();

// Waits, without running anything, until work from another thread is queued
// on the main context (a guard against hangs, as runUntil's). Returns whether
// it was.
bool waitUntilQueued(std::chrono::seconds guard = std::chrono::seconds(30));

}  // namespace ostrel::test

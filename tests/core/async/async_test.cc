/*
 * Exercises coroutine tasks, timers, cancellation, worker threads, time-outs, posted work and
 * notifier subscriptions on a GLib main loop run by the test's own thread. A task starts at once,
 * stops at its first unfinished co_await and is resumed by the main loop, so a test settles a
 * Completer and then runs the loop through await(), runUntil() or drain() before it checks the
 * outcome. Small coroutines that wait on a gate let a test choose the moment they go on. Timers,
 * cancel registrations and subscriptions work only while their handle lives, which several tests
 * probe by dropping, moving or replacing one.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/main_loop.h"
#include "core/async/timer.h"
#include "core/async/worker.h"
#include "core/notifier.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using test::await;

// The gate is taken by value, so the coroutine's frame keeps it across the suspension. `order` is
// a reference and must outlive the task.
Task<int> answerAfter(Task<void> gate, int value, std::vector<int>& order) {
  co_await gate;
  order.push_back(value);
  co_return value;
}

TEST(Async, AwaitersResumeOnTheMainLoopInOrderNotInsideComplete) {
  Completer<void> gate;
  std::vector<int> order;
  auto first = answerAfter(gate.task(), 1, order);
  auto second = answerAfter(gate.task(), 2, order);
  gate.complete();
  EXPECT_TRUE(order.empty()) << "resumed inside complete()";
  // Awaiting the second task first does not change the order: both wait on one gate, the first
  // began waiting earlier, and so 1 is recorded before 2.
  EXPECT_EQ(await(second), 2);
  EXPECT_EQ(await(first), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Async, ReadyTaskDoesNotSuspendAndTasksStartEagerly) {
  std::vector<int> order;
  auto task = answerAfter(readyTask(), 7, order);
  // Checked without running the main loop: a finished gate lets the coroutine run to its end
  // inside the call.
  EXPECT_TRUE(task.ready());
  EXPECT_EQ(task.get(), 7);
}

// The exception does not leave the call; it is stored in the task and thrown again to whoever
// awaits it or calls get().
Task<std::string> failing(Task<void> gate) {
  co_await gate;
  throw std::runtime_error("boom");
}

Task<std::string> relay(Task<std::string> inner) {
  try {
    co_return co_await inner;
  } catch (const std::runtime_error& error) {
    co_return std::string("caught ") + error.what();
  }
}

TEST(Async, ExceptionCrossesAnAwait) {
  Completer<void> gate;
  auto inner = failing(gate.task());
  auto outer = relay(inner);
  gate.complete();
  EXPECT_EQ(await(outer), "caught boom");
  // The relay has already received this failure, but the task keeps it, so a second reader gets
  // the exception too.
  EXPECT_THROW(inner.get(), std::runtime_error);
}

// The completer dies unsettled when the lambda returns. Its task then fails with BrokenPromise,
// where an awaiter would otherwise wait for good.
TEST(Async, DroppedCompleterBreaksItsPromise) {
  Task<int> task = [] {
    Completer<int> lost;
    return lost.task();
  }();
  EXPECT_THROW(await(task), BrokenPromise);
}

TEST(Async, SettledSwallowsAFailure) {
  Completer<void> gate;
  auto failed = failing(gate.task());
  auto swallowed = settled(failed);
  gate.complete();
  EXPECT_NO_THROW(await(swallowed));
  // settled() gives a new task that ends normally; the original keeps its failure.
  EXPECT_TRUE(failed.failed());
}

TEST(Async, TimersFireInDeadlineOrderAndCancelledOnesNever) {
  std::vector<std::string> fired;
  Timer late(30ms, [&] { fired.push_back("late"); });
  Timer early(5ms, [&] { fired.push_back("early"); });
  Timer cancelled(10ms, [&] { fired.push_back("cancelled"); });
  cancelled.cancel();
  EXPECT_FALSE(cancelled.active());
  {
    Timer destroyed(10ms, [&] { fired.push_back("destroyed"); });
  }
  test::runUntil([&] { return fired.size() == 2; });
  // "late" is due at 30 ms, after the 10 ms of the cancelled and destroyed timers, so a leftover
  // one would be due by now. This call gives it a last chance to show.
  test::runUntil([] { return false; }, 0s);
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late"}));
  EXPECT_FALSE(late.active());
}

TEST(Async, MovedTimerStillFiresOnce) {
  int count = 0;
  Timer outer;
  {
    Timer inner(1ms, [&] { ++count; });
    // The emptied `inner` is destroyed at the end of the block, which must not stop the callback
    // now held by `outer`.
    outer = std::move(inner);
  }
  test::runUntil([&] { return count == 1; });
  EXPECT_EQ(count, 1);
}

TEST(Async, DelayCancelledFailsAtOnce) {
  CancellationSource source;
  // With an hour to wait, only the cancellation can end this delay during the test. The later one
  // starts with a token already cancelled and must fail as well, short as it is.
  auto waiting = delay(std::chrono::hours(1), source.token());
  EXPECT_FALSE(waiting.ready());
  source.cancel();
  EXPECT_THROW(await(waiting), Cancelled);

  auto already = delay(1ms, source.token());
  EXPECT_THROW(await(already), Cancelled);
  EXPECT_NO_THROW(await(delay(1ms)));
}

TEST(Async, CancelCallbacksRunOnceAndNotAfterTheirRegistrationIsGone) {
  CancellationSource source;
  int kept = 0, dropped = 0;
  auto keep = source.token().onCancel([&] { ++kept; });
  // Resetting the registration withdraws the callback before the cancel, so `dropped` stays 0,
  // while `keep` holds its own until the end.
  source.token().onCancel([&] { ++dropped; }).reset();
  source.cancel();
  source.cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  // Registering on a source that is already cancelled runs the callback during the call, so a
  // latecomer cannot miss the cancellation.
  auto afterwards = source.token().onCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(Async, WorkerResultArrivesOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id workerThread;
  // The worker writes to a local of this test through a reference, so the task must be awaited
  // before that local is read or goes out of scope.
  auto task = runInWorker([&workerThread] {
    workerThread = std::this_thread::get_id();
    return std::string("done");
  });
  std::thread::id resumedOn;
  // A named lambda: its captures must outlive the coroutine's suspension.
  auto body = [&]() -> Task<std::string> {
    auto value = co_await task;
    resumedOn = std::this_thread::get_id();
    co_return value;
  };
  auto check = body();
  EXPECT_EQ(await(check), "done");
  EXPECT_NE(workerThread, mainThread);
  EXPECT_EQ(resumedOn, mainThread);
}

TEST(Async, WorkerExceptionAndVoidResultsComeBack) {
  // The exception is thrown on the worker thread, carried over in the task and thrown again on the
  // main thread by await().
  auto failed = runInWorker([]() -> int { throw std::invalid_argument("bad key"); });
  EXPECT_THROW(await(failed), std::invalid_argument);
  bool ran = false;
  auto done = runInWorker([&ran] { ran = true; });
  await(done);
  EXPECT_TRUE(ran);
}

TEST(Async, WithTimeoutPassesAnOutcomeOnOrFailsWhenNoneComesInTime) {
  Completer<int> slow;
  try {
    await(withTimeout(slow.task(), 5ms, "Opening the shell"));
    FAIL() << "no time-out";
  } catch (const TimeoutError& error) {
    EXPECT_STREQ(error.what(), "Opening the shell");
  }
  // The guarded task has already failed, so settling the slow one now must be harmless. The
  // hour-long limits below ensure that those outcomes come from the task and not from the clock.
  slow.complete(1);  // a late result changes nothing
  EXPECT_EQ(await(withTimeout(readyTask(7), std::chrono::hours(1), "x")), 7);
  Completer<void> failing;
  auto guarded = withTimeout(failing.task(), std::chrono::hours(1), "x");
  failing.fail(std::make_exception_ptr(std::invalid_argument("refused")));
  EXPECT_THROW(await(guarded), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Work keeps its order within a priority; afterPaintFirst work goes ahead
// of afterPaint work queued before it, and normal work ahead of both. An
// ordinary idle callback never waits behind afterPaint work.
TEST(Async, PostedWorkRunsByPriorityThenInOrder) {
  std::vector<std::string> order;
  // Each callback owns a copy of its text, since it runs after note() has returned; the list is
  // shared by reference.
  const auto note = [&](std::string what) { return [&order, what] { order.push_back(what); }; };
  postToMain(note("after 1"), MainPriority::afterPaint);
  postToMain(note("first 1"), MainPriority::afterPaintFirst);
  // The plus sign turns the lambda into the plain function pointer that the C function takes. Such
  // a lambda cannot capture, so the list travels as the data pointer.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        static_cast<std::vector<std::string>*>(data)->push_back("idle");
        return G_SOURCE_REMOVE;
      },
      &order);
  postToMain(note("after 2"), MainPriority::afterPaint);
  postToMain(note("normal"));
  postToMain(note("first 2"), MainPriority::afterPaintFirst);
  test::drain();
  // afterPaintFirst work and the ordinary idle callback take turns in the order they were queued:
  // first 1, idle, first 2. "after 1" was queued before everything else and still runs only once
  // these are done.
  EXPECT_EQ(order, (std::vector<std::string>{"normal", "first 1", "idle", "first 2", "after 1", "after 2"}));
}

TEST(Notifier, ASubscriptionReplacedOrDestroyedStopsItsListener) {
  Notifier notifier;
  int first = 0, second = 0;
  Subscription subscription = notifier.listen([&] { ++first; });
  notifier.notify();
  // Assigning drops the old subscription, so the second notify() reaches only the new listener and
  // leaves both counts at 1. The move then carries that listener along, and the empty subscription
  // assigned at the end stops it at 2.
  subscription = notifier.listen([&] { ++second; });
  notifier.notify();
  EXPECT_EQ(first, 1) << "the replaced listener is gone";
  EXPECT_EQ(second, 1);
  Subscription moved = std::move(subscription);
  notifier.notify();
  EXPECT_EQ(second, 2) << "moving keeps the listener";
  moved = Subscription();
  notifier.notify();
  EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace ostrel

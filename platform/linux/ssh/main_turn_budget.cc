/*
 * Counts main loop turns and hands out time within each. The marker source raises turn_ when the
 * default context prepares it, and left() restarts its deadline when it sees a new count.
 */
#include "platform/linux/ssh/main_turn_budget.h"

#include <stdexcept>

namespace ostrel {

struct MainTurnBudget::Marker {
  GSource base;
  std::uint64_t* turn;
};

namespace {

GSourceFuncs markerFuncs = {
    [](GSource* source, gint* timeout) -> gboolean {
      *timeout = -1;
      ++*reinterpret_cast<MainTurnBudget::Marker*>(source)->turn;
      return FALSE;
    },
    [](GSource*) -> gboolean { return FALSE; },
    [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The marker writes through a raw pointer to turn_, so the destructor must detach it before the
// member goes.
MainTurnBudget::MainTurnBudget(std::chrono::microseconds budget) : budget_(budget) {
  GSource* source = g_source_new(&markerFuncs, sizeof(Marker));
  if (!source) throw std::runtime_error("g_source_new for the main turn budget");
  marker_ = reinterpret_cast<Marker*>(source);
  marker_->turn = &turn_;
  g_source_attach(source, nullptr);
}

MainTurnBudget::~MainTurnBudget() {
  g_source_destroy(&marker_->base);
  g_source_unref(&marker_->base);
}

bool MainTurnBudget::left() {
  const auto now = std::chrono::steady_clock::now();
  // With 3 ms, a first ask at 10 ms sets the end to 13 ms: 12 passes, 13 does not.
  if (clockTurn_ != turn_) {
    clockTurn_ = turn_;
    end_ = now + budget_;
    return true;
  }
  return now < end_;
}

}  // namespace ostrel

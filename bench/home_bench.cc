// Home screen benchmark: how long one keystroke in the saved-servers search
// takes to reach the screen with 500 saved servers (12 groups, 40
// favourites), against the 16 ms budget of one frame at 60 Hz.
//
// The home screen stands in an offscreen window of 1000 x 800 (the wide
// layout with the extended rail), inside the root view as the program shows
// it. Each keystroke changes the search field's text as typing or erasing one
// character does (the changed signal the field emits per key), cycling
// through queries that show many, some and no servers. Timed from the change
// through what the next frame does: the work the change queued on the main
// loop, the window's size negotiation and allocation (forced at once rather
// than at the frame clock's next tick, which would time the wait), and a
// full paint of the window into an image. The frame clock's own frame then
// runs untimed. Median and 99th percentile over 400 keystrokes after 40
// untimed ones. Keystrokes that show or hide hundreds of servers at once
// (the first letter typed, the last one erased) are the slow tail.
//   home_bench         (needs a display, e.g. xvfb-run)
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ostrel_app.h"
#include "core/storage/workspace.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "ui/home/home.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHosts = 500;
constexpr int kWarmUp = 40;
constexpr int kTimed = 400;
constexpr double kFrameMs = 16.0;

void idle() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

std::shared_ptr<Workspace> workspace() {
  auto preferences = std::make_shared<test::MemoryPreferencesService>();
  Task<std::shared_ptr<Workspace>> loading = Workspace::load(preferences, std::make_shared<test::MemorySecureStore>());
  while (!loading.ready()) g_main_context_iteration(nullptr, TRUE);
  std::shared_ptr<Workspace> made = loading.get();
  const char* environments[] = {"Production", "Staging", "Development", "Unlabeled"};
  for (int i = 0; i < kHosts; ++i) {
    const std::string n = std::to_string(i);
    made->hosts.push_back(
        Host{"id" + n,
             Endpoint::parse("deploy@10." + std::to_string(i / 250) + "." + std::to_string(i / 16 % 16) + "." +
                             std::to_string(i % 250 + 1) + (i % 7 == 0 ? ":2222" : "")),
             i % 3 == 0 ? "" : "server-" + n, i % 12 == 0 ? "" : "group-" + std::to_string(i % 12), environments[i % 4],
             i % 25 == 0, false, std::nullopt});
  }
  return made;
}

// Typed and erased one character at a time, in a loop.
std::vector<std::string> keystrokes() {
  std::vector<std::string> texts;
  for (const std::string word : {"server-1", "10.0.3", "group-7 ", "prod", "zz"}) {
    for (std::size_t n = 1; n <= word.size(); ++n) texts.push_back(word.substr(0, n));
    for (std::size_t n = word.size(); n-- > 0;) texts.push_back(word.substr(0, n));
  }
  return texts;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

int run() {
  Gtk::OffscreenWindow window;
  window.set_default_size(1000, 800);
  auto* app = Gtk::manage(new OstrelApp(workspace()));
  app->followWindowLifecycle(false);
  window.add(*app);
  window.show_all();
  for (int i = 0; i < 20; ++i) idle();
  std::vector<Home*> homes;
  std::vector<Gtk::Widget*> pending{app};
  while (!pending.empty()) {
    Gtk::Widget* widget = pending.back();
    pending.pop_back();
    if (auto* home = dynamic_cast<Home*>(widget)) homes.push_back(home);
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (Gtk::Widget* child : container->get_children()) pending.push_back(child);
    }
  }
  if (homes.size() != 1 || homes[0]->hostsPage().tiles().size() != kHosts) {
    std::fprintf(stderr, "the home screen did not show the %d servers\n", kHosts);
    return 1;
  }
  Gtk::Entry& search = homes[0]->hostsPage().search();
  const std::vector<std::string> texts = keystrokes();
  std::vector<double> times;
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1000, 800);
  for (int i = 0; i < kWarmUp + kTimed; ++i) {
    const auto start = Clock::now();
    search.set_text(texts[static_cast<std::size_t>(i) % texts.size()]);
    idle();
    window.check_resize();
    {
      auto cr = Cairo::Context::create(image);
      gtk_widget_draw(GTK_WIDGET(window.gobj()), cr->cobj());
      image->flush();
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (i >= kWarmUp) times.push_back(ms);
    const auto settled = Clock::now() + std::chrono::milliseconds(40);
    while (Clock::now() < settled) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  }
  const double median = percentile(times, 0.5), p99 = percentile(times, 0.99);
  std::printf("search keystroke with %d servers: median %.2f ms, p99 %.2f ms\n", kHosts, median, p99);
  std::printf("ratio home-rebuild-vs-baseline %.2f ours=%.2fms peer=%.2fms peer-name=frame-budget-60hz\n",
              kFrameMs / median, median, kFrameMs);
  return 0;
}

}  // namespace
}  // namespace ostrel

int main() {
  setenv("NO_AT_BRIDGE", "1", 0);
  ostrel::test::initGtk();
  return ostrel::run();
}

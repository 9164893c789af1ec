// Flood benchmark: 20 session tabs to one real sshd on loopback, each
// printing base64 of /dev/urandom as fast as the server sends it, for 60
// seconds (or the seconds given as the first argument), while a 21st, quiet
// tab takes the user's keys. Each tab has its terminal pane in a notebook of
// one real window, as the terminal page shows one tab at a time.
//
// Main thread: the main context's poll function is wrapped, and every
// stretch from one poll's return to the next poll's start is one turn of
// work (dispatching sources, drawing a frame). Its figure is the main
// thread's CPU time in that turn: on this 2-core machine the sshd sessions
// and the I/O threads also want the cores, and the clock time of a turn
// (printed too) counts the time the thread waited for one. The longest turn
// while the tabs flood is the figure, against one frame at 60 Hz (16 ms).
//
// Typing: about once a second the notebook switches to the quiet tab, a key
// press goes to the window as GDK would dispatch it, and its echo must reach
// the tab's screen (at most 10 seconds, or the run fails); the notebook then
// shows the next flooding tab, so the flood is painted too.
//
// Memory: the peak resident size (VmHWM) against a bound: the resident size
// with the window up and no tabs, plus 21 times the cost of one terminal
// model holding a full scrollback of 10,000 lines of the same output. That
// cost is measured here, before the flood starts: the heap in use
// (mallinfo2, arena and mapped blocks) before and after one model of the
// tabs' size took 12,000 such lines; per line it is that over the lines it
// keeps (printed). Everything else a tab holds (its libssh session with a
// receive window of up to 1.28 MB buffered, its I/O thread, the output on
// its way to the main thread, its pane) has to fit in the slack of that
// bound; the heap's figures at the end are printed to tell them apart.
//
// Needs root (the test account and sshd), sshd and an X server.
#include <gtkmm.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "platform/linux/heap_tuning.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "terminal/line.h"
#include "terminal/terminal.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "ui/terminal/terminal_pane.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFloodTabs = 20;
constexpr int kScrollbackLines = term::Terminal::defaultScrollback;
constexpr double kFrameMs = 16;
constexpr double kFontPixels = 14;
constexpr const char* kFlood = "exec sh -c 'cat /dev/urandom | base64'\n";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The main context's turns of work, between one poll and the next.
class TurnProbe {
 public:
  TurnProbe() {
    active_ = this;
    g_main_context_set_poll_func(nullptr, &TurnProbe::poll);
  }
  ~TurnProbe() {
    g_main_context_set_poll_func(nullptr, g_poll);
    active_ = nullptr;
  }
  TurnProbe(const TurnProbe&) = delete;
  TurnProbe& operator=(const TurnProbe&) = delete;

  double longestWallMs() const {
    return wallTurns_.empty() ? 0 : *std::max_element(wallTurns_.begin(), wallTurns_.end());
  }
  // The first turn counts from here: the setup before it (one model filled
  // and freed to price a scrollback, the floods started) is the bench's own
  // work, not a turn of the program's.
  void start() {
    turns_.clear();
    wallTurns_.clear();
    returned_ = Clock::now();
    returnedCpu_ = threadCpuMs();
    measuring_ = true;
  }
  void stop() { measuring_ = false; }
  double longestMs() const { return turns_.empty() ? 0 : *std::max_element(turns_.begin(), turns_.end()); }
  double quantileMs(double q) {
    if (turns_.empty()) return 0;
    std::vector<double> sorted = turns_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
  }
  std::size_t turns() const { return turns_.size(); }
  void phase(const char* name) { phase_ = name; }
  std::map<std::string, double> worstByPhase_;
  std::string phase_ = "flood";

 private:
  static gint poll(GPollFD* fds, guint count, gint timeout) {
    TurnProbe* probe = active_;
    const auto entered = Clock::now();
    const double enteredCpu = threadCpuMs();
    if (probe && probe->measuring_ && probe->returned_) {
      probe->turns_.push_back(enteredCpu - probe->returnedCpu_);
      probe->wallTurns_.push_back(ms(entered - *probe->returned_));
      double& worst = probe->worstByPhase_[probe->phase_];
      worst = std::max(worst, probe->turns_.back());
    }
    const gint ready = g_poll(fds, count, timeout);
    if (probe) {
      probe->returned_ = Clock::now();
      probe->returnedCpu_ = threadCpuMs();
    }
    return ready;
  }
  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  // The poll function takes no user data: the one probe of the run.
  static inline TurnProbe* active_ = nullptr;
  std::optional<Clock::time_point> returned_;
  double returnedCpu_ = 0;
  std::vector<double> turns_;
  std::vector<double> wallTurns_;
  bool measuring_ = false;
};

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
  }
  return 0;
}

// Runs the main loop for a while.
void runFor(double seconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  test::runUntil([&] { return Clock::now() >= end; }, std::chrono::seconds(static_cast<int>(seconds) + 5));
}

// Heap bytes one terminal of the given size holds with a full scrollback of
// base64 lines like the flood's.
double fullTerminalBytes(int columns, int rows) {
  std::string chunk;
  unsigned state = 12345;
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int line = 0; line < 100; ++line) {
    for (int i = 0; i < 76; ++i) {
      state = state * 1103515245 + 12345;
      chunk += kDigits[(state >> 16) % 64];
    }
    chunk += "\r\n";
  }
  // Blocks from the arenas and blocks mapped apart (the big ones) alike.
  const auto inUse = [] {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
  };
  const std::size_t before = inUse();
  {
    auto model = std::make_unique<term::Terminal>(columns, rows, kScrollbackLines);
    for (int i = 0; i < (kScrollbackLines + 2000) / 100; ++i) model->write(chunk);
    const std::size_t after = inUse();
    return static_cast<double>(after - before);
  }
}

struct Server {
  Server() { test::TestAccount::authorize({publicLine}); }
  Endpoint endpoint() const {
    return Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(sshd.port()));
  }

  test::OpenSshServer sshd{"ed25519", "MaxSessions 64\nMaxStartups 64"};
  test::KeyFile key;
  std::string publicLine = key.publicLine(), privateText = key.privateText();
  std::string fingerprint = test::fingerprintOf(sshd.hostPublicKey());
};

class Bench {
 public:
  explicit Bench(const Server& server) : server_(server) {
    secure_->entries["identity.k1"] = server.privateText;
    workspace_.keys.push_back(KeyInfo{"k1", "bench", server.publicLine, false});
    test::await(workspace_.trust().verify(server.endpoint(), "ssh-ed25519", server.fingerprint,
                                          [](Endpoint, std::string, std::string) { return readyTask(true); }));
    prompts_->trustAnswer = false;
    window_.set_default_size(1000, 700);
    window_.add(notebook_);
    window_.show_all();
    test::runUntil([&] { return notebook_.get_mapped(); });
    test::sendFocusIn(window_);
    runFor(0.5);
  }
  ~Bench() {
    window_.remove();
    panes_.clear();
    book_.dispose();
  }

  // Opens the quiet tab and the flooding ones; returns once all are online
  // and flooding.
  void open() {
    for (int i = 0; i <= kFloodTabs; ++i) {
      auto tab =
          book_.add(Host{"h" + std::to_string(i), server_.endpoint(), "", "", "Development", false, false, "k1"});
      auto pane = std::make_unique<TerminalPane>(book_, tab, workspace_, kFontPixels, true);
      notebook_.append_page(*pane, std::to_string(i));
      pane->show_all();
      tabs_.push_back(tab);
      panes_.push_back(std::move(pane));
    }
    const bool online = test::runUntil(
        [&] {
          return std::all_of(tabs_.begin(), tabs_.end(),
                             [](const auto& t) { return t->status != SessionStatus::connecting; });
        },
        std::chrono::seconds(120));
    for (const auto& tab : tabs_) {
      if (!online || tab->status != SessionStatus::online || !tab->session) {
        std::fprintf(stderr, "a tab did not come online\n");
        std::exit(1);
      }
    }
    show(0);
    runFor(1);
  }

  void flood() {
    for (int i = 1; i <= kFloodTabs; ++i) tabs_[i]->session->write(kFlood);
  }

  // Shows tab i, the focus on its terminal, as a click on its tab does.
  void show(int i) {
    book_.select(tabs_[i]);
    notebook_.set_current_page(i);
    panes_[i]->view().grab_focus();
  }

  // One key on the quiet tab while the others flood: the seconds until its
  // echo is on the screen, or a negative number when it never came.
  double typeOnQuietTab(char key) {
    show(0);
    const auto pressed = Clock::now();
    test::sendKey(window_, gdk_unicode_to_keyval(static_cast<unsigned char>(key)));
    const bool echoed = test::runUntil([&] { return beforeCursor(*tabs_[0]) == key; }, std::chrono::seconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    test::sendKey(window_, GDK_KEY_BackSpace);
    test::runUntil([&] { return beforeCursor(*tabs_[0]) != key; }, std::chrono::seconds(10));
    return echoed ? seconds : -1;
  }

  int columns() const { return tabs_[0]->columns(); }
  int rows() const { return tabs_[0]->rows(); }
  // Output lines that went through the flooding tabs' models.
  long floodedLines() const {
    long lines = 0;
    for (int i = 1; i <= kFloodTabs; ++i) lines += tabs_[i]->terminal.model().buffer().scrollbackCount();
    return lines;
  }

 private:
  static char beforeCursor(SessionTab& tab) {
    const term::Cursor c = tab.terminal.model().cursor();
    if (c.column == 0) return ' ';
    std::string shown;
    tab.terminal.model().buffer().screenLine(c.screenRow).appendDisplay(shown, c.column - 1, c.column);
    return shown.empty() ? ' ' : shown[0];
  }

  const Server& server_;
  std::shared_ptr<test::MemorySecureStore> secure_ = std::make_shared<test::MemorySecureStore>();
  Workspace workspace_{std::make_shared<test::MemoryPreferences>(), DeviceVault(secure_)};
  std::shared_ptr<test::ScriptedPrompts> prompts_ = std::make_shared<test::ScriptedPrompts>();
  SessionBook book_{workspace_, prompts_, std::make_shared<LibsshTransport>()};
  Gtk::Window window_;
  Gtk::Notebook notebook_;
  std::vector<std::shared_ptr<SessionTab>> tabs_;
  std::vector<std::unique_ptr<TerminalPane>> panes_;
};

int run(double seconds) {
  test::initGtk();
  Server server;
  TurnProbe probe;
  Bench bench(server);
  const long baselineKiB = statusKiB("VmRSS:");
  const long baselineFileKiB = statusKiB("RssFile:");
  bench.open();
  // Measured while the shells are quiet; the heap it frees is what the
  // scrollbacks fill next.
  const double terminalBytes = fullTerminalBytes(bench.columns(), bench.rows());
  bench.flood();

  probe.start();
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  double slowestEcho = 0;
  int echoes = 0, next = 1;
  while (Clock::now() < end) {
    probe.phase("type");
    const double echo = bench.typeOnQuietTab(static_cast<char>('a' + echoes % 26));
    if (echo < 0) {
      std::fprintf(stderr, "a key typed on the quiet tab was not echoed within 10 s\n");
      return 1;
    }
    slowestEcho = std::max(slowestEcho, echo);
    ++echoes;
    probe.phase("switch");
    bench.show(next);
    next = next % kFloodTabs + 1;
    runFor(0.2);
    probe.phase("flood");
    runFor(0.8);
  }
  probe.stop();
  for (const auto& [phase, worst] : probe.worstByPhase_)
    std::printf("longest turn while %s: %.1f ms\n", phase.c_str(), worst);
  const long peakKiB = statusKiB("VmHWM:");
  // Pages of libraries and fonts (file-backed) are loaded once, by the
  // first session and the first terminal drawn, not by each tab.
  std::printf("resident at the end: %.1f MiB, of it %.1f MiB file pages (%.1f MiB at start)\n",
              statusKiB("VmRSS:") / 1024.0, statusKiB("RssFile:") / 1024.0, baselineFileKiB / 1024.0);
  {
    const struct mallinfo2 heap = mallinfo2();
    std::printf("heap: %.1f MiB in use, %.1f MiB held by the allocator, %.1f MiB mapped apart\n",
                heap.uordblks / 1048576.0, heap.arena / 1048576.0, heap.hblkhd / 1048576.0);
  }
  const long lines = bench.floodedLines();

  const double perLine = terminalBytes / (kScrollbackLines + bench.rows());
  const double boundKiB = static_cast<double>(baselineKiB) + (kFloodTabs + 1) * terminalBytes / 1024;
  const double longest = probe.longestMs();

  std::printf(
      "flood: %d tabs for %.0f s, %ld lines kept in their scrollbacks, %d keys echoed on the quiet tab, "
      "slowest echo %.1f ms\n",
      kFloodTabs, seconds, lines, echoes, slowestEcho * 1000);
  std::printf(
      "main thread: %zu turns; work in a turn (its CPU time): median %.2f ms, 99th percentile %.2f ms, "
      "longest %.2f ms; longest turn on the clock %.2f ms\n",
      probe.turns(), probe.quantileMs(0.5), probe.quantileMs(0.99), longest, probe.longestWallMs());
  std::printf(
      "memory: %.0f bytes a line (%d columns), a full terminal %.1f MiB; resident at start %.1f MiB, "
      "peak %.1f MiB, bound %.1f MiB\n",
      perLine, bench.columns(), terminalBytes / 1048576, baselineKiB / 1024.0, peakKiB / 1024.0, boundKiB / 1024);
  std::printf("ratio flood-20-tabs-main-block %.3f ours=%.2fms peer=%.0fms peer-name=frame-budget\n",
              kFrameMs / std::max(longest, 0.001), longest, kFrameMs);
  std::printf("ratio flood-20-tabs-memory %.3f ours=%.1fMiB peer=%.1fMiB peer-name=scrollback-bound\n",
              boundKiB / static_cast<double>(peakKiB), peakKiB / 1024.0, boundKiB / 1024);
  return 0;
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  if (const char* refused = ostrel::tuneHeap()) {  // as the program does
    std::fprintf(stderr, "the allocator refused %s\n", refused);
    return 1;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: flood_bench [SECONDS]\n");
    return 2;
  }
  return ostrel::run(seconds);
}

// Keystroke echo benchmark: how long from a key press to the frame that
// shows its echo, for our terminal pane on a session tab and for VTE 0.70
// (GNOME's GTK 3 terminal widget) running the OpenSSH client, both talking
// to one sshd on loopback that runs `cat` on a pseudo-terminal for every
// session (its line discipline echoes), with the same key and algorithms,
// each side in its own real window on the X server, side by side, the same
// font, size, line height and grid.
//
// Ours: a SessionBook with the real libssh transport connects a tab (the key
// from the secure store, the host key trusted beforehand, so nothing is
// asked), and a TerminalPane shows it. VTE: `ssh -tt` in its own
// pseudo-terminal, BatchMode, the server's key in a known_hosts file.
//
// One key: the press is dispatched to the window as GDK dispatches what the
// X server sends (the window hands it to its focused terminal, whose input
// method commits the character), then the main loop runs until the frame
// that shows the echo has been painted:
//   arrived  the echoed character is in the widget's screen model: for ours
//            seen at the start of the main loop's next turn after the output
//            was taken in; for VTE at its "contents-changed";
//   drawn    the first time after that the widget's draw handler starts
//            with the echo's cell inside its clip;
//   painted  the end of that frame (the frame clock's after-paint).
// Press to painted is the figure; the parts are printed too. The release
// follows untimed, then a BackSpace erases the echo again (also waited for
// until painted). The two sides take turns key by key, the side going first
// alternating, after a delay that varies over the frame period (the same
// delays for both), so each side gets about five keys a second, a brisk
// typing pace (printed), and whatever else the machine does falls on both
// alike. VTE's figure depends on the pace: it reads and repaints on timers
// of its own, which answer sooner while they still run from a change a
// moment before.
//
// Needs root (the test account and sshd), sshd, ssh and an X server.
#include <gtkmm.h>
#include <signal.h>
#include <termios.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "platform/linux/ssh/libssh_transport.h"
#include "terminal/line.h"
#include "tests/support/fakes.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ssh_servers.h"
#include "ui/terminal/terminal_pane.h"
#include "ui/terminal_colors.h"
#include "window_bench.h"

namespace ostrel {
namespace {

using bench::Clock;
using bench::runFor;
using bench::runUntil;
using bench::Samples;
using bench::seconds;

constexpr double kFontPixels = 14;
constexpr int kWarmKeys = 10;

const char* const kPeerName = "vte-0.70";

// The server, the client key and what the OpenSSH client needs to trust the
// server without asking.
struct Server {
  Server() {
    test::TestAccount::authorize({publicLine});
    std::ofstream(knownHosts) << "[127.0.0.1]:" << sshd.port() << " " << sshd.hostPublicKey() << "\n";
  }

  Endpoint endpoint() const {
    return Endpoint::parse("127.0.0.1", test::TestAccount::kName, std::to_string(sshd.port()));
  }

  // Every session runs cat, whatever the client asks for.
  test::OpenSshServer sshd{"ed25519", "ForceCommand cat"};
  test::KeyFile key;
  std::filesystem::path keyPath = key.path, knownHosts = key.dir.path() / "known_hosts";
  std::string publicLine = key.publicLine(), privateText = key.privateText();
  std::string fingerprint = test::fingerprintOf(sshd.hostPublicKey());
};

// One key's times.
struct Echo {
  Clock::time_point pressed, arrived, drawn, painted;
};

// One terminal in its window, with the probes that time an echo.
class Side {
 public:
  virtual ~Side() {
    if (!clock_) return;
    if (g_signal_handler_is_connected(clock_, afterPaint_)) g_signal_handler_disconnect(clock_, afterPaint_);
    g_object_unref(clock_);
  }
  virtual const char* name() const = 0;
  virtual Gtk::Window& window() = 0;
  virtual GtkWidget* widget() = 0;
  // The character the model holds at the cursor's cell now (' ' when empty).
  virtual char atCursor() = 0;
  // Remembers the cursor's cell: where the next echo appears.
  virtual void markCursor() = 0;
  // The character the model holds at the remembered cell.
  virtual char atMark() = 0;
  // The remembered cell's centre in the widget's coordinates.
  virtual std::pair<double, double> markCentre() = 0;

  // Presses keyval and runs the main loop until the frame that shows
  // `expected` in the remembered cell has been painted; then releases it.
  Echo press(guint keyval, char expected) {
    Echo echo;
    expected_ = expected;
    probe_ = &echo;
    echo.pressed = Clock::now();
    test::sendKeyEvent(window(), GDK_KEY_PRESS, keyval);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    runUntil([&] { return echo.painted != Clock::time_point() || Clock::now() > deadline; }, 20);
    if (echo.painted == Clock::time_point()) {
      std::fprintf(stderr, "%s: no painted echo of '%c' (%s; the cell holds '%c')\n", name(), expected,
                   echo.arrived == Clock::time_point() ? "never in the model"
                   : echo.drawn == Clock::time_point() ? "in the model, never drawn"
                                                       : "drawn, never painted",
                   atMark());
      std::exit(1);
    }
    probe_ = nullptr;
    test::sendKeyEvent(window(), GDK_KEY_RELEASE, keyval);
    return echo;
  }

 protected:
  // Hooks the widget's draw handler and its window's frame clock.
  void watch() {
    g_signal_connect(widget(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                       auto* side = static_cast<Side*>(self);
                       Echo* echo = side->probe_;
                       if (!echo || echo->arrived == Clock::time_point() || echo->drawn != Clock::time_point()) {
                         return FALSE;
                       }
                       // Only a draw that paints the echo's cell counts.
                       const auto centre = side->markCentre();
                       if (cairo_in_clip(cr, centre.first, centre.second)) echo->drawn = Clock::now();
                       return FALSE;
                     }),
                     this);
    clock_ = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget())));
    afterPaint_ =
        g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                           Echo* echo = static_cast<Side*>(self)->probe_;
                           if (echo && echo->drawn != Clock::time_point() && echo->painted == Clock::time_point()) {
                             echo->painted = Clock::now();
                           }
                         }),
                         this);
  }
  // Called when the model may have changed: notes the echo's arrival.
  void modelChanged() {
    if (probe_ && probe_->arrived == Clock::time_point() && atMark() == expected_) probe_->arrived = Clock::now();
  }
  bool probing() const { return probe_ != nullptr; }

 private:
  Echo* probe_ = nullptr;
  char expected_ = 0;
  GdkFrameClock* clock_ = nullptr;
  gulong afterPaint_ = 0;
};

// A main-loop source that never dispatches: its prepare, run at the start of
// every turn of the loop, calls back while `active` says so. It sees a change
// that any source of the previous turn made, and costs nothing while idle.
class TurnWatch {
 public:
  TurnWatch(std::function<bool()> active, std::function<void()> turn) {
    source_ = g_source_new(&funcs, sizeof(Source));
    auto* s = reinterpret_cast<Source*>(source_);
    s->active = new std::function<bool()>(std::move(active));
    s->turn = new std::function<void()>(std::move(turn));
    g_source_attach(source_, nullptr);
  }
  ~TurnWatch() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  TurnWatch(const TurnWatch&) = delete;
  TurnWatch& operator=(const TurnWatch&) = delete;

 private:
  struct Source {
    GSource base;
    std::function<bool()>* active;
    std::function<void()>* turn;
  };
  static inline GSourceFuncs funcs = {
      [](GSource* source, gint* timeout) -> gboolean {
        *timeout = -1;
        auto* s = reinterpret_cast<Source*>(source);
        if ((*s->active)()) (*s->turn)();
        return FALSE;
      },
      nullptr,
      [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
      [](GSource* source) {
        auto* s = reinterpret_cast<Source*>(source);
        delete s->active;
        delete s->turn;
      },
      nullptr,
      nullptr,
  };
  GSource* source_;
};

class OursSide : public Side {
 public:
  OursSide(const Server& server, int width, int height) {
    secure_->entries["identity.k1"] = server.privateText;
    workspace_.keys.push_back(KeyInfo{"k1", "bench", server.publicLine, false});
    // Trusted beforehand, as OpenSSH's known_hosts file does for the peer.
    test::await(workspace_.trust().verify(server.endpoint(), "ssh-ed25519", server.fingerprint,
                                          [](Endpoint, std::string, std::string) { return readyTask(true); }));
    prompts_->trustAnswer = false;
    tab_ = book_.add(Host{"h1", server.endpoint(), "", "", "Development", false, false, "k1"});
    runUntil([&] { return tab_->status != SessionStatus::connecting; }, 30, "our session");
    if (tab_->status != SessionStatus::online || !prompts_->asked.empty()) {
      std::fprintf(stderr, "ours: the session did not come online without questions\n");
      std::exit(1);
    }
    pane_ = std::make_unique<TerminalPane>(book_, tab_, workspace_, kFontPixels, true);
    window_.set_default_size(width, height);
    window_.add(*pane_);
    window_.show_all();
    runUntil([&] { return pane_->view().get_mapped(); });
    pane_->view().grab_focus();
    test::sendFocusIn(window_);
    watch();
    turns_ = std::make_unique<TurnWatch>([this] { return probing(); }, [this] { modelChanged(); });
  }
  ~OursSide() override {
    turns_.reset();
    window_.remove();
    pane_.reset();
    book_.dispose();
  }

  const char* name() const override { return "ours"; }
  Gtk::Window& window() override { return window_; }
  GtkWidget* widget() override { return GTK_WIDGET(pane_->view().gobj()); }
  char atCursor() override {
    const term::Cursor c = tab_->terminal.model().cursor();
    return at(c.screenRow.value(), c.column);
  }
  void markCursor() override {
    const term::Cursor c = tab_->terminal.model().cursor();
    row_ = c.screenRow.value();
    column_ = c.column;
  }
  char atMark() override { return at(row_, column_); }
  std::pair<double, double> markCentre() override {
    const TerminalView& view = pane_->view();
    return {view.insets().left + (column_ + 0.5) * view.cellWidth(),
            view.insets().top + (row_ + 0.5) * view.lineHeight()};
  }
  int columns() const { return tab_->columns(); }
  int rows() const { return tab_->rows(); }
  double lineHeight() { return pane_->view().lineHeight(); }

 private:
  char at(int row, int column) {
    std::string shown;
    tab_->terminal.model().buffer().screenLine(term::ScreenRow(row)).appendDisplay(shown, column, column + 1);
    return shown.empty() ? ' ' : shown[0];
  }

  std::shared_ptr<test::MemorySecureStore> secure_ = std::make_shared<test::MemorySecureStore>();
  Workspace workspace_{std::make_shared<test::MemoryPreferences>(), DeviceVault(secure_)};
  std::shared_ptr<test::ScriptedPrompts> prompts_ = std::make_shared<test::ScriptedPrompts>();
  SessionBook book_{workspace_, prompts_, std::make_shared<LibsshTransport>()};
  std::shared_ptr<SessionTab> tab_;
  Gtk::Window window_;
  std::unique_ptr<TerminalPane> pane_;
  std::unique_ptr<TurnWatch> turns_;
  int row_ = 0, column_ = 0;
};

class VteSide : public Side {
 public:
  VteSide(const Server& server, int columns, int rows, double lineHeight) {
    vte_ = VTE_TERMINAL(vte_terminal_new());
    bench::styleVteLikeOurs(vte_, kFontPixels);
    gtk_container_add(GTK_CONTAINER(window_.gobj()), GTK_WIDGET(vte_));
    gtk_widget_realize(GTK_WIDGET(vte_));
    // The same line height as ours: VTE scales its font's height.
    const long height = vte_terminal_get_char_height(vte_);
    if (height > 0) vte_terminal_set_cell_height_scale(vte_, lineHeight / double(height));
    vte_terminal_set_size(vte_, columns, rows);
    g_signal_connect(vte_, "contents-changed",
                     G_CALLBACK(+[](VteTerminal*, gpointer self) { static_cast<VteSide*>(self)->modelChanged(); }),
                     this);
    g_signal_connect(vte_, "child-exited", G_CALLBACK(+[](VteTerminal*, int status, gpointer) {
                       std::fprintf(stderr, "vte: ssh ended (status %d)\n", status);
                       std::exit(1);
                     }),
                     this);

    const std::string port = std::to_string(server.sshd.port());
    const std::string knownHosts = "UserKnownHostsFile=" + server.knownHosts.string();
    const std::string key = server.keyPath.string();
    const std::string account = std::string(test::TestAccount::kName) + "@127.0.0.1";
    // The algorithms our client negotiates with this server.
    // clang-format off
    const char* argv[] = {"/usr/bin/ssh", "-F", "/dev/null", "-tt", "-e", "none",
                          "-o", "BatchMode=yes", "-o", knownHosts.c_str(), "-o", "GlobalKnownHostsFile=/dev/null",
                          "-o", "StrictHostKeyChecking=yes", "-o", "UpdateHostKeys=no",
                          "-o", "KexAlgorithms=curve25519-sha256", "-o", "HostKeyAlgorithms=ssh-ed25519",
                          "-o", "Ciphers=aes256-gcm@openssh.com", "-o", "IdentitiesOnly=yes",
                          "-i", key.c_str(), "-p", port.c_str(), account.c_str(), nullptr};
    // clang-format on
    vte_terminal_spawn_async(
        vte_, VTE_PTY_DEFAULT, nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
        -1, nullptr,
        +[](VteTerminal*, GPid pid, GError* error, gpointer self) {
          if (error) {
            std::fprintf(stderr, "vte: cannot start ssh: %s\n", error->message);
            std::exit(1);
          }
          static_cast<VteSide*>(self)->child_ = pid;
        },
        this);
    window_.show_all();
    runUntil([&] {
      return child_ > 0 && vte_terminal_get_column_count(vte_) == columns && vte_terminal_get_row_count(vte_) == rows &&
             gtk_widget_get_mapped(GTK_WIDGET(vte_));
    });
    // The client puts its terminal in raw mode once the session is open; a
    // key typed before would be echoed by the local line discipline.
    runUntil(
        [&] {
          termios modes{};
          VtePty* pty = vte_terminal_get_pty(vte_);
          return pty && tcgetattr(vte_pty_get_fd(pty), &modes) == 0 && !(modes.c_lflag & ICANON);
        },
        30, "the OpenSSH client's session");
    gtk_widget_grab_focus(GTK_WIDGET(vte_));
    test::sendFocusIn(window_);
    watch();
  }
  ~VteSide() override {
    g_signal_handlers_disconnect_by_data(vte_, this);
    if (child_ > 0) ::kill(child_, SIGTERM);
  }

  const char* name() const override { return "vte"; }
  Gtk::Window& window() override { return window_; }
  GtkWidget* widget() override { return GTK_WIDGET(vte_); }
  char atCursor() override {
    long column = 0, row = 0;
    vte_terminal_get_cursor_position(vte_, &column, &row);
    return at(row, column);
  }
  void markCursor() override { vte_terminal_get_cursor_position(vte_, &column_, &row_); }
  char atMark() override { return at(row_, column_); }
  std::pair<double, double> markCentre() override {
    GtkStyleContext* style = gtk_widget_get_style_context(widget());
    GtkBorder padding{};
    gtk_style_context_get_padding(style, gtk_style_context_get_state(style), &padding);
    const double top = gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(vte_)));
    return {padding.left + (double(column_) + 0.5) * double(vte_terminal_get_char_width(vte_)),
            padding.top + (double(row_) - top + 0.5) * double(vte_terminal_get_char_height(vte_))};
  }

 private:
  // row counts from the start of VTE's history.
  char at(long row, long column) {
    char* text = vte_terminal_get_text_range(vte_, row, 0, row, column + 1, nullptr, nullptr, nullptr);
    const std::string line = text ? text : "";
    g_free(text);
    return size_t(column) < line.size() && line[size_t(column)] != '\n' ? line[size_t(column)] : ' ';
  }

  Gtk::Window window_;
  VteTerminal* vte_;
  GPid child_ = 0;
  long row_ = 0, column_ = 0;
};

// Types one character and erases it again; returns the typed key's times.
Echo typeAndErase(Side& side, char c) {
  side.markCursor();
  const Echo echo = side.press(gdk_unicode_to_keyval(static_cast<unsigned char>(c)), c);
  side.press(GDK_KEY_BackSpace, ' ');
  return echo;
}

struct Figures {
  Samples total, toArrival, toDraw, paint;
  void add(const Echo& e) {
    total.values.push_back(seconds(e.pressed, e.painted));
    toArrival.values.push_back(seconds(e.pressed, e.arrived));
    toDraw.values.push_back(seconds(e.arrived, e.drawn));
    paint.values.push_back(seconds(e.drawn, e.painted));
  }
};

void report(const char* name, const Figures& f) {
  for (double q : {0.5, 0.99}) {
    std::printf("%s %s: %.2f ms; key to model %.2f ms, model to draw %.2f ms, draw to painted %.2f ms\n", name,
                q == 0.5 ? "median" : "p99", f.total.quantile(q) * 1e3, f.toArrival.quantile(q) * 1e3,
                f.toDraw.quantile(q) * 1e3, f.paint.quantile(q) * 1e3);
  }
}

void printRatio(const char* name, double ours, double peer) {
  std::printf("ratio %s %.2f ours=%.3gms peer=%.3gms peer-name=%s\n", name, peer / ours, ours * 1e3, peer * 1e3,
              kPeerName);
}

// Options, for looking at one pace or under a profiler.
struct KeystrokeOptions {
  int keys = 240;        // per side, after the warm-up
  double settle = 0.04;  // seconds after each erased echo
};

int runKeystrokeEcho(const KeystrokeOptions& options) {
  Server server;
  OursSide ours(server, 1000, 640);
  VteSide peer(server, ours.columns(), ours.rows(), ours.lineHeight());
  gtk_window_move(peer.window().gobj(), ours.window().get_width() + 16, 0);
  std::printf("grid: %d x %d cells on both sides\n", ours.columns(), ours.rows());
  Side* sides[2] = {&ours, &peer};

  // Each echo is looked for in the cell under the cursor.
  for (Side* side : sides) {
    side->markCursor();
    if (side->atCursor() != ' ') {
      std::fprintf(stderr, "%s: the cursor is not on an empty cell\n", side->name());
      return 1;
    }
  }
  // The first keys warm the caches and do not count.
  Figures figures[2];
  Clock::time_point start;
  for (int i = -kWarmKeys; i < options.keys; ++i) {
    if (i == 0) start = Clock::now();
    const double delay = 0.004 + 0.001 * double(((i + kWarmKeys) * 7) % 17);
    const char c = char('a' + (i + kWarmKeys) % 26);
    for (int turn = 0; turn < 2; ++turn) {
      const int k = (turn + i + kWarmKeys) & 1;
      runFor(delay);
      const Echo echo = typeAndErase(*sides[k], c);
      if (i >= 0) figures[k].add(echo);
      runFor(options.settle);
    }
  }
  std::printf("pace: each side typed a key every %.0f ms\n", seconds(start, Clock::now()) / options.keys * 1e3);
  report("ours", figures[0]);
  report("vte", figures[1]);
  printRatio("keystroke-echo-vs-vte", figures[0].total.quantile(0.5), figures[1].total.quantile(0.5));
  printRatio("keystroke-echo-p99-vs-vte", figures[0].total.quantile(0.99), figures[1].total.quantile(0.99));
  return 0;
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  // Options: --keys N (per side), --settle SECONDS (the pause after each
  // erased echo: shorter is faster typing).
  ostrel::KeystrokeOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--keys") options.keys = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--settle") options.settle = std::max(0.0, std::atof(argv[i + 1]));
  }
  setenv("NO_AT_BRIDGE", "1", 0);
  ostrel::test::initGtk();
  ostrel::bench::useScreenFontOptions();
  return ostrel::runKeystrokeEcho(options);
}

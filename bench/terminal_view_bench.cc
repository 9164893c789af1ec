// Terminal view benchmark: our TerminalView against VTE 0.70 (GNOME's GTK 3
// terminal widget), each in its own real GTK toplevel on the X server, side
// by side: 200 x 50 cells of "IBM Plex Mono" at 14 px (the bundled font,
// registered as the program does), the same line height, the same colours,
// 10000 lines of scrollback, the same font options (VTE takes them from the
// screen, our view sets them on its own context). No cursor blinking.
//
// Both widgets first show the same shell session: 256 commands, each a
// coloured prompt, the command and three rows of dense coloured output
// (16-colour, 256-colour and 24-bit colours, bold, italic, underline,
// inverse), ending at a prompt. Our side remembers the commands in its
// command highlighting and paints with its colour provider, as the program
// does. Each round makes both widgets afresh; within a round the repaints
// and line updates alternate between the two sample by sample, so whatever
// else the machine does falls on both alike.
//
// repaint: gtk_widget_draw of the whole widget into an ARGB32 image surface
// of the widget's size, timed around the call (plus a flush). It is the same
// GTK entry point for both, it runs each widget's own draw handler with a
// full clip, and the image backend keeps all the rendering in this process,
// whereas in the window an unknown share is left to the X server (that
// figure is printed too, for the record). Median and 99th percentile.
//
// line update: one character echoed at the prompt (the user typed it; the
// shell's echo is fed). Timed from feeding the byte (PhoneTerminal::write,
// vte_terminal_feed) to the end of the window's frame in which the widget
// drew, so each widget's own way of noticing the change, invalidating and
// scheduling the repaint counts. The feeds are spread over the frame period
// by varying delays (the same for both); the echo is then erased again,
// untimed. Each widget gets a character about every 100 ms, a brisk typing
// pace (VTE answers sooner when its timers still run from the last change
// 50 ms before, about 17 ms instead of 31 here; ours does not change).
// Median.
//
// stream: 64 MiB of mixed output (log lines, dense SGR with cursor motion and
// editing, a scroll region with a status line, CJK and emoji; this machine
// has no CJK font, so both draw boxes for those), then a cursor report
// request. VTE gets it all through vte_terminal_feed and paces processing
// and repaints itself (it chooses to paint once, at the end). Ours gets it
// the way a session delivers output: 64 KiB pieces through
// PhoneTerminal::write within 3 ms per turn of the main loop, at a priority
// below the frame clock's, so that a frame is painted whenever one is due.
// Timed until the end of the first repaint that starts after the last byte
// was taken in (for VTE: after it answered the report). Both must end on the
// same screen text. The two cannot run at once, so each side's best round
// counts, as in the model benchmark; every round is printed.
//
// Also prints the share of our full repaint spent in the colour provider
// (CommandHighlighting::desktopVisible), informational.
#include <gtkmm.h>
#include <pango/pangocairo.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/sessions/phone_terminal.h"
#include "terminal/controller.h"
#include "terminal/line.h"
#include "terminal_workloads.h"
#include "tests/support/gtk_support.h"
#include "ui/terminal/terminal_view.h"
#include "ui/terminal_colors.h"
#include "window_bench.h"

namespace {

using namespace ostrel;
using bench::Clock;
using bench::Random;
using bench::runFor;
using bench::runUntil;
using bench::Samples;
using bench::seconds;

constexpr int kColumns = 200;
constexpr int kRows = 50;
constexpr double kFontPixels = 14;
constexpr int kScrollback = 10000;
constexpr int kRepaintsPerRound = 60;
constexpr int kUpdatesPerRound = 60;

// Options, for looking at one part under a profiler.
struct Options {
  int rounds = 3;
  std::string only;      // repaint, update or stream
  std::string pictures;  // folder for PNGs of the screens drawn
  bool wants(const char* part) const { return only.empty() || only == part; }
};
Options options;
constexpr size_t kStreamBytes = size_t(64) << 20;
const char* const kPeerName = "vte-0.70";

// ---------------------------------------------------------------------------
// Content

// One full row of words, each in its own mix of colours and attributes.
std::string denseRow(Random& rng) {
  static const char* const words[] = {"request", "handler",      "session", "0x7f3a", "buffer", "scroll",
                                      "window",  "latency=12ms", "payload", "cache",  "socket", "worker",
                                      "queue",   "commit",       "[ok]",    "->",     "{x:1}",  "path/to/file.cc:42"};
  std::string out;
  char seq[96];
  int column = 0;
  while (column < kColumns) {
    std::string sgr = "\x1b[0";
    switch (rng.below(5)) {
      case 0: std::snprintf(seq, sizeof seq, ";%u", 30 + rng.below(8) + 60 * rng.below(2)); break;
      case 1: std::snprintf(seq, sizeof seq, ";38;5;%u", rng.below(256)); break;
      case 2: std::snprintf(seq, sizeof seq, ";38;2;%u;%u;%u", rng.below(256), rng.below(256), rng.below(256)); break;
      case 3: std::snprintf(seq, sizeof seq, ";38;5;%u;48;5;%u", rng.below(256), rng.below(256)); break;
      default:
        std::snprintf(seq, sizeof seq, ";38;2;%u;%u;%u;48;2;%u;%u;%u", rng.below(256), rng.below(256), rng.below(256),
                      rng.below(96), rng.below(96), rng.below(96));
        break;
    }
    sgr += seq;
    const uint32_t attrs = rng.below(16);
    if (attrs & 1) sgr += ";1";
    if (attrs == 2 || attrs == 6) sgr += ";3";
    if (attrs == 4 || attrs == 12) sgr += ";4";
    if (attrs == 8) sgr += ";7";
    out += sgr + "m";
    std::string word = words[rng.below(sizeof words / sizeof *words)];
    word.resize(std::min<size_t>(word.size(), size_t(kColumns - column)));
    out += word;
    column += int(word.size());
    if (column < kColumns) {
      out += "\x1b[0m ";
      ++column;
    }
  }
  return out + "\x1b[0m\r\n";
}

// A step of the session: remote output, or (ours only) what the user typed.
struct Step {
  enum Kind { output, typed, enter } kind;
  std::string data;
};

std::vector<Step> sessionSteps() {
  const std::string prompt = "\x1b[01;32muser@web-01\x1b[00m:\x1b[01;34m~/src/ostrel\x1b[00m$ ";
  const char* const commands[] = {"ls -la --color=auto /var/log | grep \"ssh\" > out.txt 2>&1",
                                  "git log --oneline -n 40 -- ui/terminal", "FOO=1 make -j2 all && echo \"$HOME\" done",
                                  "sudo journalctl -u ssh --since today | tail -n 3"};
  Random rng{7};
  std::vector<Step> steps;
  for (int i = 0; i < 256; ++i) {
    const std::string command = std::string(commands[i % 4]) + " #" + std::to_string(i);
    steps.push_back({Step::output, prompt});
    steps.push_back({Step::typed, command.substr(0, 1)});
    steps.push_back({Step::output, command});
    steps.push_back({Step::enter, {}});
    std::string body = "\r\n";
    for (int r = 0; r < 3; ++r) body += denseRow(rng);
    steps.push_back({Step::output, body});
  }
  steps.push_back({Step::output, prompt});
  steps.push_back({Step::typed, "g"});
  steps.push_back({Step::output, "git st"});
  return steps;
}

const std::string& stream() {
  static const std::string bytes = bench::mixedStream(kStreamBytes, kColumns, kRows);
  return bytes;
}

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

// ---------------------------------------------------------------------------
// Repaint watching

// Watches a widget's repaints in its window: when its draw handler starts
// and when the frame holding it has been painted (our view's handler stops
// the draw signal, so the end is taken from the frame clock for both).
struct DrawWatch {
  Clock::time_point lastStart, lastEnd;
  int draws = 0;
  double paintSeconds = 0;  // from the start of the widget's draw to the end of its frame
  int clipHeight = 0;
  bool pending = false;
  std::function<void()> onStart, onEnd;

  void attach(GtkWidget* widget) {
    g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                       auto* w = static_cast<DrawWatch*>(self);
                       w->lastStart = Clock::now();
                       w->pending = true;
                       GdkRectangle clip{};
                       gdk_cairo_get_clip_rectangle(cr, &clip);
                       w->clipHeight = clip.height;
                       if (w->onStart) w->onStart();
                       return FALSE;
                     }),
                     this);
    clock_ = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget)));
    afterPaint_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                     auto* w = static_cast<DrawWatch*>(self);
                                     if (!w->pending) return;
                                     w->pending = false;
                                     w->lastEnd = Clock::now();
                                     w->paintSeconds += seconds(w->lastStart, w->lastEnd);
                                     ++w->draws;
                                     if (w->onEnd) w->onEnd();
                                   }),
                                   this);
  }
  ~DrawWatch() {
    if (!clock_) return;
    if (g_signal_handler_is_connected(clock_, afterPaint_)) g_signal_handler_disconnect(clock_, afterPaint_);
    g_object_unref(clock_);
  }

 private:
  GdkFrameClock* clock_ = nullptr;
  gulong afterPaint_ = 0;
};

// ---------------------------------------------------------------------------
// The two sides

class Side {
 public:
  virtual ~Side() = default;
  virtual const char* name() const = 0;
  virtual GtkWidget* widget() = 0;
  virtual void feed(std::string_view bytes) = 0;
  // The character the user types before its echo is fed (ours tells its
  // command highlighting; VTE has none).
  virtual void typed(const std::string&) {}
  virtual void erased() {}
  virtual std::vector<std::string> screen() = 0;
  // Feeds the whole stream and calls done once it has been taken in.
  virtual void startStream(const std::string& stream, std::function<void()> done) = 0;

  DrawWatch watch;
};

class OursSide : public Side {
 public:
  explicit OursSide(const std::vector<Step>& session) {
    view_ = std::make_unique<TerminalView>(terminal_, controller_);
    terminal_.onOutput([](std::string_view) {});
    view_->setColorProvider([this](term::LineIndex first, term::LineIndex last) {
      const auto start = Clock::now();
      VisibleColors colors = terminal_.commandColors().desktopVisible(first, last);
      providerSeconds += seconds(start, Clock::now());
      colouredRows = colors.size();
      return colors;
    });
    if (!test::showCells(window_, *view_, terminal_.model(), kColumns, kRows)) {
      std::fprintf(stderr, "ours: the view never took %d x %d cells\n", kColumns, kRows);
      std::exit(1);
    }
    for (const Step& s : session) {
      switch (s.kind) {
        case Step::output: terminal_.write(s.data); break;
        case Step::typed: terminal_.textInput(s.data); break;
        case Step::enter: terminal_.keyInput(term::Key::enter, false, false, false); break;
      }
    }
    if (terminal_.commandColors().historySize() != 256) {
      std::fprintf(stderr, "ours: %zu commands remembered, not 256\n", terminal_.commandColors().historySize());
      std::exit(1);
    }
    watch.attach(widget());
  }
  ~OursSide() override {
    window_.remove();
    view_.reset();
  }

  const char* name() const override { return "ours"; }
  GtkWidget* widget() override { return GTK_WIDGET(view_->gobj()); }
  void feed(std::string_view bytes) override { terminal_.write(bytes); }
  void typed(const std::string& text) override { terminal_.textInput(text); }
  void erased() override { terminal_.keyInput(term::Key::backspace, false, false, false); }
  double cellWidth() const { return view_->cellWidth(); }
  double lineHeight() const { return view_->lineHeight(); }

  std::vector<std::string> screen() override {
    std::vector<std::string> rows;
    const term::Buffer& b = terminal_.model().buffer();
    for (term::ScreenRow r(0); r < b.endRow(); ++r) {
      std::string row;
      b.screenLine(r).appendDisplay(row, 0, b.columns());
      rows.push_back(trimRight(row));
    }
    return rows;
  }

  void startStream(const std::string& stream, std::function<void()> done) override {
    feed_.emplace(terminal_, stream, [this, done = std::move(done)] {
      writeSeconds += feed_->writeSeconds();
      done();
    });
  }

  double providerSeconds = 0;
  size_t colouredRows = 0;
  double writeSeconds = 0;  // in PhoneTerminal::write during a stream

 private:
  PhoneTerminal terminal_;
  term::TerminalController controller_{terminal_.model()};
  std::unique_ptr<TerminalView> view_;
  Gtk::Window window_;
  std::optional<bench::StreamFeed> feed_;
};

class VteSide : public Side {
 public:
  VteSide(const std::vector<Step>& session, double lineHeight) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    vte_ = VTE_TERMINAL(vte_terminal_new());
    bench::styleVteLikeOurs(vte_, kFontPixels);
    vte_terminal_set_scrollback_lines(vte_, kScrollback);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(vte_));
    gtk_widget_realize(GTK_WIDGET(vte_));
    // The same line height as ours: VTE scales its font's height.
    const long height = vte_terminal_get_char_height(vte_);
    if (height > 0) vte_terminal_set_cell_height_scale(vte_, lineHeight / double(height));
    vte_terminal_set_size(vte_, kColumns, kRows);
    g_signal_connect(vte_, "commit", G_CALLBACK(+[](VteTerminal*, char* text, guint size, gpointer self) {
                       auto* side = static_cast<VteSide*>(self);
                       if (side->reply_) side->reply_->append(text, size);
                       if (side->done_) std::exchange(side->done_, {})();
                     }),
                     this);
    gtk_widget_show_all(window_);
    runUntil([&] {
      return vte_terminal_get_column_count(vte_) == kColumns && vte_terminal_get_row_count(vte_) == kRows &&
             gtk_widget_get_mapped(GTK_WIDGET(vte_));
    });
    std::string output;
    for (const Step& s : session) {
      if (s.kind == Step::output) output += s.data;
    }
    feed(output);
    watch.attach(widget());
  }
  ~VteSide() override { gtk_widget_destroy(window_); }

  const char* name() const override { return "vte"; }
  GtkWidget* widget() override { return GTK_WIDGET(vte_); }
  void feed(std::string_view bytes) override { vte_terminal_feed(vte_, bytes.data(), gssize(bytes.size())); }
  long cellWidth() { return vte_terminal_get_char_width(vte_); }
  long lineHeight() { return vte_terminal_get_char_height(vte_); }

  // The visible rows. Rows are numbered from the start of VTE's history, so
  // the top one is found from the cursor: its absolute row, less its row on
  // the screen as a cursor report gives it.
  std::vector<std::string> screen() override {
    std::string report;
    reply_ = &report;
    feed("\x1b[6n");
    runUntil([&] { return !report.empty() && report.back() == 'R'; });
    reply_ = nullptr;
    long column = 0, row = 0;
    vte_terminal_get_cursor_position(vte_, &column, &row);
    const long top = row - (std::atol(report.c_str() + 2) - 1);
    std::vector<std::string> rows;
    for (long r = top; r < top + kRows; ++r) {
      char* text = vte_terminal_get_text_range(vte_, r, 0, r, kColumns, nullptr, nullptr, nullptr);
      rows.push_back(trimRight(text ? text : ""));
      g_free(text);
    }
    return rows;
  }

  void startStream(const std::string& stream, std::function<void()> done) override {
    done_ = std::move(done);
    constexpr size_t piece = 64 * 1024;
    for (size_t at = 0; at < stream.size(); at += piece) feed(std::string_view(stream).substr(at, piece));
  }

 private:
  GtkWidget* window_;
  VteTerminal* vte_;
  std::function<void()> done_;
  std::string* reply_ = nullptr;
};

// ---------------------------------------------------------------------------
// Measurements

// One whole-widget draw into an image of the widget's size: seconds.
double repaintOnce(Side& side, cairo_surface_t* image) {
  cairo_t* cr = cairo_create(image);
  const auto start = Clock::now();
  gtk_widget_draw(side.widget(), cr);
  cairo_surface_flush(image);
  const auto end = Clock::now();
  cairo_destroy(cr);
  side.watch.pending = false;
  return seconds(start, end);
}

cairo_surface_t* imageFor(Side& side) {
  GtkWidget* w = side.widget();
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(w),
                                    gtk_widget_get_allocated_height(w));
}

// Pixels that differ from the corner's colour, so an empty draw shows up.
size_t inked(cairo_surface_t* image) {
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
  const int stride = cairo_image_surface_get_stride(image) / 4;
  size_t n = 0;
  for (int y = 0; y < cairo_image_surface_get_height(image); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(image); ++x) n += data[y * stride + x] != data[0];
  }
  return n;
}

// One character echoed at the prompt after `delay`: seconds from the feed
// to the end of the frame that repainted it. The echo is then erased and
// left to settle, untimed.
double lineUpdateOnce(Side& side, double delay, Samples& clipHeights) {
  runFor(delay);
  side.typed("x");
  const auto start = Clock::now();
  bool drawn = false;
  side.watch.onEnd = [&] {
    if (side.watch.lastStart >= start) drawn = true;
  };
  side.feed("x");
  runUntil([&] { return drawn; });
  side.watch.onEnd = {};
  clipHeights.values.push_back(side.watch.clipHeight);
  const double latency = seconds(start, side.watch.lastEnd);
  side.erased();
  side.feed("\b \b");
  runFor(0.04);
  return latency;
}

// The whole stream until its final screen is drawn: seconds and repaints.
std::pair<double, int> streamRun(Side& side, const std::string& stream) {
  runFor(0.1);
  const double paintedBefore = side.watch.paintSeconds;
  bool taken = false, drawn = false;
  const int drawsBefore = side.watch.draws;
  side.watch.onStart = [&] {
    if (taken) side.watch.onEnd = [&] { drawn = true; };
  };
  const auto start = Clock::now();
  side.startStream(stream, [&] { taken = true; });
  runUntil([&] { return drawn; }, 600);
  const double total = seconds(start, side.watch.lastEnd);
  side.watch.onStart = {};
  side.watch.onEnd = {};
  if (auto* ours = dynamic_cast<OursSide*>(&side)) {
    std::printf("  ours in the stream: %.2f s writing to the model, %.2f s painting\n", ours->writeSeconds,
                side.watch.paintSeconds - paintedBefore);
  }
  return {total, side.watch.draws - drawsBefore};
}

bool sameScreen(const char* what, const std::vector<std::string>& ours, const std::vector<std::string>& peer) {
  if (ours == peer) return true;
  std::fprintf(stderr, "SCREEN MISMATCH (%s)\n", what);
  for (size_t i = 0; i < std::max(ours.size(), peer.size()); ++i) {
    const std::string x = i < ours.size() ? ours[i] : "<none>", y = i < peer.size() ? peer[i] : "<none>";
    if (x != y) std::fprintf(stderr, "row %zu\n  ours: %s\n  vte:  %s\n", i, x.c_str(), y.c_str());
  }
  return false;
}

std::string number(double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g%s", v, unit);
  return buf;
}

void printRatio(const char* name, double ours, double peer, double scale, const char* unit) {
  std::printf("ratio %s %.2f ours=%s peer=%s peer-name=%s\n", name, peer / ours, number(ours * scale, unit).c_str(),
              number(peer * scale, unit).c_str(), kPeerName);
}

std::string resolvedFamily(GtkWidget* widget, const PangoFontDescription* wanted) {
  PangoFont* font = pango_context_load_font(gtk_widget_get_pango_context(widget), wanted);
  if (!font) return "?";
  PangoFontDescription* d = pango_font_describe(font);
  std::string family = pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "?";
  pango_font_description_free(d);
  g_object_unref(font);
  return family;
}

// Everything measured on one side, over all rounds.
struct Figures {
  Samples repaint, windowRepaint, update, clip;
  std::vector<double> stream;
  int frames = 0;
  std::vector<std::string> finalScreen;
};

double median(std::vector<double> v) { return Samples{std::move(v)}.quantile(0.5); }

// One round: both widgets side by side, the repaints and line updates taken
// in alternation, sample by sample, so that whatever else the machine does
// falls on both; then each stream in turn (the order alternating by round).
bool measureRound(int round, const std::vector<Step>& session, Figures& ours, Figures& peer,
                  std::vector<double>& providerShares) {
  OursSide o(session);
  VteSide v(session, o.lineHeight());
  gtk_window_move(GTK_WINDOW(gtk_widget_get_toplevel(v.widget())), gtk_widget_get_allocated_width(o.widget()) + 16, 0);
  runFor(0.3);
  Side* sides[2] = {&o, &v};
  Figures* figures[2] = {&ours, &peer};
  if (round == 0) {
    if (!sameScreen("session", o.screen(), v.screen())) return false;
    runFor(0.1);
  }

  if (options.wants("repaint")) {
    cairo_surface_t* images[2] = {imageFor(o), imageFor(v)};
    Samples drawn[2];
    double providerSeconds = 0, oursSeconds = 0;
    for (int i = -3; i < kRepaintsPerRound; ++i) {  // the first few fill caches
      for (int turn = 0; turn < 2; ++turn) {
        const int k = (turn + i + round) & 1;
        const double before = o.providerSeconds;
        const double t = repaintOnce(*sides[k], images[k]);
        if (i < 0) continue;
        drawn[k].values.push_back(t);
        if (k == 0) providerSeconds += o.providerSeconds - before, oursSeconds += t;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (!options.pictures.empty() && round == 0) {
        cairo_surface_write_to_png(images[k], (options.pictures + "/repaint-" + sides[k]->name() + ".png").c_str());
      }
      if (inked(images[k]) < size_t(kColumns * kRows)) {
        std::fprintf(stderr, "%s drew almost nothing\n", sides[k]->name());
        return false;
      }
      cairo_surface_destroy(images[k]);
      figures[k]->repaint.add(drawn[k]);
    }
    providerShares.push_back(providerSeconds / oursSeconds);
    // The same repaint in the window, for the record: from the start of the
    // widget's draw to the end of its frame (X rendering included as far as
    // the client waits for it).
    Samples window[2];
    for (int i = 0; i < kRepaintsPerRound / 2; ++i) {
      for (int turn = 0; turn < 2; ++turn) {
        const int k = (turn + i + round) & 1;
        bool painted = false;
        sides[k]->watch.onEnd = [&] { painted = true; };
        gtk_widget_queue_draw(sides[k]->widget());
        runUntil([&] { return painted; });
        sides[k]->watch.onEnd = {};
        window[k].values.push_back(seconds(sides[k]->watch.lastStart, sides[k]->watch.lastEnd));
        runFor(0.02);
      }
    }
    for (int k = 0; k < 2; ++k) {
      figures[k]->windowRepaint.add(window[k]);
    }
    if (round == 0) std::printf("provider: %zu of %d rows coloured on the repainted screen\n", o.colouredRows, kRows);
    std::printf("round %d repaint median: ours %.2f ms, vte %.2f ms\n", round + 1, drawn[0].quantile(0.5) * 1e3,
                drawn[1].quantile(0.5) * 1e3);
  }

  if (options.wants("update")) {
    Samples updates[2];
    runFor(0.1);
    for (int i = 0; i < kUpdatesPerRound; ++i) {
      // Spread over the frame period (the same delays for both).
      const double delay = 0.004 + 0.001 * double((i * 7) % 17);
      for (int turn = 0; turn < 2; ++turn) {
        const int k = (turn + i + round) & 1;
        updates[k].values.push_back(lineUpdateOnce(*sides[k], delay, figures[k]->clip));
      }
    }
    for (int k = 0; k < 2; ++k) {
      figures[k]->update.add(updates[k]);
    }
    std::printf("round %d line update median: ours %.2f ms, vte %.2f ms\n", round + 1, updates[0].quantile(0.5) * 1e3,
                updates[1].quantile(0.5) * 1e3);
  }

  if (options.wants("stream")) {
    double total[2] = {0, 0};
    int frames[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      const int k = (turn + round) % 2;
      std::tie(total[k], frames[k]) = streamRun(*sides[k], stream());
      figures[k]->stream.push_back(total[k]);
      figures[k]->frames += frames[k];
    }
    runFor(0.2);
    for (int k = 0; k < 2; ++k) {
      figures[k]->finalScreen = sides[k]->screen();
      if (options.pictures.empty()) continue;
      cairo_surface_t* image = imageFor(*sides[k]);
      repaintOnce(*sides[k], image);
      cairo_surface_write_to_png(image, (options.pictures + "/" + sides[k]->name() + ".png").c_str());
      cairo_surface_destroy(image);
    }
    std::printf("round %d stream: ours %.2f s with %d repaints, vte %.2f s with %d repaints\n", round + 1, total[0],
                frames[0], total[1], frames[1]);
    if (!sameScreen("after the stream", ours.finalScreen, peer.finalScreen)) return false;
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Options: --rounds N, --only repaint|update|stream, --pictures FOLDER
  // (PNGs of both widgets' repainted and final screens, to compare by eye).
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--only") options.only = argv[i + 1];
    else if (arg == "--pictures") options.pictures = argv[i + 1];
  }
  setenv("NO_AT_BRIDGE", "1", 0);
  test::initGtkAndFonts();
  bench::useScreenFontOptions();

  const std::vector<Step> session = sessionSteps();
  {
    OursSide probe(session);
    VteSide peer(session, probe.lineHeight());
    PangoFontDescription* plex = pango_font_description_from_string("IBM Plex Mono");
    pango_font_description_set_absolute_size(plex, kFontPixels * PANGO_SCALE);
    std::printf("cells: ours %.0fx%.0f px, vte %ldx%ld px; vte's font resolves to \"%s\"\n", probe.cellWidth(),
                probe.lineHeight(), peer.cellWidth(), peer.lineHeight(), resolvedFamily(peer.widget(), plex).c_str());
    pango_font_description_free(plex);
  }

  Figures ours, peer;
  std::vector<double> providerShares;
  for (int round = 0; round < options.rounds; ++round) {
    if (!measureRound(round, session, ours, peer, providerShares)) return 1;
    runFor(0.1);
  }

  std::printf("line update repaints: ours %.0f px tall, vte %.0f px (median clip height)\n", ours.clip.quantile(0.5),
              peer.clip.quantile(0.5));
  std::printf("stream repaints: ours %d, vte %d (all rounds)\n", ours.frames, peer.frames);
  if (options.wants("repaint")) {
    std::printf("in-window full repaint, median: ours %.2f ms, vte %.2f ms\n", ours.windowRepaint.quantile(0.5) * 1e3,
                peer.windowRepaint.quantile(0.5) * 1e3);
    std::printf("share provider-of-repaint %.4f\n", median(providerShares));
    printRatio("repaint-vs-vte", ours.repaint.quantile(0.5), peer.repaint.quantile(0.5), 1e3, "ms");
    printRatio("repaint-p99-vs-vte", ours.repaint.quantile(0.99), peer.repaint.quantile(0.99), 1e3, "ms");
  }
  if (options.wants("update")) {
    printRatio("line-update-vs-vte", ours.update.quantile(0.5), peer.update.quantile(0.5), 1e3, "ms");
  }
  if (options.wants("stream")) {
    const double best[2] = {*std::min_element(ours.stream.begin(), ours.stream.end()),
                            *std::min_element(peer.stream.begin(), peer.stream.end())};
    printRatio("stream-vs-vte", best[0], best[1], 1, "s");
  }
  return 0;
}

// What a listening screen reader costs a flood of output: the terminal view
// benchmark's stream (64 MiB of mixed output through PhoneTerminal::write in
// 64 KiB pieces, 3 ms per turn of the main loop below the frame clock's
// priority, into a 200 x 50 view in a real window) timed until the first
// repaint after the last byte, once with an accessibility client listening
// to the terminal's text events and once without one. The client is an ATK
// event listener in the process, as the accessibility bridge is: it hears
// every text-insert, text-remove and text-caret-moved, keeps the inserted
// text, and reads the line at the caret after each batch as a screen reader
// announcing new output does. Without a client the accessible is never
// made. Each round makes both views afresh and alternates which goes first;
// the best of each side counts.
//
//   ratio a11y-flood-cost <without / with> ours=<with> peer=<without> peer-name=no-listener
#include <gtkmm.h>

#include <atk/atk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sessions/phone_terminal.h"
#include "terminal/controller.h"
#include "terminal_workloads.h"
#include "tests/support/gtk_support.h"
#include "ui/terminal/terminal_view.h"
#include "window_bench.h"

namespace {

using namespace ostrel;
using bench::Clock;
using bench::runFor;
using bench::runUntil;
using bench::seconds;

constexpr int kColumns = 200;
constexpr int kRows = 50;
constexpr int kRounds = 3;
constexpr size_t kStreamBytes = size_t(64) << 20;

// The listening client: what it heard, and the line it read after each batch.
struct Listener {
  size_t inserts = 0, removes = 0, carets = 0, insertedBytes = 0;
  std::string lastLine;
  std::vector<guint> ids;

  static Listener*& current() {
    static Listener* listening = nullptr;
    return listening;
  }

  Listener() {
    current() = this;
    // The interface's signals exist once a class implements it.
    g_type_class_unref(g_type_class_ref(ATK_TYPE_NO_OP_OBJECT));
    ids.push_back(atk_add_global_event_listener(heard, "Gtk:AtkText:text-insert"));
    ids.push_back(atk_add_global_event_listener(heard, "Gtk:AtkText:text-remove"));
    ids.push_back(atk_add_global_event_listener(heard, "Gtk:AtkText:text-caret-moved"));
    for (guint id : ids) {
      if (id == 0) {
        std::fprintf(stderr, "could not listen to ATK text events\n");
        std::exit(1);
      }
    }
  }
  ~Listener() {
    for (guint id : ids) atk_remove_global_event_listener(id);
    current() = nullptr;
  }

  static gboolean heard(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer) {
    Listener* self = current();
    if (!self || count < 2) return TRUE;
    GSignalQuery query;
    g_signal_query(hint->signal_id, &query);
    const std::string kind = query.signal_name;
    if (kind == "text-insert") {
      ++self->inserts;
      if (count > 3 && G_VALUE_HOLDS_STRING(&values[3])) {
        if (const char* text = g_value_get_string(&values[3])) self->insertedBytes += std::strlen(text);
      }
    } else if (kind == "text-remove") {
      ++self->removes;
    } else {
      ++self->carets;
      AtkText* text = ATK_TEXT(g_value_get_object(&values[0]));
      int start = 0, end = 0;
      gchar* line =
          atk_text_get_string_at_offset(text, g_value_get_int(&values[1]), ATK_TEXT_GRANULARITY_LINE, &start, &end);
      self->lastLine = line ? line : "";
      g_free(line);
    }
    return TRUE;
  }
};

class Run {
 public:
  explicit Run(bool listened) {
    view_ = std::make_unique<TerminalView>(terminal_, controller_);
    terminal_.onOutput([](std::string_view) {});
    if (!test::showCells(window_, *view_, terminal_.model(), kColumns, kRows)) {
      std::fprintf(stderr, "the terminal view never took %d x %d cells\n", kColumns, kRows);
      std::exit(1);
    }
    if (listened) {
      accessible_ = gtk_widget_get_accessible(GTK_WIDGET(view_->gobj()));
      if (!ATK_IS_TEXT(accessible_)) {
        std::fprintf(stderr, "the terminal view has no accessible text\n");
        std::exit(1);
      }
      // Read once, as a screen reader reads a terminal that gets the focus:
      // only from then on is the text kept and its changes told.
      g_free(atk_text_get_text(ATK_TEXT(accessible_), 0, -1));
    }
    GtkWidget* widget = GTK_WIDGET(view_->gobj());
    g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                       auto* run = static_cast<Run*>(self);
                       if (run->taken_) run->drawnAfter_ = true;
                       return FALSE;
                     }),
                     this);
    clock_ = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget)));
    afterPaint_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                     auto* run = static_cast<Run*>(self);
                                     if (!run->drawnAfter_ || run->done_) return;
                                     run->done_ = true;
                                     run->end_ = Clock::now();
                                   }),
                                   this);
  }
  ~Run() {
    g_signal_handler_disconnect(clock_, afterPaint_);
    g_object_unref(clock_);
    window_.remove();
    view_.reset();
  }

  // Seconds from the first byte to the end of the first frame painted after the last.
  double stream(const std::string& bytes) {
    runFor(0.1);
    const auto start = Clock::now();
    feed_.emplace(terminal_, bytes, [this] {
      taken_ = true;
      view_->queue_draw();
    });
    runUntil([&] { return done_; }, 600, "the stream");
    return seconds(start, end_);
  }

  // The accessible's last lines of text, or the screen's.
  std::string tail(int lines) const {
    std::string out;
    if (accessible_) {
      AtkText* text = ATK_TEXT(accessible_);
      gchar* all = atk_text_get_text(text, 0, -1);
      out = all ? all : "";
      g_free(all);
    } else {
      const term::Buffer& b = terminal_.model().buffer();
      for (int r = 0; r < b.rows(); ++r) {
        if (r) out += "\n";
        const term::Line& line = b.screenLine(term::ScreenRow(r));
        line.appendDisplay(out, 0, line.trimmedLength(b.columns()));
      }
    }
    size_t at = out.size();
    for (int i = 0; i < lines && at != std::string::npos && at > 0; ++i) at = out.rfind('\n', at - 1);
    return at == std::string::npos ? out : out.substr(at + 1);
  }

 private:
  PhoneTerminal terminal_;
  term::TerminalController controller_{terminal_.model()};
  std::unique_ptr<TerminalView> view_;
  Gtk::Window window_;
  AtkObject* accessible_ = nullptr;
  GdkFrameClock* clock_ = nullptr;
  gulong afterPaint_ = 0;
  std::optional<bench::StreamFeed> feed_;
  bool taken_ = false, drawnAfter_ = false, done_ = false;
  Clock::time_point end_;
};

}  // namespace

int main() {
  setenv("NO_AT_BRIDGE", "1", 0);  // the listener is in the process; no bus
  test::initGtkAndFonts();
  bench::useScreenFontOptions();
  const std::string bytes = bench::mixedStream(kStreamBytes, kColumns, kRows);

  std::vector<double> with, without;
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool listened = (turn + round) % 2 == 0;
      std::unique_ptr<Listener> listener;
      if (listened) listener = std::make_unique<Listener>();
      Run run(listened);
      const double t = run.stream(bytes);
      runFor(0.1);
      (listened ? with : without).push_back(t);
      if (listened) {
        // The client must have heard the end of the flood as the screen shows it.
        const std::string heard = run.tail(3);
        std::printf("round %d with a listener: %.2f s; heard %zu inserts (%.1f MiB), %zu removes, %zu caret moves\n",
                    round + 1, t, listener->inserts, listener->insertedBytes / double(1 << 20), listener->removes,
                    listener->carets);
        if (listener->inserts == 0 || listener->carets == 0 || heard.empty()) {
          std::fprintf(stderr, "the listener heard nothing of the flood\n");
          return 1;
        }
      } else {
        std::printf("round %d without: %.2f s\n", round + 1, t);
      }
      std::fflush(stdout);
    }
  }
  const double best[2] = {*std::min_element(with.begin(), with.end()),
                          *std::min_element(without.begin(), without.end())};
  std::printf("ratio a11y-flood-cost %.2f ours=%.3gs peer=%.3gs peer-name=no-listener\n", best[1] / best[0], best[0],
              best[1]);
  return 0;
}

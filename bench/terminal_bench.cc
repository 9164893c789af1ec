// Terminal model benchmark: the same byte streams, written in 64 KiB pieces,
// through this model and through two peers measured in the same run:
// libvterm (its screen layer plus a 10000-line scrollback ring kept here, so
// it does the same work) and tmux (a detached pane with history-limit 10000
// running cat of the stream, timed until a cursor report requested after the
// stream is answered). Every run must end on the same screen text as the
// peer, so no figure comes from skipped work. A resize that re-wraps a full
// scrollback is measured against a 16 ms frame. Prints "ratio" lines.
#include <malloc.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "terminal_workloads.h"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

// The last piece of a stream may be shorter; timed() cuts it to what is left.
constexpr size_t piece = 64 * 1024;
// Shared by the Terminal constructor and VtermPeer's ring. The tmux configuration in runTmux
// spells out its history-limit of 10000 as text, so a change here has to be made there too, or the
// models no longer keep the same amount of history.
constexpr int scrollback = 10000;
// Set by compare() and by the checks for a full scrollback, and not cleared again. The remaining
// figures still print after a mismatch, but the process exits with 1.
bool mismatch = false;

// Blank cells at the end of a row may come out as spaces from one model and be absent from
// another's text, so every screen dump passes its rows through here before being compared.
std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One trimmed line per row, empty rows included. VtermPeer::screen() and the capture in runTmux
// build the same layout, and compare() needs them equal byte for byte.
std::string oursScreen(const term::Terminal& t) {
  std::string out;
  const term::Buffer& b = t.buffer();
  for (term::ScreenRow r(0); r < b.endRow(); ++r) {
    std::string row;
    b.screenLine(r).appendDisplay(row, 0, b.columns());
    out += trimRight(row) + "\n";
  }
  return out;
}

// Every line of the main buffer, scrollback first, and the cursor.
std::string allLines(const term::Terminal& t) {
  std::string out;
  const term::Buffer& b = t.mainBuffer();
  for (term::LineIndex i(0); i < b.endLine(); ++i) {
    std::string row;
    b.line(i).appendDisplay(row, 0, b.columns());
    // The plus sign makes the wrap flag part of the text, so two buffers with equal characters but
    // different line joins compare as different.
    out += trimRight(row) + (b.line(i).wrapped() ? "+\n" : "\n");
  }
  const term::Cursor c = t.cursor();
  return out + "cursor " + std::to_string(c.screenRow.value()) + " " + std::to_string(c.column) + "\n";
}

// libvterm with a scrollback ring of `scrollback` lines of full cells.
class VtermPeer {
 public:
  VtermPeer(int columns, int rows) : columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    // libvterm keeps the addresses of callbacks_ and of this object, so both must stay in place
    // until vterm_free. The callback is installed before anything is written, so no line scrolled
    // off the top misses the ring.
    callbacks_.sb_pushline = &VtermPeer::pushLine;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermPeer() { vterm_free(vt_); }

  void write(const char* data, size_t length) { vterm_input_write(vt_, data, length); }
  size_t scrollbackLines() const { return count_; }

  std::string screen() const {
    int rows = 0, columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    std::string out;
    for (int r = 0; r < rows; ++r) {
      std::string row;
      for (int c = 0; c < columns; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        // A cell never written holds no character, and has to count as a space to keep the later
        // columns in position.
        if (cell.chars[0] == 0) {
          row.push_back(' ');
        } else {
          // A cell holds a base character and its combining marks. The list ends at a zero, or at
          // the array's end when every slot is taken, hence both conditions.
          for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) term::appendUtf8(row, cell.chars[i]);
        }
        // A double-width character covers two cells and the second has no text of its own. With
        // one at column 10, the next cell read is column 12.
        if (cell.width == 2) ++c;
      }
      out += trimRight(row) + "\n";
    }
    return out;
  }

 private:
  // Called by libvterm for each line that leaves the top of the screen. The cells are only lent
  // for the call, so they are copied into a line the ring owns.
  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<VtermPeer*>(user);
    auto line = std::make_unique<VTermScreenCell[]>(size_t(columns));
    std::copy(cells, cells + columns, line.get());
    if (self->ring_.size() < size_t(scrollback)) {
      self->ring_.push_back(std::move(line));
    } else {
      self->ring_[self->head_] = std::move(line);
      self->head_ = (self->head_ + 1) % self->ring_.size();
    }
    self->count_ = self->ring_.size();
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int columns_;
  std::vector<std::unique_ptr<VTermScreenCell[]>> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// The fastest run and the screen it ended on. The huge starting time lets the first completed run
// win; if none completes, the screen stays empty.
struct Run {
  double seconds = 1e30;
  std::string screen;
};

// Feeds the stream in order and returns the seconds taken. 150000 bytes arrive as 65536, 65536 and
// 18928. The pointers lead into the stream itself, so no copying is timed.
template <typename Feed>
double timed(Feed feed, const std::string& stream) {
  const auto start = Clock::now();
  for (size_t at = 0; at < stream.size(); at += piece) feed(stream.data() + at, std::min(piece, stream.size() - at));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each repeat starts with a new terminal, built before the clock starts, and the screen is read
// after it stops. The minimum is kept because other activity on the machine can only lengthen a
// run.
Run runOurs(const std::string& stream, int columns, int rows, int repeats) {
  Run best;
  for (int i = 0; i < repeats; ++i) {
    term::Terminal t(columns, rows, scrollback);
    const double s = timed([&](const char* p, size_t n) { t.write(std::string_view(p, n)); }, stream);
    if (s < best.seconds) best = {s, oursScreen(t)};
  }
  return best;
}

Run runVterm(const std::string& stream, int columns, int rows, int repeats) {
  Run best;
  for (int i = 0; i < repeats; ++i) {
    VtermPeer peer(columns, rows);
    const double s = timed([&](const char* p, size_t n) { peer.write(p, n); }, stream);
    if (s < best.seconds) best = {s, peer.screen()};
  }
  return best;
}

// tmux: a fresh server per run; the pane program times cat of the stream
// plus the answer to a cursor-position request sent after it.
Run runTmux(const std::string& stream, int columns, int rows, int repeats) {
  // mkdtemp writes the final name into its argument, so this must be a writable array.
  char dirTemplate[] = "/tmp/ostrel-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string file = dir + "/stream.bin", conf = dir + "/tmux.conf";
  // Both streams are temporaries that close at the end of their statement, so the files are
  // complete before tmux or cat opens them.
  std::ofstream(file, std::ios::binary) << stream;
  std::ofstream(conf) << "set -g status off\nset -g history-limit 10000\n";
  Run best;
  for (int i = 0; i < repeats; ++i) {
    // A fresh server (and socket) per run, so no run waits on the last one's exit.
    const std::string sock = dir + "/sock" + std::to_string(i);
    const std::string result = dir + "/ns";
    // The terminal answers the cursor request only after parsing what came before it, so the time
    // covers tmux's work and not just cat's writing. The answer ends in R, where read stops; raw
    // mode passes it on without a newline, and -echo keeps it off the screen. The elapsed
    // nanoseconds are written before "done" is signalled, and the sleep keeps the pane alive for
    // the capture.
    const std::string pane = "stty raw -echo; s=$(date +%s%N); cat " + file +
                             "; printf '\\033[6n'; IFS= read -r -d R _; e=$(date +%s%N); echo $((e-s)) > " + result +
                             "; tmux -S " + sock + " wait-for -S done; exec sleep 1000";
    // With TMUX unset, the benchmark can itself be started from inside a tmux session.
    const std::string t = "env -u TMUX tmux -S " + sock + " -f " + conf;
    std::ofstream(dir + "/pane.sh") << pane << "\n";
    const std::string start = t + " new-session -d -s b -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                              " 'bash " + dir + "/pane.sh' && " + t + " wait-for done";
    if (std::system(start.c_str()) != 0) {
      std::cerr << "tmux run failed\n";
      break;
    }
    std::string screen;
    {
      const std::string capture = t + " capture-pane -p -t b > " + dir + "/screen.txt";
      if (std::system(capture.c_str()) != 0) std::cerr << "capture failed\n";
      std::ifstream in(dir + "/screen.txt");
      for (std::string line; std::getline(in, line);) screen += trimRight(line) + "\n";
    }
    if (std::system((t + " kill-server").c_str()) != 0) std::cerr << "kill-server failed\n";
    // Stays 0 when the pane left no readable number, and the run is then not counted.
    long long ns = 0;
    std::ifstream(result) >> ns;
    const double s = double(ns) / 1e9;
    if (ns > 0 && s < best.seconds) best = {s, screen};
  }
  if (std::system(("rm -rf " + dir).c_str()) != 0) std::cerr << "cleanup failed\n";
  return best;
}

void compare(const std::string& what, const std::string& ours, const std::string& peer) {
  if (ours == peer) return;
  mismatch = true;
  std::cerr << "SCREEN MISMATCH in " << what << "\n--- peer\n" << peer << "--- ours\n" << ours;
}

double mib(size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// Callers arrange value so that above 1 is in our favour: rates are ours over peer, while memory
// and time are peer over ours.
void printRatio(const std::string& name, double value, const std::string& ours, const std::string& peer,
                const std::string& peerName) {
  std::printf("ratio %s %.2f ours=%s peer=%s peer-name=%s\n", name.c_str(), value, ours.c_str(), peer.c_str(),
              peerName.c_str());
}

std::string number(double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%s", v, unit);
  return buf;
}

struct Workload {
  std::string name;
  std::function<std::string(int columns, int rows)> make;
};

}  // namespace

int main(int argc, char** argv) {
  // Options: --no-tmux, --only WORKLOAD.
  bool withTmux = true;
  // Also accepts "memory" and "reflow", which match no workload and so skip the whole loop below.
  // An --only without a name after it is ignored.
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-tmux") withTmux = false;
    else if (arg == "--only" && i + 1 < argc) only = argv[++i];
  }
  const std::string vtermName = "libvterm-0.1.4";
  const size_t size = 16 << 20;
  const std::vector<Workload> workloads = {
      {"ascii", [&](int, int) { return bench::asciiLog(size); }},
      {"sgr", [&](int c, int r) { return bench::sgrHeavy(size, c, r); }},
      {"scroll-region", [&](int c, int r) { return bench::scrollRegion(size, c, r); }},
      {"unicode", [&](int, int) { return bench::unicodeText(size); }},
  };
  const std::pair<int, int> sizes[] = {{80, 24}, {200, 50}};

  std::vector<std::string> ratios;
  double oursAsciiBytes = 0, oursAsciiSeconds = 0, tmuxSeconds = 0;
  for (const auto& w : workloads) {
    if (!only.empty() && only != w.name) continue;
    double ours = 0, peer = 0, bytes = 0;
    for (auto [columns, rows] : sizes) {
      const std::string stream = w.make(columns, rows);
      const Run o = runOurs(stream, columns, rows, 5);
      const Run v = runVterm(stream, columns, rows, 2);
      const std::string where = w.name + " " + std::to_string(columns) + "x" + std::to_string(rows);
      compare(where + " (libvterm)", o.screen, v.screen);
      std::fflush(stdout);
      std::printf("%-22s ours %8.1f MiB/s  libvterm %7.1f MiB/s\n", where.c_str(), mib(stream.size()) / o.seconds,
                  mib(stream.size()) / v.seconds);
      ours += o.seconds;
      peer += v.seconds;
      bytes += double(stream.size());
      if (w.name == "ascii" && withTmux) {
        const Run t = runTmux(stream, columns, rows, 3);
        compare(where + " (tmux)", o.screen, t.screen);
        std::printf("%-22s ours %8.1f MiB/s  tmux %11.1f MiB/s\n", where.c_str(), mib(stream.size()) / o.seconds,
                    mib(stream.size()) / t.seconds);
        oursAsciiBytes += double(stream.size());
        oursAsciiSeconds += o.seconds;
        tmuxSeconds += t.seconds;
      }
    }
    // Total bytes over total time, so the slower size weighs more: 16 MiB in 0.1 s and again in
    // 0.3 s give 80 MiB/s, not the 107 of averaging the two rates.
    const double oursRate = bytes / (1 << 20) / ours, peerRate = bytes / (1 << 20) / peer;
    ratios.push_back("model-" + w.name + "-vs-libvterm");
    printRatio(ratios.back(), oursRate / peerRate, number(oursRate, "MiB/s"), number(peerRate, "MiB/s"), vtermName);
  }
  // tmuxSeconds is still 0 when --only left out the ascii workload, and there is nothing to divide
  // by.
  if (withTmux && tmuxSeconds > 0) {
    const double oursRate = oursAsciiBytes / (1 << 20) / oursAsciiSeconds;
    const double peerRate = oursAsciiBytes / (1 << 20) / tmuxSeconds;
    printRatio("model-ascii-vs-tmux", oursRate / peerRate, number(oursRate, "MiB/s"), number(peerRate, "MiB/s"),
               "tmux-3.3a");
  }

  // Memory of a full scrollback of 200-column coloured text.
  if (only.empty() || only == "memory") {
    const int columns = 200, rows = 50;
    // 10060 rows: 50 for the screen, 10000 for the scrollback and ten to spare.
    const std::string stream = bench::colouredRows(scrollback + rows + 10, columns);
    // Taken after the stream is built, so its bytes cancel out. Our terminal stays alive while the
    // peer is measured, and so cancels out of the second difference too.
    const size_t base = mallinfo2().uordblks;
    auto ours = std::make_unique<term::Terminal>(columns, rows, scrollback);
    timed([&](const char* p, size_t n) { ours->write(std::string_view(p, n)); }, stream);
    const size_t oursBytes = mallinfo2().uordblks - base;
    const size_t base2 = mallinfo2().uordblks;
    auto peer = std::make_unique<VtermPeer>(columns, rows);
    timed([&](const char* p, size_t n) { peer->write(p, n); }, stream);
    const size_t peerBytes = mallinfo2().uordblks - base2;
    compare("coloured scrollback", oursScreen(*ours), peer->screen());
    // The figures below divide by 10050 rows of 200 cells, which holds only if both scrollbacks
    // are full.
    if (ours->mainBuffer().scrollbackCount() != scrollback || peer->scrollbackLines() != size_t(scrollback)) {
      mismatch = true;
      std::cerr << "scrollback not full\n";
    }
    const double cells = double(scrollback + rows) * columns;
    std::printf("scrollback memory: ours %.2f bytes per cell, libvterm %.2f (cell struct %zu bytes)\n",
                double(oursBytes) / cells, double(peerBytes) / cells, sizeof(VTermScreenCell));
    printRatio("scrollback-memory-vs-libvterm", double(peerBytes) / double(oursBytes),
               number(double(oursBytes) / (1 << 20), "MiB"), number(double(peerBytes) / (1 << 20), "MiB"), vtermName);
  }
  // Re-wrapping a full scrollback of 200-column rows to 120 columns, against
  // one frame of 16 ms. The result must be what printing the same text at 120
  // columns leaves, line for line.
  if (only.empty() || only == "reflow") {
    const int rows = 50;
    const std::string stream = bench::colouredRows(scrollback + rows + 10, 200);
    term::Terminal printed(120, rows, scrollback);
    printed.write(stream);
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
      // A new terminal each round, since resize changes it; filling it is not timed.
      term::Terminal t(200, rows, scrollback);
      t.write(stream);
      if (t.mainBuffer().scrollbackCount() != scrollback) {
        mismatch = true;
        std::cerr << "reflow: scrollback not full\n";
      }
      const auto start = Clock::now();
      t.resize(120, rows);
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
      // Both dumps are made after the clock has stopped. A 200-column row needs two rows at 120,
      // so the oldest text drops out of both terminals, and they must agree on where the remainder
      // begins.
      if (i == 0) compare("reflow 200 to 120", allLines(t), allLines(printed));
    }
    const double frame = 0.016;
    std::printf("reflow of %d lines, 200 to 120 columns: %.2f ms\n", scrollback + rows, best * 1e3);
    printRatio("reflow-10k-vs-frame", frame / best, number(best * 1e3, "ms"), number(frame * 1e3, "ms"), "frame-16ms");
  }
  return mismatch ? 1 : 0;
}

// Command highlighting benchmark. Throughput: the same output, in the same
// 4 KiB pieces (and, for the shell transcript, the same keys typed between
// them), through a session terminal with command highlighting and through
// the bare terminal model, measured side by side in one run; the better of
// several alternating rounds counts for each, in thread CPU time so that
// other work on a shared machine does not pick a winner. Both must end on the same
// screen, so no figure comes from skipped work. Also the painting hook's
// cost on a 200x60 screen holding 256 remembered commands.
#include <time.h>
#include <algorithm>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/sessions/phone_terminal.h"
#include "terminal/terminal.h"
#include "terminal_workloads.h"

namespace {

using namespace ostrel;

constexpr size_t piece = 4096;
constexpr int rounds = 9;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One step of a session: remote output, or a key typed by the user.
struct Step {
  enum Kind { output, text, enter } kind;
  std::string data;
};

std::vector<Step> plainText() {
  const std::string log = bench::asciiLog(size_t(24) << 20);
  std::vector<Step> steps;
  for (size_t at = 0; at < log.size(); at += piece) steps.push_back({Step::output, log.substr(at, piece)});
  return steps;
}

// A shell session: a coloured prompt, a command typed key by key with its
// echo, Enter, then the command's output (plain or coloured listings).
std::vector<Step> shellTranscript() {
  const char* const commands[] = {"ls -la --color=auto /var/log",
                                  "git log --oneline | head -n 40",
                                  "grep -rn \"TODO\" src/ > todo.txt 2>&1",
                                  "cat /etc/os-release",
                                  "FOO=1 make -j4 all",
                                  "sudo journalctl -u ssh --since today"};
  const std::string prompt = "\x1b]0;user@web-01: ~\x07\x1b[01;32muser@web-01\x1b[00m:\x1b[01;34m~/src\x1b[00m$ ";
  const std::string listing = bench::sgrHeavy(size_t(256) << 10, 120, 40);
  const std::string log = bench::asciiLog(size_t(256) << 10);
  std::vector<Step> steps;
  for (int i = 0; i < 96; ++i) {
    steps.push_back({Step::output, "\x1b[?2004h" + prompt});
    for (const char c : std::string(commands[i % 6])) {
      steps.push_back({Step::text, std::string(1, c)});
      steps.push_back({Step::output, std::string(1, c)});
    }
    steps.push_back({Step::enter, {}});
    steps.push_back({Step::output, "\r\n\x1b[?2004l\r"});
    const std::string& body = i % 2 ? listing : log;
    for (size_t at = 0; at < body.size(); at += piece) steps.push_back({Step::output, body.substr(at, piece)});
    steps.push_back({Step::output, "\x1b[0m\r\n"});
  }
  return steps;
}

size_t outputBytes(const std::vector<Step>& steps) {
  size_t n = 0;
  for (const Step& s : steps) n += s.kind == Step::output ? s.data.size() : 0;
  return n;
}

std::string screenText(const term::Terminal& t) {
  std::string out;
  const term::Buffer& b = t.buffer();
  for (term::ScreenRow r(0); r < b.endRow(); ++r) b.screenLine(r).appendDisplay(out, 0, b.columns());
  return out;
}

// The two sides of one run, fed batch by batch in alternating order so that
// both see the same machine at the same moment.
struct Sides {
  Sides() {
    bare.onOutput([](std::string_view) {});
    ours.model().resize(120, 40);
    ours.onOutput([](std::string_view) {});
  }
  void runBare(const Step& s) {
    switch (s.kind) {
      case Step::output: bare.write(s.data); break;
      case Step::text: bare.sendOutput(s.data); break;
      case Step::enter: bare.keyInput(term::Key::enter, {}); break;
    }
  }
  void runOurs(const Step& s) {
    switch (s.kind) {
      case Step::output: ours.write(s.data); break;
      case Step::text: ours.textInput(s.data); break;
      case Step::enter: ours.keyInput(term::Key::enter, false, false, false); break;
    }
  }
  term::Terminal bare{120, 40};
  PhoneTerminal ours;
};

struct Throughput {
  double mib;
  double ours;  // seconds
  double peer;
};

// Each batch holds at least one piece of output; its time counts as the
// best of all rounds, for each side separately.
Throughput measure(const char* name, const std::vector<Step>& steps) {
  std::vector<size_t> batchEnds;
  size_t bytes = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    bytes += steps[i].data.size();
    if (bytes >= piece || i + 1 == steps.size()) {
      batchEnds.push_back(i + 1);
      bytes = 0;
    }
  }
  std::vector<double> bestBare(batchEnds.size(), 1e9), bestOurs(batchEnds.size(), 1e9);
  for (int round = 0; round < rounds; ++round) {
    Sides sides;
    size_t from = 0;
    for (size_t b = 0; b < batchEnds.size(); ++b) {
      const size_t to = batchEnds[b];
      for (int turn = 0; turn < 2; ++turn) {
        const bool bareTurn = (turn == 0) == ((b + size_t(round)) % 2 == 0);
        const double start = cpuSeconds();
        for (size_t i = from; i < to; ++i) bareTurn ? sides.runBare(steps[i]) : sides.runOurs(steps[i]);
        const double seconds = cpuSeconds() - start;
        double& best = bareTurn ? bestBare[b] : bestOurs[b];
        best = std::min(best, seconds);
      }
      from = to;
    }
    if (screenText(sides.bare) != screenText(sides.ours.model())) {
      std::fprintf(stderr, "%s: the screens differ\n", name);
      std::exit(1);
    }
    if (round == 0) {
      std::printf("%s: %.1f MiB of output, %zu commands remembered\n", name, double(outputBytes(steps)) / (1 << 20),
                  sides.ours.commandColors().historySize());
    }
  }
  Throughput t{double(outputBytes(steps)) / (1 << 20), 0, 0};
  for (size_t b = 0; b < batchEnds.size(); ++b) {
    t.ours += bestOurs[b];
    t.peer += bestBare[b];
  }
  return t;
}

void printRatio(const std::string& name, const Throughput& t) {
  const double ours = t.mib / t.ours, peer = t.mib / t.peer;
  std::printf("ratio %s %.3f ours=%.1fMiB/s peer=%.1fMiB/s peer-name=bare-model\n", name.c_str(), ours / peer, ours,
              peer);
}

// Microseconds per desktopVisible call over the whole screen of a 200x60
// terminal after 256 commands, each a prompt, a typed line and its output.
double desktopVisibleMicros() {
  PhoneTerminal t;
  t.model().resize(200, 60);
  t.onOutput([](std::string_view) {});
  const std::string prompt = "\x1b[01;32muser@web-01\x1b[00m:\x1b[01;34m~/src\x1b[00m$ ";
  for (int i = 0; i < 256; ++i) {
    const std::string command = "ls -la | grep \"x$HOME\" > out" + std::to_string(i) + ".txt 2>&1 && echo done";
    t.write(prompt);
    t.textInput(command.substr(0, 1));
    t.write(command);
    t.keyInput(term::Key::enter, false, false, false);
    t.write("\r\ndone\r\n");
  }
  t.write(prompt);
  t.textInput("g");
  t.write("git status --short");
  if (t.commandColors().historySize() != 256) {
    std::fprintf(stderr, "desktopVisible: %zu commands remembered\n", t.commandColors().historySize());
    std::exit(1);
  }
  const term::Buffer& b = t.model().buffer();
  const term::LineIndex first = b.lineIndex(term::ScreenRow(0)), last = b.lineIndex(b.endRow() - 1);
  size_t rows = 0;
  const int calls = 2000;
  const double start = cpuSeconds();
  for (int i = 0; i < calls; ++i) rows += t.commandColors().desktopVisible(first, last).size();
  const double seconds = cpuSeconds() - start;
  if (rows / calls < 25) {  // every command on screen paints its row
    std::fprintf(stderr, "desktopVisible: only %zu painted rows per call\n", rows / calls);
    std::exit(1);
  }
  return seconds / calls * 1e6;
}

}  // namespace

int main() {
  const Throughput plain = measure("plain text", plainText());
  const Throughput transcript = measure("shell transcript", shellTranscript());
  std::printf("desktopVisible %.1f us per call (200x60 screen, 256 remembered commands)\n", desktopVisibleMicros());
  const Throughput overall{plain.mib + transcript.mib, plain.ours + transcript.ours, plain.peer + transcript.peer};
  printRatio("highlighting-throughput-vs-bare-plain", plain);
  printRatio("highlighting-throughput-vs-bare-transcript", transcript);
  printRatio("highlighting-throughput-vs-bare", overall);
  return 0;
}

// Fuzz target for the parser and the model: any bytes, in any pieces, with
// resizes, selections and key encoding in between, must never crash, hang
// or make the model grow past its bounds. LLVMFuzzerTestOneInput is the
// libFuzzer entry point; without libFuzzer, main() runs a bounded,
// deterministic random corpus built from a dictionary of sequences.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/controller.h"
#include "terminal/terminal.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel::term;

constexpr int scrollbackLimit = 50;

using ostrel::fuzz::check;

// The model's own invariants (terminal/invariants.h) and the fuzzer's bound.
void checkInvariants(const Terminal& t) {
  if (const char* broken = t.brokenInvariant()) check(false, broken);
  check(t.mainBuffer().scrollbackCount() <= scrollbackLimit, "scrollback within its limit");
}

// Runs one input: its first bytes choose the size, then the rest is fed in
// pieces whose lengths come from the data itself.
void runOne(Terminal& t, TerminalController& controller, const uint8_t* data, size_t size) {
  size_t i = 0;
  Anchor anchor;  // on the main buffer: resizes re-wrap it, so it must follow its line
  while (i < size) {
    const uint8_t op = data[i++];
    if (op < 8 && i + 2 <= size) {
      t.resize(1 + data[i] % 120, 1 + data[i + 1] % 50, data[i], 0);
      i += 2;
    } else if (op < 12 && i + 2 <= size) {
      const Buffer& b = t.buffer();
      controller.select({data[i] % b.columns(), LineIndex(0)}, {data[i + 1] % b.columns(), b.lastLine()});
      (void)controller.selectedText();
      const Buffer& main = t.mainBuffer();
      anchor = main.createAnchor(LineIndex(data[i + 1] % main.lineCount()), data[i] % (main.columns() + 1));
      i += 2;
    } else if (op < 14 && i + 1 <= size) {
      (void)t.encodeKey(Key(data[i] % (uint8_t(Key::z) + 1)),
                        {bool(data[i] & 0x40), bool(data[i] & 0x80), bool(op & 1)});
      i += 1;
    } else {
      const size_t piece = std::min<size_t>(size - i, 1 + op * 3);
      t.write(std::string_view(reinterpret_cast<const char*>(data + i), piece));
      i += piece;
    }
    checkInvariants(t);
    if (anchor.attached()) {
      const Buffer& main = t.mainBuffer();
      check(main.hasLine(anchor.row()) && main.line(anchor.row()).id() == anchor.line(), "anchor on its line");
      check(anchor.column() >= 0 && anchor.column() <= main.columns(), "anchor within the width");
    }
    if (const auto range = controller.selection()) {
      check(!range->end.before(range->start), "selection in reading order");
      check(t.buffer().hasLine(range->start.row) && t.buffer().hasLine(range->end.row), "selection within the buffer");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("terminal-fuzz-failure.bin", data, size);
  Terminal t(size > 0 ? 1 + data[0] % 100 : 80, size > 1 ? 1 + data[1] % 40 : 24, scrollbackLimit);
  t.onOutput([](std::string_view) {});
  TerminalController controller(t);
  runOne(t, controller, data, size);
  return 0;
}

#ifndef OSTREL_LIBFUZZER
namespace {

// clang-format off
const std::vector<std::string> dictionary = {
    "\x1b[", "\x1b]", "\x1bP", "\x1b_", "\x1b\\", "\x07", "\x1b", ";", ":", "?", ">", "!", "$", " ",
    "0", "1", "2", "5", "7", "9", "38;2;", "48;5;", "65535", "99999999", "m", "H", "J", "K", "L", "M",
    "P", "@", "X", "S", "T", "r", "h", "l", "n", "c", "b", "q", "p", "t", "?1049h", "?1049l", "?47h",
    "?6h", "?7l", "?7h", "4h", "20h", "\x1b(0", "\x1b(B", "\x0e", "\x0f", "\x1b" "7", "\x1b" "8", "\x1b" "c",
    "\x1bM", "\x1b" "D", "\x1b#8", "\r", "\n", "\t", "\b", "\x18", "\x1a", "\x7f", "hello ", "wrap",
    "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xcc\x81", "\xe2\x80\x8d", "\xef\xb8\x8f", "\xff", "\xc3", "\xed\xa0\x80",
    "\xe2\x9d\xa4", "\xf0\x9f\x87\xa9", "\xf0\x9f\x8f\xbd", "\xe0\xa4\x95", "\xe0\xa4\xbf",  // ❤ 🇩 🏽 क ि
    "133;A", "0;title", "52;c;?", "7;file:///", "\x1b[1;1H", "\x1b[999;999H", "\x1b[2;3r",
    "8;id=a;https://x.example/", "8;;https://y.example/", "8;;", "4:3", "4:5", "58:2::1:2:3", "58;5;9", "53", "21",
    // Queries, colours, clipboard writes and C1 controls encoded in UTF-8.
    "\xc2\x9b", "\xc2\x9d", "\xc2\x90", "\xc2\x9c", "\xc2\x85", "\xc2\x8d", "52;c;aGk=", "$q", "4;1;?",
    "11;#102030", "10;rgb:f/80/123", "104", "?40h", "?3h", "?2026h", "?1007l", "14t", "16t",
};
// clang-format on

std::vector<uint8_t> randomInput(std::mt19937& rng, size_t length) {
  std::vector<uint8_t> out;
  std::uniform_int_distribution<int> pick(0, 99);
  while (out.size() < length) {
    const int roll = pick(rng);
    if (roll < 55) {
      const std::string& word = dictionary[size_t(rng() % dictionary.size())];
      out.insert(out.end(), word.begin(), word.end());
    } else if (roll < 90) {
      out.push_back(uint8_t(rng()));
    } else {
      const std::string fill(size_t(rng() % 300), char('a' + rng() % 26));
      out.insert(out.end(), fill.begin(), fill.end());
    }
  }
  return out;
}

}  // namespace

// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20240611;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  for (int round = 0; round < 20000; ++round) {
    const auto input = randomInput(rng, 16 + rng() % 2000);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }

  // One long-lived terminal fed a long stream: its memory must level off.
  Terminal t(120, 40, 1000);
  TerminalController controller(t);
  size_t settled = 0;
  for (int round = 0; round < 400; ++round) {
    const auto input = randomInput(rng, 20000);
    // Keeps the round being written, not the last fuzz input, which is gone;
    // the seed replays the rounds before it.
    ostrel::fuzz::running("terminal-fuzz-stream.bin", input.data(), input.size());
    t.write(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    t.write(std::string(1000, '\n'));
    if (const char* broken = t.brokenInvariant()) check(false, broken);
    if (round == 200) settled = mallinfo2().uordblks;
  }
  const size_t final = mallinfo2().uordblks;
  std::printf("heap after 200 rounds %zu, after 400 rounds %zu\n", settled, final);
  check(final < settled + settled / 2 + (1 << 20), "memory levels off under a long stream");
  std::printf("20001 passed, 0 failed\n");
  return 0;
}
#endif

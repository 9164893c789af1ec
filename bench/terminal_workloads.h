// The byte streams the terminal benchmark feeds to every emulator: made
// deterministically, so each run and each peer sees the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::bench {

// A small deterministic generator (a 64-bit LCG), the same in every run.
struct Random {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

// (a) plain log text that scrolls, lines of varying length, some wrapping.
std::string asciiLog(size_t bytes);
// (b) dense SGR colours (16, 256 and 24-bit) with a mix of cursor movement,
// erasing and insert/delete sequences.
std::string sgrHeavy(size_t bytes, int columns, int rows);
// (c) lines scrolling inside a scroll region under a fixed header and a
// status line redrawn at the bottom.
std::string scrollRegion(size_t bytes, int columns, int rows);
// (d) CJK text and emoji mixed with some ASCII.
std::string unicodeText(size_t bytes);
// `bytes` of the four workloads above for a screen of columns x rows,
// interleaved in slices cut at line ends, each slice starting from a known
// state (colours reset, no scroll region, the cursor on the bottom row);
// ends with a cursor report request.
std::string mixedStream(size_t bytes, int columns, int rows);
// Exactly `lines` full rows of `columns` coloured cells each.
std::string colouredRows(int lines, int columns);

}  // namespace ostrel::bench

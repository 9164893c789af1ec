/*
 * Builds terminal output as byte strings, drawing on fixed-seed generators where variety is
 * wanted. Functions with a byte target append whole lines or rounds until they reach it, so a
 * result can run past the target. mixedStream cuts the other byte-sized streams into slices and
 * alternates them, restoring a known screen state before each slice. Screen sizes go straight into
 * the escape sequences, so they must match the terminal that reads the stream.
 */
#include "terminal_workloads.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "terminal/line.h"

namespace ostrel::bench {
namespace {

const char* const words[] = {"request", "handler", "session", "channel", "buffer", "scroll", "window",
                             "latency", "payload", "cache",   "socket",  "worker", "queue",  "commit"};

}  // namespace

std::string asciiLog(size_t bytes) {
  Random rng{1};
  std::string out;
  out.reserve(bytes + 256);
  char line[256];
  while (out.size() < bytes) {
    int n =
        std::snprintf(line, sizeof line, "2024-05-%02u %02u:%02u:%02u.%03u INFO [worker-%u] id=%08x", 1 + rng.below(28),
                      rng.below(24), rng.below(60), rng.below(60), rng.below(1000), rng.below(16), rng.next());
    out.append(line, size_t(n));
    // Zero to 13 words follow a prefix of 51 or 52 bytes, so a line is 51 to 156 columns wide and
    // some wrap on an 80-column screen.
    for (uint32_t w = rng.below(14); w > 0; --w) {
      out.push_back(' ');
      out += words[rng.below(14)];
    }
    out += "\r\n";
  }
  return out;
}

// Both dimensions must be at least 1, since below() takes a remainder by them.
std::string sgrHeavy(size_t bytes, int columns, int rows) {
  Random rng{2};
  std::string out;
  out.reserve(bytes + 256);
  char seq[64];
  while (out.size() < bytes) {
    for (int w = 0; w < 8; ++w) {
      int n = 0;
      switch (rng.below(4)) {
        case 0: n = std::snprintf(seq, sizeof seq, "\x1b[3%um", rng.below(8)); break;
        case 1: n = std::snprintf(seq, sizeof seq, "\x1b[1;38;5;%um", rng.below(256)); break;
        case 2:
          n = std::snprintf(seq, sizeof seq, "\x1b[38;2;%u;%u;%u;48;5;%um", rng.below(256), rng.below(256),
                            rng.below(256), rng.below(256));
          break;
        default: n = std::snprintf(seq, sizeof seq, "\x1b[0;4;9%um", rng.below(8)); break;
      }
      out.append(seq, size_t(n));
      out += words[rng.below(14)];
      out += "\x1b[0m ";
    }
    // The CSI-heavy part: jumps, erases, inserts and deletes.
    int n = std::snprintf(seq, sizeof seq, "\x1b[%u;%uH\x1b[K\x1b[2@\x1b[P\x1b[%uX", 1 + rng.below(uint32_t(rows)),
                          1 + rng.below(uint32_t(columns)), 1 + rng.below(8));
    out.append(seq, size_t(n));
    // Away from the screen edges this ends on the same row, two columns right of where "mix"
    // began: 3 + 2 - 3.
    out += "mix\x1b[A\x1b[2C\x1b[B\x1b[3D";
    n = std::snprintf(seq, sizeof seq, "\x1b[%u;1H\r\n", rows);
    out.append(seq, size_t(n));
  }
  return out;
}

std::string scrollRegion(size_t bytes, int columns, int rows) {
  Random rng{3};
  std::string out;
  out.reserve(bytes + 256);
  char seq[128];
  // With 24 rows the region is 2 to 23, leaving row 1 to the header and row 24 to the status.
  // Setting a region homes the cursor, so the move to the region's last row must come after it;
  // line feeds there scroll only the region.
  int n = std::snprintf(seq, sizeof seq, "\x1b[2J\x1b[H\x1b[7m header \x1b[0m\x1b[2;%dr\x1b[%d;1H", rows - 1, rows - 1);
  out.append(seq, size_t(n));
  uint32_t count = 0;
  while (out.size() < bytes) {
    n = std::snprintf(seq, sizeof seq, "\r\nline %u:", count);
    out.append(seq, size_t(n));
    for (uint32_t w = 2 + rng.below(8); w > 0; --w) {
      out.push_back(' ');
      out += words[rng.below(14)];
    }
    if (++count % 8 == 0) {
      // ESC 7 and ESC 8 save and restore the cursor, so the next line still scrolls the region.
      // The literals are split because \x1b7 would be read as one longer hex escape.
      n = std::snprintf(seq, sizeof seq,
                        "\x1b"
                        "7\x1b[%d;1H\x1b[7m status %u of %d cols \x1b[0m\x1b[K\x1b"
                        "8",
                        rows, count, columns);
      out.append(seq, size_t(n));
    }
  }
  return out;
}

std::string unicodeText(size_t bytes) {
  Random rng{4};
  std::string out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    for (uint32_t c = 10 + rng.below(40); c > 0; --c) {
      const uint32_t kind = rng.below(10);
      if (kind < 6) term::appendUtf8(out, 0x4E00 + rng.below(0x5000));       // CJK ideographs
      else if (kind < 8) term::appendUtf8(out, 0x1F600 + rng.below(0x40));   // emoticons
      else if (kind < 9) term::appendUtf8(out, 0xAC00 + rng.below(0x2000));  // Hangul syllables
      else out += words[rng.below(14)];
    }
    out += "\r\n";
  }
  return out;
}

std::string colouredRows(int lines, int columns) {
  std::string out;
  char seq[32];
  for (int l = 0; l < lines; ++l) {
    for (int c = 0; c < columns; c += 5) {
      const int n = std::snprintf(seq, sizeof seq, "\x1b[38;5;%d;48;5;%dm", (l + c) % 256, (l * 7 + c) % 256);
      out.append(seq, size_t(n));
      // With 12 columns the pieces are 5, 5 and 2 cells, so a row is never overfilled.
      out.append("word ", size_t(std::min(5, columns - c)));
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

std::string mixedStream(size_t bytes, int columns, int rows) {
  const size_t each = bytes / 4, slices = 8;
  const std::string sources[] = {asciiLog(each), sgrHeavy(each, columns, rows), scrollRegion(each, columns, rows),
                                 unicodeText(each)};
  char region[64];
  std::snprintf(region, sizeof region, "\x1b[2;%dr\x1b[%d;1H", rows - 1, rows - 1);
  const std::string reset = "\x1b[0m\x1b[r\x1b[" + std::to_string(rows) + ";1H\r\n";
  std::vector<size_t> at(4, 0);
  std::string out;
  out.reserve(bytes + 4096);
  for (size_t s = 0; s < slices; ++s) {
    for (size_t k = 0; k < 4; ++k) {
      const std::string& src = sources[k];
      // A cut falls just after the first CRLF at or beyond the slice's share, so no escape
      // sequence or UTF-8 character is split: in 8000 bytes, a CRLF at 1010 ends slice 0 at 1012.
      // Shares only grow, so end never drops below at[k], though a long line can leave a slice
      // empty.
      size_t end = s + 1 == slices ? src.size() : src.find("\r\n", (s + 1) * src.size() / slices);
      // npos is tested first because adding 2 to it would wrap around to 1.
      end = end == std::string::npos ? src.size() : std::min(src.size(), end + 2);
      out += reset;
      // Only the first slice of this stream carries its own region setup, and reset has just
      // cleared any region.
      if (k == 2) out += region;
      out.append(src, at[k], end - at[k]);
      at[k] = end;
    }
  }
  return out + "\x1b[0m\x1b[6n";
}

}  // namespace ostrel::bench

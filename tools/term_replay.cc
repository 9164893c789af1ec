// ostrel-term-replay: feeds a recorded byte stream to a fresh terminal model
// and prints what its screen shows, for comparing the model with other
// terminals and for looking at recordings by hand.
//
//   ostrel-term-replay --cols C --rows R [--scrollback] [--cursor] FILE
//
// Prints the current buffer's visible rows (with --scrollback the main
// buffer's scrollback lines first), one line per row, trailing blanks
// trimmed; with --cursor a last line "cursor ROW COL" (0-based screen row).
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.h"

namespace {

using ostrel::term::Buffer;
using ostrel::term::Terminal;

int usage(std::string_view problem) {
  std::cerr << "ostrel-term-replay: " << problem << "\n"
            << "usage: ostrel-term-replay --cols C --rows R [--scrollback] [--cursor] FILE\n";
  return 2;
}

bool parseSize(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 1 && out <= Terminal::maxSize;
}

void printLine(const Buffer& buffer, ostrel::term::LineIndex index, std::string& out) {
  const size_t start = out.size();
  buffer.line(index).appendDisplay(out, 0, buffer.columns());
  size_t end = out.size();
  while (end > start && out[end - 1] == ' ') --end;
  out.resize(end);
  out.push_back('\n');
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 0, rows = 0;
  bool scrollback = false, cursor = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--cols" || arg == "--rows") && i + 1 < argc) {
      if (!parseSize(argv[++i], arg == "--cols" ? columns : rows)) {
        return usage(std::string(arg) + " needs a number from 1 to " + std::to_string(Terminal::maxSize));
      }
    } else if (arg == "--scrollback") {
      scrollback = true;
    } else if (arg == "--cursor") {
      cursor = true;
    } else if (!arg.starts_with("--") && file.empty()) {
      file = arg;
    } else {
      return usage("unexpected argument: " + std::string(arg));
    }
  }
  if (columns == 0 || rows == 0 || file.empty()) return usage("--cols, --rows and FILE are required");

  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "ostrel-term-replay: cannot open " << file << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  Terminal terminal(columns, rows);
  std::vector<char> chunk(64 * 1024);
  while (in) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    terminal.write(std::string_view(chunk.data(), size_t(in.gcount())));
  }

  std::string out;
  if (scrollback) {
    const Buffer& main = terminal.mainBuffer();
    for (ostrel::term::LineIndex i(0); i < main.lineIndex(ostrel::term::ScreenRow(0)); ++i) printLine(main, i, out);
  }
  const Buffer& buffer = terminal.buffer();
  for (ostrel::term::ScreenRow row(0); row < buffer.endRow(); ++row) printLine(buffer, buffer.lineIndex(row), out);
  if (cursor) {
    out += "cursor " + std::to_string(terminal.cursor().screenRow.value()) + " " +
           std::to_string(terminal.cursor().column) + "\n";
  }
  std::cout << out;
  return 0;
}

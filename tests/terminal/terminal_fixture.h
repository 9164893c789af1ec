// A terminal with helpers to feed text and read rows back as the screen
// shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.h"

namespace ostrel::term::testing {

struct TerminalFixture {
  explicit TerminalFixture(int columns = 20, int rows = 5, int scrollback = 100) : term(columns, rows, scrollback) {
    term.onOutput([this](std::string_view bytes) { sent += bytes; });
  }

  TerminalFixture& feed(std::string_view bytes) {
    term.write(bytes);
    return *this;
  }

  // Line `index` of a buffer as displayed, trailing blanks removed.
  static std::string text(const Buffer& buffer, LineIndex index) {
    std::string out;
    buffer.line(index).appendDisplay(out, 0, buffer.columns());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // Screen rows are plain numbers here, to keep the tables of cases short.
  std::string row(int r) const { return text(term.buffer(), term.buffer().lineIndex(ScreenRow(r))); }
  std::vector<std::string> screen() const {
    std::vector<std::string> rows;
    for (int r = 0; r < term.rows(); ++r) rows.push_back(row(r));
    return rows;
  }
  std::pair<int, int> cursor() const { return {term.cursor().screenRow.value(), term.cursor().column}; }
  const Cell cell(int r, Column c) const { return term.buffer().screenLine(ScreenRow(r)).cell(c); }
  const Line& screenLine(int r) const { return term.buffer().screenLine(ScreenRow(r)); }

  Terminal term;
  std::string sent;
};

}  // namespace ostrel::term::testing

#include "highlight_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace ostrel::testing {

namespace {

std::string unescape(std::string_view quoted) {
  std::string out;
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    ADD_FAILURE() << "not a quoted string: " << quoted;
    return out;
  }
  quoted = quoted.substr(1, quoted.size() - 2);
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 >= quoted.size()) {
      out += quoted[i];
      continue;
    }
    const char c = quoted[++i];
    switch (c) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'a': out += '\a'; break;
      case 'x':
        out += char(std::stoi(std::string(quoted.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      default: out += c;
    }
  }
  return out;
}

struct KeyPress {
  term::Key key;
  bool ctrl;
};

const std::map<std::string_view, KeyPress>& keyNames() {
  static const std::map<std::string_view, KeyPress> names = {
      {"enter", {term::Key::enter, false}},   {"up", {term::Key::up, false}},
      {"down", {term::Key::down, false}},     {"left", {term::Key::left, false}},
      {"right", {term::Key::right, false}},   {"home", {term::Key::home, false}},
      {"end", {term::Key::end, false}},       {"f5", {term::Key::f5, false}},
      {"escape", {term::Key::escape, false}}, {"ctrl+c", {term::Key::c, true}},
      {"ctrl+l", {term::Key::l, true}},
  };
  return names;
}

}  // namespace

ShellStream loadStream(const std::string& name) {
  ShellStream stream;
  std::ifstream file(std::string(OSTREL_HIGHLIGHT_STREAMS) + "/" + name);
  if (!file) {
    ADD_FAILURE() << "missing stream " << name;
    return stream;
  }
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "size") {
      std::istringstream(rest) >> stream.columns >> stream.rows;
    } else if (word == "out") {
      stream.events.push_back({StreamEvent::out, unescape(rest)});
    } else if (word == "text") {
      stream.events.push_back({StreamEvent::text, unescape(rest)});
    } else if (word == "paste") {
      stream.events.push_back({StreamEvent::paste, unescape(rest)});
    } else if (word == "key") {
      stream.events.push_back({StreamEvent::key, rest});
    } else {
      ADD_FAILURE() << "bad stream line: " << line;
    }
  }
  return stream;
}

HighlightFixture::HighlightFixture(int columns, int rows) {
  terminal_ = std::make_unique<PhoneTerminal>();
  terminal_->model().resize(columns, rows);
  terminal_->onOutput([this](std::string_view bytes) { sent += bytes; });
  // Stream pastes were confirmed by the user who recorded them.
  terminal_->onConfirmPaste([](const std::string&) { return readyTask(std::optional<bool>(true)); });
}

HighlightFixture::HighlightFixture(const ShellStream& stream) : HighlightFixture(stream.columns, stream.rows) {
  stream_ = stream;
}

HighlightFixture& HighlightFixture::key(std::string_view name) {
  const auto it = keyNames().find(name);
  if (it == keyNames().end()) {
    ADD_FAILURE() << "unknown key " << name;
    return *this;
  }
  terminal_->keyInput(it->second.key, false, it->second.ctrl, false);
  return *this;
}

void HighlightFixture::playActions(size_t n) {
  for (size_t actions = 0; actions < n && next_ < stream_.events.size();) {
    const StreamEvent& e = stream_.events[next_++];
    switch (e.kind) {
      case StreamEvent::out: out(e.data); continue;
      case StreamEvent::text: type(e.data); break;
      case StreamEvent::paste: terminal_->paste(e.data); break;
      case StreamEvent::key: key(e.data); break;
    }
    ++actions;
  }
}

void HighlightFixture::playOutput() {
  while (next_ < stream_.events.size() && stream_.events[next_].kind == StreamEvent::out) {
    out(stream_.events[next_++].data);
  }
}

std::vector<std::string> HighlightFixture::historyTexts() const {
  std::vector<std::string> texts;
  for (const auto& c : terminal_->commandColors().history()) texts.push_back(c.text.value_or("<unreadable>"));
  return texts;
}

std::string HighlightFixture::rowText(term::LineIndex row) const {
  std::string out;
  main().line(row).appendDisplay(out, 0, main().columns());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

term::LineIndex HighlightFixture::cursorRow() const { return main().lineIndex(terminal_->model().cursor().screenRow); }

VisibleColors HighlightFixture::visible() const {
  return terminal_->commandColors().desktopVisible(term::LineIndex(0), main().lastLine());
}

std::vector<int> HighlightFixture::paintedColumns(const VisibleColors& colors, term::LineIndex row,
                                                  uint32_t color) const {
  std::vector<int> columns;
  const auto it = colors.find(row);
  if (it == colors.end()) return columns;
  for (size_t c = 0; c < it->second.size(); ++c) {
    const uint32_t v = it->second[c];
    if (color == 0 ? v != 0 : v == color) columns.push_back(int(c));
  }
  return columns;
}

}  // namespace ostrel::testing

// What a session terminal shows, for tests that wait for remote output.
#pragma once

#include <string>

#include "core/sessions/phone_terminal.h"

namespace ostrel::test {

// Every line of the shown buffer, scrollback included, one per row.
inline std::string screenText(const PhoneTerminal& terminal) {
  const auto& buffer = terminal.model().buffer();
  std::string text;
  for (term::LineIndex i(0); i < buffer.endLine(); ++i) {
    buffer.line(i).appendDisplay(text, 0, terminal.model().columns());
    text += "\n";
  }
  return text;
}

}  // namespace ostrel::test

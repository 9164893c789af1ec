// Keeps a UTF-8 character that a byte stream split across two chunks
// together: the incomplete tail of one chunk waits for the next. Malformed
// bytes pass through (the terminal shows them as U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

class Utf8Carry {
 public:
  // The held tail followed by chunk, less a character left incomplete at its
  // end, which is held for the next call.
  std::string take(std::string_view chunk);

 private:
  std::string held_;
};

}  // namespace ostrel

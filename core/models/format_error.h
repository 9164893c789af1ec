// A user input error: what() is the sentence shown to the user, unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace ostrel

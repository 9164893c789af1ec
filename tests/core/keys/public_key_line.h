// Public key lines compared as OpenSSH tools print them.
#pragma once

#include <sstream>
#include <string>

namespace ostrel::test {

// "type base64" of a public key line, without its comment.
inline std::string typeAndKey(const std::string& line) {
  std::istringstream words(line);
  std::string type, key;
  words >> type >> key;
  return type + " " + key;
}

}  // namespace ostrel::test

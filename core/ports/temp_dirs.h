// Where the program may make private temporary folders.
#pragma once

#include <filesystem>

namespace ostrel {

class TempDirs {
 public:
  virtual ~TempDirs() = default;
  virtual std::filesystem::path temporaryDirectory() const = 0;
};

}  // namespace ostrel
